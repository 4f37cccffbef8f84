#pragma once
// Display capture on X11: there is no real capture, so the captured display is
// covered by a black override-redirect shield window with a blank pointer, and
// the screensaver is suspended while anything is captured.

#include <QSet>

class QWidget;

namespace cdk {

class DisplayCapture {
 public:
  virtual ~DisplayCapture() = default;
  // Captures the screen with that index (its display id is for the log and
  // for XRandR). Capturing a screen already captured does nothing (beyond
  // fitting the shield to the screen's current geometry).
  virtual void capture(int screenIndex, quint32 displayId) = 0;
  virtual void releaseAll() = 0;
  virtual QSet<int> capturedScreens() const = 0;

  // The window that covers a captured screen, or null. The program window is
  // stacked over it (show it after the shield, or raise() it).
  virtual QWidget* shieldWindow(int screenIndex) const {
    Q_UNUSED(screenIndex);
    return nullptr;
  }

  // The process's capture (X11DisplayCapture unless a test installed
  // another). Main thread only.
  static DisplayCapture& main();
  // Installs c (not owned); null goes back to the default.
  static void setMain(DisplayCapture* c);
  // Goes back to the default when c is the installed one.
  static void clearMain(DisplayCapture* c);
};

}  // namespace cdk
