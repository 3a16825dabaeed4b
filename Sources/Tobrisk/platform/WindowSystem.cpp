#include "platform/WindowSystem.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/X11Connection.h"

namespace tobrisk {

X11WindowSystem::X11WindowSystem() = default;
X11WindowSystem::~X11WindowSystem() = default;

bool X11WindowSystem::connect() { return X11Connection::ensure(connection_); }

std::vector<ClientWindow> X11WindowSystem::clientWindows() {
  std::vector<ClientWindow> windows;
  if (!connect()) return windows;
  xcb_ewmh_connection_t* ewmh = &connection_->ewmh;
  xcb_ewmh_get_windows_reply_t list{};
  bool stacking = false;
  if (!connection_->clientList(list, stacking)) return windows;
  std::vector<xcb_get_property_cookie_t> cookies;
  cookies.reserve(list.windows_len);
  for (std::uint32_t i = 0; i < list.windows_len; ++i)
    cookies.push_back(xcb_ewmh_get_wm_pid(ewmh, list.windows[i]));
  for (std::uint32_t i = 0; i < list.windows_len; ++i) {
    std::uint32_t pid = 0;
    if (xcb_ewmh_get_wm_pid_reply(ewmh, cookies[i], &pid, nullptr) == 0) pid = 0;
    windows.push_back({list.windows[i], static_cast<std::int32_t>(pid)});
  }
  xcb_ewmh_get_windows_reply_wipe(&list);
  if (stacking) std::reverse(windows.begin(), windows.end());
  return windows;
}

bool X11WindowSystem::activate(std::uint32_t window) {
  if (!connect()) return false;
  xcb_ewmh_connection_t* ewmh = &connection_->ewmh;
  const int screen = connection_->screen;
  std::uint32_t desktop = 0;
  std::uint32_t current = 0;
  xcb_get_property_cookie_t desktopCookie = xcb_ewmh_get_wm_desktop(ewmh, window);
  xcb_get_property_cookie_t currentCookie = xcb_ewmh_get_current_desktop(ewmh, screen);
  const bool hasDesktop = xcb_ewmh_get_wm_desktop_reply(ewmh, desktopCookie, &desktop, nullptr);
  const bool hasCurrent =
      xcb_ewmh_get_current_desktop_reply(ewmh, currentCookie, &current, nullptr);
  // 0xFFFFFFFF: shown on every desktop.
  if (hasDesktop && hasCurrent && desktop != 0xFFFFFFFFu && desktop != current)
    xcb_ewmh_request_change_current_desktop(ewmh, screen, desktop, XCB_CURRENT_TIME);
  // As a pager asks: window managers grant that without focus-stealing prevention.
  xcb_ewmh_request_change_active_window(ewmh, screen, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                        XCB_CURRENT_TIME, XCB_NONE);
  return xcb_flush(connection_->xcb) > 0 && xcb_connection_has_error(connection_->xcb) == 0;
}

std::uint32_t X11WindowSystem::activeWindow() {
  if (!connect()) return 0;
  xcb_window_t window = XCB_NONE;
  xcb_ewmh_connection_t* ewmh = &connection_->ewmh;
  if (xcb_ewmh_get_active_window_reply(
          ewmh, xcb_ewmh_get_active_window(ewmh, connection_->screen), &window, nullptr) == 0)
    return 0;
  return window;
}

}  // namespace tobrisk
