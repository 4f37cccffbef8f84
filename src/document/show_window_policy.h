#pragma once
// How a show window keeps its counters going. Cuedeck Plus X runs the
// document's own 0.1 s time task; a program with counters of its own
// installs a factory for the task that drives them instead (made when the
// window has loaded, stopped at the document's clean-up before the views
// go).

#include "document/menu_rules.h"
#include "engine/stress_tests.h"

#include <QColor>

#include <array>
#include <functional>
#include <memory>

class QWidget;

namespace cdk {

class MyDocument;
class QVRRoll;

class DocumentCounterTask {
 public:
  virtual ~DocumentCounterTask() = default;
  // For good: nothing reaches the document's views or layers afterwards.
  virtual void stop() = 0;
};

struct ShowWindowPolicy {
  // Empty: the document's own time task.
  std::function<std::unique_ptr<DocumentCounterTask>(MyDocument&)> makeCounterTask;
  // Told when a program ends, with the roll that was on air and the wall
  // time (seconds) of its take; empty: nothing happens.
  std::function<void(MyDocument&, const QVRRoll&, double startWall)> programEnded;
  // A switch of the full-screen interface has put the controls into a new
  // main window, not shown yet; empty: nothing more happens.
  std::function<void(MyDocument&, QWidget* window)> mainWindowReplaced;
  // The text colour segments 0 and 1 of the universal controls choose;
  // invalid: the platform's system blue.
  std::array<QColor, 2> universalControlsColours{};

  // Which menu items the show enables.
  MenuRules menuRules;
  // The stress tests of the hidden test menu.
  StressTests::Rules stressRules;
  // The window's zoom button is disabled while the show is on air.
  bool zoomFollowsProgramMode = true;
  // scrubberAction: a preview scrub first stands the preview shuttle at stop
  // (the slider only) and lets the next scrubber update through; otherwise
  // the next update is skipped and the shuttle left alone.
  bool previewScrubStopsShuttle = false;
  // linkChanged writes its console line.
  bool linkChangeLogs = true;
  // The clip table's background: the named colour "CDKTableColor", or the
  // platform's control background. Its on-air row: an invalid colour paints
  // it in the system red.
  bool tableOnControlBackground = false;
  QColor tableOnAirRow;
};

const ShowWindowPolicy& showWindowPolicy();
void setShowWindowPolicy(const ShowWindowPolicy& policy);

}  // namespace cdk
