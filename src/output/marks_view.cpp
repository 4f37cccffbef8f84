/*
 * Turns mark times into fractions of a strip's width and paints them as triangles. The two free
 * functions build a MarksState from plain values, apply() stores it and schedules a repaint, and
 * paintEvent() scales it to the widget's current size, so a resize needs no new state.
 */
#include "output/marks_view.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace cdk {

MarksState previewMarks(bool cued, const MediaTime& absoluteDuration, const MediaTime& markIn,
                        const MediaTime& markOut) {
  MarksState s;
  if (!cued) return s;
  const double d = absoluteDuration.seconds();
  // Checked before the divisions below: a zero duration would give no usable fraction.
  if (!(std::isfinite(d) && d > 0)) return s;
  s.triangleWidth = MarksView::kTriangleWidth;
  // A mark in at 2.5 s of a 10 s clip gives 0.25, so on a strip 200 wide the tip is at x = 50 and
  // the base runs from 40 to 60.
  const double in = markIn.seconds() / d;
  const double out = markOut.seconds() / d;
  if (std::isfinite(in)) {
    s.greenPosition = static_cast<float>(in);
    s.showGreen = true;
  }
  if (std::isfinite(out)) {
    s.redPosition = static_cast<float>(out);
    s.showRed = true;
  }
  return s;
}

MarksState programMarks(bool onAir) {
  MarksState s;
  if (!onAir) return s;
  s.triangleWidth = MarksView::kTriangleWidth;
  s.greenPosition = 0;
  s.redPosition = 1;
  s.showGreen = s.showRed = true;
  return s;
}

MarksView::MarksView(QWidget* parent) : QWidget(parent) {}

void MarksView::apply(const MarksState& state) {
  state_ = state;
  update();
}

void MarksView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  const double w = width();
  const double h = height();
  const int half = state_.triangleWidth / 2;
  auto triangle = [&](float position, const QColor& c) {
    if (!std::isfinite(position)) return;
    const double x = position * w;
    QPainterPath path;
    path.moveTo(x, h);  // the tip, on the bottom edge
    path.lineTo(x - half, 0);
    path.lineTo(x + half, 0);
    path.closeSubpath();
    p.fillPath(path, c);
  };
  if (state_.showRed) triangle(state_.redPosition, markOutColor());
  if (state_.showGreen) triangle(state_.greenPosition, markInColor());
}

}  // namespace cdk
