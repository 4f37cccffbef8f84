#pragma once
// A layer's view for the tests of one layer on real clips: its answers are
// fields the test sets, and it counts the transition points, ends and
// show-control updates it is told of. renderLayerUntil() runs the layer's
// render loop on the test's thread, as the view's display link would.
// Header only, so the shared test support still links no engine code.

#include "engine/cdk_layer.h"
#include "platform/time/clock.h"
#include "support/media_fixtures.h"

#include <QString>
#include <QTest>

#include <functional>
#include <optional>
#include <vector>

namespace cdk::test {

class LayerViewFake : public CDKLayerDelegate {
 public:
  QString name = QStringLiteral("programVideoView");
  bool fades = true;
  std::optional<bool> programMode;
  bool freeze = false, looping = false;
  int transitionPoints = 0, ends = 0, showControls = 0;

  QString viewName() const override { return name; }
  bool showFades() const override { return fades; }
  std::optional<bool> viewProgramMode() const override { return programMode; }
  bool freezeTemp() const override { return freeze; }
  bool isLooping() const override { return looping; }
  void transitionPointReachedInLayer(CDKLayer*) override { ++transitionPoints; }
  void movieDidEndInLayer(CDKLayer*) override { ++ends; }
  void updateShowControls() override { ++showControls; }
};

// Which of the rendered pictures' frame numbers a render loop writes down.
enum class FrameReadings {
  All,       // every change, an unreadable picture (-1) too
  Numbered,  // only pictures whose number could be read
};

// Renders until done() holds or the deadline passes (false then). Each
// picture whose frame number differs from the last one written down goes
// into seen, when given.
inline bool renderLayerUntil(CDKLayer& layer, const std::function<bool()>& done, int deadlineMs,
                             std::vector<int>* seen = nullptr, FrameReadings readings = FrameReadings::All) {
  return QTest::qWaitFor(
      [&] {
        if (layer.renderImageForTime(Clock::monotonic().now()) && seen) {
          const int n = readFrameNumber(layer.outputImageCpu());
          if ((readings == FrameReadings::All || n >= 0) && (seen->empty() || seen->back() != n)) seen->push_back(n);
        }
        return done();
      },
      deadlineMs);
}

}  // namespace cdk::test
