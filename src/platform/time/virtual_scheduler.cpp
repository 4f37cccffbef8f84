/*
 * Moves virtual time by hand: advance() and runUntilIdle() call runNext() with a limit until it
 * returns false, and setNowAtLeast() is the one place that stores a new time.
 */
#include "platform/time/virtual_scheduler.h"

namespace cdk {

namespace {
constexpr double kTolerance = 1e-9;

double nonNegative(double seconds) { return seconds >= 0 ? seconds : 0; }  // NaN too
}  // namespace

VirtualScheduler::VirtualScheduler(double start) : now_(start) {}

VirtualScheduler::~VirtualScheduler() = default;

void VirtualScheduler::setNowAtLeast(double t) {
  if (t > now()) now_.store(t, std::memory_order_release);
}

void VirtualScheduler::aboutToRun(double due) { setNowAtLeast(due); }

void VirtualScheduler::advance(double seconds) {
  const double target = now() + nonNegative(seconds);
  while (runNext(target + kTolerance)) {
  }
  // A callback's nested advance() may already have passed target; the later time then stands.
  setNowAtLeast(target);
}

void VirtualScheduler::runUntilIdle(double maxSeconds) {
  const double limit = now() + nonNegative(maxSeconds);
  while (runNext(limit + kTolerance)) {
  }
  if (nextDue()) setNowAtLeast(limit);
}

}  // namespace cdk
