#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tobrisk {

// The one error type of the system: what() is the sentence shown to the user.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// strerror text of an errno value, independent of the locale.
std::string errnoMessage(int error);

// "{what}: {strerror(errno)}" as an Error, for a failed system call.
[[noreturn]] void throwErrno(std::string_view what, int error);

}  // namespace tobrisk
