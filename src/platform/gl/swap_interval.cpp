#include "platform/gl/swap_interval.h"

#include <QGuiApplication>

#include <dlfcn.h>

namespace cdk::gl {

namespace {

// The GLX entry points, looked up at run time: the program links no GL
// library of its own (Qt's platform plugin loads it).
using GetProcAddress = void* (*)(const unsigned char*);
using SwapIntervalExt = void (*)(void* display, unsigned long drawable, int interval);

struct Glx {
  SwapIntervalExt swapInterval = nullptr;
};

const Glx& glx() {
  static const Glx functions = [] {
    Glx g;
    void* lib = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return g;
    auto get = reinterpret_cast<GetProcAddress>(dlsym(lib, "glXGetProcAddressARB"));
    if (!get) return g;
    g.swapInterval = reinterpret_cast<SwapIntervalExt>(get(reinterpret_cast<const unsigned char*>("glXSwapIntervalEXT")));
    return g;
  }();
  return functions;
}

void* x11Display() {
  auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return app ? static_cast<void*>(app->display()) : nullptr;
}

}  // namespace

bool setSwapInterval(quintptr window, int interval) {
  void* display = x11Display();
  if (!display || !window || !glx().swapInterval) return false;
  glx().swapInterval(display, static_cast<unsigned long>(window), interval);
  return true;
}

}  // namespace cdk::gl
