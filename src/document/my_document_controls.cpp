// The show document's operator commands: the keyboard map's commands, the
// transport of both outputs, the show's durations on air, the temporary
// toggles and the 0.1 s time task that feeds the window's counters,
// scrubbers, meters and marks strips. The widgets themselves are the show
// window's controls (output/show_window_controls).

#include "document/my_document.h"
#include "document/show_window_policy.h"

#include "document/my_preview_table_view.h"

#include "engine/cdk_layer.h"
#include "engine/cdk_video_view.h"
#include "engine/cue_guard.h"
#include "engine/cue_match.h"
#include "engine/show_steps.h"
#include "engine/transport_rules.h"
#include "output/counters.h"
#include "output/marks_view.h"
#include "output/show_window_controls.h"
#include "platform/log/log.h"

#include <QAction>
#include <QKeyEvent>
#include <QPushButton>
#include <QBoxLayout>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace cdk {

// ---- views and layers

CDKVideoView* MyDocument::previewVideoView() const { return outputs_ ? outputs_->previewVideoView() : nullptr; }
// Null as long as there are no outputs, so callers test the pointer each time. They fetch it anew
// for each command instead of keeping it.
CDKVideoView* MyDocument::programVideoView() const { return outputs_ ? outputs_->programVideoView() : nullptr; }

// Either step can come up empty: no outputs, hence no view, or a view without a current layer.
// Both give null, which the shuttle, scrubber and time task code takes to mean that there is
// nothing to act on.
CDKLayer* MyDocument::currentPreviewLayer() const {
  CDKVideoView* v = previewVideoView();
  return v ? v->currentLayer() : nullptr;
}

// Looked up at the moment of use, because which layer is current is the view's affair. A stored
// pointer could go on naming a layer that is no longer the current one.
CDKLayer* MyDocument::currentProgramLayer() const {
  CDKVideoView* v = programVideoView();
  return v ? v->currentLayer() : nullptr;
}

// ---- the show window's controls

ShowWindowControls* MyDocument::windowControls() const { return windowControls_.data(); }

// Needs outputsColumn_ with its layout and kiosk_ in place, since all are used without a test.
// Until this has run windowControls_ is null, and the update methods below that feed it skip the
// window.
void MyDocument::buildOperatorControls() {
  windowControls_ = new ShowWindowControls(*this, outputsColumn_);
  // The cast is unchecked: the column's layout has to be a QVBoxLayout, or addStretch would run on
  // the wrong type.
  auto* column = static_cast<QVBoxLayout*>(outputsColumn_->layout());
  column->addWidget(windowControls_);
  // The outputs keep their size at the top; what height is left stays
  // below the controls.
  column->addStretch(1);
  // applyShowControls stores its argument even while there are no window controls. Applying the
  // stored copy here brings the new widgets up to the state that was set before they existed.
  windowControls_->apply(showControls_);
  kiosk_->setFullscreenButton(windowControls_->fullscreenButton());
  // A new cue changes more than the preview's marks strip. The scrubber range comes from the cued
  // clip, and the colouring of the duration controls depends on whether anything is cued.
  connect(&nextRollController(), &ClipListController::selectionChanged, this, [this] {
    updateMarksView();
    updateScrubberMaximums();
    updateDurationControls();
  });
  // The counterpart for the clip on air. updateScrubberMaximums works out both outputs at once, so
  // either selection can call it.
  connect(&rollController(), &ClipListController::selectionChanged, this, [this] {
    updateProgramMarksView();
    updateScrubberMaximums();
  });
  // Before this point keyDown still emits its signal but carries out no command.
  keyHandler_ = std::make_unique<KeyHandler>(*this);
  updateDurationControls();
}

// ---- keys

void MyDocument::keyDown(QKeyEvent* event) {
  // The signal goes out before the handler runs. Listeners therefore hear of each key, including
  // those the map does not take, and hear of it before its command has changed anything.
  if (!event) return;
  emit keyDownReceived(event->key(), int(event->modifiers()));
  // Keys the map does not take go to the application, which ignores them.
  if (keyHandler_) keyHandler_->keyDown(*event);
}

// The result is dropped here: a number that matches no clip leaves the cue as it was.
void MyDocument::cueRollWithNumber(const QString& number) { selectFirstRollWithNumberString(number); }

// The shared path for cueing by number and by clip id. False has two meanings, that the cue may
// not change just now or that no clip matched, and only the first is logged here.
bool MyDocument::cueFirstMatching(CueField field, const QString& pattern) {
  CDKVideoView* pv = programVideoView();
  // While the program view is in transition to the next clip, that clip is already in use, so the
  // cue must not move under it. A missing program view does not block the change.
  if (!previewTableCanChange() || (pv && pv->core().state().isTransitioningNext)) {
    log::console(QStringLiteral("select overridden"));
    return false;
  }
  const auto& rolls = clipList_->arrangedObjects();
  // The position found among the candidates is used directly as a selection index. The candidates
  // must therefore stand in the same order as the arranged clips.
  const auto found = firstMatchingCue(cueCandidates(rolls), field, pattern);
  if (found) nextRollController().setSelectionIndex(*found);
  // Found or not, the window's controls follow the cue as it now stands.
  if (outputs_) outputs_->updateShowControls();
  return found.has_value();
}

bool MyDocument::selectFirstRollWithNumberString(const QString& number) {
  return cueFirstMatching(CueField::Number, number);
}

