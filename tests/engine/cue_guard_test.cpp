/*
 * Tests the decisions made before an operator request is carried out: changing or clearing the
 * cue, take, End All, goto and the loop switch. The functions under test receive the program
 * state, in some cases with the button's state or details of the request, and return whether to go
 * ahead, often with a text to show. Tables start from onAirAtRest(), where these requests are
 * allowed, and apply one row's change to a fresh copy. The cue tests share the blockers() list, so
 * a new reason to refuse a cue change is added there once and tried with every kind of request.
 */
#include "engine/cue_guard.h"

#include <gtest/gtest.h>

#include <functional>

using namespace cdk;

namespace {

// The unnamed namespace keeps this apart from the helper of the same name in the control state
// tests.
ProgramState onAirAtRest() {
  ProgramState s;
  s.onAir = s.hasCue = s.hasOnAirRoll = true;
  return s;
}

using Change = std::function<void(CueGuardInputs&)>;

// The change works on the whole CueGuardInputs, because some blockers lie in the program state and
// others in the request itself, such as the clicked column or a running import.
struct Blocker {
  const char* what;
  Change change;
};

// Every condition that stops a cue change, in the order the guard tests them.
const std::vector<Blocker>& blockers() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // in the nested loops.
  static const std::vector<Blocker> list = {
      {"next transition", [](CueGuardInputs& in) { in.program.view.isTransitioningNext = true; }},
      {"take request pending", [](CueGuardInputs& in) { in.program.takeRequestPending = true; }},
      {"cut pending", [](CueGuardInputs& in) { in.program.view.cutPending = true; }},
      {"take at a date", [](CueGuardInputs& in) { in.program.view.shouldTakeAtDate = true; }},
      {"swap armed",
       [](CueGuardInputs& in) { in.program.view.shouldSwapNextLayer = in.program.view.nextLayerHasRoll = true; }},
      {"mix armed",
       [](CueGuardInputs& in) {
         // The guard counts a mix as armed together with a clip in the next layer, so both flags
         // are set.
         in.program.view.shouldStartNextTransition = in.program.view.nextLayerHasRoll = true;
       }},
      {"ending", [](CueGuardInputs& in) { in.program.view.isAborting = true; }},
      {"seventh column", [](CueGuardInputs& in) { in.clickedColumn = 6; }},
      {"loading", [](CueGuardInputs& in) { in.loading = true; }},
      {"importing", [](CueGuardInputs& in) { in.importing = true; }},
  };
  return list;
}

}  // namespace

// Runs 3 kinds of request against 10 blockers, off air and on air: 60 cases. A blocker holds for
// every kind of request, so column 6 also refuses PreviousNext and ByValue.
TEST(CueGuard, EachBlockerRefusesEveryCueRequest) {
  const struct {
    CueRequest request;
    const char* console;
  } requests[] = {{CueRequest::TableClick, ""}, {CueRequest::PreviousNext, ""}, {CueRequest::ByValue, "select overridden"}};
  for (const auto& req : requests)
    for (const Blocker& b : blockers())
      for (bool onAir : {false, true}) {
        // New inputs for each combination; reused ones would still carry the previous blocker and
        // hide one that no longer works.
        CueGuardInputs in;
        in.program = onAirAtRest();
        in.program.onAir = onAir;
        b.change(in);
        const CueGuardResult r = guardCueRequest(req.request, in);
        EXPECT_FALSE(r.allowed) << b.what;
        // A clip is cued in all these cases, yet a refused request must not ask for its mark to be
        // cleared.
        EXPECT_FALSE(r.clearCueInProgram) << b.what;
        EXPECT_EQ(r.console, QString::fromLatin1(req.console)) << b.what;
      }
}

// The mark is cleared whenever a clip is cued, also off air; only the row without a cue expects
// false. Columns count from zero, so 5 is the sixth and still allowed, while 6 is refused by the
// test above.
TEST(CueGuard, AllowsOtherwiseAndClearsTheCuesOnAirMark) {
  struct Row {
    const char* what;
    Change change;
    bool clearInProgram;
  } rows[] = {
      {"at rest", [](CueGuardInputs&) {}, true},
      {"nothing cued", [](CueGuardInputs& in) { in.program.hasCue = false; }, false},
      {"sixth column", [](CueGuardInputs& in) { in.clickedColumn = 5; }, true},
      {"loop mix", [](CueGuardInputs& in) { in.program.view.isTransitioningLoop = true; }, true},
      {"looping, frozen", [](CueGuardInputs& in) { in.program.view.isLooping = in.program.view.currentLayerFrozen = true; }, true},
      // An armed swap into an empty next layer never completes; it must not
      // keep the operator from cueing the clip that completes it.
      {"swap armed, nothing in the next layer", [](CueGuardInputs& in) { in.program.view.shouldSwapNextLayer = true; }, true},
      {"off air", [](CueGuardInputs& in) { in.program.onAir = false; }, true},
  };
  for (const Row& r : rows)
    for (CueRequest req : {CueRequest::TableClick, CueRequest::PreviousNext, CueRequest::ByValue}) {
      CueGuardInputs in;
      in.program = onAirAtRest();
      r.change(in);
      const CueGuardResult got = guardCueRequest(req, in);
      EXPECT_TRUE(got.allowed) << r.what;
      EXPECT_EQ(got.clearCueInProgram, r.clearInProgram) << r.what;
      EXPECT_TRUE(got.console.isEmpty()) << r.what;
    }
}

