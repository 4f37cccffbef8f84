#pragma once
// What sets one program's application delegate, menus and panels apart from
// the other's: both programs run the same delegate, and the older one
// differs only in the few ways written here.

#include <QString>
#include <QStringList>

#include <functional>

#include "engine/stress_tests.h"

namespace cdk {

class Application;
class DisplayCapture;
class ScreenProvider;

struct ApplicationPolicy {
  // The menus' program name ("About <name>", "Quit <name>").
  QString programName = QStringLiteral("Cuedeck Plus X");
  // The stress tests of the hidden test menu.
  QStringList testOperations = StressTests::operationNames();
  // The start and about panels' name (and the delegate's appDisplayName).
  QString appDisplayName = QStringLiteral("Cuedeck Plus X 4.0.9");
  // Writes the user defaults a first start finds, in place of the
  // delegate's own (openWithFullscreenInterface and programLoggingEnabled
  // NO); null: the delegate's.
  std::function<void()> registerDefaults;
  // Whether will-finish-launching turns the full-screen menu item off.
  bool setsFullScreenMenuDefault = true;
  // Console lines at will-finish and did-finish launching; empty: none.
  QString willFinishLaunchingLine;
  QString launchedLine = QStringLiteral("Cuedeck Plus X has launched.");
  // Whether becoming active is passed on to the show.
  bool forwardsBecomeActive = true;
  // Whether a screen notice with the same screens as before is dropped
  // (the delegate then keeps the list to compare with).
  bool comparesScreenLists = true;
  // Capturing the output screen in place of the delegate's own rule; null:
  // the delegate's (one screen releases, two capture, more end the program).
  std::function<void(ScreenProvider&, DisplayCapture&, Application&)> captureDisplay;
};

// The legacy program's differences.
ApplicationPolicy legacyApplicationPolicy();

}  // namespace cdk