bool MyDocument::selectClipById(const QString& clipId) { return cueFirstMatching(CueField::ClipId, clipId); }

// The switch has no default, so a compiler that checks enum switches can point out a command added
// to KeyCommand but not here. At run time such a command would fall through and do nothing.
void MyDocument::performKeyCommand(KeyCommand command) {
  switch (command) {
    case KeyCommand::ProgramAbort: return programAbort();
    case KeyCommand::SelectNextRoll: return selectNextRoll();
    case KeyCommand::SelectPreviousRoll: return selectPreviousRoll();
    case KeyCommand::ClearPreview: return clearPreview();
    case KeyCommand::LinkMinus: return linkMinus();
    case KeyCommand::LinkPlus: return linkPlus();
    case KeyCommand::FadeOnTakeMinus: return fadeOnTakeMinus();
    case KeyCommand::FadeOnTakePlus: return fadeOnTakePlus();
    case KeyCommand::LoopPlus: return loopPlus();
    case KeyCommand::LoopMinus: return loopMinus();
    case KeyCommand::Goto10: return goto10Button();
    case KeyCommand::Goto20: return goto20Button();
    case KeyCommand::Goto30: return goto30Button();
    case KeyCommand::ToggleLoopTemp: return toggleLoopTemp();
    case KeyCommand::ToggleLinkTemp: return toggleLinkTemp();
    case KeyCommand::ToggleFreezeTemp: return toggleFreezeTemp();
    case KeyCommand::KillMinus: return killMinus();
    case KeyCommand::KillPlus: return killPlus();
    case KeyCommand::TakePlus: return takePlus();
    case KeyCommand::TakeMinus: return takeMinus();
    case KeyCommand::TogglePlay: return togglePlay();
    case KeyCommand::TogglePlayProgram: return togglePlayProgram();
    case KeyCommand::StepBackwardPreview: return stepBackwardPreview();
    case KeyCommand::StepBackwardProgram: return stepBackwardProgram();
    case KeyCommand::StepForwardPreview: return stepForwardPreview();
    case KeyCommand::StepForwardProgram: return stepForwardProgram();
    case KeyCommand::FastReverse: return fastReverse();
    case KeyCommand::FastReverseProgram: return fastReverseProgram();
    case KeyCommand::FastForward: return fastForward();
    case KeyCommand::FastForwardProgram: return fastForwardProgram();
    case KeyCommand::GotoMarkOutPreview: return gotoMarkOutPreview();
    case KeyCommand::GotoMarkOutProgram: return gotoMarkOutProgram();
    case KeyCommand::GotoMarkInPreview: return gotoMarkInPreview();
    case KeyCommand::GotoMarkInProgram: return gotoMarkInProgram();
    case KeyCommand::SetMarkOut: return setMarkOut();
    case KeyCommand::SetMarkOutProgram: return setMarkOutProgram();
    case KeyCommand::SetMarkIn: return setMarkIn();
    case KeyCommand::SetMarkInProgram: return setMarkInProgram();
    case KeyCommand::SetPosterFrame: return setPosterFrame();
    // The key handler carries out the typed-number commands itself.
    case KeyCommand::PassOn:
    // If one of these reaches the document it is dropped without effect. They are listed so that
    // the switch covers them openly.
    case KeyCommand::CueTypedNumber:
    case KeyCommand::CueTypedNumberAndTake:
    case KeyCommand::ClearTypedNumber:
    case KeyCommand::AppendTypedCharacters: return;
  }
}

// Runs a command by its action name. True means that the name is known, not that the command had
// an effect: "setMarkIn:" returns true even when the transport rules turn the mark down.
bool MyDocument::performControlAction(const QString& action) {
  using Op = void (MyDocument::*)();
  // Built once, on the first call, and shared by all documents. The entries are member pointers
  // and hold no document, so the call below supplies the one to act on.
  static const std::unordered_map<std::string, Op> ops = {
      {"goto10Button:", &MyDocument::goto10Button},
      {"selectNoRoll:", &MyDocument::selectNoRoll},
      {"goto20Button:", &MyDocument::goto20Button},
      {"goto30Button:", &MyDocument::goto30Button},
      {"setMarkIn:", &MyDocument::setMarkIn},
      {"setMarkOut:", &MyDocument::setMarkOut},
      {"setMarkInProgram:", &MyDocument::setMarkInProgram},
      {"setMarkOutProgram:", &MyDocument::setMarkOutProgram},
      {"stopPreview:", &MyDocument::stopPreview},
      {"stopProgram:", &MyDocument::stopProgram},
      {"playStopButton:", &MyDocument::playStopButton},
      {"playStopButtonProgram:", &MyDocument::playStopButtonProgram},
      {"stepBackwardPreview:", &MyDocument::stepBackwardPreview},
      {"stepForwardPreview:", &MyDocument::stepForwardPreview},
      {"stepBackwardProgram:", &MyDocument::stepBackwardProgram},
      {"stepForwardProgram:", &MyDocument::stepForwardProgram},
      {"gotoMarkInPreview:", &MyDocument::gotoMarkInPreview},
      {"gotoMarkOutPreview:", &MyDocument::gotoMarkOutPreview},
      {"gotoMarkInProgram:", &MyDocument::gotoMarkInProgram},
      {"gotoMarkOutProgram:", &MyDocument::gotoMarkOutProgram},
      {"togglePlay:", &MyDocument::togglePlay},
      {"togglePlayProgram:", &MyDocument::togglePlayProgram},
      {"fastForward:", &MyDocument::fastForward},
      {"fastReverse:", &MyDocument::fastReverse},
      {"fastForwardProgram:", &MyDocument::fastForwardProgram},
      {"fastReverseProgram:", &MyDocument::fastReverseProgram},
      {"linkPlus:", &MyDocument::linkPlus},
      {"linkMinus:", &MyDocument::linkMinus},
      {"takePlus:", &MyDocument::takePlus},
      {"takeMinus:", &MyDocument::takeMinus},
      {"loopPlus:", &MyDocument::loopPlus},
      {"loopMinus:", &MyDocument::loopMinus},
      {"fadeOnTakePlus:", &MyDocument::fadeOnTakePlus},
      {"fadeOnTakeMinus:", &MyDocument::fadeOnTakeMinus},
      {"killPlus:", &MyDocument::killPlus},
      {"killMinus:", &MyDocument::killMinus},
      {"toggleLoopTemp:", &MyDocument::toggleLoopTemp},
      {"toggleLinkTemp:", &MyDocument::toggleLinkTemp},
      {"toggleFreezeTemp:", &MyDocument::toggleFreezeTemp},
  };
  // The match is exact, case and trailing colon included: "linkPlus:" is found, "linkPlus" is not.
  const auto it = ops.find(action.toStdString());
  // An unknown name changes nothing, and the false result leaves the caller free to deal with the
  // action itself.
  if (it == ops.end()) return false;
  (this->*(it->second))();
  return true;
}

