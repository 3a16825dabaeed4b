// The Qt status item: offscreen (no tray) nothing shows and nothing breaks; its menu is checked
// directly; under Xvfb with a real XEmbed tray the built app's icon lands in the tray.

#include "platform/TrayStatusBar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <chrono>
#include <functional>
#include <thread>

#include "TestSupport.h"
#include "platform/MenuBarController.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

TEST(TrayStatusBar, OffscreenHasNoTraySoNoItemAndTheControllerSurvives) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  EXPECT_EQ(TrayStatusBar().addItem(), nullptr);
  int settings = 0;
  MenuBarController controller([&] { ++settings; }, [] {});
  controller.setVisible(true);
  controller.menuNeedsUpdate();
  controller.setVisible(false);
  controller.setVisible(true);
  EXPECT_TRUE(controller.isVisible());
  EXPECT_FALSE(controller.hasItem());
  controller.openSettings();
  EXPECT_EQ(settings, 1);
}

TEST(TrayStatusBar, MenuShowsTheEntriesAndAnswersTheirKeysWhileOpen) {
  TrayStatusItem item;
  int updates = 0;
  std::vector<MenuBarAction> chosen;
  item.onMenuNeedsUpdate = [&] {
    ++updates;
    item.setEntries(MenuBarMenu::entries("1.0"));
  };
  item.onChoose = [&](MenuBarAction action) { chosen.push_back(action); };
  EXPECT_TRUE(item.menu().actions().isEmpty());
  // Each opening rebuilds from scratch.
  for (int opening = 0; opening < 2; ++opening) {
    item.menu().popup(QPoint(0, 0));
    item.menu().close();
  }
  EXPECT_EQ(updates, 2);
  const QList<QAction*> actions = item.menu().actions();
  ASSERT_EQ(actions.size(), 6);
  EXPECT_FALSE(actions[0]->isEnabled());
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_TRUE(actions[4]->isSeparator());
  EXPECT_EQ(actions[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  EXPECT_EQ(actions[5]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_TRUE(actions[3]->shortcut().isEmpty());

  actions[3]->trigger();
  actions[0]->trigger();
  QKeyEvent comma(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier, QStringLiteral(","));
  QCoreApplication::sendEvent(&item.menu(), &comma);
  QKeyEvent plainQ(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
  QCoreApplication::sendEvent(&item.menu(), &plainQ);
  EXPECT_EQ(chosen,
            (std::vector<MenuBarAction>{MenuBarAction::checkForUpdates, MenuBarAction::openSettings}));
}

// --- a real tray ---

class Child {
 public:
  Child(std::vector<std::string> argv, const test::Environment& env, int passFd = -1) {
    test::CStringArray args(std::move(argv));
    test::CStringArray envp(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (passFd != -1) posix_spawn_file_actions_adddup2(&actions, passFd, 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&pid_, args.data()[0], &actions, nullptr, args.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

bool eventually(const std::function<bool()>& condition, int tenths = 150) {
  for (int i = 0; i < tenths; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.data()), nullptr);
  xcb_atom_t result = XCB_ATOM_NONE;
  if (reply) result = reply->atom;
  free(reply);
  return result;
}

std::optional<uint32_t> windowPid(xcb_connection_t* c, xcb_window_t window, xcb_atom_t pidAtom) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
  std::optional<uint32_t> pid;
  if (reply && xcb_get_property_value_length(reply) == 4)
    pid = *static_cast<uint32_t*>(xcb_get_property_value(reply));
  free(reply);
  return pid;
}

// Whether a window of process `pid` sits inside the tray's window rather than on the root.
bool embeddedInTray(xcb_connection_t* c, pid_t pid) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
  std::function<bool(xcb_window_t, int)> visit = [&](xcb_window_t window, int depth) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree) return false;
    xcb_window_t* children = xcb_query_tree_children(tree);
    bool found = false;
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
      if (depth > 0 && windowPid(c, children[i], pidAtom) == uint32_t(pid)) found = true;
      else found = visit(children[i], depth + 1);
    }
    free(tree);
    return found;
  };
  return visit(root, 0);
}

TEST(TrayStatusBar, AppIconLandsInARealTrayUnlessTurnedOff) {
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/trayer"))
    GTEST_SKIP() << "needs Xvfb and trayer";
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  Child server({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
                "tcp"},
               test::currentEnvironment(), pipe[1]);
  ::close(pipe[1]);
  std::string number;
  char ch = 0;
  while (::read(pipe[0], &ch, 1) == 1 && ch != '\n') number += ch;
  ::close(pipe[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb named no display";
  const std::string display = ":" + number;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);

  test::Environment env = test::currentEnvironment();
  env["DISPLAY"] = display;
  // No session bus: the icon goes the XEmbed way into trayer.
  env.erase("DBUS_SESSION_BUS_ADDRESS");
  env.erase("WAYLAND_DISPLAY");
  Child tray({"/usr/bin/trayer", "--edge", "top", "--align", "right"}, env);
  const xcb_atom_t selection = atom(c, "_NET_SYSTEM_TRAY_S0");
  ASSERT_TRUE(eventually([&] {
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return owned;
  })) << "trayer took no tray selection";

  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown);
    test::ScopedTempDir home;
    test::Environment appEnv = env;
    appEnv["HOME"] = home.path().string();
    appEnv["TOBRISK_HOME"] = (home.path() / "support").string();
    appEnv["XDG_CONFIG_HOME"] = (home.path() / "config").string();
    appEnv["QT_QPA_PLATFORM"] = "xcb";
    test::writeFile(home.path() / "config" / "tobrisk" / "settings.json",
                    std::string("{\"showMenuBarIcon\": ") + (shown ? "true" : "false") + "}");
    Child app({TOBRISK_APP_BINARY}, appEnv);
    ASSERT_GT(app.pid(), 0);
    if (shown) {
      EXPECT_TRUE(eventually([&] { return embeddedInTray(c, app.pid()); }));
    } else {
      // Long enough for the app to have started and shown its island.
      std::this_thread::sleep_for(std::chrono::seconds(3));
      EXPECT_FALSE(embeddedInTray(c, app.pid()));
    }
  }
  xcb_disconnect(c);
}

}  // namespace
}  // namespace tobrisk
