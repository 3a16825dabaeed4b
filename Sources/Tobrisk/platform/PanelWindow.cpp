#include "platform/PanelWindow.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QRegion>
#include <QWidget>
#include <QWindow>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tobrisk::PanelWindow {

namespace {

// Qt's X11 platform reads this window property as the window's type (a dock is 0x4) whenever it
// writes _NET_WM_WINDOW_TYPE, so the type set here survives later flag changes.
constexpr const char* qtWindowTypeProperty = "_q_xcb_wm_window_type";
constexpr int qtDockType = 0x4;
constexpr std::uint32_t allDesktops = 0xFFFFFFFF;

xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The atoms of the names, asked for together: one round trip to the server, not one per name.
template <std::size_t count>
std::array<xcb_atom_t, count> atoms(xcb_connection_t* xcb,
                                    const std::array<const char*, count>& names) {
  std::array<xcb_intern_atom_cookie_t, count> cookies{};
  for (std::size_t i = 0; i < count; ++i)
    cookies[i] =
        xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
  std::array<xcb_atom_t, count> result{};
  for (std::size_t i = 0; i < count; ++i) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(xcb, cookies[i], nullptr);
    result[i] = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
  }
  return result;
}

void setAtoms(xcb_connection_t* xcb, xcb_window_t window, xcb_atom_t property,
              const std::vector<xcb_atom_t>& values) {
  xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(values.size()), values.data());
}

// The screen number of DISPLAY (":1.0" is screen 0 of display 1); 0 when it names none.
int screenNumber() {
  const char* display = std::getenv("DISPLAY");
  const char* colon = display != nullptr ? std::strrchr(display, ':') : nullptr;
  const char* dot = colon != nullptr ? std::strchr(colon, '.') : nullptr;
  return dot != nullptr ? std::atoi(dot + 1) : 0;
}

// A compositing manager owns the _NET_WM_CM_Sn selection while it runs.
bool composited(xcb_connection_t* xcb) {
  const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber());
  const auto [selection] = atoms<1>(xcb, {name.c_str()});
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, selection), nullptr);
  const bool owned = reply != nullptr && reply->owner != XCB_WINDOW_NONE;
  std::free(reply);
  return owned;
}

}  // namespace

void prepare(QWidget& window) {
  window.setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
  xcb_connection_t* xcb = connection();
  if (xcb == nullptr) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  if (QWindow* handle = window.windowHandle())
    handle->setProperty(qtWindowTypeProperty, qtDockType);
  const auto [type, dock, protocols, takeFocus] = atoms<4>(
      xcb, {"_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK", "WM_PROTOCOLS", "WM_TAKE_FOCUS"});
  setAtoms(xcb, id, type, {dock});
  // Without the input hint a window that still lists WM_TAKE_FOCUS asks the window manager to
  // hand it the focus on a click (openbox then leaves no window active at all): only the passive
  // model's protocols stay, so a click changes nothing and the keyboard comes only by the hint.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      xcb, xcb_get_property(xcb, 0, id, protocols, XCB_ATOM_ATOM, 0, 32), nullptr);
  if (reply != nullptr) {
    const auto* listed = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
    std::vector<xcb_atom_t> kept;
    for (int i = 0; i < count; ++i)
      if (listed[i] != takeFocus) kept.push_back(listed[i]);
    if (static_cast<int>(kept.size()) != count) setAtoms(xcb, id, protocols, kept);
    std::free(reply);
  }
  xcb_flush(xcb);
}

void beforeShow(QWidget& window) {
  xcb_connection_t* xcb = connection();
  if (xcb == nullptr || window.isVisible()) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  // Qt adds its own states (above) to these when it maps the window.
  const auto [state, sticky, skipTaskbar, skipPager, desktop] =
      atoms<5>(xcb, {"_NET_WM_STATE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                     "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_DESKTOP"});
  setAtoms(xcb, id, state, {sticky, skipTaskbar, skipPager});
  xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1,
                      &allDesktops);
  xcb_flush(xcb);
}

void afterShow(QWidget&) {
  if (xcb_connection_t* xcb = connection()) xcb_flush(xcb);
}

void setKeyboard(QWidget& window, bool accepts) {
  // On the native window itself: a widget's flag change would hide and re-create it.
  QWindow* handle = window.windowHandle();
  if (handle == nullptr) {
    window.setWindowFlag(Qt::WindowDoesNotAcceptFocus, !accepts);
    return;
  }
  if (handle->flags().testFlag(Qt::WindowDoesNotAcceptFocus) == !accepts) return;
  handle->setFlag(Qt::WindowDoesNotAcceptFocus, !accepts);
}

bool setInputShape(QWidget& window, const QRegion& region) {
  xcb_connection_t* xcb = connection();
  if (xcb == nullptr) return false;
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(xcb, &xcb_shape_id);
  if (shape == nullptr || shape->present == 0) return false;
  const auto id = static_cast<xcb_window_t>(window.winId());
  if (!composited(xcb)) {
    // The caller's mask then cuts input and drawing alike; an input shape left from a
    // compositing manager that has gone would still hide parts of the island from the pointer.
    xcb_shape_mask(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
    return false;
  }
  std::vector<xcb_rectangle_t> rectangles;
  for (const QRect& r : region) {
    rectangles.push_back({static_cast<std::int16_t>(r.x()), static_cast<std::int16_t>(r.y()),
                          static_cast<std::uint16_t>(r.width()),
                          static_cast<std::uint16_t>(r.height())});
  }
  xcb_shape_rectangles(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0,
                       0, static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
  xcb_flush(xcb);
  return true;
}

}  // namespace tobrisk::PanelWindow
