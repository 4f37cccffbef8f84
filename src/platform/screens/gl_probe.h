#pragma once
// Whether a screen can carry the program output: an OpenGL 3.3 context
// (core, or compatibility where core is refused) can be made and made
// current for it. Software GL (llvmpipe) counts. The renderer text is logged
// on the console the first time a screen is probed; answers are kept per
// screen name and geometry. Main thread only.

#include <QString>

class QScreen;

namespace cdk {

bool openGLAcceleratedScreen(QScreen* screen, QString* renderer = nullptr);

// Forgets the kept answers (tests; or after a driver change).
void clearOpenGLProbeCache();

}  // namespace cdk
