#include "platform/DisplaySystem.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdlib>

#include "platform/X11Connection.h"

namespace tobrisk {

namespace {

constexpr std::uint32_t allDesktops = 0xFFFFFFFFu;

Rect rectOf(const QRect& r) {
  return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

// X reports device pixels; Qt keeps a scaled screen's top-left in device pixels and divides its
// size by the screen's scale, so a window is mapped through the screen that holds its centre.
Rect logical(const Rect& native) {
  for (QScreen* screen : QGuiApplication::screens()) {
    const double ratio = screen->devicePixelRatio();
    const QRect frame = screen->geometry();
    const double left = frame.x(), top = frame.y();
    const double cx = native.midX(), cy = native.y + native.height * 0.5;
    if (cx < left || cy < top || cx >= left + frame.width() * ratio ||
        cy >= top + frame.height() * ratio || ratio <= 0)
      continue;
    return {left + (native.x - left) / ratio, top + (native.y - top) / ratio, native.width / ratio,
            native.height / ratio};
  }
  return native;
}

}  // namespace

NotchScreen notchScreen(const QScreen& screen) {
  NotchScreen facts;
  facts.name = screen.name().toStdString();
  facts.frame = rectOf(screen.geometry());
  facts.visibleFrame = rectOf(screen.availableGeometry());
  return facts;
}

X11DisplaySystem::X11DisplaySystem() = default;
X11DisplaySystem::~X11DisplaySystem() = default;

bool X11DisplaySystem::connect() { return X11Connection::ensure(connection_); }

std::vector<NotchScreen> X11DisplaySystem::screens() {
  std::vector<NotchScreen> list;
  for (QScreen* screen : QGuiApplication::screens()) list.push_back(notchScreen(*screen));
  return list;
}

std::optional<FrontmostApp> X11DisplaySystem::frontmostApplication() {
  if (!connect()) return std::nullopt;
  xcb_ewmh_connection_t* ewmh = &connection_->ewmh;
  xcb_window_t window = XCB_NONE;
  if (xcb_ewmh_get_active_window_reply(ewmh, xcb_ewmh_get_active_window(ewmh, connection_->screen),
                                       &window, nullptr) == 0 ||
      window == XCB_NONE)
    return std::nullopt;
  FrontmostApp front{window, std::nullopt};
  std::uint32_t pid = 0;
  if (xcb_ewmh_get_wm_pid_reply(ewmh, xcb_ewmh_get_wm_pid(ewmh, window), &pid, nullptr) != 0)
    front.pid = static_cast<std::int32_t>(pid);
  return front;
}

std::vector<ScreenWindow> X11DisplaySystem::onScreenWindows() {
  std::vector<ScreenWindow> windows;
  if (!connect()) return windows;
  xcb_connection_t* xcb = connection_->xcb;
  xcb_ewmh_connection_t* ewmh = &connection_->ewmh;
  const xcb_window_t root = ewmh->screens[connection_->screen]->root;
  xcb_ewmh_get_windows_reply_t list{};
  bool stacking = false;
  if (!connection_->clientList(list, stacking)) return windows;
  std::uint32_t current = 0;
  const bool hasCurrent =
      xcb_ewmh_get_current_desktop_reply(
          ewmh, xcb_ewmh_get_current_desktop(ewmh, connection_->screen), &current, nullptr) != 0;

  struct Cookies {
    xcb_get_property_cookie_t pid, state, type, desktop;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
  };
  std::vector<Cookies> cookies;
  cookies.reserve(list.windows_len);
  for (std::uint32_t i = 0; i < list.windows_len; ++i) {
    const xcb_window_t w = list.windows[i];
    cookies.push_back({xcb_ewmh_get_wm_pid(ewmh, w), xcb_ewmh_get_wm_state(ewmh, w),
                       xcb_ewmh_get_wm_window_type(ewmh, w), xcb_ewmh_get_wm_desktop(ewmh, w),
                       xcb_get_window_attributes(xcb, w), xcb_get_geometry(xcb, w),
                       xcb_translate_coordinates(xcb, w, root, 0, 0)});
  }
  for (std::uint32_t i = 0; i < list.windows_len; ++i) {
    Cookies& c = cookies[i];
    ScreenWindow window;
    window.id = list.windows[i];
    bool shown = true;

    std::uint32_t pid = 0;
    if (xcb_ewmh_get_wm_pid_reply(ewmh, c.pid, &pid, nullptr) != 0)
      window.pid = static_cast<std::int32_t>(pid);

    xcb_ewmh_get_atoms_reply_t atoms{};
    if (xcb_ewmh_get_wm_state_reply(ewmh, c.state, &atoms, nullptr) != 0) {
      for (std::uint32_t k = 0; k < atoms.atoms_len; ++k) {
        if (atoms.atoms[k] == ewmh->_NET_WM_STATE_FULLSCREEN) window.fullScreen = true;
        if (atoms.atoms[k] == ewmh->_NET_WM_STATE_HIDDEN) shown = false;
      }
      xcb_ewmh_get_atoms_reply_wipe(&atoms);
    }
    // Without a type a managed top-level window is an ordinary one.
    if (xcb_ewmh_get_wm_window_type_reply(ewmh, c.type, &atoms, nullptr) != 0) {
      bool normal = atoms.atoms_len == 0;
      for (std::uint32_t k = 0; k < atoms.atoms_len; ++k)
        if (atoms.atoms[k] == ewmh->_NET_WM_WINDOW_TYPE_NORMAL) normal = true;
      window.normal = normal;
      xcb_ewmh_get_atoms_reply_wipe(&atoms);
    }
    std::uint32_t desktop = 0;
    if (xcb_ewmh_get_wm_desktop_reply(ewmh, c.desktop, &desktop, nullptr) != 0 && hasCurrent &&
        desktop != allDesktops && desktop != current)
      shown = false;

    if (xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(xcb, c.attributes, nullptr)) {
      if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) shown = false;
      std::free(attributes);
    } else {
      shown = false;
    }
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(xcb, c.geometry, nullptr);
    xcb_translate_coordinates_reply_t* origin =
        xcb_translate_coordinates_reply(xcb, c.origin, nullptr);
    if (geometry != nullptr && origin != nullptr)
      window.bounds = logical({double(origin->dst_x), double(origin->dst_y),
                               double(geometry->width), double(geometry->height)});
    std::free(geometry);
    std::free(origin);
    if (shown) windows.push_back(window);
  }
  xcb_ewmh_get_windows_reply_wipe(&list);
  if (stacking) std::reverse(windows.begin(), windows.end());
  return windows;
}

std::int32_t X11DisplaySystem::ownProcess() { return static_cast<std::int32_t>(::getpid()); }

}  // namespace tobrisk
