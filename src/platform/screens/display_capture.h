#pragma once
// Display capture on X11: there is no real capture, so the captured display is
// covered by a black override-redirect shield window with a blank pointer, and
// the screensaver is suspended while anything is captured.

#include <QSet>

namespace cdk {

class DisplayCapture {
 public:
  virtual ~DisplayCapture() = default;
  // Captures the screen with that index (its display id is for the log and
  // for XRandR). Capturing a screen already captured does nothing.
  virtual void capture(int screenIndex, quint32 displayId) = 0;
  virtual void releaseAll() = 0;
  virtual QSet<int> capturedScreens() const = 0;

  static DisplayCapture& main();
  static void setMain(DisplayCapture* c);
};

}  // namespace cdk
