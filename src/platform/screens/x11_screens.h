#pragma once
// The few X11 facts the screens layer needs, behind a header free of X11
// types (Xlib's macros clash with Qt). Everything here is for the main
// thread and answers "nothing" when the program does not run on X11.

#include <QList>
#include <QRect>
#include <QString>

class QScreen;

namespace cdk::x11 {

// The X display Qt uses (or one opened for us when Qt runs on xcb without
// Xlib); false when there is none.
bool hasDisplay();

// That connection as an Xlib Display* (null without one), for the other X11
// files of this folder.
void* xlibDisplay();

// One XRandR output that is connected and drives a CRTC.
struct RandrOutput {
  int xScreen = 0;
  quint32 id = 0;       // the output's XID
  QString name;         // "screen" under Xvfb, "HDMI-1" and the like elsewhere
  QRect geometry;       // the CRTC's rectangle on its X screen's root
};

// Every such output, X screen by X screen, in XRandR's order. Empty without
// XRandR 1.3.
QList<RandrOutput> randrOutputs();

// The X screen number a Qt screen belongs to, or -1.
int xScreenOf(QScreen* screen);

// What the X server says about a window.
struct WindowInfo {
  bool valid = false;
  int xScreen = -1;
  QRect geometry;           // relative to the parent (the root for top-levels)
  bool viewable = false;
  bool overrideRedirect = false;
};
WindowInfo windowInfo(quintptr windowId);

// The uppermost viewable top-level window of that X screen that contains the
// point (root coordinates), or 0. Tells which window the screen shows there,
// whoever made it.
quintptr topmostWindowAt(int xScreen, const QPoint& point);

// Where the pointer is: the X screen it is on and its place on that
// screen's root; xScreen -1 when it cannot be told.
struct PointerPlace {
  int xScreen = -1;
  QPoint pos;
};
PointerPlace pointerPlace();
// Moves the pointer to point of X screen xScreen (root coordinates), from
// whichever screen it is on; false when it could not be done.
bool warpPointer(int xScreen, const QPoint& point);

// XScreenSaverSuspend on our connection; false when it could not be done.
bool suspendScreenSaver(bool suspend);

}  // namespace cdk::x11
