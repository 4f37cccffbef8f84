// The six stress tests over a fake show, a seeded random source and virtual
// time: each run's console (or playback) line, what it calls, and when it
// runs again; the cases with few clips, refused cues and the show on air;
// and that nothing runs once they are cancelled.
#include "engine/stress_tests.h"

#include "platform/log/log.h"
#include "platform/time/virtual_scheduler.h"

#include <QSet>
#include <gtest/gtest.h>

#include <functional>

namespace cdk {
namespace {

class FakeShow : public StressTarget {
 public:
  int clipCount() const override { return clips; }
  bool previewTableCanChange() override { return cueMayChange; }
  void cuePosition(int position) override { calls << QStringLiteral("cue %1").arg(position); }
  void programStartKey() override { calls << QStringLiteral("take"); }
  void setAbortDuration(float seconds) override {
    abortDuration = seconds;
    calls << QStringLiteral("end all duration %1").arg(double(seconds));
  }
  void programAbort() override { calls << QStringLiteral("end all"); }
  void goto10Button() override { calls << QStringLiteral("goto 10"); }
  bool programMode() const override { return onAir; }
  bool kioskMode() const override { return kiosk; }
  void setKioskMode(bool on) override {
    kiosk = on;
    calls << QStringLiteral("kiosk %1").arg(on ? "on" : "off");
  }

