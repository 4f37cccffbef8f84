/*
 * Checks the rules that turn list positions and program flags into what the operator sees and what
 * is cued next. The functions under test get all they need as arguments, so each test is a table
 * of inputs and expected answers, with no views or clock. Positions count from 0, and -1 means
 * none. Many rows pass positions that no longer fit the list, since clips can be deleted while
 * others are on air or cued.
 */
#include "engine/program_status.h"

#include <gtest/gtest.h>

using namespace cdk;

// On air only the cue matters: missing and poster change nothing. Off air either of them blanks
// the text, because such a cue cannot be offered as a cut.
TEST(ProgramStatus, StatusTexts) {
  struct Row {
    bool onAir, cued, missing, poster;
    const char* status;
  } rows[] = {
      {true, true, false, false, "RollThrough"}, {true, true, true, true, "RollThrough"},
      {true, false, false, false, "Stop"},       {false, true, false, false, "Cut"},
      {false, true, true, false, ""},            {false, true, false, true, ""},
      {false, false, false, false, ""},
  };
  for (const Row& r : rows)
    EXPECT_EQ(programStatusForCue(r.onAir, r.cued, r.missing, r.poster), QString::fromLatin1(r.status))
        << r.onAir << r.cued << r.missing << r.poster;
}

// Equal positions are not enough for red: -1 matches -1 and 4 matches 4 in a list of two, yet both
// stay blue because no such row exists.
TEST(ProgramStatus, SlateIsRedOnlyForTheClipOnAir) {
  EXPECT_EQ(slateRed(), QColor::fromRgbF(0.7f, 0, 0, 1));
  EXPECT_EQ(slateBlue(), QColor::fromRgbF(0.1f, 0.32f, 0.68f, 1));
  EXPECT_EQ(slateColour(5, 2, 2), slateRed());
  EXPECT_EQ(slateColour(5, 3, 2), slateBlue());
  EXPECT_EQ(slateColour(5, -1, -1), slateBlue());
  EXPECT_EQ(slateColour(2, 4, 4), slateBlue());  // stale positions past the end
}

// The cue is the starting point if it is in the list, otherwise the clip on air, and that only
// while on air. With neither, previous gives the last clip and next the first. In a list of 5,
// next from 4 wraps to 0 and previous from 0 to 4.
TEST(ProgramStatus, PreviousAndNextWrap) {
  struct Row {
    const char* what;
    int count, cue;
    bool onAir;
    int onAir_;
    std::optional<int> previous, next;
  } rows[] = {
      {"cue in the middle", 5, 2, false, -1, 1, 3},
      {"first cued", 5, 0, true, 3, 4, 1},
      {"last cued", 5, 4, true, 3, 3, 0},
      {"one clip", 1, 0, false, -1, 0, 0},
      {"off air, nothing cued", 5, -1, false, 2, 4, 0},
      {"on air, nothing cued", 5, -1, true, 2, 1, 3},
      {"on air, first on air", 5, -1, true, 0, 4, 1},
      {"on air, last on air", 5, -1, true, 4, 3, 0},
      {"on-air clip deleted", 3, -1, true, 3, 2, 0},
      {"on-air clip gone (-1)", 3, -1, true, -1, 2, 0},
      {"cue past the end", 3, 7, false, -1, 2, 0},
      {"empty list", 0, -1, false, -1, std::nullopt, std::nullopt},
      {"empty list, stale positions", 0, 0, true, 0, std::nullopt, std::nullopt},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(previousCuePosition(r.count, r.cue, r.onAir, r.onAir_), r.previous) << r.what;
    EXPECT_EQ(nextCuePosition(r.count, r.cue, r.onAir, r.onAir_), r.next) << r.what;
  }
}

// One past the clip on air, wrapping at the end, so a single clip links to itself. A position
// outside the list, such as -1 or 9 of 3, starts again at 0.
TEST(ProgramStatus, LinkCuesTheFollowingClip) {
  struct Row {
    int count, onAir;
    std::optional<int> cue;
  } rows[] = {{5, 0, 1}, {5, 3, 4}, {5, 4, 0}, {1, 0, 0}, {3, -1, 0}, {3, 3, 0}, {3, 9, 0}, {0, 0, std::nullopt}};
  for (const Row& r : rows) EXPECT_EQ(linkCuePosition(r.count, r.onAir), r.cue) << r.count << " " << r.onAir;
}

// A swap goes on air only with the program on, a clip cued and a take or link behind it. Otherwise
// the program ends and a clip is cued again: the cue if there is one, else the clip that was on
// air, or none if that is no longer in the list.
TEST(ProgramStatus, LayerDidSwapGoesOnOrEndsTheProgram) {
  struct Row {
    const char* what;
    SwapInputs in;
    bool onAirSwap;
    int onAirPosition;
    std::optional<int> recue;
  } rows[] = {
      {"take", {5, 2, 1, true, 2, true, false}, true, 2, std::nullopt},
      {"link", {5, 3, 2, true, 3, false, true}, true, 3, std::nullopt},
      // The cue moved while the transition ran: the clip that went to air
      // is the one selected as on air.
      {"cue moved under the take", {5, 4, 1, true, 2, true, false}, true, 2, std::nullopt},
      {"swap not told which clip", {5, 4, 1, true, -1, true, false}, true, 4, std::nullopt},
      {"neither take nor link", {5, 2, 1, true, 2, false, false}, false, -1, 2},
      {"nothing cued", {5, -1, 1, true, -1, true, false}, false, -1, 1},
      {"program end, cue kept", {5, 3, 1, false, -1, false, false}, false, -1, 3},
      {"program end after a take", {5, 3, 1, false, -1, true, false}, false, -1, 3},
      {"program end, nothing cued", {5, -1, 4, false, -1, false, false}, false, -1, 4},
      {"on-air clip deleted", {3, -1, 3, false, -1, false, false}, false, -1, std::nullopt},
      {"empty list", {0, 0, 0, true, 0, true, true}, false, -1, std::nullopt},
  };
  for (const Row& r : rows) {
    const SwapDecision d = decideLayerDidSwap(r.in);
    EXPECT_EQ(d.onAirSwap, r.onAirSwap) << r.what;
    EXPECT_EQ(d.programMode, r.onAirSwap) << r.what;
    EXPECT_EQ(d.onAirPosition, r.onAirPosition) << r.what;
    EXPECT_EQ(d.recuePosition, r.recue) << r.what;
  }
}
