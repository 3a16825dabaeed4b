#include "platform/SignalPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tobrisk {

namespace {

// The handler can reach nothing else: the write end is the one process-wide value it needs.
std::atomic<int> writeEnd{-1};

void forward(int signal) {
  int saved = errno;
  int fd = writeEnd.load();
  if (fd >= 0) {
    auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t ignored = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

std::optional<SignalPipe> SignalPipe::install(std::initializer_list<int> numbers) {
  if (writeEnd.load() >= 0) return std::nullopt;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == -1) return std::nullopt;
  writeEnd.store(fds[1]);
  struct sigaction action {};
  action.sa_handler = forward;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : numbers) ::sigaction(signal, &action, nullptr);
  return SignalPipe(UniqueFd(fds[0]), std::vector<int>(numbers));
}

SignalPipe::SignalPipe(SignalPipe&& other) noexcept
    : read_(std::move(other.read_)), numbers_(std::move(other.numbers_)) {}

SignalPipe::~SignalPipe() {
  if (!read_) return;
  for (int signal : numbers_) ::signal(signal, SIG_DFL);
  int fd = writeEnd.exchange(-1);
  if (fd >= 0) ::close(fd);
}

std::vector<int> SignalPipe::drain() {
  std::vector<int> arrived;
  unsigned char bytes[64];
  for (;;) {
    ssize_t n = ::read(read_.get(), bytes, sizeof bytes);
    if (n > 0) {
      arrived.insert(arrived.end(), bytes, bytes + n);
      continue;
    }
    if (n == -1 && errno == EINTR) continue;
    return arrived;
  }
}

}  // namespace tobrisk