  int clips = 4;
  bool cueMayChange = true;
  bool onAir = false;
  bool kiosk = false;
  float abortDuration = -1;
  QStringList calls;
};

QString waiting(std::uint32_t w) { return QString::asprintf("%f", double(w)); }

struct ExpectedRun {
  QString line;  // console, or the playback line of test20SecTens
  QStringList calls;
  std::uint32_t wait;
};

TEST(StressTests, EachRunLogsCallsAndComesBackAfterItsWait) {
  // What one run of each test does, drawn from a second source with the
  // same seed: the wait first, then the run's own number.
  struct Case {
    const char* name;
    std::function<ExpectedRun(RandomSource&, FakeShow&)> expect;
    bool playback;
  };
  const Case cases[] = {
      {"testRandomSelection",
       [](RandomSource& r, FakeShow& show) {
         const std::uint32_t w = r() % 60, i = r() % std::uint32_t(show.clips - 1);
         return ExpectedRun{QString::asprintf("Selecting Index %u, waiting ", i) + waiting(w),
                    {QStringLiteral("cue %1").arg(i), "take"}, w};
       },
       false},
      {"testRandomTakes",
       [](RandomSource& r, FakeShow&) {
         const std::uint32_t w = r() % 60;
         return ExpectedRun{"Taking, waiting " + waiting(w), {"take"}, w};
       },
       false},
      {"testRandomEnds",
       [](RandomSource& r, FakeShow&) {
         const std::uint32_t w = r() % 60, d = r() % 5;
         return ExpectedRun{QString::asprintf("Aborting %d, waiting ", int(d)) + waiting(w),
                    {QStringLiteral("end all duration %1").arg(d), "end all"}, w};
       },
       false},
      {"testRandomTens",
       [](RandomSource& r, FakeShow&) {
         const std::uint32_t w = r() % 60;
         return ExpectedRun{"Random 10's - Going to 10 waiting " + waiting(w), {"goto 10"}, w};
       },
       false},
      {"test20SecTens", [](RandomSource&, FakeShow&) { return ExpectedRun{"*************GOTO 10***********", {"goto 10"}, 20}; },
       true},
      {"testRandomKiosk",
       [](RandomSource& r, FakeShow& show) {
         const std::uint32_t w = r() % 20;
         if (show.kiosk) return ExpectedRun{"Exiting fullscreen waiting " + waiting(w), {"kiosk off"}, w};
         return ExpectedRun{"Going fullscreen waiting " + waiting(w), {"kiosk on"}, w};
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::uint32_t seed : {1u, 29u, 4711u}) {
      SCOPED_TRACE(seed);
      VirtualScheduler scheduler;
      FakeShow show;
      StressTests tests(show, scheduler, seededRandomSource(seed));
      RandomSource reference = seededRandomSource(seed);
      log::Capture capture;
      // Each call is written down with the virtual time it came at.
      QStringList calls;
      ASSERT_TRUE(tests.perform(QString::fromLatin1(c.name)));
      const double horizon = 200;
      QStringList wantLines, wantCalls;
      double t = 0;
      // What the runs up to the horizon do, in order: each run comes its
      // wait after the one before.
      FakeShow mirror;
      while (t <= horizon) {
        const ExpectedRun want = c.expect(reference, mirror);
        wantLines << want.line;
        for (const QString& call : want.calls) wantCalls << QStringLiteral("%1 %2").arg(t).arg(call);
        if (QString(c.name) == "testRandomKiosk") mirror.kiosk = !mirror.kiosk;
        t += want.wait;
      }
      // The runs, one time step at a time so the calls carry their time.
      for (const QString& call : show.calls) calls << QStringLiteral("0 %1").arg(call);
      show.calls.clear();
      for (int step = 1; step <= int(horizon); ++step) {
        scheduler.advance(1);
        for (const QString& call : show.calls) calls << QStringLiteral("%1 %2").arg(step).arg(call);
        show.calls.clear();
      }
      EXPECT_EQ(c.playback ? capture.playbackLines() : capture.consoleLines(), wantLines);
      EXPECT_EQ(calls, wantCalls);
      EXPECT_EQ(tests.pendingRuns(), 1) << "one run waits, however many ran";
    }
  }
}

TEST(StressTests, RandomSelectionNeedsThreeClipsNeverPicksTheLastAndAsksTheCueGuard) {
  VirtualScheduler scheduler;
  FakeShow show;
  StressTests tests(show, scheduler, seededRandomSource(3));
  log::Capture capture;

  // Two clips or fewer: it only comes back.
  show.clips = 2;
  tests.testRandomSelection();
  EXPECT_TRUE(capture.consoleLines().isEmpty());
  EXPECT_TRUE(show.calls.isEmpty());
  EXPECT_EQ(tests.pendingRuns(), 1);
  tests.cancelAll();

  // The cue guard refuses: the refusal is logged and nothing is cued.
  StressTests refused(show, scheduler, seededRandomSource(3));
  RandomSource reference = seededRandomSource(3);
  show.clips = 5;
  show.cueMayChange = false;
  refused.testRandomSelection();
  const std::uint32_t w = reference() % 60, i = reference() % 4;
  EXPECT_EQ(capture.consoleLines(),
            QStringList{QString::asprintf("Selection overidden index %u, waiting %f", i, double(w))});
  EXPECT_TRUE(show.calls.isEmpty());
  refused.cancelAll();

  // Over many runs with three clips only the first two are cued.
  StressTests many(show, scheduler, seededRandomSource(11));
  show.clips = 3;
  show.cueMayChange = true;
  many.testRandomSelection();
  scheduler.advance(3600);
  QSet<QString> cued;
  for (const QString& call : show.calls)
    if (call.startsWith("cue")) cued.insert(call);
  EXPECT_EQ(cued, (QSet<QString>{"cue 0", "cue 1"}));
}

TEST(StressTests, RandomKioskLeavesTheInterfaceAloneOnAirAndEndsLeaveTheLastDuration) {
  VirtualScheduler scheduler;
  FakeShow show;
  show.onAir = true;
  StressTests tests(show, scheduler, seededRandomSource(5));
  log::Capture capture;
  tests.testRandomKiosk();
  scheduler.advance(600);
  EXPECT_TRUE(show.calls.isEmpty()) << "never switched on air";
  EXPECT_TRUE(capture.consoleLines().isEmpty());
  EXPECT_EQ(tests.pendingRuns(), 1) << "still running";
  show.onAir = false;
  scheduler.advance(20);
  EXPECT_FALSE(show.calls.isEmpty()) << "off air it switches again";

  tests.testRandomEnds();
  scheduler.advance(3600);
  QString last;
  for (const QString& line : capture.consoleLines())
    if (line.startsWith("Aborting")) last = line;
  ASSERT_FALSE(last.isEmpty());
  EXPECT_EQ(last, QString::asprintf("Aborting %d, waiting ", int(show.abortDuration)) + last.section(' ', 3));
  EXPECT_GE(show.abortDuration, 0);
  EXPECT_LE(show.abortDuration, 4);
}

TEST(StressTests, AWaitOfZeroComesBackAtTheNextTurn) {
  VirtualScheduler scheduler;
  FakeShow show;
  int draws = 0;
  // 60 gives a wait of 0 the first time, then 1 s waits.
  StressTests tests(show, scheduler, [&draws]() -> std::uint32_t { return draws++ == 0 ? 60 : 1; });
  tests.testRandomTakes();
  EXPECT_EQ(show.calls.size(), 1);
  scheduler.advance(0);
  EXPECT_EQ(show.calls.size(), 2);
  scheduler.advance(0);
  EXPECT_EQ(show.calls.size(), 2);
  scheduler.advance(1);
  EXPECT_EQ(show.calls.size(), 3);
}

TEST(StressTests, NothingRunsOnceCancelledThoughAllSixRanTogether) {
  VirtualScheduler scheduler;
  FakeShow show;
  auto tests = std::make_unique<StressTests>(show, scheduler, seededRandomSource(8));
  for (const QString& name : StressTests::operationNames()) ASSERT_TRUE(tests->perform(name));
  EXPECT_FALSE(tests->perform("testSomethingElse"));
  scheduler.advance(300);
  EXPECT_EQ(tests->pendingRuns(), 6) << "one run waiting per test, however long they ran";
  tests->cancelAll();
  EXPECT_TRUE(tests->cancelled());
  EXPECT_EQ(tests->pendingRuns(), 0);
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  show.calls.clear();
  tests->testRandomTakes();
  scheduler.advance(3600);
  EXPECT_TRUE(show.calls.isEmpty()) << "a cancelled test neither runs nor comes back";
  // Destroying them drops everything too.
  tests = std::make_unique<StressTests>(show, scheduler, seededRandomSource(8));
  tests->testRandomTakes();
  tests.reset();
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

}  // namespace
}  // namespace cdk