// The program control over the outputs decides: the goto buttons' state and
// the program view's transitions. Without outputs nothing is on air.
namespace {
// Without outputs the 10 second command leaves a line in the playback log, while 20 and 30 pass
// silently.
void gotoBeforeEnd(DocumentOutputControl* outputs, int seconds) {
  if (outputs)
    outputs->gotoBeforeEnd(seconds);
  else if (seconds == 10)
    log::playback(QString::fromLatin1(kGoto10Overridden));
}
}  // namespace

void MyDocument::goto10Button() { gotoBeforeEnd(outputs_.get(), 10); }
void MyDocument::goto20Button() { gotoBeforeEnd(outputs_.get(), 20); }
void MyDocument::goto30Button() { gotoBeforeEnd(outputs_.get(), 30); }

// ---- transport

namespace {
// The order of the three flags matters: they fill TransportState by position, and being all bool,
// a swapped pair would still compile.
TransportState transportState(bool onAir, bool cued, bool unlock) { return {onAir, cued, unlock}; }
}  // namespace

// Expands to the document's own members, so it works only inside MyDocument's methods and reads
// the flags afresh at each command. It is undefined again after the last transport command that
// needs it.
#define CDK_TRANSPORT_STATE transportState(programMode_, cuedRoll() != nullptr, programControlsUnlock_)

// The cued clip is also the program view's next clip. Its in and out points there have to be
// refreshed after the preview has set the mark, or the program would go on with the old ones. A
// refused command leaves the marks and the change count alone.
void MyDocument::setMarkIn() {
  if (!transportActs(TransportOp::SetMarkPreview, CDK_TRANSPORT_STATE)) return;
  if (CDKVideoView* v = previewVideoView()) v->currentSetMarkIn();
  if (CDKVideoView* v = programVideoView()) v->updateNextInOut();
  updateMarksView();
  updateChangeCount(ChangeKind::Done);
}

// Same order as for the mark in: set the mark, refresh the program's next clip, then redraw the
// strip from the clip's new marks.
void MyDocument::setMarkOut() {
  if (!transportActs(TransportOp::SetMarkPreview, CDK_TRANSPORT_STATE)) return;
  if (CDKVideoView* v = previewVideoView()) v->currentSetMarkOut();
  if (CDKVideoView* v = programVideoView()) v->updateNextInOut();
  updateMarksView();
  updateChangeCount(ChangeKind::Done);
}

// Acts on the clip on air, so the next clip's in and out points need no refresh and only the
// program's strip is redrawn.
void MyDocument::setMarkInProgram() {
  if (!transportActs(TransportOp::SetMarkProgram, CDK_TRANSPORT_STATE)) return;
  if (CDKVideoView* v = programVideoView()) v->currentSetMarkIn();
  updateProgramMarksView();
  updateChangeCount(ChangeKind::Done);
}

void MyDocument::setMarkOutProgram() {
  if (!transportActs(TransportOp::SetMarkProgram, CDK_TRANSPORT_STATE)) return;
  if (CDKVideoView* v = programVideoView()) v->currentSetMarkOut();
  updateProgramMarksView();
  updateChangeCount(ChangeKind::Done);
}

// Stores the value first, then sets the layer's rate from what was stored. A value of 5 is kept as
// 3, and it is 3 that shuttleRate turns into the movie rate. A value that is not finite is not
// stored, so the layer gets the rate of the previous value again.
void MyDocument::setShuttle(bool program, double value) {
  setProgramOrPreviewShuttleValue(program, value);
  if (program)
    programShuttle();
  else
    previewShuttle();
}

// Changes the stored value and the control on screen but not the layer. Callers that want the clip
// to follow go through setShuttle.
void MyDocument::setProgramOrPreviewShuttleValue(bool program, double value) {
  // std::clamp lets NaN through, because its comparisons are all false, and an infinity would turn
  // into full speed. Both are dropped here, and the last good value stays.
  if (!std::isfinite(value)) return;
  (program ? programShuttleValue_ : previewShuttleValue_) = std::clamp(value, -3.0, 3.0);
  if (windowControls_) windowControls_->showShuttle(program, value);
}

