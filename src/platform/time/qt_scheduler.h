#pragma once
// The process's scheduler: deferred calls on the main thread's Qt event loop.
//
// One precise single-shot QTimer, owned by the scheduler, is armed for the
// earliest call allowed to run; when it fires every call that is due by then
// runs in due order (ties by scheduling order). Calls scheduled while that
// happens, callAfter(0) included, wait for the next turn of the event loop,
// so no call ever runs synchronously from callAfter(). Cancelled calls and
// calls whose owner went are dropped from the queue at once; there is no
// per-call timer to leak.
//
// Modal runs: while inModal() only common-mode calls run. When the outermost
// modal run ends the timer is re-armed with 0 ms, so the held default-mode
// calls run from the event loop, in the order they came due, after
// endModal() has returned to its caller. A callback may itself run a nested
// event loop (a sheet): calls keep being served from inside it.
//
// Create and use it on the main thread only.

#include "platform/time/clock.h"
#include "platform/time/queued_scheduler.h"

#include <QTimer>

#include <memory>

namespace cdk {

class QtScheduler : public QueuedScheduler {
 public:
  QtScheduler();
  ~QtScheduler() override;

  // Seconds on the monotonic clock (std::chrono::steady_clock).
  double now() const override;

 protected:
  void queueChanged() override { arm(); }
  void aboutToRun(double due) override;

 private:
  void arm();
  void dispatch();

  MonotonicClock clock_;
  std::unique_ptr<QTimer> timer_;
  double armedFor_ = 0;  // due time the running timer was armed for
};

}  // namespace cdk
