/*
 * Answers whether full screen can be left to the window manager by reading properties of the X
 * root window. The manager's check window is verified first, then the list of supported hints is
 * searched in chunks; a fixed answer set by a test bypasses both. Nothing is cached, so a window
 * manager that starts or stops later changes the next answer.
 */
#include "platform/screens/window_manager.h"

#include <QGuiApplication>

// Last: Xlib's macros (None, Bool, Status...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace cdk {

namespace {
std::optional<bool> g_override;

Display* qtDisplay() {
  if (!qGuiApp) return nullptr;
  auto* x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x ? x->display() : nullptr;
}

// The window a window property names, or 0.
Window windowProperty(Display* d, Window w, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window result = 0;
  // Xlib returns format 32 items as longs, which a 64-bit system makes 64 bits wide, so the cast
  // to Window reads one whole item.
  if (XGetWindowProperty(d, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      type == XA_WINDOW && format == 32 && count == 1 && data)
    result = *reinterpret_cast<Window*>(data);
  if (data) XFree(data);
  return result;
}
}  // namespace

bool windowManagerCanFullScreen() {
  if (g_override) return *g_override;
  Display* d = qtDisplay();
  if (!d) return false;
  const Window root = DefaultRootWindow(d);
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  // A window manager that went away leaves its root property behind; a live
  // one names its check window on that window too.
  const Window wm = windowProperty(d, root, check);
  if (!wm || windowProperty(d, wm, check) != wm) return false;

  const Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
  const Atom fullScreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  bool found = false;
  long offset = 0;
  for (;;) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root, supported, offset, 1024, False, XA_ATOM, &type, &format, &count, &after,
                           &data) != Success) {
      if (data) XFree(data);
      break;
    }
    if (type == XA_ATOM && format == 32 && data) {
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == fullScreen;
    }
    if (data) XFree(data);
    if (found || after == 0 || count == 0) break;
    // Offsets count 32-bit units and an atom fills one: after a first read of 1024 atoms the next
    // starts at 1024.
    offset += long(count);
  }
  return found;
}

void setWindowManagerCanFullScreenForTesting(std::optional<bool> answer) { g_override = answer; }

}  // namespace cdk
