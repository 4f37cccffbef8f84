#include "output/marks_view.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>

using namespace cdk;

namespace {

MediaTime sec(double s) { return MediaTime::fromSeconds(s, 600); }

QImage grabMarks(const MarksState& state) {
  MarksView view;
  view.resize(200, 10);
  view.apply(state);
  return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(MarksView, PreviewMarksFollowTheCuedClip) {
  const MarksState s = previewMarks(true, sec(60), sec(15), sec(45));
  EXPECT_EQ(s.triangleWidth, 20);
  EXPECT_TRUE(s.showGreen && s.showRed);
  EXPECT_FALSE(s.showBlue);
  EXPECT_FLOAT_EQ(s.greenPosition, 0.25f);
  EXPECT_FLOAT_EQ(s.redPosition, 0.75f);

  struct Case {
    const char* what;
    bool cued;
    MediaTime duration, in, out;
    bool green, red;
  } cases[] = {
      {"nothing cued", false, sec(60), sec(15), sec(45), false, false},
      {"duration 0", true, sec(0), sec(0), sec(0), false, false},
      {"invalid duration", true, MediaTime::invalid(), sec(1), sec(2), false, false},
      {"infinite duration", true, MediaTime::positiveInfinity(), sec(1), sec(2), false, false},
      {"no mark out", true, sec(60), sec(1), MediaTime::invalid(), true, false},
  };
  for (const Case& c : cases) {
    const MarksState m = previewMarks(c.cued, c.duration, c.in, c.out);
    EXPECT_EQ(m.showGreen, c.green) << c.what;
    EXPECT_EQ(m.showRed, c.red) << c.what;
    EXPECT_FALSE(m.showBlue) << c.what;
  }
  // A mark out before the mark in is shown as it is.
  const MarksState swapped = previewMarks(true, sec(10), sec(8), sec(2));
  EXPECT_GT(swapped.greenPosition, swapped.redPosition);
}

TEST(MarksView, ProgramMarksSpanTheStripWhileOnAir) {
  const MarksState on = programMarks(true);
  EXPECT_TRUE(on.showGreen && on.showRed);
  EXPECT_FLOAT_EQ(on.greenPosition, 0);
  EXPECT_FLOAT_EQ(on.redPosition, 1);
  const MarksState off = programMarks(false);
  EXPECT_FALSE(off.showGreen || off.showRed || off.showBlue);
}

TEST(MarksView, TrianglesInPixels) {
  const QImage empty = grabMarks(MarksState{});
  const QRgb bg = empty.pixel(100, 5);
  for (int x = 0; x < 200; x += 7) ASSERT_EQ(empty.pixel(x, 5), bg) << x;

  // 60 s with marks at 15 s and 45 s: green at x 50, red at x 150; each
  // triangle is 20 wide along the top and comes to a point at the bottom.
  const QImage img = grabMarks(previewMarks(true, sec(60), sec(15), sec(45)));
  const QRgb green = MarksView::markInColor().rgb();
  const QRgb red = MarksView::markOutColor().rgb();
  EXPECT_EQ(img.pixel(50, 1), green);
  EXPECT_EQ(img.pixel(43, 1), green);   // wide at the top
  EXPECT_EQ(img.pixel(43, 8), bg);      // narrow at the bottom
  EXPECT_EQ(img.pixel(50, 8), green);
  EXPECT_EQ(img.pixel(150, 1), red);
  EXPECT_EQ(img.pixel(157, 1), red);
  EXPECT_EQ(img.pixel(100, 5), bg);

  // Overlapping markers: green is drawn last.
  MarksState both = programMarks(true);
  both.redPosition = both.greenPosition = 0.5f;
  EXPECT_EQ(grabMarks(both).pixel(100, 2), green);

  // On air: green at the left edge, red at the right edge.
  const QImage program = grabMarks(programMarks(true));
  EXPECT_EQ(program.pixel(1, 1), green);
  EXPECT_EQ(program.pixel(198, 1), red);
  EXPECT_EQ(program.pixel(100, 1), bg);
}
