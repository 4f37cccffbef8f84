#include "engine/control_state.h"

namespace cdk {

bool takeInProgress(const ProgramState& s) {
  const ViewFlags& v = s.view;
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

}  // namespace cdk
