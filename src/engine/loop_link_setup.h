#pragma once
// Applying the loop and link settings of a clip that has just gone to air,
// and letting the operator's own choice win.
//
// After an on-air swap the clip's loop setting is applied 0.01 s later
// (setLoop) and its link setting 0.1 s later (setLink), unless the program
// sets other delays. Between the swap and
// each of them the operator may already have switched looping or cued
// another clip; that choice stays and the clip's own setting is not applied.
// Only the operator's changes count: the take switching looping off, or the
// loop set-up itself switching it, is not a choice, and a cue change counts
// only when the cue really is another clip.
//
// Both calls are one-shot calls on the given scheduler bound to this object:
// they never run after it is gone. A new swap replaces set-ups still
// pending, and the end of the program drops them.

#include "platform/time/scheduler.h"

#include <QObject>

#include <functional>

namespace cdk {

class LoopLinkSetup {
 public:
  static constexpr double kSetLoopDelay = 0.01;
  static constexpr double kSetLinkDelay = 0.1;

  struct Callbacks {
    // The on-air clip's loop setting (looping on or off, its loop duration).
    std::function<void()> applyLoop;
    // The on-air clip's link setting (cue the following clip and link on,
    // or clear the cue).
    std::function<void()> applyLink;
    // After every set-up, applied or not (the clip table is redrawn).
    std::function<void()> setUpDone;
  };

  enum class LoopChangeOrigin {
    Operator,  // the loop button, a key, a remote command
    Take,      // the take switching looping off on its way
    SetUp,     // applyLoop or the end of the program
  };

  explicit LoopLinkSetup(Callbacks callbacks, Scheduler& scheduler = Scheduler::main());
  // When the two set-ups run after an on-air swap (seconds). A program
  // whose layers need longer to settle applies them later, which also
  // leaves the operator longer to choose.
  void setDelays(double setLoopDelay, double setLinkDelay) {
    setLoopDelay_ = setLoopDelay;
    setLinkDelay_ = setLinkDelay;
  }
  double setLoopDelay() const { return setLoopDelay_; }
  double setLinkDelay() const { return setLinkDelay_; }
  ~LoopLinkSetup();
  LoopLinkSetup(const LoopLinkSetup&) = delete;
  LoopLinkSetup& operator=(const LoopLinkSetup&) = delete;

  // An on-air swap: both set-ups are due. cueAfterSwap is the cue the swap
  // left (normally none), the reference for later cue changes.
  void onAirSwap(const void* cueAfterSwap = nullptr);
  // The view reports that looping was switched (loopTempChanged:).
  void loopTempChanged(LoopChangeOrigin origin);
  // Every cue change notice (selectionChanged), with the cue it found
  // (null for none). A notice that finds the same cue changes nothing.
  void cueChanged(const void* cue);
  // The program ended: pending set-ups are dropped, nothing is waiting.
  void programEnded();

  bool waitingOnSetLoop() const { return waitingOnSetLoop_; }
  bool waitingOnSetLink() const { return waitingOnSetLink_; }
  bool loopChangedBeforeSetLoop() const { return loopChangedBeforeSetLoop_; }
  bool selectionChangedBeforeSetLink() const { return selectionChangedBeforeSetLink_; }
  bool setLoopPending() const { return setLoopCall_.isPending(); }
  bool setLinkPending() const { return setLinkCall_.isPending(); }

  // The two set-ups as the scheduled calls run them.
  void setLoop();
  void setLink();

 private:
  static void run(const std::function<void()>& fn) {
    if (fn) fn();
  }

  Callbacks callbacks_;
  Scheduler& scheduler_;
  QObject owner_;
  ScheduledCall setLoopCall_, setLinkCall_;
  double setLoopDelay_ = kSetLoopDelay, setLinkDelay_ = kSetLinkDelay;
  const void* lastCue_ = nullptr;
  bool waitingOnSetLoop_ = false;
  bool waitingOnSetLink_ = false;
  bool loopChangedBeforeSetLoop_ = false;
  bool selectionChangedBeforeSetLink_ = false;
};

}  // namespace cdk
