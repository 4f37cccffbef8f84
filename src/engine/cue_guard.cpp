/*
 * Turns a snapshot of the program state, with button or table inputs, into a decision and changes
 * nothing itself. Cue requests pass through previewTableCanChange first, and guardCueRequest then
 * adds the console line for a cue by value. Clearing a cue tests fewer of the same flags. The
 * result structs start out as refused, so a function only has to fill in what it allows.
 */
#include "engine/cue_guard.h"

namespace cdk {

namespace {
CueGuardResult refused(const char* line = nullptr) {
  CueGuardResult r;
  if (line) r.console = QString::fromLatin1(line);
  return r;
}
}  // namespace

CueGuardResult previewTableCanChange(const CueGuardInputs& in) {
  const ProgramState& s = in.program;
  if (s.view.isTransitioningNext) return refused();
  if (takeInProgress(s)) return refused();
  if (s.view.isAborting) return refused();
  // Columns count from 0 and -1 means no click, so -1 to 5 pass and 6 is the first one refused.
  if (in.clickedColumn > 5) return refused();
  if (in.loading) return refused();
  if (in.importing) return refused();
  CueGuardResult r;
  r.allowed = true;
  r.clearCueInProgram = s.hasCue;
  return r;
}

CueGuardResult guardCueRequest(CueRequest request, const CueGuardInputs& in) {
  CueGuardResult r = previewTableCanChange(in);
  if (request == CueRequest::TableClick) return r;
  // Previous, next and the cue by value test the next transition once more
  // after the guard has answered.
  if (r.allowed && in.program.view.isTransitioningNext) r = refused();
  if (!r.allowed && request == CueRequest::ByValue) r.console = QString::fromLatin1(kSelectOverridden);
  return r;
}

bool clearCueAllowed(const ProgramState& s) { return !s.view.isTransitioningNext && !takeInProgress(s); }

bool clearCueOnAirAllowed(const ProgramState& s) { return s.onAir && clearCueAllowed(s); }

bool tableTakeMovesCue(const ProgramState& s) {
  return !s.view.isTransitioningNext && !takeInProgress(s) && !s.view.isAborting;
}

CueByValueResult selectCueByValue(const CueGuardInputs& in, const std::vector<CueCandidate>& candidates,
                                  CueField field, QStringView pattern) {
  CueByValueResult r;
  r.guard = guardCueRequest(CueRequest::ByValue, in);
  // The candidates are searched only once the guard has allowed it. position is empty both on a
  // refusal and when nothing matches; guard.allowed tells the two apart.
  if (r.guard.allowed) r.position = firstMatchingCue(candidates, field, pattern);
  return r;
}

TakeDecision decideTake(const ProgramState& live, bool takeButtonEnabled, bool atDate) {
  TakeDecision d;
  if (!takeButtonEnabled || !updateShowControls(live).take) {
    d.console = QString::fromLatin1(kTakeOverridden);
    return d;
  }
  d.allowed = true;
  d.route = live.onAir ? TakeRoute::TakeOnAir : TakeRoute::FirstTake;
  d.delay = atDate ? 0.0 : 0.01;
  return d;
}

EndAllDecision decideEndAll(const ProgramState& live, bool endButtonEnabled, bool buttonOnly) {
  EndAllDecision d;
  const ViewFlags& v = live.view;
  // buttonOnly skips the state flags but not the button: a disabled End button refuses either way.
  d.allowed = endButtonEnabled && (buttonOnly || (!v.isTransitioningNext && !v.isTransitioningLoop && !v.isAborting &&
                                                  !takeInProgress(live)));
  if (!d.allowed) d.console = QString::fromLatin1(kAbortOverridden);
  return d;
}

GotoDecision decideGoto(const ProgramState& live, bool gotoButtonEnabled, int secondsBeforeEnd, bool buttonOnly) {
  GotoDecision d;
  const ViewFlags& v = live.view;
  d.allowed = gotoButtonEnabled && (buttonOnly || (!v.isTransitioningNext && !v.isTransitioningLoop && !v.isAborting));
  // Only the 10 s goto reports its refusal; other distances are refused silently.
  if (!d.allowed && secondsBeforeEnd == 10) {
    if (buttonOnly)
      d.console = QString::fromLatin1(kGoto10OverriddenConsole);
    else
      d.playback = QString::fromLatin1(kGoto10Overridden);
  }
  return d;
}

std::optional<bool> loopSwitch(bool loopTempButtonEnabled, bool isLooping, bool on) {
  // Asking for a loop that already runs gives no value rather than true, so the caller has nothing
  // to set.
  if (!loopTempButtonEnabled || isLooping == on) return std::nullopt;
  return on;
}

}  // namespace cdk
