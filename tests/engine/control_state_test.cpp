/*
 * Tests how updateShowControls() turns a ProgramState into enabled controls, labels and meters,
 * and how viewFlagsFrom() fills the view part of that state from a TransitionState. The table
 * tests start each row from a fresh onAirAtRest() and apply the row's values to it, so the order
 * of rows does not matter. The control table compares all six controls as one string from
 * enabled(), so a control that reacts to the wrong condition fails too.
 */
#include "engine/control_state.h"

#include "engine/transition_core.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace cdk;

namespace {

// On air, a clip cued, a clip on air, nothing running: every control is on.
ProgramState onAirAtRest() {
  // Fields not set here keep their defaults; the tables rely on those meaning no transition,
  // nothing armed, and clips that are neither missing nor still images.
  ProgramState s;
  s.onAir = true;
  s.hasCue = true;
  s.hasOnAirRoll = true;
  return s;
}

// The enabled controls as letters: Take, End All, Link, Freeze, lOop, Goto
// and transport.
std::string enabled(const ShowControls& c) {
  // The order of these checks is part of the expected strings: Take and transport alone give "TG",
  // so moving a line breaks the table below.
  std::string out;
  if (c.take) out += 'T';
  if (c.endAll) out += 'E';
  if (c.linkTemp) out += 'L';
  if (c.freezeTemp) out += 'F';
  if (c.loopTemp) out += 'O';
  if (c.gotoAndTransport) out += 'G';
  return out;
}

}  // namespace

// An armed swap counts only when the next layer holds a clip: with both flags set the row expects
// "LFOG", with the swap flag alone the full "TELFOG". A loop mix takes away Take, loop and
// transport and leaves "ELF".
TEST(ControlState, EachConditionDisablesExactlyItsControls) {
  struct Row {
    const char* what;
    std::function<void(ProgramState&)> change;
    const char* expected;
  } rows[] = {
      {"at rest", [](ProgramState&) {}, "TELFOG"},
      {"nothing cued", [](ProgramState& s) { s.hasCue = false; }, "EFOG"},
      {"off air", [](ProgramState& s) { s.onAir = false; }, "T"},
      {"off air, nothing cued", [](ProgramState& s) { s.onAir = false, s.hasCue = false; }, ""},
      {"next transition", [](ProgramState& s) { s.view.isTransitioningNext = true; }, ""},
      {"loop mix: End All stays", [](ProgramState& s) { s.view.isTransitioningLoop = true; }, "ELF"},
      {"ending", [](ProgramState& s) { s.view.isAborting = true; }, ""},
      {"document waiting on timer", [](ProgramState& s) { s.waitingOnTimer = true; }, "ELFOG"},
      {"cue missing", [](ProgramState& s) { s.cue.isMissing = true; }, "ELFOG"},
      {"on-air clip missing", [](ProgramState& s) { s.onAirRoll.isMissing = true; }, "TFOG"},
      {"still image on air", [](ProgramState& s) { s.onAirRoll.hasImage = true; }, "TEL"},
      {"still image cued", [](ProgramState& s) { s.cue.hasImage = true; }, "TELFOG"},
      {"frozen", [](ProgramState& s) { s.view.currentLayerFrozen = true; }, "TELFG"},
      {"take request pending", [](ProgramState& s) { s.takeRequestPending = true; }, "LFOG"},
      {"cut pending", [](ProgramState& s) { s.view.cutPending = true; }, "LFOG"},
      {"take at a date waiting", [](ProgramState& s) { s.view.shouldTakeAtDate = true; }, "LFOG"},
      {"swap armed", [](ProgramState& s) { s.view.shouldSwapNextLayer = s.view.nextLayerHasRoll = true; }, "LFOG"},
      {"mix armed",
       [](ProgramState& s) { s.view.shouldStartNextTransition = s.view.nextLayerHasRoll = true; }, "LFOG"},
      {"swap armed into an empty layer", [](ProgramState& s) { s.view.shouldSwapNextLayer = true; }, "TELFOG"},
      // The clip on air left the list: read as neither missing nor still.
      {"on-air clip gone", [](ProgramState& s) { s.hasOnAirRoll = false, s.onAirRoll = {true, true}; }, "TELFOG"},
      {"no cue, cue facts ignored", [](ProgramState& s) { s.hasCue = false, s.cue.isMissing = true; }, "EFOG"},
  };
  for (const Row& r : rows) {
    ProgramState s = onAirAtRest();
    r.change(s);
    EXPECT_EQ(enabled(updateShowControls(s)), r.expected) << r.what;
  }
}

TEST(ControlState, LabelsAndMetersFollowFreezeAndProgramMode) {
  struct Row {
    // Four inputs, then the two expected labels. In these rows the freeze label needs freezeTemp
    // without frozen or looping, on air or off, while the frozen label follows frozen whatever the
    // switch says.
    bool onAir, freezeTemp, frozen, looping;
    bool frozenLabel, freezeLabel;
  } rows[] = {
      {true, false, false, false, false, false},
      {true, true, false, false, false, true},   // armed, not yet frozen
      {true, true, true, false, true, false},    // frozen
      {true, false, true, false, true, false},   // frozen, released switch
      {true, true, false, true, false, false},   // looping: the freeze waits
      {false, true, false, false, false, true},
  };
  for (const Row& r : rows) {
    ProgramState s = onAirAtRest();
    s.onAir = r.onAir;
    s.view.freezeTemp = r.freezeTemp;
    s.view.currentLayerFrozen = r.frozen;
    s.view.isLooping = r.looping;
    const ShowControls c = updateShowControls(s);
    EXPECT_EQ(c.frozenLabelVisible, r.frozenLabel) << r.onAir << r.freezeTemp << r.frozen << r.looping;
    EXPECT_EQ(c.freezeLabelVisible, r.freezeLabel) << r.onAir << r.freezeTemp << r.frozen << r.looping;
    EXPECT_EQ(c.programMetersVisible, r.onAir);
    EXPECT_EQ(c.previewMetersVisible, !r.onAir);
    EXPECT_EQ(c.meterCheckboxEnabled, !r.onAir);
  }
}

// Each of the eleven flags is expected true in one half and false in the other, so a flag stuck at
// either value fails. A new flag belongs in both halves.
TEST(ControlState, ViewFlagsComeFromTheTransitionState) {
  TransitionState t;
  t.isTransitioningLoop = t.isLooping = t.shouldTakeAtDate = true;
  ViewFlags v = viewFlagsFrom(t, true, false, false);
  EXPECT_TRUE(v.isTransitioningLoop && v.isLooping && v.shouldTakeAtDate && v.currentLayerFrozen);
  EXPECT_FALSE(v.isTransitioningNext || v.isAborting || v.freezeTemp || v.shouldSwapNextLayer ||
               v.shouldStartNextTransition || v.nextLayerHasRoll || v.cutPending);

  // Starting from a new state drops the three flags set above, which the last check expects to be
  // false.
  t = TransitionState{};
  t.isTransitioningNext = t.isAborting = t.freezeTemp = t.shouldSwapNextLayer = t.shouldStartNextTransition = true;
  v = viewFlagsFrom(t, false, true, true);
  EXPECT_TRUE(v.isTransitioningNext && v.isAborting && v.freezeTemp && v.shouldSwapNextLayer &&
              v.shouldStartNextTransition && v.nextLayerHasRoll && v.cutPending);
  EXPECT_FALSE(v.isTransitioningLoop || v.isLooping || v.shouldTakeAtDate || v.currentLayerFrozen);
}
