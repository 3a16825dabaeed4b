#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MainLoop.h"
#include "foundation/UniqueFd.h"
#include "platform/UnixListener.h"

namespace tobrisk {

// One app per user: the first start holds an exclusive lock on {support}/app.lock for its life and
// listens on the instance channel; a later start finds the lock taken, hands its request ("reopen"
// or a link) to the running app over the channel and exits without touching anything else.
class SingleInstance {
 public:
  // Longest message line accepted on the channel, in bytes.
  static constexpr std::size_t maxMessage = 8192;
  // The messages: the user started the app again, or handed it a link ("url " and the link).
  static constexpr std::string_view reopenMessage = "reopen";
  static constexpr std::string_view linkPrefix = "url ";

  // {support}/app.sock, or /tmp/tobrisk-{uid}-app.sock when that is longer than 99 bytes.
  static std::filesystem::path channelPath(const std::filesystem::path& support);

  // Tries the lock in the support folder (which must exist). Nothing when another process holds
  // it; throws tobrisk::Error when the lock file cannot be opened or locked for another reason.
  static std::optional<SingleInstance> acquire(const std::filesystem::path& support);

  // What a later start sends: one line per request. True when the running app took it.
  static bool hand(const std::filesystem::path& support, std::string_view message);

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  ~SingleInstance();

  // Starts the channel: each line a same-user peer sends is acknowledged and passed to `received`
  // on the main loop. The loop must outlive this object. False when the channel cannot be made.
  bool listen(MainLoop& loop, std::function<void(std::string)> received);

 private:
  struct Connection;
  struct Channel;

  SingleInstance(UniqueFd lock, std::filesystem::path support);

  UniqueFd lock_;
  std::filesystem::path support_;
  std::unique_ptr<Channel> channel_;
};

}  // namespace tobrisk
