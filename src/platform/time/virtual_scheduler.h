#pragma once
// A scheduler on virtual time, for tests. Nothing runs until the test moves
// time on with advance() or runUntilIdle().
//
// Same ordering, owner binding, cancelling and modal rules as QtScheduler
// (both share QueuedScheduler):
//  - advance(s) runs, in due order (ties by scheduling order), every call
//    that comes due within s, including calls scheduled during the advance
//    that fall within it, and sets now() to each call's due time while it
//    runs; afterwards now() is the old now() + s. A call that comes due late
//    (held by a modal run) runs at the current now(), never earlier.
//    Unlike the event loop, advance(0) runs callAfter(0) calls scheduled by
//    a callback within the same advance.
//  - Held default-mode calls do NOT run inside endModal(): after the
//    outermost endModal() they run at the next advance() (advance(0) will
//    do), as the event loop would run them after the sheet's caller has
//    gone on. Until then pendingCount() still counts them.
//  - Due times are compared with a 1 ns tolerance, so ten advance(0.1)
//    reach a call due at 1.0 s.
// A callback may call advance() itself (a test standing in for a nested
// modal loop); time never goes back.
//
// Destroying the scheduler drops every call; Scheduler::main() falls back to
// the default scheduler if this one was installed.

#include "platform/time/clock.h"
#include "platform/time/queued_scheduler.h"

#include <atomic>
#include <cstddef>

namespace cdk {

class VirtualScheduler : public QueuedScheduler {
 public:
  explicit VirtualScheduler(double start = 0);
  ~VirtualScheduler() override;

  double now() const override { return now_.load(std::memory_order_acquire); }

  void advance(double seconds);
  // Runs calls until none is left that may run, or until maxSeconds of
  // virtual time have passed (repeating timers never leave it idle). now()
  // is left at the last call's due time when it went idle, at the limit
  // otherwise.
  void runUntilIdle(double maxSeconds = 3600);
  // QueuedScheduler::pendingCount(): calls still to run, held ones included.
  using QueuedScheduler::pendingCount;

  // A Clock reading this scheduler's virtual time (safe from any thread).
  const Clock& clock() const { return clock_; }

 protected:
  void aboutToRun(double due) override;

 private:
  class SchedulerClock : public Clock {
   public:
    explicit SchedulerClock(const VirtualScheduler& s) : s_(s) {}
    double now() const override { return s_.now(); }

   private:
    const VirtualScheduler& s_;
  };

  void setNowAtLeast(double t);

  std::atomic<double> now_;
  SchedulerClock clock_{*this};
};

}  // namespace cdk
