/*
 * Each object owns one Xlib connection and keeps it only if the server has XFixes, which the
 * cursor image in shown comes from. Otherwise display_ stays null, and moving does nothing while
 * the queries give empty answers.
 */
#include "support/x_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace cdk::test {

namespace {
Display* dpy(void* d) { return static_cast<Display*>(d); }
}  // namespace

XPointer::XPointer() : display_(XOpenDisplay(nullptr)) {
  if (!display_) return;
  int event = 0, error = 0;
  if (!XFixesQueryExtension(dpy(display_), &event, &error)) {
    XCloseDisplay(dpy(display_));
    display_ = nullptr;
  }
}

XPointer::~XPointer() {
  if (display_) XCloseDisplay(dpy(display_));
}

void XPointer::moveTo(int xScreen, const QPoint& p) {
  if (!display_ || xScreen < 0 || xScreen >= ScreenCount(dpy(display_))) return;
  XWarpPointer(dpy(display_), 0, RootWindow(dpy(display_), xScreen), 0, 0, 0, 0, p.x(), p.y());
  // The warp is only queued until now; XSync waits for the server to process it, so the pointer
  // has moved on return.
  XSync(dpy(display_), False);
}

std::optional<XPointer::Place> XPointer::place() const {
  if (!display_) return std::nullopt;
  for (int s = 0; s < ScreenCount(dpy(display_)); ++s) {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    // False means the pointer is on another X screen, so the next root is tried.
    if (XQueryPointer(dpy(display_), RootWindow(dpy(display_), s), &root, &child, &rx, &ry, &wx, &wy, &mask))
      return Place{s, QPoint(rx, ry)};
  }
  return std::nullopt;
}

bool XPointer::shown() const {
  if (!display_) return false;
  XFixesCursorImage* image = XFixesGetCursorImage(dpy(display_));
  if (!image) return false;
  bool any = false;
  // Each pixel is 32-bit ARGB in an unsigned long; alpha is the top byte.
  for (int i = 0; i < int(image->width) * int(image->height) && !any; ++i)
    any = ((image->pixels[i] >> 24) & 0xff) != 0;
  XFree(image);
  return any;
}

}  // namespace cdk::test
