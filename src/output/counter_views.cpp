/*
 * Paints the counters a show window can hold, as text or as digit pictures. The setters store
 * their value and schedule a repaint, and the paint methods work only from that stored state. The
 * picture counter takes its digits, sign and colour from its owner; its time merely decides
 * whether it appears.
 */
#include "output/counter_views.h"

#include "output/counters.h"
#include "platform/ui/resource_registry.h"

#include <QPainter>

namespace cdk {

SecondsCounterView::SecondsCounterView(QWidget* parent) : QWidget(parent) {}

void SecondsCounterView::setStringAttributes(const QFont& font, const QColor& colour) {
  setFont(font);
  colour_ = colour;
  update();
}

// A value that is not finite yields an empty text, which makes the paint step draw nothing and so
// blanks the counter.
void SecondsCounterView::setCounterTime(double seconds) {
  text_ = secondsCounterText(seconds);
  update();
}

void SecondsCounterView::paintEvent(QPaintEvent*) {
  if (text_.isEmpty()) return;
  QPainter p(this);
  p.setPen(colour_);
  p.setFont(font());
  // One line whose baseline sits 2 points above the bottom edge.
  p.drawText(QPointF(0, height() - 2 - p.fontMetrics().descent()), text_);
}

// All pictures of both colours are fetched once here, so changing the colour later needs no
// further lookup.
CounterView::CounterView(QWidget* parent) : QWidget(parent) {
  for (int i = 0; i < 10; ++i) {
    green_[static_cast<size_t>(i)] = namedImage(QStringLiteral("SmallGreenOnGrey%1").arg(i));
    red_[static_cast<size_t>(i)] = namedImage(QStringLiteral("SmallRedOnGrey%1").arg(i));
  }
  greenColon_ = namedImage(QStringLiteral("SmallGreenOnGreyColon"));
  greenDash_ = namedImage(QStringLiteral("SmallGreenOnGreyDash"));
  redColon_ = namedImage(QStringLiteral("SmallRedOnGreyColon"));
  redDash_ = namedImage(QStringLiteral("SmallRedOnGreyDash"));
}

void CounterView::setTime(const MediaTime& t) {
  time_ = t;
  update();
}

void CounterView::paintEvent(QPaintEvent*) {
  // Both a time and a valid colour type are required, so a new counter stays blank until its owner
  // has called setTime() and setType().
  if (!time_ || (counterType_ != kGreen && counterType_ != kRed)) return;
  const bool green = counterType_ == kGreen;
  const auto& digitImages = green ? green_ : red_;
  QPainter p(this);
  // Each picture at its natural size, standing on the bottom edge.
  auto draw = [&](int x, const QImage& img) {
    // A picture that could not be found is skipped, leaving its place empty while the others still
    // draw.
    if (!img.isNull()) p.drawImage(QPointF(x, height() - img.height()), img);
  };
  if (negative_) draw(0, green ? greenDash_ : redDash_);
  draw(54, green ? greenColon_ : redColon_);
  draw(100, green ? greenColon_ : redColon_);
  // Left edges of the hour, minute and second pairs, with the colons at 54 and 100 between them;
  // the last two stored digits have no place here.
  static constexpr int kDigitX[6] = {18, 36, 64, 82, 110, 128};
  for (size_t i = 0; i < 6; ++i) {
    const int d = digits_[i];
    // The range check guards the array access, as setDigits() stores whatever it is given.
    if (d >= 0 && d <= 9) draw(kDigitX[i], digitImages[static_cast<size_t>(d)]);
  }
}

FixedCounterView::FixedCounterView(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, QColor(255, 59, 48));
  setPalette(pal);
  // The label needs this call to show its text from the start; the time passed plays no part.
  setTime(MediaTime::make(0, 60));
}

}  // namespace cdk
