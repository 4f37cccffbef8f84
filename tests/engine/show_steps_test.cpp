/*
 * Checks the rules for the show's five durations: stepping them by half a second, deciding whether
 * a new value marks the show as changed, colouring the fade on take, and putting a value into
 * words. The functions hold no state, so each test runs through a table. The sign carries meaning
 * for take, link and loop: negative is a mix, positive a delay.
 */
#include "engine/show_steps.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cdk;
using D = ShowDuration;

// A step that would pass a bound is refused, not shortened: 4.6 + 0.5 = 5.1 gives no value instead
// of 5.0. Take, link and loop reach down to -5, while End All and fade on take stop at 0. NaN is
// refused both ways.
TEST(ShowSteps, HalfSecondStepsStopAtTheirBounds) {
  struct Case {
    D which;
    bool plus;
    float from;
    std::optional<float> to;
  } cases[] = {
      {D::Take, true, 4.5f, 5.0f},   {D::Take, true, 5.0f, std::nullopt},
      {D::Take, false, -4.5f, -5.0f}, {D::Take, false, -5.0f, std::nullopt},
      {D::Take, true, 4.4f, 4.9f},   {D::Take, true, 4.6f, std::nullopt},  // off the grid
      {D::Link, true, -5.0f, -4.5f}, {D::Link, false, 0.0f, -0.5f},
      {D::Loop, true, 0.0f, 0.5f},   {D::Loop, false, -4.6f, std::nullopt},
      {D::EndAll, false, 0.5f, 0.0f}, {D::EndAll, false, 0.4f, std::nullopt},
      {D::EndAll, true, 4.5f, 5.0f}, {D::EndAll, true, 5.0f, std::nullopt},
      {D::FadeOnTake, false, 1.0f, 0.5f}, {D::FadeOnTake, false, 0.0f, std::nullopt},
      {D::FadeOnTake, true, 0.0f, 0.5f},
      {D::Take, true, NAN, std::nullopt}, {D::Take, false, NAN, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<float> got = stepShowDuration(c.which, c.plus, c.from);
    // Must stop here on a mismatch, because the comparison below reads c.to, which may be empty.
    ASSERT_EQ(got.has_value(), c.to.has_value()) << static_cast<int>(c.which) << " " << c.plus << " " << c.from;
    if (got) {
      EXPECT_FLOAT_EQ(*got, *c.to) << static_cast<int>(c.which) << " " << c.plus << " " << c.from;
    }
  }
}

// Take and link mark the show only when the value differs from the view's, and link not while it
// is ignored. Loop works the other way round: it marks only while ignored, even if the value is
// equal.
TEST(ShowSteps, WhichNewDurationsMarkTheShowChanged) {
  struct Case {
    D which;
    float value, viewValue;
    bool ignoreLink, ignoreLoop;
    bool marks;
  } cases[] = {
      {D::Loop, 1, 0, false, false, false}, {D::Loop, 1, 0, false, true, true},
      {D::Loop, 0, 0, false, true, true},   // while ignored, any store counts
      {D::Link, 1, 1, false, false, false}, {D::Link, 1, 2, false, false, true},
      {D::Link, 1, 2, true, false, false},  {D::Link, 1, 2, false, true, true},
      {D::Take, 2, 2, true, true, false},   {D::Take, 2, -2, false, false, true},
      {D::FadeOnTake, 3, 0, false, false, false}, {D::EndAll, 3, 0, true, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(durationChangeMarksShow(c.which, c.value, c.viewValue, c.ignoreLink, c.ignoreLoop), c.marks)
        << static_cast<int>(c.which) << " " << c.value << " " << c.viewValue << " " << c.ignoreLink << c.ignoreLoop;
}

// The last argument is the link duration: a cut (0) or a delay (2) passes, a mix (-0.5) does not.
TEST(ShowSteps, ColouredFadeOnTakeOnlyOnAirWithACueAndNoLinkMix) {
  EXPECT_TRUE(showColoredFadeOnTakeDuration(true, true, 0));
  EXPECT_TRUE(showColoredFadeOnTakeDuration(true, true, 2));
  EXPECT_FALSE(showColoredFadeOnTakeDuration(true, true, -0.5f));
  EXPECT_FALSE(showColoredFadeOnTakeDuration(true, false, 0));
  EXPECT_FALSE(showColoredFadeOnTakeDuration(false, true, 0));
}

// The sign becomes a word and the number loses it, so -1.5 reads as a mix of 1.5 s.
TEST(ShowSteps, DurationsInWords) {
  struct Case {
    ShowDuration which;
    float v;
    const char* text;
  } cases[] = {
      {ShowDuration::Take, 0, "Cut"},          {ShowDuration::Take, -1.5f, "Mix 1.5 s"},
      {ShowDuration::Link, 2, "Delay 2.0 s"},  {ShowDuration::Loop, -0.3f, "Mix 0.3 s"},
      {ShowDuration::FadeOnTake, 0, "Off"},    {ShowDuration::FadeOnTake, 4.5f, "4.5 s"},
      {ShowDuration::EndAll, 0, "At once"},    {ShowDuration::EndAll, 5, "5.0 s"},
      {ShowDuration::Take, NAN, "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(showDurationText(c.which, c.v), QString::fromLatin1(c.text)) << c.text;
}
