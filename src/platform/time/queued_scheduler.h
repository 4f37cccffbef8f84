#pragma once
// The call queue shared by the real and the virtual scheduler, so that both
// order, hold and cancel calls in exactly the same way.
//
// Calls wait in two queues (default mode, common mode) ordered by due time,
// then by scheduling order. While a modal run is active only the common queue
// is served; default-mode calls that come due stay where they are and, once
// the outermost modal run has ended, run in the order they came due, mixed in
// due order with anything else that is due by then. A repeating call runs at
// most once per turn: when it ran late (for instance after a modal run) its
// next tick is a full interval later, so missed ticks are skipped, never
// caught up in a burst.
//
// A call bound to an owner is dropped as soon as the owner is destroyed
// (its callback is released right away). Subclasses supply the clock and
// drive runNext().

#include "platform/time/scheduler.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace cdk {

class QueuedScheduler : public Scheduler {
 public:
  QueuedScheduler();
  ~QueuedScheduler() override;
  QueuedScheduler(const QueuedScheduler&) = delete;
  QueuedScheduler& operator=(const QueuedScheduler&) = delete;

  ScheduledCall callAfter(double seconds, const QObject* owner, Callback fn,
                          RunLoopMode mode = RunLoopMode::Default) override;
  ScheduledCall repeatEvery(double seconds, const QObject* owner, Callback fn,
                            RunLoopMode mode = RunLoopMode::Default) override;

  void beginModal() override;
  void endModal() override;
  bool inModal() const override { return modalDepth_ > 0; }

  void release(ScheduledCall::State& call) override;

  // Calls that will still run (held ones included, a repeating call included
  // while its callback runs).
  size_t pendingCount() const;

 protected:
  // The earliest due time among calls allowed to run now (modal rules
  // applied), if any.
  std::optional<double> nextDue() const;

  // Runs the earliest call allowed to run now if it is due at or before
  // limit and was scheduled before sequenceLimit. Returns false when there
  // was none.
  bool runNext(double limit, quint64 sequenceLimit = UINT64_MAX);

  // The sequence number the next scheduled call will get.
  quint64 nextSequence() const { return nextSequence_; }

  // Hooks: the set of runnable calls may have changed (arm a timer); a call
  // due at `due` is about to run (its entry is already out of the queue).
  virtual void queueChanged() {}
  virtual void aboutToRun(double due) { (void)due; }

 private:
  using Key = std::pair<double, quint64>;  // due, sequence
  struct Entry {
    std::shared_ptr<ScheduledCall::State> state;
    QMetaObject::Connection ownerGone;
    double origin = 0;   // repeating: time of tick 0 of the current phase
    quint64 ticks = 0;   // repeating: ticks since origin
  };

  ScheduledCall schedule(double seconds, double interval, const QObject* owner, Callback fn,
                         RunLoopMode mode);
  std::set<Key>& queueFor(RunLoopMode mode) {
    return mode == RunLoopMode::Common ? common_ : default_;
  }
  const std::set<Key>* earliestQueue(double limit, quint64 sequenceLimit, Key* key) const;
  // Forgets the entry of sequence seq (disconnects, lets the state go).
  void forget(quint64 seq);
  void ownerDestroyed(quint64 seq);

  std::set<Key> default_;
  std::set<Key> common_;
  std::unordered_map<quint64, Entry> entries_;
  quint64 nextSequence_ = 1;
  int modalDepth_ = 0;
  QObject guard_;  // context of the owner connections: they die with us
};

}  // namespace cdk