// The running clip keeps its rate after this call, until programShuttle or a scrub changes it.
void MyDocument::setProgramShuttleValue(double value) { setProgramOrPreviewShuttleValue(true, value); }
void MyDocument::setPreviewShuttleValue(double value) { setProgramOrPreviewShuttleValue(false, value); }

void MyDocument::shuttleMoved(bool program, double value) { setShuttle(program, value); }

// Reads the stored value, so it can be called at any time to bring the layer back in line with the
// control.
void MyDocument::previewShuttle() {
  if (CDKLayer* l = currentPreviewLayer()) l->setMovieRate(float(shuttleRate(previewShuttleValue())));
}

void MyDocument::programShuttle() {
  if (CDKLayer* l = currentProgramLayer()) l->setMovieRate(float(shuttleRate(programShuttleValue())));
}

// Stop is shuttle value 0 and play is 1. Stop, play and the frame steps go straight to the layer,
// whereas marks, gotos, toggles and fast moves first ask transportActs.
void MyDocument::stopPreview() { setShuttle(false, 0); }
void MyDocument::stopProgram() { setShuttle(true, 0); }
void MyDocument::playStopButton() { setShuttle(false, 1); }
void MyDocument::playStopButtonProgram() { setShuttle(true, 1); }

// The shuttle goes to 0 after the step, so the clip rests on the new frame instead of playing on
// from it, and the control shows the stop.
void MyDocument::stepBackwardPreview() {
  if (CDKVideoView* v = previewVideoView()) v->currentStepBackward();
  setShuttle(false, 0);
}

void MyDocument::stepForwardPreview() {
  if (CDKVideoView* v = previewVideoView()) v->currentStepForward();
  setShuttle(false, 0);
}

// The program's steps work like the preview's, on the layer that is on air: a running clip is
// stopped by the step.
void MyDocument::stepBackwardProgram() {
  if (CDKVideoView* v = programVideoView()) v->currentStepBackward();
  setShuttle(true, 0);
}

void MyDocument::stepForwardProgram() {
  if (CDKVideoView* v = programVideoView()) v->currentStepForward();
  setShuttle(true, 0);
}

// The move happens first, so that the scrubber range and the window's controls are worked out from
// the state after it.
void MyDocument::gotoMarkInPreview() {
  if (!transportActs(TransportOp::GotoMarkPreview, CDK_TRANSPORT_STATE)) return;
  if (CDKVideoView* v = previewVideoView()) v->currentGotoMarkIn();
  updateScrubberMaximums();
  if (outputs_) outputs_->updateShowControls();
}

void MyDocument::gotoMarkOutPreview() {
  if (!transportActs(TransportOp::GotoMarkPreview, CDK_TRANSPORT_STATE)) return;
  if (CDKVideoView* v = previewVideoView()) v->currentGotoMarkOut();
  updateScrubberMaximums();
  if (outputs_) outputs_->updateShowControls();
}

// Just moves the clip on air. Unlike the preview's gotos it leaves the scrubber ranges and the
// show controls as they are.
void MyDocument::gotoMarkInProgram() {
  if (!transportActs(TransportOp::GotoMarkProgram, CDK_TRANSPORT_STATE)) return;
  if (CDKVideoView* v = programVideoView()) v->currentGotoMarkIn();
}

void MyDocument::gotoMarkOutProgram() {
  if (!transportActs(TransportOp::GotoMarkProgram, CDK_TRANSPORT_STATE)) return;
  if (CDKVideoView* v = programVideoView()) v->currentGotoMarkOut();
}

// The new value follows from the stored shuttle value, not from the layer's actual rate. This is
// why steps and scrubs that stop a clip also have to set the stored value to 0: otherwise the next
// toggle would start from a wrong state.
void MyDocument::togglePlay() {
  if (!transportActs(TransportOp::TogglePlay, CDK_TRANSPORT_STATE)) return;
  setShuttle(false, togglePlayShuttleValue(previewShuttleValue()));
}

void MyDocument::togglePlayProgram() {
  if (!transportActs(TransportOp::TogglePlayProgram, CDK_TRANSPORT_STATE)) return;
  setShuttle(true, togglePlayShuttleValue(programShuttleValue()));
}

// Each press goes one step on from the present shuttle value. setShuttle limits the result, so
// repeated presses cannot get beyond 3, nor fastReverse below -3.
void MyDocument::fastForward() {
  if (!transportActs(TransportOp::FastPreview, CDK_TRANSPORT_STATE)) return;
  setShuttle(false, fastForwardStep(previewShuttleValue()));
}

void MyDocument::fastReverse() {
  if (!transportActs(TransportOp::FastPreview, CDK_TRANSPORT_STATE)) return;
  setShuttle(false, fastReverseStep(previewShuttleValue()));
}

// The same steps as for the preview, but under the program's own rule and from the program's own
// shuttle value.
void MyDocument::fastForwardProgram() {
  if (!transportActs(TransportOp::FastProgram, CDK_TRANSPORT_STATE)) return;
  setShuttle(true, fastForwardStep(programShuttleValue()));
}

void MyDocument::fastReverseProgram() {
  if (!transportActs(TransportOp::FastProgram, CDK_TRANSPORT_STATE)) return;
  setShuttle(true, fastReverseStep(programShuttleValue()));
}

