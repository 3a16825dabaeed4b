#include "model/AlertCenter.h"

#include "TobriskPaths.h"

namespace tobrisk {

void AlertCenter::start() {
  std::filesystem::path socket = TobriskPaths::alertSocket();
  try {
    TobriskPaths::ensureDirectory(socket.parent_path());
  } catch (const std::exception&) {
  }
  listener_ = UnixListener::listen(socket);
  if (!listener_) return;
  accepting_ = loop_.whenReadable(listener_->fd(), [this] {
    while (listener_ && listener_->accept()) {
    }
  });
}

void AlertCenter::stop() {
  accepting_.cancel();
  if (listener_) listener_->close();
  listener_.reset();
}

AlertOutcome AlertCenter::post(const AlertRequest& /*request*/, double /*now*/) {
  return AlertOutcome::failed("alerts are not shown yet");
}

void AlertCenter::clear() {}

}  // namespace tobrisk