// The three answers differ. Clearing the cue on air also needs the program to be on air, and while
// the program is ending the cue may be cleared but a row's take button may not move it. A loop mix
// blocks none of them.
TEST(CueGuard, ClearingTheCueAndTheRowTakeButtonWaitForATake) {
  struct Row {
    const char* what;
    std::function<void(ProgramState&)> change;
    bool clear, clearOnAir, rowMovesCue;
  } rows[] = {
      {"at rest", [](ProgramState&) {}, true, true, true},
      {"off air", [](ProgramState& s) { s.onAir = false; }, true, false, true},
      {"next transition", [](ProgramState& s) { s.view.isTransitioningNext = true; }, false, false, false},
      {"cut pending", [](ProgramState& s) { s.view.cutPending = true; }, false, false, false},
      {"take request pending", [](ProgramState& s) { s.takeRequestPending = true; }, false, false, false},
      {"swap armed", [](ProgramState& s) { s.view.shouldSwapNextLayer = s.view.nextLayerHasRoll = true; }, false, false, false},
      {"ending", [](ProgramState& s) { s.view.isAborting = true; }, true, true, false},
      {"loop mix", [](ProgramState& s) { s.view.isTransitioningLoop = true; }, true, true, true},
  };
  for (const Row& r : rows) {
    ProgramState s = onAirAtRest();
    r.change(s);
    EXPECT_EQ(clearCueAllowed(s), r.clear) << r.what;
    EXPECT_EQ(clearCueOnAirAllowed(s), r.clearOnAir) << r.what;
    EXPECT_EQ(tableTakeMovesCue(s), r.rowMovesCue) << r.what;
  }
}

// The result is a position in the list, not the clip's index. Pattern "7" matches positions 0 and
// 2, with indexes 4 and 3, so position 2 wins; "7*" matches all three and index 2 wins, at
// position 1.
TEST(CueGuard, CueByValueFindsTheLowestIndexOnlyWhenAllowed) {
  const std::vector<CueCandidate> list = {{4, "7", "31"}, {2, "7*", "30"}, {3, "7", "30"}};
  CueGuardInputs in;
  in.program = onAirAtRest();

  CueByValueResult r = selectCueByValue(in, list, CueField::Number, u"7");
  EXPECT_TRUE(r.guard.allowed);
  EXPECT_EQ(r.position, 2);
  r = selectCueByValue(in, list, CueField::Number, u"7*");
  EXPECT_EQ(r.position, 1);
  r = selectCueByValue(in, list, CueField::ClipId, u"3?");
  EXPECT_EQ(r.position, 1);
  r = selectCueByValue(in, list, CueField::ClipId, u"8");
  // No match is not a refusal: the guard still allows the request, so callers have to check
  // found() as well.
  EXPECT_TRUE(r.guard.allowed);
  EXPECT_FALSE(r.found());
  r = selectCueByValue(in, {}, CueField::ClipId, u"*");
  EXPECT_FALSE(r.found());

  // The same pattern found position 2 above; once the guard refuses, no position is reported
  // although a clip matches.
  in.program.view.cutPending = true;
  r = selectCueByValue(in, list, CueField::Number, u"7");
  EXPECT_FALSE(r.guard.allowed);
  EXPECT_FALSE(r.found());
  EXPECT_EQ(r.guard.console, "select overridden");
}

