/*
 * Steers the program from cue to take to end, between the host's clip list and the preview and
 * program views. A cue change loads the clip into the views; a take key asks decideTake and starts
 * a first or a linked take, at once or after a delay. The view's swap then arrives in
 * layerDidSwap, which either puts the new clip on air and starts the loop and link set-up, or
 * closes the program and cues a clip again. programMode_ and firstTake_ carry the state between
 * these steps, so the order in which they are set matters.
 */
#include "engine/program_control.h"

#include "records/qvr_roll.h"
#include "records/show.h"
#include "engine/cdk_video_view.h"
#include "engine/program_status.h"
#include "platform/log/log.h"
#include "platform/time/clock.h"

#include <QPointer>

namespace cdk {

namespace {

ClipFacts factsOf(const QVRRoll& r) { return {r.isMissing(), r.hasImage()}; }

}  // namespace

ProgramControl::ProgramControl(ProgramHost& host, CDKVideoView* preview, CDKVideoView* program, Scheduler& scheduler)
    : host_(host),
      scheduler_(scheduler),
      setup_(LoopLinkSetup::Callbacks{[this] { applyLoop(); }, [this] { applyLink(); },
                                      [this] { host_.clipTableNeedsRedraw(); }},
             scheduler) {
  setViews(preview, program);
}

ProgramControl::~ProgramControl() {
  takeCall_.cancel();
  reprerollTimer_.cancel();
}

void ProgramControl::setViews(CDKVideoView* preview, CDKVideoView* program) {
  // The sources hold guarded pointers and give null once a view is destroyed, which is why the
  // callers test preview() and program() before use.
  QPointer<CDKVideoView> pv(preview), pg(program);
  previewSource_ = [pv] { return pv.data(); };
  programSource_ = [pg] { return pg.data(); };
}

void ProgramControl::setViewSources(ViewSource preview, ViewSource program) {
  previewSource_ = std::move(preview);
  programSource_ = std::move(program);
}

void ProgramControl::setTakeRules(const TakeRules& rules) {
  takeRules_ = rules;
  // The delays live in setup_ and are read at the next swap; calls already scheduled keep their
  // old times.
  setup_.setDelays(rules.setLoopDelay, rules.setLinkDelay);
}

ShowControls ProgramControl::showControls() const {
  const bool wide = takeRules_.buttonGuardedEndAllAndGotos;
  return updateShowControls(programState(), ControlRules{wide, wide});
}

ScheduledCall ProgramControl::later(double seconds, std::function<void()> fn) {
  return scheduler_.callAfter(seconds, &owner_, std::move(fn));
}

// A cued movie left long off air may lose what its pre-roll prepared; it
// is pre-rolled again now and then while it waits.
void ProgramControl::startReprerollTimer() {
  // Only a clip waiting off air is pre-rolled again, so the next layer must already hold its roll
  // when this is called.
  if (cueRules_.reprerollSeconds <= 0 || programMode_) return;
  CDKLayer* next = program() ? program()->nextLayer() : nullptr;
  if (!next || !next->roll()) return;
  reprerollTimer_.cancel();
  reprerollTimer_ = scheduler_.repeatEvery(
      cueRules_.reprerollSeconds, &owner_, [this] { repreroll(); }, RunLoopMode::Common);
}

void ProgramControl::stopReprerollTimer() { reprerollTimer_.cancel(); }

void ProgramControl::repreroll() {
  // The state is checked again at each tick, since the program may have started or the next roll
  // been cleared since the timer began.
  if (programMode_ || !program()) return;
  CDKLayer* next = program()->nextLayer();
  if (next && next->roll()) program()->nextPreRoll();
}

std::shared_ptr<QVRRoll> ProgramControl::cue() const {
  const int p = host_.cuePosition();
  // Any position outside the list, such as -1, means there is no cue; onAirRoll follows the same
  // rule.
  return p >= 0 && p < host_.clipCount() ? host_.clipAt(p) : nullptr;
}

std::shared_ptr<QVRRoll> ProgramControl::onAirRoll() const {
  const int p = host_.onAirPosition();
  return p >= 0 && p < host_.clipCount() ? host_.clipAt(p) : nullptr;
}

// Finds the clip by identity, not by content, and gives the first row if the same roll is listed
// twice; -1 means null or not in the list.
int ProgramControl::positionOf(const QVRRoll* roll) const {
  if (!roll) return -1;
  for (int i = 0, n = host_.clipCount(); i < n; ++i)
    if (host_.clipAt(i).get() == roll) return i;
  return -1;
}

ProgramState ProgramControl::programState() const {
  ProgramState s;
  s.onAir = programMode_;
  if (const auto c = cue()) {
    s.hasCue = true;
    s.cue = factsOf(*c);
  }
  if (const auto r = onAirRoll()) {
    s.hasOnAirRoll = true;
    s.onAirRoll = factsOf(*r);
  }
  // Covers only a start deferred by takeDelay; the short wait of a table row's take is not kept in
  // takeCall_.
  s.takeRequestPending = takeCall_.isPending();
  if (program()) {
    CDKLayer* cur = program()->currentLayer();
    CDKLayer* next = program()->nextLayer();
    s.view = viewFlagsFrom(program()->core().state(), cur && cur->isFrozen(), next && next->roll() != nullptr,
                           program()->cutPending());
  }
  return s;
}

void ProgramControl::setProgramMode(bool on) {
  programMode_ = on;
  host_.programModeChanged(on);
}

void ProgramControl::setProgramStatus(const QString& status) {
  programStatus_ = status;
  host_.programStatusChanged(status);
}

// ---- the cue

void ProgramControl::selectionChanged() {
  const auto c = cue();
  // setup_ hears of every notice before the views are touched and decides for itself whether the
  // cue is really another clip.
  setup_.cueChanged(c.get());
  if (programMode_) {
    stopReprerollTimer();
    if (c) {
      setProgramStatus(QString::fromLatin1(kStatusRollThrough));
      showColoredTakeDuration_ = true;
      // Cueing the clip that is already on air gives a red slate and marks it as in the program;
      // another clip gives a blue one.
      const bool same = cueIsOnAirRoll(host_.clipCount(), host_.cuePosition(), host_.onAirPosition());
      host_.slateColourChanged(same ? slateRed() : slateBlue());
      if (same) c->setInProgram(true);
      if (program()) {
        program()->setNextRoll(c);
        if (cueRules_.prerollEveryCue) program()->nextPreRoll();
      }
    } else {
      setProgramStatus(QString::fromLatin1(kStatusStop));
      if (program()) program()->setNextRoll(nullptr);
      showColoredTakeDuration_ = false;
    }
    host_.clipTableNeedsRedraw();
  } else {
    showColoredTakeDuration_ = false;
    if (preview()) preview()->clearPreview();
    // Cleared first, so a cue that is empty, missing or held back by the poster leaves no earlier
    // clip on the next layer; only the last branch below loads it again.
    if (program()) program()->setNextRoll(nullptr);
    setProgramStatus(programStatusForCue(false, c != nullptr, c && c->isMissing(), previewDisplaysPosterTemp_));
    if (!c || c->isMissing() || previewDisplaysPosterTemp_) {
      stopReprerollTimer();
      if (preview() && !takeRules_.keepPreviewOnEmptyCue) preview()->setNextRoll(nullptr);
    } else {
      if (preview()) {
        preview()->setNextRoll(c);
        preview()->takeAsPreview();
      }
      if (program()) {
        program()->setNextRoll(c);
        if (cueRules_.prerollEveryCue) program()->nextPreRoll();
      }
      // Comes after setNextRoll, because startReprerollTimer does nothing while the next layer has
      // no roll.
      if (!host_.remoteActive()) startReprerollTimer();
      host_.previewCuePlays();
    }
  }
  host_.marksNeedUpdate();
}

// ---- the road of a take

void ProgramControl::programStartKey() {
  const TakeDecision d = decideTake(programState(), host_.buttons().take, false);
  if (!d.allowed) {
    log::console(d.console);
    return;
  }
  // Without a delay the start runs inside this call and takeCall_ stays unused; otherwise
  // takeCall_ marks the take as pending until it fires.
  if (takeRules_.takeDelay <= 0) {
    if (d.route == TakeRoute::FirstTake)
      programStart();
    else
      programStartLinkedRoll();
    return;
  }
  // The route is chosen now; the deferred start does not ask again.
  if (d.route == TakeRoute::FirstTake)
    takeCall_ = later(takeRules_.takeDelay, [this] { programStart(); });
  else
    takeCall_ = later(takeRules_.takeDelay, [this] { programStartLinkedRoll(); });
}

void ProgramControl::programStartKeyAtDate(double wallSeconds) {
  const TakeDecision d = decideTake(programState(), host_.buttons().take, true);
  if (!d.allowed) {
    log::console(d.console);
    return;
  }
  // The date applies to a first take only; the linked route starts straight away, and neither
  // waits for takeDelay.
  if (d.route == TakeRoute::FirstTake)
    programStartAtDate(wallSeconds);
  else
    programStartLinkedRoll();
}

void ProgramControl::tableTakeButtonClicked(int row) {
  // The row's clip is cued without the cue guard, but never under a
  // transition or a take on its way; the take itself meets the Take guard.
  if (tableTakeMovesCue(programState()) && row >= 0 && row < host_.clipCount()) host_.setCuePosition(row);
  // The take goes through programStartKey, so decideTake judges the state as it is when the delay
  // ends, not at the click.
  later(kRowTakeDelay, [this] { programStartKey(); });
}

void ProgramControl::programStart() {
  startProgram([](CDKVideoView& view) { view.take(); });
}

void ProgramControl::programStartAtDate(double wallSeconds) {
  startProgram([wallSeconds](CDKVideoView& view) { view.takeAtDate(wallSeconds); });
}

void ProgramControl::startProgram(const std::function<void(CDKVideoView&)>& take) {
  // Drops a deferred take still pending, so that it cannot start the program a second time.
  takeCall_.cancel();
  stopReprerollTimer();
  if (preview()) preview()->clearPreview();
  if (takeRules_.previewBoxFollowsAir) host_.previewBoxVisible(false);
  // Raised before the take is sent to the view, because layerDidSwap reads it to tell a take's
  // swap from others.
  firstTake_ = true;
  setProgramMode(true);
  host_.clipTableNeedsRedraw();
  // The cued clip becomes the on-air clip before the view takes, so takeStarted and the swap
  // already find its position.
  host_.setOnAirPosition(host_.cuePosition());
  host_.takeStarted();
  programStartDate_ = Clock::wall().now();
  if (program()) take(*program());
  host_.marksNeedUpdate();
  if (program() && takeRules_.firstTakeSetsViewProgramMode) program()->setViewProgramMode(true);
}

void ProgramControl::programStartLinkedRoll() {
  takeCall_.cancel();
  if (program())
    if (CDKLayer* cur = program()->currentLayer()) cur->clearRateBlockEnd();
  firstTake_ = true;
  // The start date, marks and takeStarted follow later, while the take below is sent at once;
  // until then programStartDate_ still holds the earlier start.
  later(kBackgroundTasksDelay, [this] {
    programStartDate_ = Clock::wall().now();
    host_.marksNeedUpdate();
    host_.takeStarted();
  });
  if (program()) program()->take();
}

void ProgramControl::layerDidSwap() {
  if (const auto c = cue()) c->setInProgram(false);
  // All inputs are gathered before the decision, since both branches below rewrite the positions,
  // firstTake_ and the linking state.
  SwapInputs in;
  in.count = host_.clipCount();
  in.cuePosition = host_.cuePosition();
  in.onAirPosition = host_.onAirPosition();
  in.firstTake = firstTake_;
  in.isLinking = program() && program()->isLinking();
  CDKLayer* cur = program() ? program()->currentLayer() : nullptr;
  const auto swappedIn = cur ? cur->roll() : nullptr;
  in.reportsSwap = swappedIn != nullptr;
  in.swappedInPosition = positionOf(swappedIn.get());
  const SwapDecision d = decideLayerDidSwap(in);

  if (d.onAirSwap) {
    firstTake_ = false;
    host_.setOnAirPosition(d.onAirPosition);
    if (program()) program()->setViewProgramMode(true);
    host_.setCuePosition(-1);
    previewDisplaysPosterTemp_ = true;
    host_.updateCurrentViewDisplaysPoster();
    host_.onAirRowChanged(d.onAirPosition);
    // Null is the reference because the cue was cleared just above; a clip cued from here on
    // counts as the operator's choice until the link set-up runs.
    setup_.onAirSwap(nullptr);
    const auto onAir = onAirRoll();
    if (program()) {
      // Freeze follows the new clip at once, while linking stays off until applyLink turns it on.
      program()->setFreezeTemp(onAir && onAir->freeze());
      program()->setIsLinking(false);
    }
    host_.swapDone(true);
  } else {
    // Told first, while the on-air position still names the clip that is ending and
    // programStartDate_ is still its start.
    if (const auto ended = onAirRoll()) host_.programEnding(ended, programStartDate_);
    host_.onAirRowChanged(-1);
    firstTake_ = false;
    setProgramMode(false);
    // Without this, a loop or link set-up still pending from the last swap could run after the
    // program has ended.
    setup_.programEnded();
    if (program()) {
      program()->setFreezeTemp(false);
      for (CDKLayer* l : {program()->currentLayer(), program()->nextLayer(), program()->loopLayer()})
        if (l) l->setRoll(nullptr);
    }
    host_.setOnAirPosition(-1);
    host_.setCuePosition(-1);
    if (program()) {
      program()->setNextRoll(nullptr);
      program()->setViewProgramMode(false);
    }
    if (takeRules_.previewBoxFollowsAir) host_.previewBoxVisible(true);
    host_.updateCurrentViewDisplaysPoster();
    // Set before the clip is cued again, as selectionChanged reads it to decide whether the
    // preview may load the clip. The cue comes after the rolls are cleared, so that clearing
    // cannot wipe it.
    previewDisplaysPosterTemp_ = host_.previewDisplaysPoster();
    // The clip that was cued, or else the one that was on air, is cued again.
    if (d.recuePosition) host_.setCuePosition(*d.recuePosition);
    host_.swapDone(false);
  }
  host_.clipTableNeedsRedraw();
  host_.marksNeedUpdate();
  host_.updateShowControls();
}

// ---- loop and link set-up

void ProgramControl::applyLoop() {
  const auto r = onAirRoll();
  if (!program()) return;
  if (r && r->loop()) {
    // The SetUp origin keeps this switch from being counted as the operator's choice.
    program()->setIsLooping(true, LoopLinkSetup::LoopChangeOrigin::SetUp);
    Show* show = host_.show();
    if (show && !show->ignoreLoopDuration()) show->setLoopDuration(r->loopDuration());
  } else {
    program()->setIsLooping(false, LoopLinkSetup::LoopChangeOrigin::SetUp);
  }
}

void ProgramControl::applyLink() {
  const auto r = onAirRoll();
  if (r && r->link()) {
    // When linkCuePosition gives no position the cue stays as it is, though the transition
    // duration and linking are still set.
    if (const auto p = linkCuePosition(host_.clipCount(), host_.onAirPosition())) host_.setCuePosition(*p);
    Show* show = host_.show();
    if (show && !show->ignoreLinkDuration()) show->setLinkDuration(r->transitionDuration());
    if (program()) program()->setIsLinking(true);
  } else {
    host_.setCuePosition(-1);
  }
}

void ProgramControl::loopTempChanged(LoopLinkSetup::LoopChangeOrigin origin) { setup_.loopTempChanged(origin); }

// ---- on air

void ProgramControl::programAbort() {
  const EndAllDecision d =
      decideEndAll(programState(), host_.buttons().endAll, takeRules_.buttonGuardedEndAllAndGotos);
  // The status is shown whether or not End All is allowed; a refusal also goes to the console.
  setProgramStatus(d.status);
  if (!d.allowed) {
    log::console(d.console);
    return;
  }
  // End All stops a take still under way: the swap that ends the program
  // must not be taken for that take's swap.
  firstTake_ = false;
  if (program()) program()->abortProgram();
}

void ProgramControl::gotoBeforeEnd(int seconds) {
  const GotoDecision d = decideGoto(programState(), host_.buttons().gotoAndTransport, seconds,
                                    takeRules_.buttonGuardedEndAllAndGotos);
  if (!d.allowed) {
    if (!d.playback.isEmpty()) log::playback(d.playback);
    if (!d.console.isEmpty()) log::console(d.console);
    return;
  }
  CDKLayer* cur = program() ? program()->currentLayer() : nullptr;
  if (!cur) return;
  // Only 10, 20 and 30 have a jump; any other number that passes the decision does nothing.
  if (seconds == 10)
    cur->goto10();
  else if (seconds == 20)
    cur->goto20();
  else if (seconds == 30)
    cur->goto30();
}

void ProgramControl::startLoop() {
  if (!program()) return;
  // loopSwitch gets the present and the wanted state and may give no value, in which case looping
  // is left alone; endLoop differs only in the wanted state.
  if (const auto v = loopSwitch(host_.buttons().loopTemp, program()->isLooping(), true)) program()->setIsLooping(*v);
}

void ProgramControl::endLoop() {
  if (!program()) return;
  if (const auto v = loopSwitch(host_.buttons().loopTemp, program()->isLooping(), false)) program()->setIsLooping(*v);
}

}  // namespace cdk
