#pragma once
// The swap interval of one X window's GL drawable, set through the GLX
// swap-control extension (Qt sets a window's interval only once, from the
// format it was created with). It is not read back: the query of the
// extension calls through a null pointer on Mesa's software GL.

#include <QtGlobal>

namespace cdk::gl {

// Sets the interval (0: swaps do not wait for the vertical refresh, 1: they
// do) of the window's drawable, with a context current on it. False where
// the extension or the X display is missing.
bool setSwapInterval(quintptr window, int interval);

}  // namespace cdk::gl
