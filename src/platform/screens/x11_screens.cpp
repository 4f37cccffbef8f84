#include "platform/screens/x11_screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

// Xlib last: its macros (None, Bool, Status, ...) would break Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>

namespace cdk::x11 {
namespace {

Display* ownDisplay = nullptr;

Display* display() {
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  if (auto* x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    if (Display* d = x->display()) return d;
  }
  // Qt built without Xlib: a connection of our own to the same server, kept
  // for the life of the process (a screensaver suspension lasts as long as
  // the connection that asked for it).
  if (!ownDisplay) ownDisplay = XOpenDisplay(nullptr);
  return ownDisplay;
}

bool hasRandr13(Display* d) {
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(d, &event, &error)) return false;
  if (!XRRQueryVersion(d, &major, &minor)) return false;
  return major > 1 || (major == 1 && minor >= 3);
}

}  // namespace

bool hasDisplay() { return display() != nullptr; }

void* xlibDisplay() { return display(); }

QList<RandrOutput> randrOutputs() {
  QList<RandrOutput> out;
  Display* d = display();
  if (!d || !hasRandr13(d)) return out;
  for (int n = 0; n < ScreenCount(d); ++n) {
    // The "current" call reads the server's state without probing the
    // hardware (which can take a long time and makes the server re-detect).
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, RootWindow(d, n));
    if (!res) continue;
    for (int i = 0; i < res->noutput; ++i) {
      XRROutputInfo* o = XRRGetOutputInfo(d, res, res->outputs[i]);
      if (!o) continue;
      if (o->connection == RR_Connected && o->crtc) {
        if (XRRCrtcInfo* c = XRRGetCrtcInfo(d, res, o->crtc)) {
          RandrOutput r;
          r.xScreen = n;
          r.id = quint32(res->outputs[i]);
          r.name = QString::fromLocal8Bit(o->name, o->nameLen);
          r.geometry = QRect(c->x, c->y, int(c->width), int(c->height));
          out.append(r);
          XRRFreeCrtcInfo(c);
        }
      }
      XRRFreeOutputInfo(o);
    }
    XRRFreeScreenResources(res);
  }
  return out;
}

WindowInfo windowInfo(quintptr windowId) {
  WindowInfo info;
  Display* d = display();
  if (!d || !windowId) return info;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, Window(windowId), &a)) return info;
  info.valid = true;
  info.xScreen = XScreenNumberOfScreen(a.screen);
  info.geometry = QRect(a.x, a.y, a.width, a.height);
  info.viewable = a.map_state == IsViewable;
  info.overrideRedirect = a.override_redirect;
  return info;
}

quintptr topmostWindowAt(int xScreen, const QPoint& point) {
  Display* d = display();
  if (!d || xScreen < 0 || xScreen >= ScreenCount(d)) return 0;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, RootWindow(d, xScreen), &root, &parent, &children, &count)) return 0;
  quintptr found = 0;
  // Children come bottom first.
  for (int i = int(count) - 1; i >= 0 && !found; --i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    if (QRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width).contains(point))
      found = quintptr(children[i]);
  }
  if (children) XFree(children);
  return found;
}

int xScreenOf(QScreen* screen) {
  if (!screen || !display()) return -1;
  // Qt does not tell which X screen a QScreen lives on; a native window made
  // for that screen (never shown) does.
  QWindow probe;
  probe.setScreen(screen);
  probe.create();
  return windowInfo(probe.winId()).xScreen;
}

PointerPlace pointerPlace() {
  Display* d = display();
  if (!d) return {};
  // Asked of each screen's root: only the one the pointer is on answers
  // with its place.
  for (int s = 0; s < ScreenCount(d); ++s) {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (XQueryPointer(d, RootWindow(d, s), &root, &child, &rx, &ry, &wx, &wy, &mask)) return {s, QPoint(rx, ry)};
  }
  return {};
}

bool warpPointer(int xScreen, const QPoint& point) {
  Display* d = display();
  if (!d || xScreen < 0 || xScreen >= ScreenCount(d)) return false;
  XWarpPointer(d, 0, RootWindow(d, xScreen), 0, 0, 0, 0, point.x(), point.y());
  XFlush(d);
  return true;
}

bool suspendScreenSaver(bool suspend) {
  Display* d = display();
  if (!d) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XScreenSaverQueryExtension(d, &event, &error) || !XScreenSaverQueryVersion(d, &major, &minor))
    return false;
  // Suspend arrived with version 1.1 of the extension.
  if (major < 1 || (major == 1 && minor < 1)) return false;
  XScreenSaverSuspend(d, suspend ? True : False);
  XFlush(d);
  return true;
}

}  // namespace cdk::x11
