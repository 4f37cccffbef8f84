#include "output/counter_views.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace cdk;

namespace {
QImage grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }
}  // namespace

TEST(CounterViews, SecondsCounterText) {
  SecondsCounterView view;
  view.setCounterTime(0);
  EXPECT_EQ(view.text(), " 00:00:00:00");
  view.setCounterTime(-1.5);
  EXPECT_EQ(view.text(), "-00:00:01:30");
}

TEST(CounterViews, DigitCounterDrawsOnlyWithATimeAndAKnownType) {
  CounterView view;
  view.resize(146, 24);
  const QImage blank = grab(view);
  view.setType(CounterView::kGreen);
  EXPECT_EQ(grab(view), blank);  // no time yet
  view.setTime(MediaTime::make(0, 60));
  const QImage green = grab(view);
  EXPECT_NE(green, blank);
  // The grey plates: dash at 0, digits at 18 and 36, colon at 54; the
  // sixtieths are not drawn, so nothing stands right of x 146.
  for (int x : {1, 19, 37, 55, 65, 101, 129}) EXPECT_NE(green.pixel(x, 1), blank.pixel(x, 1)) << x;

  view.setNegative(false);
  EXPECT_EQ(grab(view).pixel(1, 1), blank.pixel(1, 1));  // no dash
  view.setType(CounterView::kRed);
  EXPECT_NE(grab(view), green);
  view.setType(5);
  EXPECT_EQ(grab(view), blank);
}

TEST(CounterViews, FixedCounterIgnoresItsTime) {
  FixedCounterView view;
  EXPECT_EQ(view.text(), "-00:00:00:00");
  view.setTime(MediaTime::make(600, 600));
  EXPECT_EQ(view.text(), "-00:00:00:00");
}
