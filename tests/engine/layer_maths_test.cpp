/*
 * Checks the arithmetic behind a layer's picture and timing: fade levels, stored filter values,
 * the crop and transform that place a source in the output, and marks in nanoseconds. The
 * functions take plain values and return results, so no GL context or media is needed. Most cases
 * are table rows whose text names the row that failed.
 */
#include "engine/layer_maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cdk::layer {
namespace {

TEST(LayerFades, Table) {
  // The level halfway through a fade. It serves both fades below, since 1 s of 2 s and 1.5 s of 3
  // s are each one half.
  const double p = std::pow(0.5, 0.65);  // ~0.637
  struct Case {
    const char* what;
    FadeInput in;
    double level;
  };
  // A 10 s selection with a 2 s fade-in and a 3 s fade-out.
  auto at = [](double elapsed) {
    // The fade-out covers the last 3 s, from 7 s to 10 s. The allow and show flags keep their
    // defaults, which must leave both fades on.
    FadeInput f;
    f.elapsed = elapsed;
    f.selection = 10;
    f.fadeIn = 2;
    f.fadeOut = 3;
    return f;
  };
  FadeInput preview = at(1);
  preview.showFades = false;
  FadeInput inNotAllowed = at(1);
  inNotAllowed.allowIn = false;
  FadeInput outNotAllowed = at(8.5);
  outNotAllowed.allowOut = false;
  FadeInput noFades = at(1);
  noFades.fadeIn = noFades.fadeOut = 0;
  const Case cases[] = {
      {"start of the fade-in", at(0), 0},
      {"middle of the fade-in", at(1), p},
      {"before the mark in counts as 0", at(-0.5), 0},
      {"between the fades", at(5), 1},
      {"1.5 s before the end", at(8.5), p},
      {"at the end", at(10), 0},
      {"past the end: clamped, not NaN", at(10.4), 0},
      {"preview shows no fades", preview, 1},
      {"fade-in not allowed", inNotAllowed, 1},
      {"fade-out not allowed", outNotAllowed, 1},
      {"no fade durations", noFades, 1},
  };
  for (const Case& c : cases) {
    const double level = fadeLevels(c.in).level();
    // At 10.4 s the time left is -0.4 s, and a negative number raised to 0.65 is NaN unless it is
    // clamped first.
    EXPECT_FALSE(std::isnan(level)) << c.what;
    EXPECT_NEAR(level, c.level, 1e-9) << c.what;
  }
  // Overlapping fades multiply.
  FadeInput both = at(1);
  // At 1 s the fade-in is half done and 1.5 s of the 3 s fade-out is left, so the level is p times
  // p, about 0.41.
  both.selection = 2.5;
  EXPECT_NEAR(fadeLevels(both).level(), p * std::pow(1.5 / 3, 0.65), 1e-9);
  // NaN comes out as 0 and anything past the end of the curve as 1.
  EXPECT_EQ(fadeCurve(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(fadeCurve(7), 1);
}

// Values up to 1 come back unchanged and larger ones are stretched, saturation more than the
// others: 1.5 becomes 3 there, but 2 for scale and gain.
TEST(LayerFilterValues, StoredValuesMapAsTheFiltersTakeThem) {
  EXPECT_DOUBLE_EQ(mapSaturation(0.5), 0.5);
  EXPECT_DOUBLE_EQ(mapSaturation(1.5), 3.0);
  EXPECT_DOUBLE_EQ(mapScale(0.5), 0.5);
  EXPECT_DOUBLE_EQ(mapScale(1.5), 2.0);
  EXPECT_DOUBLE_EQ(mapAudioGain(1.0), 1.0);
  EXPECT_DOUBLE_EQ(mapAudioGain(1.5), 2.0);  // above 1 amplifies
}

// The source is fitted whole and centred: 1920x1080 into 960x720 takes the smaller ratio, 0.5, and
// the 540 high picture leaves 90 below it. 720x576 into 1920x1080 takes 1.875, is 1350 wide and
// leaves 285 at the side.
TEST(LayerGeometry, Table) {
  struct Case {
    const char* what;
    FilterValues v;
    QSizeF src, out;
    // expected transform: scale x, scale y, dx, dy
    double sx, sy, dx, dy;
  };
  FilterValues plain;
  FilterValues moved;
  moved.hPosition = 0.25;
  moved.vPosition = -0.1;
  FilterValues big;  // scale above 1: the vertical offset's last term is the width
  // The position is multiplied by 960 + 1920 across and 540 + 1920 down, so 0.1 adds 288 and 246
  // to the centring offsets of -960 and -540.
  big.scale = 2;
  big.hPosition = 0.1;
  big.vPosition = 0.1;
  // This pins the boundary: the formula for larger scales would give the same dx but a dy of -0.1
  // * 1920 = -192 instead of -108.
  FilterValues exactlyOne = moved;
  exactlyOne.scale = 1;
  // The picture becomes 960x270, which leaves 480 and 405 when centred.
  FilterValues squeezed;
  squeezed.aspectRatio = 0.5;
  squeezed.scale = 0.5;
  const QSizeF hd(1920, 1080), sd(720, 576);
  const Case cases[] = {
      {"fits the width", plain, hd, QSizeF(960, 720), 0.5, 0.5, 0, 90},
      {"fits the height (pillar box)", plain, sd, hd, 1.875, 1.875, 285, 0},
      {"offsets of output width and height", moved, hd, hd, 1, 1, 480, -108},
      {"scale 1 uses the small-scale branch", exactlyOne, hd, hd, 1, 1, 480, -108},
      {"scale 2: (W*2-W)/2+W and (H*2-H)/2+W", big, hd, hd, 2, 2, -1920 + 960 + 288, -1080 + 540 + 246},
      {"aspect ratio scales y", squeezed, hd, hd, 0.5, 0.25, 480, 405},
  };
  for (const Case& c : cases) {
    const gl::FilterParams p = filterParams(c.v, c.src, c.out, 1);
    ASSERT_TRUE(p.visible) << c.what;
    EXPECT_NEAR(p.transform.m11, c.sx, 1e-9) << c.what;
    EXPECT_NEAR(p.transform.m22, c.sy, 1e-9) << c.what;
    EXPECT_NEAR(p.transform.dx, c.dx, 1e-6) << c.what;
    EXPECT_NEAR(p.transform.dy, c.dy, 1e-6) << c.what;
  }
}

// Crop edges are fractions measured from the left and the bottom: 0.25 to 0.75 of 200 starts at 50
// and is 100 wide, 0.1 to 0.6 of 100 starts at 10 and is 50 high.
TEST(LayerGeometry, CropIsInSourcePixelsAndDoesNotRecentre) {
  FilterValues v;
  v.cropLeft = 0.25;
  v.cropRight = 0.75;
  v.cropBottom = 0.1;
  v.cropTop = 0.6;
  const gl::FilterParams p = filterParams(v, QSizeF(200, 100), QSizeF(200, 100), 1);
  EXPECT_DOUBLE_EQ(p.cropX, 50);
  EXPECT_DOUBLE_EQ(p.cropY, 10);
  EXPECT_DOUBLE_EQ(p.cropW, 100);
  EXPECT_DOUBLE_EQ(p.cropH, 50);
  EXPECT_DOUBLE_EQ(p.transform.dx, 0);  // centre of the whole picture
  EXPECT_DOUBLE_EQ(p.transform.dy, 0);
}

// Only the visible flag is checked, as no usable transform exists for these sizes.
TEST(LayerGeometry, ZeroOrInfiniteExtentDrawsNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  FilterValues zeroScale;
  zeroScale.scale = 0;
  struct Case {
    const char* what;
    FilterValues v;
    QSizeF src, out;
  };
  const Case cases[] = {
      {"no picture", {}, QSizeF(0, 0), QSizeF(100, 100)},
      {"zero-height picture", {}, QSizeF(100, 0), QSizeF(100, 100)},
      {"no output", {}, QSizeF(100, 100), QSizeF(0, 0)},
      {"infinite picture", {}, QSizeF(inf, 100), QSizeF(100, 100)},
      {"infinite output", {}, QSizeF(100, 100), QSizeF(inf, inf)},
      {"scale 0", zeroScale, QSizeF(100, 100), QSizeF(100, 100)},
  };
  for (const Case& c : cases) EXPECT_FALSE(filterParams(c.v, c.src, c.out, 1).visible) << c.what;
}

// The selection equals mark out less mark in in each row. With the mark out absent, the 8 s
// duration takes its place and the result is 6 s, not the stored 1 s.
TEST(LayerMarks, AbsentOrInvalidMarksReadAsTheWholeMedia) {
  const MediaTime none = MediaTime::invalid();
  // Nanoseconds in a second, in 64 bits because 8 * s does not fit in 32.
  const int64_t s = 1000000000;
  struct Case {
    const char* what;
    MediaTime in, out, selection;
    int64_t duration;
    Marks expected;
  };
  // Times are a count and its units per second: 600/600 is 1 s, and 13/25 is 0.52 s or exactly
  // 520000000 ns.
  const Case cases[] = {
      {"all absent", none, none, none, 8 * s, {0, 8 * s, 8 * s}},
      {"stored marks", MediaTime::make(600, 600), MediaTime::make(1800, 600), MediaTime::make(1200, 600), 8 * s,
       {s, 3 * s, 2 * s}},
      {"mark in exactly as stored (1/25 s)", MediaTime::make(13, 25), MediaTime::make(2, 1), MediaTime::make(37, 25),
       8 * s, {520000000, 2 * s, 1480000000}},
      {"absent mark out", MediaTime::make(2, 1), none, MediaTime::make(1, 1), 8 * s, {2 * s, 8 * s, 6 * s}},
      {"absent mark in", none, MediaTime::make(5, 1), MediaTime::make(2, 1), 8 * s, {0, 5 * s, 5 * s}},
      {"negative selection stays", MediaTime::make(5, 1), MediaTime::make(4, 1), MediaTime::make(-1, 1), 8 * s,
       {5 * s, 4 * s, -s}},
  };
  for (const Case& c : cases) {
    const Marks m = effectiveMarks(c.in, c.out, c.selection, c.duration);
    EXPECT_EQ(m.markInNs, c.expected.markInNs) << c.what;
    EXPECT_EQ(m.markOutNs, c.expected.markOutNs) << c.what;
    EXPECT_EQ(m.selectionNs, c.expected.selectionNs) << c.what;
  }
}

}  // namespace
}  // namespace cdk::layer
