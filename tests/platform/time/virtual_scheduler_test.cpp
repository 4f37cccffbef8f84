// What only virtual time can show exactly: when each call runs, how far
// time moves, and the process-wide scheduler slot.
#include "platform/time/qt_scheduler.h"
#include "platform/time/virtual_scheduler.h"

#include <QObject>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace cdk {
namespace {

class VirtualSchedulerTest : public ::testing::Test {
 protected:
  // Records now() each time it runs.
  std::function<void()> stamp(std::vector<double>& into) {
    // Keeps a reference to the vector, which has to outlive the last run of the callback.
    return [this, &into] { into.push_back(s.now()); };
  }
  VirtualScheduler s;
};

TEST_F(VirtualSchedulerTest, AdvanceRunsEachCallAtItsDueTime) {
  std::vector<double> at;
  s.callAfter(0.3, nullptr, stamp(at));
  s.callAfter(0.1, nullptr, [&] {
    at.push_back(s.now());
    s.callAfter(0.15, nullptr, stamp(at));  // due at 0.25: inside this advance
    s.callAfter(0.5, nullptr, stamp(at));   // due at 0.6: beyond it
  });
  // Time stops at each due time in turn, so now() inside a callback is that call's own time and
  // not the 0.4 aimed for. Delays set in the callback therefore count from 0.1.
  s.advance(0.4);
  EXPECT_EQ(at, (std::vector<double>{0.1, 0.25, 0.3}));
  EXPECT_DOUBLE_EQ(s.now(), 0.4);
  EXPECT_EQ(s.pendingCount(), 1u);
  s.advance(0.2);
  ASSERT_EQ(at.size(), 4u);
  EXPECT_DOUBLE_EQ(at[3], 0.6);
}

TEST_F(VirtualSchedulerTest, SmallStepsReachARoundDueTime) {
  bool ran = false;
  s.callAfter(1.0, nullptr, [&] { ran = true; });
  // Ten additions of 0.1 in double give 0.9999999999999999, so a strict comparison with the due
  // time of 1.0 would miss the call.
  for (int i = 0; i < 10; ++i) s.advance(0.1);
  EXPECT_TRUE(ran);
}

TEST_F(VirtualSchedulerTest, RepeatingTimerTicksOnItsPhase) {
  std::vector<double> at;
  ScheduledCall timer = s.repeatEvery(0.1, nullptr, stamp(at));
  s.advance(1.0);
  // Ten ticks means that the one due right at the end of the advance is included.
  ASSERT_EQ(at.size(), 10u);
  for (size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(at[i], 0.1 * double(i + 1), 1e-12);
  timer.cancel();
  s.advance(1.0);
  EXPECT_EQ(at.size(), 10u);
}

TEST_F(VirtualSchedulerTest, RepeatingTimerRunsOnceAfterAModalRunThenAFullIntervalLater) {
  std::vector<double> at;
  // The returned handle is dropped, which must not cancel the timer.
  s.repeatEvery(0.1, nullptr, stamp(at));
  s.advance(0.05);
  s.beginModal();
  s.advance(1.0);
  EXPECT_TRUE(at.empty());
  s.endModal();
  EXPECT_TRUE(at.empty());
  s.advance(0);  // the held tick, once: no burst of the ten missed
  ASSERT_EQ(at.size(), 1u);
  EXPECT_DOUBLE_EQ(at[0], 1.05);
  // The next tick counts from the late one: 1.05 + 0.1 = 1.15, not 1.1 as the old phase would have
  // it. At 1.149 it must still be waiting.
  s.advance(0.099);
  EXPECT_EQ(at.size(), 1u);
  s.advance(0.001);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_NEAR(at[1], 1.15, 1e-9);
}

TEST_F(VirtualSchedulerTest, HeldCallsRunAtTheNextAdvanceAtTheCurrentTime) {
  std::vector<double> at;
  s.beginModal();
  s.callAfter(0.1, nullptr, stamp(at));
  s.advance(0.5);
  EXPECT_EQ(s.pendingCount(), 1u);
  s.endModal();
  EXPECT_TRUE(at.empty());
  // A zero advance moves no time but runs what is already due.
  s.advance(0);
  EXPECT_EQ(at, (std::vector<double>{0.5}));  // late, never back in time
}

TEST_F(VirtualSchedulerTest, RunUntilIdle) {
  std::vector<double> at;
  s.callAfter(2, nullptr, [&] {
    at.push_back(s.now());
    s.callAfter(3, nullptr, stamp(at));
  });
  s.runUntilIdle();
  EXPECT_EQ(at, (std::vector<double>{2, 5}));
  EXPECT_DOUBLE_EQ(s.now(), 5);  // stops where the work ended

  int ticks = 0;
  ScheduledCall timer = s.repeatEvery(1, nullptr, [&] { ++ticks; });
  // The limit is relative to the current time: from 5 it reaches 15.5, with ticks at 6 to 15.
  s.runUntilIdle(10.5);
  EXPECT_EQ(ticks, 10);
  EXPECT_DOUBLE_EQ(s.now(), 15.5);  // a repeating timer runs it to the limit
  timer.cancel();

  s.beginModal();
  s.callAfter(1, nullptr, [&] { ++ticks; });
  s.runUntilIdle();  // only a held call left: idle
  EXPECT_EQ(ticks, 10);
  s.endModal();
  // With the modal run over, the held call counts as work again and brings the total to 11.
  s.runUntilIdle();
  EXPECT_EQ(ticks, 11);
}

TEST_F(VirtualSchedulerTest, TinyAndInvalidDelays) {
  int ticks = 0;
  ScheduledCall timer = s.repeatEvery(0, nullptr, [&] { ++ticks; });  // raised to 1 ms
  // Half a millisecond past the tenth tick and short of the eleventh. With an interval of really
  // zero, the advance would never get past the first due time.
  s.advance(0.0105);
  EXPECT_EQ(ticks, 10);
  timer.cancel();
  bool ran = false;
  // NaN compares false with every number, so it is treated as no delay; kept as a due time, it
  // would have no place in the order.
  s.callAfter(std::nan(""), nullptr, [&] { ran = true; });
  s.advance(0);
  EXPECT_TRUE(ran);
}

TEST_F(VirtualSchedulerTest, CancelReleasesTheCallbackAtOnce) {
  auto held = std::make_shared<int>(0);
  ScheduledCall call = s.callAfter(1, nullptr, [held] {});
  // One reference is the local one and the other sits in the callback. Falling back to 1 after
  // cancel() shows that the callback was destroyed then, not at its due time.
  EXPECT_EQ(held.use_count(), 2);
  call.cancel();
  EXPECT_EQ(held.use_count(), 1);

  auto* owner = new QObject;
  s.callAfter(1, owner, [held] {});
  EXPECT_EQ(held.use_count(), 2);
  delete owner;
  EXPECT_EQ(held.use_count(), 1);
}

TEST_F(VirtualSchedulerTest, EmptyHandleAndUnbalancedEndModal) {
  ScheduledCall none;
  EXPECT_FALSE(none.isPending());
  none.cancel();
  s.endModal();  // warns, never goes below zero
  EXPECT_FALSE(s.inModal());
  // One beginModal() must be enough here. A depth of -1 left by the unmatched endModal() would
  // only come back to 0.
  s.beginModal();
  EXPECT_TRUE(s.inModal());
}

TEST_F(VirtualSchedulerTest, ClockFollowsVirtualTime) {
  const Clock& clock = s.clock();
  s.advance(2.5);
  EXPECT_DOUBLE_EQ(clock.now(), 2.5);
  // The start time can be chosen; without it, time starts at zero, as the 2.5 above shows.
  VirtualScheduler late(100);
  EXPECT_DOUBLE_EQ(late.now(), 100);
}

TEST(VirtualSchedulerLifetime, HandlesOutliveTheScheduler) {
  auto held = std::make_shared<int>(0);
  ScheduledCall call;
  {
    VirtualScheduler s;
    call = s.callAfter(1, nullptr, [held] {});
    EXPECT_TRUE(call.isPending());
  }
  // A handle has to notice that its scheduler is gone: it reports nothing pending, the callback
  // has been released, and cancel() does nothing.
  EXPECT_FALSE(call.isPending());
  EXPECT_EQ(held.use_count(), 1);
  call.cancel();
}

TEST(SchedulerMain, DefaultIsTheQtSchedulerAndTestsCanInstallTheirOwn) {
  Scheduler& standard = Scheduler::main();
  EXPECT_NE(dynamic_cast<QtScheduler*>(&standard), nullptr);
  EXPECT_EQ(&Scheduler::main(), &standard);  // created once
  {
    VirtualScheduler v;
    Scheduler::setMain(&v);
    EXPECT_EQ(&Scheduler::main(), &v);
    {
      ModalScope modal;  // on the installed scheduler
      EXPECT_TRUE(v.inModal());
    }
    EXPECT_FALSE(v.inModal());
    Scheduler::setMain(nullptr);
    EXPECT_EQ(&Scheduler::main(), &standard);
    // Installed again and left that way, so that the destructor has to clear the slot. Otherwise
    // main() would return a dangling reference.
    Scheduler::setMain(&v);
  }
  // Destroying the installed scheduler uninstalls it.
  EXPECT_EQ(&Scheduler::main(), &standard);
}

}  // namespace
}  // namespace cdk
