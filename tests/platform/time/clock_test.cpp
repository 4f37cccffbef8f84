/*
 * Checks the monotonic, wall and manual clocks through the same now() call, measuring the wall
 * clock against Qt's epoch time and the manual one against exact sums.
 */
#include "platform/time/clock.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace cdk {
namespace {

TEST(Clock, MonotonicNeverGoesBack) {
  const Clock& clock = Clock::monotonic();
  double last = clock.now();
  for (int i = 0; i < 10000; ++i) {
    const double t = clock.now();
    ASSERT_GE(t, last);
    last = t;
  }
}

TEST(Clock, WallCountsSecondsSinceTheUnixEpoch) {
  const double expected = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  EXPECT_NEAR(WallClock().now(), expected, 60.0);
  EXPECT_NEAR(Clock::wall().now(), expected, 60.0);
}

TEST(Clock, ManualClockIsSetAndAdvancedFromSeveralThreads) {
  ManualClock clock(10);
  EXPECT_EQ(clock.now(), 10);
  clock.set(100);
  EXPECT_EQ(clock.now(), 100);

  // Four threads of 1000 advances of 0.5 add 2000 to the 100 set above. Each also reads the clock,
  // so that reads and writes overlap.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&clock] {
      for (int i = 0; i < 1000; ++i) {
        clock.advance(0.5);
        (void)clock.now();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(clock.now(), 2100);  // 0.5 steps add exactly: no update lost
}

}  // namespace
}  // namespace cdk