#undef CDK_TRANSPORT_STATE

// The policy picks one of two ways. Either the stored shuttle value drops to 0 without the layer
// being told, or the shuttle stays and skipScrubberUpdate_ is raised for the next time task, which
// hands it to timeTaskStep.
void MyDocument::scrubberAction(double value) {
  if (showWindowPolicy().previewScrubStopsShuttle)
    setPreviewShuttleValue(0);
  else
    skipScrubberUpdate_ = true;
  if (CDKLayer* l = currentPreviewLayer()) l->scrubberAction(value);
}

// Does not ask the policy and does not raise skipScrubberUpdate_: a scrub on air sets the shuttle
// to 0 in each case.
void MyDocument::scrubberProgramAction(double value) {
  // The shuttle stops without telling the layer: the scrub sets its place.
  setProgramShuttleValue(0);
  if (CDKLayer* l = currentProgramLayer()) l->scrubberAction(value);
}

// ---- the show's durations on air

void MyDocument::stepShow(int which, bool plus) {
  // Reads the present duration, asks stepShowDuration for its neighbour and writes that back
  // through the show's setter. Read and write need the same pairing of durations: FadeOnTake goes
  // with abortDurationOnTake, EndAll with abortDuration.
  if (!show_) return;
  const auto d = ShowDuration(which);
  float v = 0;
  switch (d) {
    case ShowDuration::Link: v = show_->linkDuration(); break;
    case ShowDuration::Take: v = show_->takeDuration(); break;
    case ShowDuration::Loop: v = show_->loopDuration(); break;
    case ShowDuration::FadeOnTake: v = show_->abortDurationOnTake(); break;
    case ShowDuration::EndAll: v = show_->abortDuration(); break;
  }
  const auto next = stepShowDuration(d, plus, v);
  // No result means that there is no step to take in this direction, and the show's setter is not
  // called.
  if (!next) return;
  switch (d) {
    case ShowDuration::Link: show_->setLinkDuration(*next); break;
    case ShowDuration::Take: show_->setTakeDuration(*next); break;
    case ShowDuration::Loop: show_->setLoopDuration(*next); break;
    case ShowDuration::FadeOnTake: show_->setAbortDurationOnTake(*next); break;
    case ShowDuration::EndAll: show_->setAbortDuration(*next); break;
  }
}

void MyDocument::linkPlus() { stepShow(int(ShowDuration::Link), true); }
void MyDocument::linkMinus() { stepShow(int(ShowDuration::Link), false); }
void MyDocument::takePlus() { stepShow(int(ShowDuration::Take), true); }
void MyDocument::takeMinus() { stepShow(int(ShowDuration::Take), false); }
void MyDocument::loopPlus() { stepShow(int(ShowDuration::Loop), true); }
void MyDocument::loopMinus() { stepShow(int(ShowDuration::Loop), false); }
void MyDocument::fadeOnTakePlus() { stepShow(int(ShowDuration::FadeOnTake), true); }
void MyDocument::fadeOnTakeMinus() { stepShow(int(ShowDuration::FadeOnTake), false); }
// The kill commands step the EndAll duration, which the show keeps as its abort duration, and not
// the separate fade on take.
void MyDocument::killPlus() { stepShow(int(ShowDuration::EndAll), true); }
void MyDocument::killMinus() { stepShow(int(ShowDuration::EndAll), false); }

namespace {
// Without a program view there is no copy to compare with: every new value
// counts as different.
float viewCopy(CDKVideoView* v, float (CDKVideoView::*get)() const) {
  // NaN compares unequal to every number, itself included, so a plain comparison with it reports a
  // difference without a special case for the missing view.
  return v ? (v->*get)() : std::numeric_limits<float>::quiet_NaN();
}
}  // namespace

// The comparison has to come before the view's copy is replaced. If the copy is 1.0 and the new
// value 2.0, storing first would compare 2.0 with 2.0 and the change would go unnoticed.
void MyDocument::loopDurationChanged(float seconds) {
  CDKVideoView* pv = programVideoView();
  const bool marks = durationChangeMarksShow(ShowDuration::Loop, seconds, viewCopy(pv, &CDKVideoView::viewLoopDuration),
                                             show_ && show_->ignoreLinkDuration(), show_ && show_->ignoreLoopDuration());
  if (pv) pv->setViewLoopDuration(seconds);
  if (marks) documentEdited();
  updateDurationControls();
}

// As with the loop duration, the view's old copy is compared before it is overwritten. The link
// duration also feeds the colouring of the fade on take, which is therefore worked out again.
void MyDocument::linkDurationChanged(float seconds) {
  CDKVideoView* pv = programVideoView();
  if (durationChangeMarksShow(ShowDuration::Link, seconds, viewCopy(pv, &CDKVideoView::viewLinkDuration),
                              show_ && show_->ignoreLinkDuration(), show_ && show_->ignoreLoopDuration()))
    documentEdited();
  if (pv) pv->setViewLinkDuration(seconds);
  updateShowsColoredFadeOnTakeDuration();
  updateDurationControls();
}

// Compares with the view's copy first and stores afterwards, as above. Without a show both ignore
// flags count as off.
void MyDocument::takeDurationChanged(float seconds) {
  CDKVideoView* pv = programVideoView();
  if (durationChangeMarksShow(ShowDuration::Take, seconds, viewCopy(pv, &CDKVideoView::viewTakeDuration),
                              show_ && show_->ignoreLinkDuration(), show_ && show_->ignoreLoopDuration()))
    documentEdited();
  if (pv) pv->setViewTakeDuration(seconds);
  updateDurationControls();
}

