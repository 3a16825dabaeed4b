#pragma once

class QRegion;
class QWidget;

namespace tobrisk {

// Makes a top-level window a panel of the desktop on X11: a dock that window managers keep on
// every workspace, above normal windows, out of the taskbar, the pager and window cycling, and
// never move or close; it does not take the keyboard unless asked (setKeyboard). Elsewhere (the
// offscreen platform) only the Qt flags apply. Main thread only.
namespace PanelWindow {

// Once, before the window is first shown: creates its native window and marks it a dock, in a
// way Qt keeps when it later rewrites the window's properties.
void prepare(QWidget& window);
// Before each show: a window manager drops the states of a window it withdraws, so the sticky,
// skip and all-workspaces marks are written again while the window is unmapped.
void beforeShow(QWidget& window);
// After show: the map request leaves at once rather than with the event loop's next flush.
void afterShow(QWidget& window);
// Whether the window may take the keyboard (the input hint): only while a text field wants it.
void setKeyboard(QWidget& window, bool accepts);
// Where the window takes the pointer (window coordinates; empty: nowhere). With a compositing
// manager only the input shape is set, so what the window draws beyond it (shadows, a body that
// is still shrinking) stays visible. Without one the window must be cut to the region itself:
// then this returns false and the caller masks the window.
bool setInputShape(QWidget& window, const QRegion& region);

}  // namespace PanelWindow

}  // namespace tobrisk
