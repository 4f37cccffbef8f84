#pragma once
// Clocks in seconds. Every clock here may be read from any thread.
//  - MonotonicClock: never goes back; for intervals, animations, time-outs.
//  - WallClock: seconds since the Unix epoch (UTC); for "take at a date".
//  - ManualClock: set by hand (tests, or a clock driven by another one).

#include <atomic>

namespace cdk {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() const = 0;

  // Shared process-wide instances.
  static const Clock& monotonic();
  static const Clock& wall();
};

class MonotonicClock : public Clock {
 public:
  double now() const override;
};

class WallClock : public Clock {
 public:
  double now() const override;
};

class ManualClock : public Clock {
 public:
  explicit ManualClock(double start = 0) : now_(start) {}
  double now() const override { return now_.load(std::memory_order_acquire); }
  void set(double seconds) { now_.store(seconds, std::memory_order_release); }
  void advance(double seconds) { now_.fetch_add(seconds, std::memory_order_acq_rel); }

 private:
  std::atomic<double> now_;
};

}  // namespace cdk
