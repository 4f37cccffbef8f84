#pragma once
// A marks strip under a scrubber: a green triangle at the mark in and a red
// one at the mark out, at fractions of the strip's width, each pointing down
// to the bottom edge with its base along the top. The strip paints no
// background; the green marker is drawn last and covers the red one.
//
// The setters only store; the caller asks for the redraw (update()) or uses
// apply(), which does both. previewMarks()/programMarks() say what the two
// strips show for plain values of the cued clip and the clip on air.

#include "platform/time/media_time.h"

#include <QColor>
#include <QWidget>

namespace cdk {

struct MarksState {
  int triangleWidth = 0;
  float greenPosition = 0, redPosition = 0, bluePosition = 0;
  bool showGreen = false, showRed = false, showBlue = false;
};

// The preview strip for the cued clip: nothing cued, or a duration that is
// not a positive finite number, shows no marker; otherwise green at
// markIn / duration and red at markOut / duration (a mark out before the mark
// in is drawn as it is). A mark that is not a number hides its own marker.
MarksState previewMarks(bool cued, const MediaTime& absoluteDuration, const MediaTime& markIn,
                        const MediaTime& markOut);
// The program strip: while a clip is on air green at the left edge and red
// at the right edge; otherwise empty.
MarksState programMarks(bool onAir);

class MarksView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTriangleWidth = 20;

  explicit MarksView(QWidget* parent = nullptr);

  void setTriangleWidth(int w) { state_.triangleWidth = w; }
  void setGreenPosition(float f) { state_.greenPosition = f; }
  void setRedPosition(float f) { state_.redPosition = f; }
  void setBluePosition(float f) { state_.bluePosition = f; }
  void setShowGreen(bool on) { state_.showGreen = on; }
  void setShowRed(bool on) { state_.showRed = on; }
  void setShowBlue(bool on) { state_.showBlue = on; }
  const MarksState& state() const { return state_; }

  // Takes every field and redraws.
  void apply(const MarksState& state);

  static QColor markInColor() { return QColor(0, 255, 0); }
  static QColor markOutColor() { return QColor(255, 59, 48); }

  QSize sizeHint() const override { return {200, 10}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MarksState state_;
};

}  // namespace cdk
