/*
 * Checks the legacy program's rules for lengths, marks, fades, jumps, rates and meters as plain
 * functions, values in and values out, with no player or document behind them. Tables of cases
 * carry the boundaries, and the failure message names the case or its input. The rules build on
 * each other in places: gotoBeforeEnd takes the selection that clampSelection has put in order,
 * and a poster time is worked out from the result of importDuration. A recurring demand is that a
 * missing length, a scale of 0 or a NaN ends in a plain number.
 */
#include "legacy/legacy_rules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cdk::legacy {
namespace {

// Missing is decided first: a file that did not open, has no length or has a scale of 0 gets no
// other flag and 0 s. After that, a movie with video of at most one second is a still: 600/600 is,
// 601/600 is not. Sound alone is not a still, however short. A length of 0 at a real scale is not
// missing, but a still.
TEST(LegacyValidation, StillOrMovieByTheLengthAgainstOneSecond) {
  struct Case {
    const char* what;
    MovieFacts facts;
    bool missing, still, video;
    double seconds;
  };
  // The facts are, in order, whether the file opened, its length and whether it has video. The
  // length of 2^40 units needs 64 bits: cut to 32 bits it would be 0 and pass for a still.
  const Case cases[] = {
      {"exactly one second of video", {true, MovieTime{600, 600}, true}, false, true, true, 1.0},
      {"one unit longer", {true, MovieTime{601, 600}, true}, false, false, true, 601.0 / 600},
      {"one unit shorter", {true, MovieTime{599, 600}, true}, false, true, true, 599.0 / 600},
      {"no length at all", {true, MovieTime{0, 600}, true}, false, true, true, 0.0},
      {"a long movie", {true, MovieTime{90000, 30000}, true}, false, false, true, 3.0},
      {"a second of sound only", {true, MovieTime{600, 600}, false}, false, false, false, 1.0},
      {"a length beyond 32 bits", {true, MovieTime{int64_t(1) << 40, 1000}, true}, false, false, true,
       double(int64_t(1) << 40) / 1000},
      {"reports no length", {true, std::nullopt, true}, true, false, false, 0.0},
      {"a length at scale 0", {true, MovieTime{5, 0}, true}, true, false, false, 0.0},
      {"did not open", {false, MovieTime{600, 600}, true}, true, false, false, 0.0},
  };
  for (const Case& c : cases) {
    const Validation v = validate(c.facts);
    EXPECT_EQ(v.missing, c.missing) << c.what;
    EXPECT_EQ(v.stillImage, c.still) << c.what;
    EXPECT_EQ(v.hasVideo, c.video) << c.what;
    EXPECT_DOUBLE_EQ(v.absoluteDuration, c.seconds) << c.what;
  }
}

// A length that can't be used becomes 0 at scale 1, not at scale 0, so later steps can go on
// dividing by the scale. A usable length passes through: 1200/600 stays 2 s.
TEST(LegacyValidation, AnImportOfAMovieWithoutLengthMarksZeroNeverNaN) {
  for (const MovieFacts& f : {MovieFacts{true, std::nullopt, true}, MovieFacts{false, {}, false},
                              MovieFacts{true, MovieTime{7, 0}, true}}) {
    const MovieTime d = importDuration(f);
    EXPECT_EQ(d.value, 0);
    EXPECT_EQ(d.scale, 1);
    EXPECT_EQ(d.seconds(), 0.0);
    // The poster time is half of it, in its scale: also zero, not a NaN.
    EXPECT_EQ(MovieTime::fromSeconds(d.seconds() / 2, d.scale).value, 0);
  }
  EXPECT_EQ((MovieTime{10, 0}).seconds(), 0.0);
  EXPECT_EQ(importDuration({true, MovieTime{1200, 600}, true}).seconds(), 2.0);
}

// The in point is settled first, a negative or NaN one becoming 0. The out point is then raised to
// at least the in point: 3..1 becomes 3..3, and 1..NaN becomes 1..1. The length can thus be zero
// but not negative.
TEST(LegacySelection, ClampedToInAndAtLeastIn) {
  struct Case {
    double in, out, wantIn, wantOut;
  };
  const Case cases[] = {
      {1, 3, 1, 3}, {3, 1, 3, 3}, {-1, 2, 0, 2}, {2, 2, 2, 2}, {NAN, 4, 0, 4}, {1, NAN, 1, 1},
  };
  for (const Case& c : cases) {
    const Selection s = clampSelection(c.in, c.out);
    EXPECT_EQ(s.in, c.wantIn) << c.in << " " << c.out;
    EXPECT_EQ(s.out, c.wantOut) << c.in << " " << c.out;
    EXPECT_GE(s.length(), 0);
  }
}

// Marks 10..20 s on the movie's own time line, 2 s fades in and out.
TEST(LegacyFades, MovieFadesOnTheAbsoluteTimeLineWithTheirBoundaries) {
  // Fades are not linear: the level is the elapsed share to the power 0.65, so half way through a
  // fade it is about 0.637.
  const double curve1s = std::pow(0.5, 0.65);
  struct Case {
    const char* what;
    double time;
    bool allowIn, allowOut, showFades;
    double in, out;
  };
  // The fade-in runs from 10 to 12 and the fade-out from 18 to 20. At 11 the share is (11 - 10) /
  // 2 = 0.5, at 19 it is (20 - 19) / 2 = 0.5. The time 9 gives a share of -0.5, which must be
  // clamped to 0 first, because a negative base with a fractional power yields NaN.
  const Case cases[] = {
      {"at the in point", 10.0, true, true, true, 0.0, 1},
      {"before the in point (clamped)", 9.0, true, true, true, 0.0, 1},
      {"half way in", 11.0, true, true, true, curve1s, 1},
      {"exactly at the fade-in time", 12.0, true, true, true, 1, 1},
      {"in the middle", 15.0, true, true, true, 1, 1},
      {"exactly at the fade-out time", 18.0, true, true, true, 1, 1},
      {"half way out", 19.0, true, true, true, 1, curve1s},
      {"at the out point", 20.0, true, true, true, 1, 0.0},
      {"fade-in not allowed", 11.0, false, true, true, 1, 1},
      {"fade-out not allowed", 19.0, true, false, true, 1, 1},
      {"fades not shown", 11.0, true, true, false, 1, 1},
  };
  for (const Case& c : cases) {
    FadeFrame f;
    f.time = c.time;
    f.in = 10;
    f.out = 20;
    f.fadeIn = 2;
    f.fadeOut = 2;
    f.allowIn = c.allowIn;
    f.allowOut = c.allowOut;
    f.showFades = c.showFades;
    const FadeResult r = fadeLevels(f);
    EXPECT_NEAR(r.in, c.in, 1e-12) << c.what;
    EXPECT_NEAR(r.out, c.out, 1e-12) << c.what;
    EXPECT_FALSE(std::isnan(r.level())) << c.what;
  }
}

TEST(LegacyFades, AStillFadesInFromItsFirstFrameAndNeverOut) {
  struct Case {
    double sinceFirst, fadeIn, want;
  };
  // For a still, time counts from its first frame, so 1 s into a 2 s fade is half way. A fade-in
  // of 0 must be at full level from time 0 on, where 0 / 0 would be NaN.
  const Case cases[] = {{0, 2, 0}, {1, 2, std::pow(0.5, 0.65)}, {2, 2, 1}, {5, 2, 1}, {0, 0, 1}};
  for (const Case& c : cases) {
    FadeFrame f;
    f.still = true;
    f.time = c.sinceFirst;
    f.fadeIn = c.fadeIn;
    f.fadeOut = 3;  // no meaning for a still
    // With the out point at 0 each of these times is at or past it, and the out level must stay 1
    // all the same.
    f.out = 0;
    const FadeResult r = fadeLevels(f);
    EXPECT_NEAR(r.in, c.want, 1e-12) << c.sinceFirst;
    EXPECT_EQ(r.out, 1) << c.sinceFirst;
  }
}

// The result is out - n if the selection is longer than n seconds, otherwise the in point. For
// 2..40 and 30 s the length is 38, giving 40 - 30 = 10; for 2..31 it is only 29, giving 2.
TEST(LegacyGotos, BeforeTheEndWhenTheSelectionIsLongerElseTheInPoint) {
  struct Case {
    int n;
    double in, out, want;
  };
  const Case cases[] = {
      {10, 5, 15, 5},     // exactly 10 s: the in point
      {10, 5, 15.5, 5.5}, // 10.5 s: out - 10
      {20, 0, 25, 5},  {20, 0, 20, 0}, {30, 2, 40, 10}, {30, 2, 31, 2},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(gotoBeforeEnd(c.n, clampSelection(c.in, c.out)), c.want) << c.n << " " << c.in << ".." << c.out;
}

// Rate 0 outranks the pre-roll: it stops, unfreezes and ends the rate block without unmuting. For
// other rates a pre-rolled layer gets 1.0 whatever was asked, even -1. The pre-rolled mark is
// cleared in both cases, so it serves one rate change only.
TEST(LegacyRate, APreRolledLayerStartsAtOneAndRateZeroAlwaysStops) {
  struct Case {
    const char* what;
    double asked;
    bool prerolled;
    RateDecision want;
  };
  const Case cases[] = {
      {"pre-rolled, any start: at 1.0", 2.5, true, {1.0, true, true, false, false}},
      {"pre-rolled, backwards asked: at 1.0", -1, true, {1.0, true, true, false, false}},
      {"pre-rolled, rate 0: stops", 0, true, {0.0, true, false, true, true}},
      {"not pre-rolled: as asked", 2.5, false, {2.5, false, true, false, false}},
      {"not pre-rolled, rate 0: stops", 0, false, {0.0, false, false, true, true}},
  };
  for (const Case& c : cases) {
    const RateDecision d = rateRule(c.asked, c.prerolled);
    EXPECT_EQ(d.movieRate, c.want.movieRate) << c.what;
    EXPECT_EQ(d.clearPrerolled, c.want.clearPrerolled) << c.what;
    EXPECT_EQ(d.unmute, c.want.unmute) << c.what;
    EXPECT_EQ(d.unfreeze, c.want.unfreeze) << c.what;
    EXPECT_EQ(d.rateBlockEnd, c.want.rateBlockEnd) << c.what;
  }
}

TEST(LegacyTimes, TransitionStartScrubberAndMeter) {
  // A negative duration is a mix of that many seconds, which starts that long before the end: 20 -
  // 2 = 18. A duration of 0 starts at the end itself.
  EXPECT_FLOAT_EQ(float(transitionStart(20, -2)), 18.f);
  EXPECT_FLOAT_EQ(float(transitionStart(20, 0)), 20.f);
  EXPECT_EQ(scrubberLocation(3, 0), 0);  // a zero duration divides nothing
  EXPECT_EQ(scrubberLocation(3, NAN), 0);
  EXPECT_DOUBLE_EQ(scrubberLocation(3, 6), 0.5);
  struct Case {
    double level;
    int want;
  };
  // The meter has 60 steps, clamped at both ends and rounded down to an even number: 0.51 gives
  // 30.6 and so 30, 0.034 gives 2.04 and so 2, while 0.0333 gives 1.998 and so 0.
  for (const Case c : {Case{0, 0}, Case{0.5, 30}, Case{0.51, 30}, Case{1, 60}, Case{1.5, 60}, Case{-1, 0},
                       Case{0.0333, 0}, Case{0.034, 2}})
    EXPECT_EQ(meterLevel(c.level), c.want) << c.level;
}

}  // namespace
}  // namespace cdk::legacy
