#pragma once
// Stress tests: six loops that drive the show without an operator. Each cues,
// takes, ends, jumps to 10 s before the end or switches the full-screen
// interface at random moments and then calls itself again after a random
// wait, until the show closes (cancelAll). They go only through the show's
// public operations, so the guards and console lines are those of the
// operations they call. No operation of the program starts them (the hidden
// test menu does).
//
// The random numbers come from a random source (uniform 32-bit; the process's
// generator unless a test seeds its own), and the waits are deferred calls of
// the Scheduler in the default mode: held while a sheet runs, virtual in
// tests. Main thread only.

#include "platform/time/scheduler.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace cdk {

// What the stress tests drive.
class StressTarget {
 public:
  virtual ~StressTarget() = default;
  virtual int clipCount() const = 0;
  // The cue guard of the clip table (previewTableCanChange).
  virtual bool previewTableCanChange() = 0;
  virtual void cuePosition(int position) = 0;
  virtual void programStartKey() = 0;
  // The show's End All duration, in seconds.
  virtual void setAbortDuration(float seconds) = 0;
  virtual void programAbort() = 0;
  virtual void goto10Button() = 0;
  virtual bool programMode() const = 0;
  virtual bool kioskMode() const = 0;
  virtual void setKioskMode(bool on) = 0;
};

// Uniform 32-bit numbers.
using RandomSource = std::function<std::uint32_t()>;
// The process's random generator.
RandomSource systemRandomSource();
// A generator seeded with seed (tests: the same seed gives the same runs).
RandomSource seededRandomSource(std::uint32_t seed);

// What a program does in its own way: what the goto-10 loop's line starts
// with, whether the 20 s goto-10 loop exists, and the full-screen loop's
// waits (whole seconds below kioskWaitLimit).
struct StressRules {
  const char* tensPrefix = "Random 10's - ";
  bool has20SecTens = true;
  std::uint32_t kioskWaitLimit = 20;
};

class StressTests {
 public:
  using Rules = StressRules;

  // The operations by name, as the test menu sends them.
  static const QStringList& operationNames();
  // Those of a program with these rules.
  static QStringList operationNames(const Rules& rules);

  explicit StressTests(StressTarget& target, Scheduler& scheduler = Scheduler::main(),
                       RandomSource random = systemRandomSource(), Rules rules = Rules());
  ~StressTests();
  StressTests(const StressTests&) = delete;
  StressTests& operator=(const StressTests&) = delete;

  // One run each; each ends by scheduling its next run.
  void testRandomSelection();
  void testRandomTakes();
  void testRandomEnds();
  void testRandomTens();
  void test20SecTens();
  void testRandomKiosk();
  // Runs the operation of that name; false for another name.
  bool perform(const QString& name);

  // Every pending run is dropped and none is scheduled again (the show
  // closes).
  void cancelAll();
  bool cancelled() const { return !owner_; }
  // Runs waiting to come due.
  int pendingRuns() const;

 private:
  std::uint32_t next() { return random_(); }
  void again(std::uint32_t wait, void (StressTests::*operation)());

  StressTarget& target_;
  Scheduler& scheduler_;
  RandomSource random_;
  Rules rules_;
  std::unique_ptr<QObject> owner_;
  std::vector<ScheduledCall> runs_;
};

}  // namespace cdk
