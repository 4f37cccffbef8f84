/*
 * Checks the counter texts and scrubber numbers as plain calculations, with no widget or player
 * involved. Single times and clips go through the text and maximum functions, while the last two
 * tests fill a TimeTaskInput and inspect what timeTaskStep returns for one tick. An output field
 * without a value means that the tick leaves that counter or slider alone, which differs from a
 * field holding empty text. The step keeps no state between these calls, so the caller carries the
 * skip flag from one output into the next input.
 */
#include "output/counters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace cdk;

// The last field counts sixtieths of a second: -1.5 gives one second and 0.5 * 60 = 30. A leading
// space takes the place of the minus sign, and hours may grow past two digits, as 360000 / 3600 =
// 100 shows.
TEST(Counters, SecondsCounterKeepsBothSignsEquallyWide) {
  struct Case {
    double t;
    const char* text;
  } cases[] = {
      {0, " 00:00:00:00"},
      {-1.5, "-00:00:01:30"},
      {3725.5, " 01:02:05:30"},
      {59.999, " 00:00:59:59"},  // truncated, not rounded
      {360000, " 100:00:00:00"},
      {std::nan(""), ""},
      {std::numeric_limits<double>::infinity(), ""},
      {1e300, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(secondsCounterText(c.t), QString::fromLatin1(c.text)) << c.t;
}

TEST(Counters, CounterTextOfTheTimeTaskIsTheMediaTimeText) {
  // The full table lives with MediaTime; these are the times a layer with no
  // player item reports.
  EXPECT_EQ(counterText(MediaTime::fromSeconds(3725.5, 600)), "01:02:05:30");
  // A quarter of a second is 15 sixtieths. The sign has to survive although the hours, minutes and
  // seconds are all zero.
  EXPECT_EQ(counterText(MediaTime::make(-250'000'000, 1'000'000'000)), "-00:00:00:15");
  // These three carry the valid flag, so the empty text has to come from checking the numbers: a
  // zero or negative timescale, and a value whose negation does not fit in 64 bits.
  EXPECT_EQ(counterText(MediaTime{5, 0, MediaTime::kValid, 0}), "");
  EXPECT_EQ(counterText(MediaTime{5, -600, MediaTime::kValid, 0}), "");
  EXPECT_EQ(counterText(MediaTime{INT64_MIN, 600, MediaTime::kValid, 0}), "");
}

TEST(Counters, ScrubberMaximaSkipStillsMissingClipsAndBadDurations) {
  const MediaTime oneMinute = MediaTime::make(60 * 600, 600);
  struct Case {
    const char* what;
    bool hasClip;
    ScrubberClip clip;
    std::optional<double> maximum;
  } cases[] = {
      {"a movie", true, {false, false, oneMinute}, 60.0},
      {"nanosecond scale", true, {false, false, MediaTime::make(2'500'000'000, 1'000'000'000)}, 2.5},
      {"nothing cued", false, {}, std::nullopt},
      {"missing", true, {true, false, oneMinute}, std::nullopt},
      {"still", true, {false, true, oneMinute}, std::nullopt},
      {"invalid duration", true, {false, false, MediaTime::invalid()}, std::nullopt},
      {"infinite duration", true, {false, false, MediaTime::positiveInfinity()}, std::nullopt},
  };
  // A null clip pointer is how "nothing cued" is passed.
  for (const Case& c : cases) EXPECT_EQ(scrubberMaximum(c.hasClip ? &c.clip : nullptr), c.maximum) << c.what;
}

TEST(Counters, TimeTaskOnAirFeedsTheProgramCountersAndScrubber) {
  TimeTaskInput in;
  in.programMode = true;
  // 54300 / 600 is 90.5 seconds, read as 1 minute 30 seconds and 30 sixtieths in the text and as
  // 90.5 on the scrubber.
  in.programElapsed = MediaTime::make(90 * 600 + 300, 600);
  in.programRemaining = MediaTime::make(-600, 600);
  // A cued preview clip must not draw any preview output while program mode is on.
  in.previewHasRoll = true;
  TimeTaskOutput out = timeTaskStep(in);
  EXPECT_EQ(out.programElapsedText, QString("00:01:30:30"));
  EXPECT_EQ(out.programRemainingText, QString("-00:00:01:00"));
  EXPECT_EQ(out.programScrubberValue, 90.5);
  EXPECT_FALSE(out.previewElapsedText || out.previewRemainingText || out.previewScrubberValue);

  // A layer without a player item: empty counters, the scrubber stays.
  in.programElapsed = in.programRemaining = MediaTime::invalid();
  out = timeTaskStep(in);
  EXPECT_EQ(out.programElapsedText, QString(""));
  EXPECT_EQ(out.programRemainingText, QString(""));
  EXPECT_FALSE(out.programScrubberValue);
}

TEST(Counters, TimeTaskOffAirFeedsThePreviewAndSkipsOneScrubberUpdate) {
  TimeTaskInput in;
  in.previewHasRoll = true;
  in.previewElapsed = MediaTime::make(600, 600);
  in.previewRemaining = MediaTime::make(1200, 600);
  // The slider follows this absolute time, 6000 / 600 = 10 seconds, while the elapsed text uses
  // its own time of 1 second.
  in.previewAbsoluteCurrent = MediaTime::make(6000, 600);  // media seconds
  in.skipScrubberUpdate = true;  // the operator just moved the scrubber

  TimeTaskOutput out = timeTaskStep(in);
  EXPECT_EQ(out.previewElapsedText, QString("00:00:01:00"));
  EXPECT_EQ(out.previewRemainingText, QString("00:00:02:00"));
  EXPECT_FALSE(out.previewScrubberValue);  // the slider keeps the operator's value
  EXPECT_FALSE(out.skipScrubberUpdate);

  in.skipScrubberUpdate = out.skipScrubberUpdate;
  out = timeTaskStep(in);
  EXPECT_EQ(out.previewScrubberValue, 10.0);  // the tick after it moves it
  EXPECT_FALSE(out.programElapsedText || out.programScrubberValue);

  // No clip in the preview: nothing is touched, and the skip waits.
  in.previewHasRoll = false;
  in.skipScrubberUpdate = true;
  out = timeTaskStep(in);
  EXPECT_FALSE(out.previewElapsedText || out.previewRemainingText || out.previewScrubberValue);
  EXPECT_TRUE(out.skipScrubberUpdate);
}
