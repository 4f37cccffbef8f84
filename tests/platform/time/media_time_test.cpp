/*
 * Checks a rational time value, a count of units over a timescale with flags and an epoch, through
 * its conversions, ordering, arithmetic and text form. Tables of literals carry the regular cases,
 * and separate expectations the special ones. Two kinds of equality are kept apart: == compares
 * the instant, so 1/2 equals 300/600, while identical() also tells the scales apart. A result that
 * had to be rounded is recognised by its kHasBeenRounded flag.
 */
#include "platform/time/media_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using cdk::MediaTime;

TEST(MediaTime, Validity) {
  struct Case {
    MediaTime t;
    bool valid;
  } cases[] = {
      {MediaTime::make(600, 600), true},
      {MediaTime::zero(), true},
      {MediaTime::invalid(), false},
      {MediaTime{10, 0, MediaTime::kValid, 0}, false},                  // scale 0
      {MediaTime{10, -600, MediaTime::kValid, 0}, false},               // negative scale
      {MediaTime{INT64_MIN, 600, MediaTime::kValid, 0}, false},         // INT64_MIN value
      {MediaTime{10, 600, 0, 0}, false},                                // no valid flag
      {MediaTime{10, 600, MediaTime::kHasBeenRounded, 0}, false},       // flags without valid
      {MediaTime::positiveInfinity(), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.t.isValid(), c.valid) << cdk::debugString(c.t).toStdString();
    // An invalid time has to degrade quietly: seconds() gives NaN and counterString() an empty
    // string, even where the scale is zero and no division is possible.
    if (!c.valid) {
      EXPECT_TRUE(std::isnan(c.t.seconds()));
      EXPECT_EQ(cdk::counterString(c.t), QString());
    }
  }
  // Valid and numeric are separate questions: positive infinity passes isValid() in the table
  // above, yet it is not numeric.
  EXPECT_FALSE(MediaTime::positiveInfinity().isNumeric());
  EXPECT_EQ(MediaTime::positiveInfinity().seconds(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(MediaTime::negativeInfinity().seconds(), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(MediaTime::indefinite().seconds()));
}

TEST(MediaTime, SecondsAndFromSeconds) {
  EXPECT_DOUBLE_EQ(MediaTime::make(6000, 600).seconds(), 10.0);
  EXPECT_DOUBLE_EQ(MediaTime::make(-150, 600).seconds(), -0.25);
  // Nanosecond scale, as probed media reports.
  EXPECT_DOUBLE_EQ(MediaTime::make(3'000'000'001, 1'000'000'000).seconds(), 3.000000001);

  const MediaTime exact = MediaTime::fromSeconds(2.5, 600);
  EXPECT_TRUE(exact.identical(MediaTime::make(1500, 600)));
  // The double nearest to 1/3 is not exactly a third, so 200 units is only the closest count and
  // the flag must be set, although the value looks exact. By contrast, 2.5 * 600 above is exactly
  // 1500.
  const MediaTime rounded = MediaTime::fromSeconds(1.0 / 3.0, 600);
  EXPECT_EQ(rounded.value, 200);
  EXPECT_TRUE(rounded.flags & MediaTime::kHasBeenRounded);
  EXPECT_EQ(MediaTime::fromSeconds(-0.0025, 600).value, -2);  // -1.5 units: half away from zero
  EXPECT_FALSE(MediaTime::fromSeconds(1.0, 0).isValid());
  EXPECT_FALSE(MediaTime::fromSeconds(std::nan(""), 600).isValid());
  // 1e300 s at scale 600 is far beyond a 64-bit count, so it becomes the infinity of its sign
  // instead of wrapping.
  EXPECT_TRUE(MediaTime::fromSeconds(1e300, 600).isPositiveInfinity());
  EXPECT_TRUE(MediaTime::fromSeconds(-INFINITY, 600).isNegativeInfinity());
}

TEST(MediaTime, CompareAcrossScalesAndKinds) {
  EXPECT_EQ(MediaTime::make(1, 2), MediaTime::make(300, 600));
  EXPECT_FALSE(MediaTime::make(1, 2).identical(MediaTime::make(300, 600)));
  EXPECT_LT(MediaTime::make(299, 600), MediaTime::make(1, 2));
  // Cross-multiplying would compare INT64_MAX * 2 with INT64_MAX * 1, and the first product does
  // not fit in int64_t.
  EXPECT_GT(MediaTime::make(INT64_MAX, 1), MediaTime::make(INT64_MAX, 2));  // no overflow
  // negative infinity < numeric < positive infinity < indefinite < invalid
  const MediaTime ordered[] = {MediaTime::negativeInfinity(), MediaTime::make(-5, 1), MediaTime::make(5, 1),
                               MediaTime::positiveInfinity(), MediaTime::indefinite(), MediaTime::invalid()};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) EXPECT_LT(ordered[i], ordered[i + 1]) << i;
  // Invalid times compare equal to each other, so the leftover value 5 must not matter.
  EXPECT_EQ(MediaTime::invalid(), (MediaTime{5, 0, MediaTime::kValid, 0}));
}

TEST(MediaTime, AddAndSubtractAtACommonScale) {
  struct Case {
    MediaTime a, b;
    MediaTime sum, difference;
  } cases[] = {
      {MediaTime::make(6000, 600), MediaTime::make(600, 600), MediaTime::make(6600, 600), MediaTime::make(5400, 600)},
      // lcm(600, 25) = 600
      {MediaTime::make(600, 600), MediaTime::make(1, 25), MediaTime::make(624, 600), MediaTime::make(576, 600)},
      // lcm(7, 11) = 77
      {MediaTime::make(1, 7), MediaTime::make(1, 11), MediaTime::make(18, 77), MediaTime::make(4, 77)},
  };
  // Results stay at the common scale and are not reduced. 1/7 + 1/11 is 11/77 + 7/77 = 18/77, and
  // 1/25 becomes 24/600, which gives 624 and 576.
  for (const Case& c : cases) {
    EXPECT_TRUE((c.a + c.b).identical(c.sum)) << cdk::debugString(c.a + c.b).toStdString();
    EXPECT_TRUE((c.a - c.b).identical(c.difference)) << cdk::debugString(c.a - c.b).toStdString();
  }
  // Scales with no common multiple in 32 bits: the larger scale, rounded.
  const MediaTime big = MediaTime::make(1, 1'000'000'007) + MediaTime::make(1, 999'999'937);
  EXPECT_EQ(big.timescale, 1'000'000'007);
  EXPECT_TRUE(big.flags & MediaTime::kHasBeenRounded);
  // Both terms are about one unit at the larger scale, so their sum rounds to 2.
  EXPECT_EQ(big.value, 2);

  // An invalid operand makes the result invalid, an infinity absorbs a finite term, infinity minus
  // itself has no answer and becomes indefinite, and a sum past INT64_MAX turns into positive
  // infinity.
  EXPECT_FALSE((MediaTime::invalid() - MediaTime::make(1, 1)).isValid());
  EXPECT_TRUE((MediaTime::positiveInfinity() + MediaTime::make(1, 1)).isPositiveInfinity());
  EXPECT_TRUE((MediaTime::positiveInfinity() - MediaTime::positiveInfinity()).isIndefinite());
  EXPECT_TRUE((MediaTime::make(INT64_MAX, 1) + MediaTime::make(1, 1)).isPositiveInfinity());
  EXPECT_FALSE((MediaTime{1, 1, MediaTime::kValid, 1} + MediaTime::make(1, 1)).isValid());  // epochs differ
}

TEST(MediaTime, ConvertScale) {
  EXPECT_TRUE(MediaTime::make(1, 2).convertScale(600).identical(MediaTime::make(300, 600)));
  // A third is 3.33 units at scale 10, kept as 3 and flagged as rounded.
  const MediaTime r = MediaTime::make(1, 3).convertScale(10);
  EXPECT_EQ(r.value, 3);
  EXPECT_TRUE(r.flags & MediaTime::kHasBeenRounded);
  EXPECT_FALSE(MediaTime::make(1, 3).convertScale(0).isValid());
}

// The fields are hours, minutes, seconds and sixtieths of a second: 3725.5 s is 1 h, 2 min, 5 s
// and 30 sixtieths. Truncation keeps 59.999 s from carrying into the next minute, since 0.999 * 60
// = 59.94 gives 59. Hours grow past two digits instead of wrapping.
TEST(MediaTime, CounterString) {
  struct Case {
    MediaTime t;
    const char* text;
  } cases[] = {
      {MediaTime::make(6000, 600), "00:00:10:00"},
      {MediaTime::fromSeconds(3725.5, 600), "01:02:05:30"},
      {MediaTime::fromSeconds(-0.25, 600), "-00:00:00:15"},
      {MediaTime::make(59999, 1000), "00:00:59:59"},  // sixtieths truncated
      {MediaTime::make(0, 600), "00:00:00:00"},
      {MediaTime::make(360000 * 600LL, 600), "100:00:00:00"},
      {MediaTime::make(1'500'000'000, 1'000'000'000), "00:00:01:30"},
      {MediaTime::invalid(), ""},
      {MediaTime{600, 0, MediaTime::kValid, 0}, ""},
      {MediaTime::positiveInfinity(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cdk::counterString(c.t), QString::fromLatin1(c.text)) << c.text;
}
