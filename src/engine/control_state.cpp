/*
 * Turns a snapshot of the program into the enabled and visible states of its controls, by pure
 * boolean rules. The view's transition flags are copied first, then a test for a take under way
 * feeds the base rules, and a second overload relaxes two of their results. Nothing is kept
 * between calls, so a result is only as fresh as the snapshot passed in.
 */
#include "engine/control_state.h"

#include "engine/transition_core.h"

namespace cdk {

ViewFlags viewFlagsFrom(const TransitionState& t, bool currentLayerFrozen, bool nextLayerHasRoll, bool cutPending) {
  ViewFlags v;
  v.isTransitioningNext = t.isTransitioningNext;
  v.isTransitioningLoop = t.isTransitioningLoop;
  v.isAborting = t.isAborting;
  v.isLooping = t.isLooping;
  v.freezeTemp = t.freezeTemp;
  v.currentLayerFrozen = currentLayerFrozen;
  v.cutPending = cutPending;
  v.shouldTakeAtDate = t.shouldTakeAtDate;
  v.shouldSwapNextLayer = t.shouldSwapNextLayer;
  v.shouldStartNextTransition = t.shouldStartNextTransition;
  v.nextLayerHasRoll = nextLayerHasRoll;
  return v;
}

bool takeInProgress(const ProgramState& s) {
  const ViewFlags& v = s.view;
  // These three count even with an empty next layer; only the armed flags below depend on a clip
  // there.
  if (s.takeRequestPending || v.cutPending || v.shouldTakeAtDate) return true;
  return (v.shouldSwapNextLayer || v.shouldStartNextTransition) && v.nextLayerHasRoll;
}

ShowControls updateShowControls(const ProgramState& s) {
  const ViewFlags& v = s.view;
  const bool taking = takeInProgress(s);
  // Absent clips read as neither missing nor still.
  const bool cueMissing = s.hasCue && s.cue.isMissing;
  const bool onAirMissing = s.hasOnAirRoll && s.onAirRoll.isMissing;
  const bool onAirStill = s.hasOnAirRoll && s.onAirRoll.hasImage;

  ShowControls c;
  c.take = s.hasCue && !v.isTransitioningNext && !v.isTransitioningLoop && !v.isAborting && !taking &&
           !s.waitingOnTimer && !cueMissing;
  c.endAll = s.onAir && !v.isAborting && !v.isTransitioningNext && !taking && !onAirMissing;
  // A pending take does not block this or the controls below: with cutPending set and no
  // transition flag up, Take and End All go off while these stay as they were.
  c.linkTemp = s.onAir && s.hasCue && !onAirMissing && !v.isAborting && !v.isTransitioningNext;
  c.freezeTemp = s.onAir && !v.isTransitioningNext && !v.isAborting && !onAirStill;
  c.loopTemp = s.onAir && !v.isTransitioningNext && !v.isAborting && !v.isTransitioningLoop &&
               !v.currentLayerFrozen && !onAirStill;
  c.gotoAndTransport = s.onAir && !v.isAborting && !v.isTransitioningNext && !v.isTransitioningLoop && !onAirStill;

  c.frozenLabelVisible = v.currentLayerFrozen;
  c.freezeLabelVisible = v.freezeTemp && !v.currentLayerFrozen && !v.isLooping;
  c.programMetersVisible = s.onAir;
  c.previewMetersVisible = !s.onAir;
  c.meterCheckboxEnabled = !s.onAir;
  return c;
}

ShowControls updateShowControls(const ProgramState& s, const ControlRules& rules) {
  ShowControls c = updateShowControls(s);
  const ViewFlags& v = s.view;
  // Computed afresh from the state, since the base result may already be false for a transition or
  // pending take, which this rule ignores.
  if (rules.endAllDuringTransitions)
    c.endAll = s.onAir && !v.isAborting && !(s.hasOnAirRoll && s.onAirRoll.isMissing);
  if (rules.gotosDuringTransitions)
    c.gotoAndTransport = s.onAir && !v.isAborting && !(s.hasOnAirRoll && s.onAirRoll.hasImage);
  return c;
}

}  // namespace cdk
