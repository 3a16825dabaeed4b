// From exec to the first mapped window of a program, as the X server sees it, in alternating
// rounds against a second program: each round starts one, polls the server every 0.5 ms for a
// viewable window whose _NET_WM_PID is the child's, then ends it.
//   StartupTime <rounds> <program A> <program B>
// Prints both medians and the median of the rounds' ratios A / B. Exits 2 on a setup fault.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

xcb_atom_t intern(xcb_connection_t* xcb, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      xcb, xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// Whether `window` or one of its children (a window manager's frame holds the client) is a
// viewable window of process `pid`.
bool mappedWindowOf(xcb_connection_t* xcb, xcb_window_t window, xcb_atom_t pidAtom, pid_t pid,
                    int depth) {
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(xcb, xcb_query_tree(xcb, window), nullptr);
  if (tree == nullptr) return false;
  const int count = xcb_query_tree_children_length(tree);
  const xcb_window_t* children = xcb_query_tree_children(tree);
  bool found = false;
  for (int i = 0; i < count && !found; ++i) {
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        xcb, xcb_get_property(xcb, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (property != nullptr && xcb_get_property_value_length(property) == 4 &&
        *static_cast<std::uint32_t*>(xcb_get_property_value(property)) ==
            static_cast<std::uint32_t>(pid)) {
      xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
          xcb, xcb_get_window_attributes(xcb, children[i]), nullptr);
      found = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(attributes);
    }
    std::free(property);
    if (!found && depth > 0) found = mappedWindowOf(xcb, children[i], pidAtom, pid, depth - 1);
  }
  std::free(tree);
  return found;
}

std::optional<double> timeToWindow(xcb_connection_t* xcb, xcb_window_t root, xcb_atom_t pidAtom,
                                   const std::string& program) {
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  std::optional<double> seconds;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    if (mappedWindowOf(xcb, root, pidAtom, pid, 1)) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  // Let the server and the window manager forget the window before the next round.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: StartupTime <rounds> <program A> <program B>\n");
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  xcb_connection_t* xcb = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(xcb) != 0) return 2;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root;
  const xcb_atom_t pidAtom = intern(xcb, "_NET_WM_PID");
  // One round of each first, unmeasured: the page cache and the font cache warm up.
  if (!timeToWindow(xcb, root, pidAtom, argv[2]) || !timeToWindow(xcb, root, pidAtom, argv[3]))
    return 2;
  std::vector<double> a, b, ratios;
  for (int i = 0; i < rounds; ++i) {
    const std::optional<double> first = timeToWindow(xcb, root, pidAtom, argv[2]);
    const std::optional<double> second = timeToWindow(xcb, root, pidAtom, argv[3]);
    if (!first || !second) return 2;
    a.push_back(*first);
    b.push_back(*second);
    ratios.push_back(*first / *second);
  }
  std::printf("first window: %s %.1f ms, %s %.1f ms (medians of %d rounds); ratio %.2f\n", argv[2],
              median(a) * 1000, argv[3], median(b) * 1000, rounds, median(ratios));
  xcb_disconnect(xcb);
  return 0;
}