// A take needs both the button and the live state to agree, so a state that changed after the
// button was last updated still refuses it. A loop mix refuses a take although it lets the cue
// change.
TEST(CueGuard, TakeGuard) {
  struct Row {
    const char* what;
    std::function<void(ProgramState&)> change;
    bool button;
    bool atDate;
    TakeRoute route;  // None: refused with "Take overridden"
    // 0.01 for an allowed take without a date; 0 for one at a date and for every refusal.
    double delay;
  } rows[] = {
      {"off air", [](ProgramState& s) { s.onAir = false; }, true, false, TakeRoute::FirstTake, 0.01},
      {"off air at a date", [](ProgramState& s) { s.onAir = false; }, true, true, TakeRoute::FirstTake, 0},
      {"on air", [](ProgramState&) {}, true, false, TakeRoute::TakeOnAir, 0.01},
      {"on air at a date: at once", [](ProgramState&) {}, true, true, TakeRoute::TakeOnAir, 0},
      {"button disabled", [](ProgramState&) {}, false, false, TakeRoute::None, 0},
      {"button disabled at a date", [](ProgramState&) {}, false, true, TakeRoute::None, 0},
      // The button still shows enabled, the live state says no.
      {"second take before the first starts", [](ProgramState& s) { s.takeRequestPending = true; }, true, false, TakeRoute::None, 0},
      {"cut pending", [](ProgramState& s) { s.view.cutPending = true; }, true, false, TakeRoute::None, 0},
      {"take at a date waiting", [](ProgramState& s) { s.view.shouldTakeAtDate = true; }, true, true, TakeRoute::None, 0},
      {"swap armed", [](ProgramState& s) { s.view.shouldSwapNextLayer = s.view.nextLayerHasRoll = true; }, true, false, TakeRoute::None, 0},
      {"fade before the cut or delay", [](ProgramState& s) { s.view.isTransitioningNext = true; }, true, false, TakeRoute::None, 0},
      {"loop mix", [](ProgramState& s) { s.view.isTransitioningLoop = true; }, true, false, TakeRoute::None, 0},
      {"ending", [](ProgramState& s) { s.view.isAborting = true; }, true, false, TakeRoute::None, 0},
      {"nothing cued", [](ProgramState& s) { s.hasCue = false; }, true, false, TakeRoute::None, 0},
      {"cue missing", [](ProgramState& s) { s.cue.isMissing = true; }, true, false, TakeRoute::None, 0},
  };
  for (const Row& r : rows) {
    ProgramState s = onAirAtRest();
    r.change(s);
    const TakeDecision d = decideTake(s, r.button, r.atDate);
    EXPECT_EQ(d.route, r.route) << r.what;
    EXPECT_EQ(d.allowed, r.route != TakeRoute::None) << r.what;
    EXPECT_DOUBLE_EQ(d.delay, r.delay) << r.what;
    EXPECT_EQ(d.console, r.route == TakeRoute::None ? QString("Take overridden") : QString()) << r.what;
  }
}

// The button alone is not enough: a loop mix leaves End All enabled, and decideEndAll() itself has
// to refuse. Looping without a mix can be ended.
TEST(CueGuard, EndAllAlwaysShowsEndingAll) {
  struct Row {
    const char* what;
    std::function<void(ProgramState&)> change;
    bool button;
    bool allowed;
  } rows[] = {
      {"at rest", [](ProgramState&) {}, true, true},
      {"button disabled", [](ProgramState&) {}, false, false},
      {"next transition", [](ProgramState& s) { s.view.isTransitioningNext = true; }, true, false},
      {"loop mix (button still enabled)", [](ProgramState& s) { s.view.isTransitioningLoop = true; }, true, false},
      {"already ending", [](ProgramState& s) { s.view.isAborting = true; }, true, false},
      {"cut pending", [](ProgramState& s) { s.view.cutPending = true; }, true, false},
      {"take request pending", [](ProgramState& s) { s.takeRequestPending = true; }, true, false},
      {"take at a date", [](ProgramState& s) { s.view.shouldTakeAtDate = true; }, true, false},
      {"mix armed", [](ProgramState& s) { s.view.shouldStartNextTransition = s.view.nextLayerHasRoll = true; }, true, false},
      {"loop delay: the program can end", [](ProgramState& s) { s.view.isLooping = true; }, true, true},
  };
  for (const Row& r : rows) {
    ProgramState s = onAirAtRest();
    r.change(s);
    const EndAllDecision d = decideEndAll(s, r.button);
    // Checked for refused rows too: the status appears either way, and only the console text tells
    // a refusal apart.
    EXPECT_EQ(d.status, "Ending All") << r.what;
    EXPECT_EQ(d.allowed, r.allowed) << r.what;
    EXPECT_EQ(d.console, r.allowed ? QString() : QString("  Abort Overidden")) << r.what;
  }
}

// Goto follows the same pattern of button plus live state; the loop switch yields a value only
// when there is something to change.
TEST(CueGuard, GotoAndLoopSwitch) {
  ProgramState s = onAirAtRest();
  for (int seconds : {10, 20, 30}) {
    EXPECT_TRUE(decideGoto(s, true, seconds).allowed);
    EXPECT_TRUE(decideGoto(s, true, seconds).playback.isEmpty());
    const GotoDecision off = decideGoto(s, false, seconds);
    EXPECT_FALSE(off.allowed);
    // With the button off, all three jumps are refused, but only the one of 10 seconds leaves a
    // playback text.
    EXPECT_EQ(off.playback, seconds == 10 ? QString("   goto 10 Overridden") : QString()) << seconds;
  }
  for (auto flag : {&ViewFlags::isTransitioningNext, &ViewFlags::isTransitioningLoop, &ViewFlags::isAborting}) {
    // A copy for each flag keeps s at rest, so every refusal comes from one flag alone.
    ProgramState t = s;
    t.view.*flag = true;
    EXPECT_FALSE(decideGoto(t, true, 20).allowed);
  }

  // A value comes back only if the first argument is true and the other two differ; it then equals
  // the third. The optional keeps "switch off" (false) apart from "leave as is" (nullopt), which
  // do not compare equal.
  EXPECT_EQ(loopSwitch(true, false, true), true);
  EXPECT_EQ(loopSwitch(true, true, false), false);
  EXPECT_EQ(loopSwitch(true, true, true), std::nullopt);
  EXPECT_EQ(loopSwitch(false, false, true), std::nullopt);
  EXPECT_EQ(loopSwitch(false, true, false), std::nullopt);
}