// The two abort durations are passed to the view and shown, but they do not go through
// durationChangeMarksShow and do not mark the document as edited here.
void MyDocument::abortOnTakeDurationChanged(float seconds) {
  if (CDKVideoView* pv = programVideoView()) pv->setViewFadeOnTakeDuration(seconds);
  updateDurationControls();
}

void MyDocument::abortDurationChanged(float seconds) {
  if (CDKVideoView* pv = programVideoView()) pv->setViewAbortDuration(seconds);
  updateDurationControls();
}

namespace {
float showValue(const Show& show, ShowDuration which) {
  switch (which) {
    case ShowDuration::Link: return show.linkDuration();
    case ShowDuration::Take: return show.takeDuration();
    case ShowDuration::Loop: return show.loopDuration();
    case ShowDuration::FadeOnTake: return show.abortDurationOnTake();
    case ShowDuration::EndAll: return show.abortDuration();
  }
  // Reached only with a value outside the enumeration; the switch has no default so that a
  // duration added later can be noticed at compile time.
  return 0;
}
}  // namespace

// Writes the slider's value as it comes, without the steps that the plus and minus commands use.
// Values that are not finite are refused before they can reach the show.
void MyDocument::durationSliderMoved(ShowDuration which, double value) {
  if (!show_ || !std::isfinite(value)) return;
  const auto v = float(value);
  switch (which) {
    case ShowDuration::Link: show_->setLinkDuration(v); break;
    case ShowDuration::Take: show_->setTakeDuration(v); break;
    case ShowDuration::Loop: show_->setLoopDuration(v); break;
    case ShowDuration::FadeOnTake: show_->setAbortDurationOnTake(v); break;
    case ShowDuration::EndAll: show_->setAbortDuration(v); break;
  }
}

void MyDocument::updateDurationControls() {
  // The colours follow the program as it goes on and off air and the cue
  // changes, not only the link duration.
  updateShowsColoredFadeOnTakeDuration();
  // The test comes after the colour flag is worked out, so the flag is current even while there
  // are no window controls.
  if (!windowControls_) return;
  for (const ShowDuration d : {ShowDuration::Take, ShowDuration::Link, ShowDuration::Loop, ShowDuration::FadeOnTake,
                               ShowDuration::EndAll}) {
    // Of the five durations only the take and the fade on take can be coloured. The flag for the
    // fade was refreshed just above, so the order of the two steps matters.
    const bool coloured = (d == ShowDuration::Take && showColoredTakeDuration()) ||
                          (d == ShowDuration::FadeOnTake && showColoredFadeOnTakeDuration_);
    // Without a show each control reads 0.
    windowControls_->showDuration(d, show_ ? showValue(*show_, d) : 0, coloured);
  }
}

// The program view reads the flag from the show when it needs it.
void MyDocument::autotakePreviewChanged(bool) {}

// Depends on being on air, on having a cue and on the link duration. It has to run again when one
// of them changes, and a missing show counts as a link duration of 0.
void MyDocument::updateShowsColoredFadeOnTakeDuration() {
  showColoredFadeOnTakeDuration_ =
      cdk::showColoredFadeOnTakeDuration(programMode_, cuedRoll() != nullptr, show_ ? show_->linkDuration() : 0);
}

// The wish is stored in either case but takes effect at once only on air. Off air the present lock
// state stays untouched.
void MyDocument::setShouldLockProgramControls(bool on) {
  shouldLockProgramControls_ = on;
  if (programMode_) setProgramControlsUnlock(!on);
}

// The menu action's tick means locked, so it is the inverse of the flag. QAction::setChecked emits
// toggled but not triggered, so a handler on triggered does not run because of this update.
void MyDocument::setProgramControlsUnlock(bool on) {
  programControlsUnlock_ = on;
  if (previewWindow_)
    for (QAction* a : previewWindow_->actions())
      if (a->objectName() == QLatin1String("toggleLock:")) a->setChecked(!on);
  // Comes after the flag is set, so that whatever looks at the commands again finds the new lock
  // state.
  commandStateChanged();
}

// ---- temporary toggles

void MyDocument::toggleLoopTemp() {
  CDKVideoView* pv = programVideoView();
  // The command works only while the show controls offer the loop toggle. It flips the program
  // view's state alone: the clip's own loop setting and the document's change count stay as they
  // are.
  if (!pv || !showControls_.loopTemp) return;
  pv->setIsLooping(!pv->isLooping());
  if (outputs_) outputs_->updateShowControls();
}

void MyDocument::toggleLinkTemp() {
  CDKVideoView* pv = programVideoView();
  // Same condition as for the loop: no program view, or a toggle that is not on offer, means no
  // effect.
  if (!pv || !showControls_.linkTemp) return;
  pv->setIsLinking(!pv->isLinking());
  if (outputs_) outputs_->updateShowControls();
}

void MyDocument::toggleFreezeTemp() {
  CDKVideoView* pv = programVideoView();
  if (!pv || !showControls_.freezeTemp) return;
  // Read and written under different names: freezeTempSwitch gives the present state,
  // setFreezeTemp takes the new one.
  pv->setFreezeTemp(!pv->freezeTempSwitch());
  if (outputs_) outputs_->updateShowControls();
}

// ---- the on-air row's settings changed in the table

