#pragma once

#include <initializer_list>
#include <optional>
#include <vector>

#include "foundation/UniqueFd.h"

namespace tobrisk {

// POSIX signals delivered to the main loop: the handler only writes the signal's number into a
// pipe, whose read end the loop watches. One per process; destroying it puts the default handlers
// back.
class SignalPipe {
 public:
  // Nothing when the pipe cannot be made or a pipe is already installed.
  static std::optional<SignalPipe> install(std::initializer_list<int> numbers);

  SignalPipe(SignalPipe&& other) noexcept;
  SignalPipe& operator=(SignalPipe&&) = delete;
  ~SignalPipe();

  int fd() const { return read_.get(); }

  // The signals that arrived since the last call, in order; never blocks.
  std::vector<int> drain();

 private:
  SignalPipe(UniqueFd read, std::vector<int> numbers)
      : read_(std::move(read)), numbers_(std::move(numbers)) {}
  UniqueFd read_;
  std::vector<int> numbers_;
};

}  // namespace tobrisk
