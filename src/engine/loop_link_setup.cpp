/*
 * Runs two waits after each swap, one for the loop and one for the link. While a wait is on, an
 * operator's change raises its flag; when the call fires, a raised flag is spent instead of
 * applying the clip's setting.
 */
#include "engine/loop_link_setup.h"

namespace cdk {

LoopLinkSetup::LoopLinkSetup(Callbacks callbacks, Scheduler& scheduler)
    : callbacks_(std::move(callbacks)), scheduler_(scheduler) {}

LoopLinkSetup::~LoopLinkSetup() {
  setLoopCall_.cancel();
  setLinkCall_.cancel();
}

void LoopLinkSetup::onAirSwap(const void* cueAfterSwap) {
  setLoopCall_.cancel();
  setLinkCall_.cancel();
  lastCue_ = cueAfterSwap;
  // A choice made for the clip before this one does not carry over.
  loopChangedBeforeSetLoop_ = false;
  selectionChangedBeforeSetLink_ = false;
  waitingOnSetLoop_ = true;
  waitingOnSetLink_ = true;
  setLoopCall_ = scheduler_.callAfter(setLoopDelay_, &owner_, [this] { setLoop(); });
  setLinkCall_ = scheduler_.callAfter(setLinkDelay_, &owner_, [this] { setLink(); });
}

void LoopLinkSetup::loopTempChanged(LoopChangeOrigin origin) {
  if (origin == LoopChangeOrigin::Operator && waitingOnSetLoop_) loopChangedBeforeSetLoop_ = true;
}

void LoopLinkSetup::cueChanged(const void* cue) {
  const bool changed = cue != lastCue_;
  // Updated even when nothing is waiting. The pointer is only compared, so the clip behind it need
  // not still exist.
  lastCue_ = cue;
  if (changed && waitingOnSetLink_) selectionChangedBeforeSetLink_ = true;
}

void LoopLinkSetup::programEnded() {
  setLoopCall_.cancel();
  setLinkCall_.cancel();
  waitingOnSetLoop_ = waitingOnSetLink_ = false;
  loopChangedBeforeSetLoop_ = selectionChangedBeforeSetLink_ = false;
}

void LoopLinkSetup::setLoop() {
  waitingOnSetLoop_ = false;
  if (loopChangedBeforeSetLoop_)
    loopChangedBeforeSetLoop_ = false;
  else
    run(callbacks_.applyLoop);
  run(callbacks_.setUpDone);
}

void LoopLinkSetup::setLink() {
  // Lowered before applyLink runs, so a cue change that applyLink itself causes is not recorded as
  // the operator's choice.
  waitingOnSetLink_ = false;
  if (selectionChangedBeforeSetLink_)
    selectionChangedBeforeSetLink_ = false;
  else
    run(callbacks_.applyLink);
  run(callbacks_.setUpDone);
}

}  // namespace cdk