void MyDocument::linkChanged(int row) {
  if (showWindowPolicy().linkChangeLogs) log::console(QStringLiteral("link Changed    ***************************"));
  // A change in the table reaches the output only if the edited row is the one on air. Edits to
  // other rows just raise the change count and repaint the table.
  const int onAir = rollController().selectionIndex();
  const RollPtr roll = onAirRoll();
  if (programMode_ && roll && row == onAir) {
    CDKVideoView* pv = programVideoView();
    if (roll->link()) {
      const int n = clipList_->count();
      // Cues the clip after the one on air and wraps at the end: with 5 clips, row 2 cues row 3
      // and row 4 cues row 0. With a single clip, row 0 cues itself.
      nextRollController().setSelectionIndex(onAir + 1 < n ? onAir + 1 : 0);
      // A show that ignores the clips' link durations keeps its own value; otherwise it takes over
      // that of the clip on air.
      if (show_ && !show_->ignoreLinkDuration()) show_->setLinkDuration(roll->transitionDuration());
      if (pv) pv->setIsLinking(true);
    } else {
      // Without a link nothing is to follow by itself, so the cue is cleared along with the view's
      // link state.
      nextRollController().clearSelection();
      if (pv) pv->setIsLinking(false);
    }
  }
  updateChangeCount(ChangeKind::Done);
  if (previewTable_) previewTable_->viewport()->update();
}

void MyDocument::linkDurationChangedInTable(int row) {
  CDKVideoView* pv = programVideoView();
  const RollPtr roll = onAirRoll();
  // The new duration is taken over only while the program view is set to go on to the next clip.
  // In other cases it stays with the clip and just counts as an edit.
  if (programMode_ && roll && row == rollController().selectionIndex() && pv && pv->core().state().willTransitionNext &&
      show_)
    show_->setLinkDuration(roll->transitionDuration());
  updateChangeCount(ChangeKind::Done);
}

void MyDocument::loopDurationChangedInTable(int row) {
  CDKVideoView* pv = programVideoView();
  const RollPtr roll = onAirRoll();
  // Matters to the show only while the view is really looping, which the temporary toggle may have
  // changed from the clip's own setting.
  if (programMode_ && roll && row == rollController().selectionIndex() && pv && pv->isLooping() && show_)
    show_->setLoopDuration(roll->loopDuration());
  updateChangeCount(ChangeKind::Done);
}

void MyDocument::loopChanged(int row) {
  CDKVideoView* pv = programVideoView();
  const RollPtr roll = onAirRoll();
  // Depends on the same flag as toggleLoopTemp: if the loop toggle is not on offer, the edit does
  // not reach the clip on air.
  if (programMode_ && roll && row == rollController().selectionIndex() && showControls_.loopTemp) {
    if (roll->loop()) {
      if (pv) pv->setIsLooping(true);
      // The view loops in either case; the show's loop duration follows the clip only if the show
      // does not ignore it.
      if (show_ && !show_->ignoreLoopDuration()) show_->setLoopDuration(roll->loopDuration());
    } else if (pv) {
      pv->setIsLooping(false);
    }
  }
  updateChangeCount(ChangeKind::Done);
  if (previewTable_) previewTable_->viewport()->update();
}

void MyDocument::freezeChangedInTable(int row) {
  CDKVideoView* pv = programVideoView();
  const RollPtr roll = onAirRoll();
  // The edited setting overrides an earlier temporary freeze, because the view's switch is set to
  // the clip's value rather than flipped.
  if (programMode_ && roll && row == rollController().selectionIndex() && showControls_.freezeTemp && pv) {
    pv->setFreezeTemp(roll->freeze());
    if (outputs_) outputs_->updateShowControls();
  }
  updateChangeCount(ChangeKind::Done);
}

// ---- time task, scrubbers, marks and meters

namespace {
// What a meter shows of a layer: its levels while it plays a clip and is
// metered; otherwise the floor, so a meter never holds the last level of a
// clip that stopped or whose metering was switched off.
LevelRecord levelsOf(const CDKLayer* layer, bool metered) {
  // Starts from the floor, so that each early way out returns a complete record: -160 for the four
  // levels and 0 for the volume.
  LevelRecord r;
  r.leftPeak = r.leftAverage = r.rightPeak = r.rightAverage = -160;
  r.volume = 0;
  // Only a rate of exactly 0 counts as stopped, so a clip running backwards, at -1 for instance,
  // still shows its levels.
  if (!layer || !metered || !layer->roll() || layer->movieRate() == 0) return r;
  const AudioLevels a = layer->audioLevels();
  r.leftPeak = a.leftPeak;
  r.leftAverage = a.leftAverage;
  r.rightPeak = a.rightPeak;
  r.rightAverage = a.rightAverage;
  r.volume = a.volume;
  return r;
}
}  // namespace

