// The display link: its render thread's context, start and stop, slow
// set-up off the caller's thread; and the test harness that runs work on it,
// which must never leave a job running on a caller that gave up waiting.
#include "platform/gl/display_link.h"
#include "platform/time/clock.h"
#include "support/render_harness.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace cdk::gl {
namespace {

using test::RenderHarness;

bool hasXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

TEST(DisplayLink, TicksWithItsContextAndStopsCleanly) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  RenderHarness h;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(h.start());
    const quint64 before = h.link().ticks();
    bool current = false;
    ASSERT_TRUE(h.runOnRenderThread([&](QOpenGLExtraFunctions*) {
      current = QOpenGLContext::currentContext() != nullptr &&
                QOpenGLContext::currentContext()->thread() == QThread::currentThread();
    }));
    EXPECT_TRUE(current) << "the render thread owns its context";
    ASSERT_TRUE(h.runOnRenderThread([](QOpenGLExtraFunctions*) {}));
    EXPECT_GT(h.link().ticks(), before) << "the first job's tick was counted before the second ran";
    EXPECT_FALSE(h.link().renderer().isEmpty());
    h.link().stop();
    EXPECT_FALSE(h.link().isRunning());
    EXPECT_EQ(h.cleanups.load(), round + 1) << "clean-up runs once per run";
  }
}

// Slow set-up runs on the render thread after start() has returned (the
// caller is not held) and before the first tick, with the context current.
TEST(DisplayLink, PreparesAfterStartReturnsAndBeforeTheFirstTick) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  RenderSurface surface(QGuiApplication::primaryScreen());
  surface.setGeometry(0, 0, 64, 48);
  surface.show();
  DisplayLink link(&surface, 60, Clock::monotonic());
  std::atomic<bool> started{false}, preparedAfterStart{false}, current{false}, preparedFirst{false};
  std::atomic<quint64> ticksAtPrepare{99};
  std::atomic<int> prepares{0}, frames{0};
  link.setFunctions([] {},
                    [&](const FrameTiming&) {
                      if (frames++ == 0) preparedFirst = prepares.load() == 1;
                      return false;
                    },
                    [] {},
                    [&] {
                      // Held until start() has returned: a prepare that ran
                      // inside start() would wait here for ever (60 s).
                      QElapsedTimer wait;
                      wait.start();
                      while (!started.load() && wait.elapsed() < test::kRenderDeadline.count()) QThread::msleep(1);
                      preparedAfterStart = started.load();
                      current = QOpenGLContext::currentContext() != nullptr;
                      ticksAtPrepare = link.ticks();
                      ++prepares;
                    });
  ASSERT_TRUE(link.start());
  started = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return frames.load() > 2; }, int(test::kRenderDeadline.count())));
  link.stop();
  EXPECT_TRUE(preparedAfterStart);
  EXPECT_TRUE(current);
  EXPECT_EQ(ticksAtPrepare.load(), 0u);
  EXPECT_TRUE(preparedFirst);
  EXPECT_EQ(prepares.load(), 1);
}

// A job the render thread has not picked up by the deadline is withdrawn:
// it does not run later, on locals that are gone by then.
TEST(RenderHarness, AJobNotPickedUpInTimeNeverRuns) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  RenderHarness h;
  std::atomic<bool> ran{false};
  // Not started: nothing can pick the job up.
  EXPECT_FALSE(h.runOnRenderThread([&](QOpenGLExtraFunctions*) { ran = true; }, std::chrono::milliseconds(1)));
  ASSERT_TRUE(h.start());
  int later = 0;
  ASSERT_TRUE(h.runOnRenderThread([&](QOpenGLExtraFunctions*) { ++later; }));
  ASSERT_TRUE(h.runOnRenderThread([&](QOpenGLExtraFunctions*) { ++later; }));
  EXPECT_EQ(later, 2);
  EXPECT_FALSE(ran.load()) << "the withdrawn job ran after its wait gave up";
}

// A job that is still running when the deadline passes is waited for: the
// wait says it was late, but only once the job is over.
TEST(RenderHarness, AJobRunningPastTheDeadlineIsWaitedForToItsEnd) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  RenderHarness h;
  ASSERT_TRUE(h.start());
  using SteadyClock = std::chrono::steady_clock;
  bool pickedUp = false;
  // The first deadline the render thread meets (a busy machine may need a
  // longer one).
  for (auto deadline = std::chrono::milliseconds(20); !pickedUp && deadline < test::kRenderDeadline; deadline *= 2) {
    std::atomic<bool> entered{false}, finished{false};
    const SteadyClock::time_point asked = SteadyClock::now();
    const bool inTime = h.runOnRenderThread(
        [&](QOpenGLExtraFunctions*) {
          entered = true;
          // Runs until the caller's deadline has certainly passed.
          while (SteadyClock::now() < asked + deadline + std::chrono::milliseconds(100))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          finished = true;
        },
        deadline);
    EXPECT_FALSE(inTime);
    pickedUp = entered.load();
    if (pickedUp) {
      EXPECT_TRUE(finished.load()) << "the wait gave up while its job still ran";
    }
  }
  EXPECT_TRUE(pickedUp);
}

}  // namespace
}  // namespace cdk::gl
