// The app's entry: one instance per user, the Qt event loop, and the delegate that runs the rest.

#include <signal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "foundation/Error.h"
#include "session/TobriskPaths.h"
#include "app/CarriedPrograms.h"
#include "app/NotificationCenter.h"
#include "app/Preferences.h"
#include "platform/GraphicalSession.h"
#include "platform/QtMainLoop.h"
#include "platform/SignalPipe.h"
#include "platform/SingleInstance.h"
#include "platform/UserInstall.h"

namespace {

// A later start hands over what it was asked for and leaves the running app's files alone.
int handOver(const std::filesystem::path& support, const std::vector<std::string>& arguments) {
  bool sent = false;
  for (const std::string& argument : arguments) {
    if (argument.rfind("tobrisk:", 0) != 0 && argument.rfind("TOBRISK:", 0) != 0) continue;
    tobrisk::SingleInstance::hand(support,
                                  std::string(tobrisk::SingleInstance::linkPrefix) + argument);
    sent = true;
  }
  if (!sent) tobrisk::SingleInstance::hand(support, tobrisk::SingleInstance::reopenMessage);
  return 0;
}

// The soft descriptor limit (often 1,024) is what a burst of clients exhausts first; the hard one
// is ours to take. The servers also cap their connections and pause when out of descriptors.
void raiseDescriptorLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == -1 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

int run(int argc, char** argv) {
  using namespace tobrisk;
  // Writes to a socket whose peer left must fail, not end the app.
  ::signal(SIGPIPE, SIG_IGN);
  raiseDescriptorLimit();
  std::vector<std::string> arguments(argv + 1, argv + argc);

  std::filesystem::path support = TobriskPaths::supportDirectory();
  std::optional<SingleInstance> instance;
  try {
    // Another user who can change the support folder could replace the relay that our agents
    // run: the app does not start there.
    if (std::optional<std::string> problem = TobriskPaths::supportProblem()) throw Error(*problem);
    TobriskPaths::ensureDirectory(support);
    instance = SingleInstance::acquire(support);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Tobrisk: %s\n", error.what());
    return 1;
  }
  if (!instance) return handOver(support, arguments);

  // Without this Qt would abort without a display, or pick Wayland where the island cannot stay
  // above other windows.
  const GraphicalSession session = GraphicalSession::choose(
      std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
  if (session.refusal) {
    std::fprintf(stderr, "%s\n", session.refusal->c_str());
    return 1;
  }
  if (session.platform) ::setenv("QT_QPA_PLATFORM", session.platform->c_str(), 1);

  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Tobrisk"));
  QGuiApplication::setDesktopFileName(QStringLiteral("tobrisk"));
  // No window of the app is its main window: closing the settings leaves the island running.
  QApplication::setQuitOnLastWindowClosed(false);

  QtMainLoop loop;
  NotificationCenter center;
  // An installed update ends the loop; the new version is started once the lock is free.
  bool relaunch = false;
  LaunchOptions options;
  options.arguments = arguments;
  options.appFolder = executableFolder();
  options.relaunch = [&relaunch] {
    relaunch = true;
    QCoreApplication::quit();
  };
  options.motionSetting = [] { return std::make_unique<PortalMotionSetting>(); };
  AppDelegate delegate(loop, Preferences::shared(), center, std::move(options));
  const UserInstall userInstall(UserInstall::standardRoot());
  const std::filesystem::path program = UserInstall::runningProgram();

  std::optional<SignalPipe> signalPipe = SignalPipe::install({SIGTERM, SIGINT});
  Cancellable signalWatch;
  if (signalPipe) {
    signalWatch = loop.whenReadable(signalPipe->fd(), [&signalPipe] {
      signalPipe->drain();
      QCoreApplication::quit();
    });
  }
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &app,
                   [&delegate] { delegate.applicationWillTerminate(); });

  loop.post([&] {
    delegate.applicationDidFinishLaunching();
    // After the work the launch itself posted: the channel listening means the launch is done.
    loop.post([&] {
      instance->listen(
          loop, [&delegate](std::string message) { delegate.handleInstanceMessage(message); });
      // This version has started: the one it replaced, and what unfinished updates left, go.
      userInstall.pruneAfterStart(program);
    });
  });
  int status = QApplication::exec();
  // Worker threads may still be waiting on a child and would post to a loop being torn down: end
  // here, with only the instance channel's socket file left to remove.
  instance.reset();
  std::fflush(nullptr);
  if (relaunch && !userInstall.relaunch(program.parent_path().parent_path())) status = 1;
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Tobrisk: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "Tobrisk: unexpected failure\n");
  }
  return 1;
}