// One tick: show the levels, gather both layers' times, let timeTaskStep turn them into texts and
// positions, adjust the preview's texts on air, then hand the result to the window.
void MyDocument::timeTaskTimerFired() {
  ++timeTaskTicks_;
  // Both layers are fetched once per tick, so that levels and times come from the same layer. A
  // missing layer leaves its times in the input at their defaults.
  CDKLayer* program = currentProgramLayer();
  CDKLayer* preview = currentPreviewLayer();
  // The preview layers always meter; the program's only while the Meters
  // box is ticked.
  if (windowControls_)
    windowControls_->showLevels(levelsOf(preview, true), levelsOf(program, metersTicked_));

  TimeTaskInput in;
  in.programMode = programMode_;
  in.previewHasRoll = preview && preview->roll();
  // The flag makes a round trip: scrubberAction raises it, the step reads it here, and the step's
  // answer decides whether it still stands at the next tick.
  in.skipScrubberUpdate = skipScrubberUpdate_;
  if (program) {
    in.programElapsed = program->layerElapsedCMTime();
    in.programRemaining = program->layerRemainingCMTime();
  }
  if (preview) {
    in.previewElapsed = preview->layerElapsedCMTime();
    in.previewRemaining = preview->layerRemainingCMTime();
    in.previewAbsoluteCurrent = preview->layerAbsoluteCurrentCMTime();
  }
  TimeTaskOutput out = timeTaskStep(in);
  skipScrubberUpdate_ = out.skipScrubberUpdate;
  // Has to come after timeTaskStep, because it replaces two of the texts which the step made from
  // the preview layer's times.
  if (programMode_) {
    // On air the preview plays nothing: its counters tell the cued clip as
    // it would start, at its mark in, and are empty with nothing cued.
    const RollPtr cue = cuedRoll();
    const MediaTime length = cue ? cue->selectionDurationCMTime() : MediaTime();
    // The elapsed time is a zero in the clip's own timescale. A clip without a usable timescale
    // gets 600 instead, since a time needs a timescale above 0: 25 gives 0/25, 0 gives 0/600.
    out.previewElapsedText = cue ? counterText(MediaTime::make(0, length.timescale > 0 ? length.timescale : 600)) : QString();
    out.previewRemainingText = cue ? counterText(length) : QString();
  }
  if (windowControls_) windowControls_->showTimes(out);
}

void MyDocument::updateScrubberMaximums() {
  if (!windowControls_) return;
  // An empty value tells the window that this output has no clip, which differs from a clip whose
  // maximum happens to be 0.
  std::optional<double> preview, program;
  if (const RollPtr cue = cuedRoll()) {
    // The preview's range comes from the clip's absolute duration, so the operator can scrub
    // beyond the marks; the program's below comes from the selection duration.
    const ScrubberClip c{cue->isMissing(), cue->hasImage(), cue->absoluteDurationCMTime()};
    preview = scrubberMaximum(&c);
  }
  if (const RollPtr onAir = onAirRoll()) {
    const ScrubberClip c{onAir->isMissing(), onAir->hasImage(), onAir->selectionDurationCMTime()};
    program = scrubberMaximum(&c);
  }
  windowControls_->setScrubberMaximums(preview, program);
}

void MyDocument::updateMarksView() {
  if (!windowControls_) return;
  // With nothing cued the strip is still updated, from empty times, so the marks of the previous
  // cue do not stay on screen.
  const RollPtr cue = cuedRoll();
  windowControls_->showPreviewMarks(cue ? previewMarks(true, cue->absoluteDurationCMTime(), cue->markInCMTime(),
                                                       cue->markOutCMTime())
                                        : previewMarks(false, {}, {}, {}));
}

void MyDocument::updateProgramMarksView() {
  // Only whether a clip is on air goes in, not its marks.
  if (windowControls_) windowControls_->showProgramMarks(programMarks(onAirRoll() != nullptr));
}

void MyDocument::applyShowControls(const ShowControls& c) {
  // Stored before the test for the window, because buildOperatorControls and the temporary toggles
  // read this copy later.
  showControls_ = c;
  if (windowControls_) windowControls_->apply(c);
  updateScrubberMaximums();
}

void MyDocument::setProgramOptimizations() {
  enableScrubber_ = true;
  // The stored setting goes through the setter, so that a setting of off also silences the level
  // of the layer on air.
  setEnableAudioLevel(QSettings().value("enableAudioLevel", false).toBool());
  if (outputs_) outputs_->setProgramOptimizations();
}

void MyDocument::setEnableAudioLevel(bool on) {
  enableAudioLevel_ = on;
  // Switching off sets the program layer's audio level to 0; switching on chooses a null layer
  // here and so touches none.
  if (CDKLayer* l = on ? nullptr : currentProgramLayer()) l->setAudioLevel(0);
}

void MyDocument::enableMeterCheckboxToggled(bool on) {
  // Must be written first: setEnableMetersInLayers takes no argument and reads the setting back,
  // and QSettings objects for the same settings see each other's changes at once within a thread.
  QSettings().setValue("enableMeter", on);
  setEnableMetersInLayers();
}

// Takes the state from the settings, so it serves at start as well as after a click. The layers
// get the flag before the cue is handed over again, so the rebuilt clip meets the new state.
void MyDocument::setEnableMetersInLayers() {
  QSettings settings;
  const bool m = settings.value("enableMeter", false).toBool();
  // timeTaskTimerFired reads this copy at each tick, which saves it from asking the settings ten
  // times a second.
  metersTicked_ = m;
  CDKVideoView* pv = programVideoView();
  if (pv)
    for (int i = 0; i < 3; ++i)
      if (CDKLayer* l = pv->layerAt(i)) l->setEnableMeterShadow(m);
  settings.setValue("enableScrubber", m);
  // Writes to permanent storage now instead of waiting for QSettings to do so later, so the choice
  // outlasts a sudden end of the program.
  settings.sync();
  // The cued clip is built again, with or without its level tap.
  if (pv) pv->setNextRoll(cuedRoll());
}

}  // namespace cdk
