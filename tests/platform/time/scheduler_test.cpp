// Scheduler semantics, run as scenarios against the virtual scheduler and
// (those marked for it) against the real one on the Qt event loop. The Qt
// runs use real short delays but assert on order only.
#include "platform/time/qt_scheduler.h"
#include "platform/time/virtual_scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace cdk {
namespace {

// Drives a scheduler: lets (virtual or real) time pass.
class Harness {
 public:
  // Needed because the scenario test deletes its harness through a unique_ptr to this base.
  virtual ~Harness() = default;
  virtual Scheduler& scheduler() = 0;
  virtual size_t pendingCount() const = 0;
  // Lets time pass until pred() holds; fails the test if it never does.
  virtual void runUntil(const std::function<bool()>& pred) = 0;
  // Lets every call that may run, run.
  void runUntilIdle() {
    // Held calls count as pending too, so a modal run must have ended and repeating timers must be
    // cancelled, or get cancelled on the way, for this to finish.
    runUntil([this] { return pendingCount() == 0; });
  }
};

class VirtualHarness : public Harness {
 public:
  Scheduler& scheduler() override { return s; }
  size_t pendingCount() const override { return s.pendingCount(); }
  // Moves time in steps of 1 ms and tests the condition before each, so a scenario stops within a
  // step of the event it waits for. The 600000 steps make up the 600 seconds in the message.
  void runUntil(const std::function<bool()>& pred) override {
    for (int i = 0; i < 600000 && !pred(); ++i) s.advance(0.001);
    ASSERT_TRUE(pred()) << "condition never held in 600 virtual seconds";
  }
  VirtualScheduler s;
};

class QtHarness : public Harness {
 public:
  QtHarness() {
    // Wakes the loop now and then so a failing condition cannot block it.
    wake.setInterval(20);
    wake.start();
  }
  Scheduler& scheduler() override { return s; }
  size_t pendingCount() const override { return s.pendingCount(); }
  void runUntil(const std::function<bool()>& pred) override {
    QElapsedTimer guard;
    guard.start();
    // WaitForMoreEvents sleeps until an event arrives, so the 20 s limit is only looked at after
    // one. The wake timer supplies an event about every 20 ms even when the scheduler has nothing
    // due.
    while (!pred() && guard.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    ASSERT_TRUE(pred()) << "condition never held";
  }
  QtScheduler s;
  QTimer wake;
};

// Turns a name into a callback that appends it, so that the order of a whole run can be compared
// as one string. The callbacks hold a pointer to the recorder, which must therefore exist whenever
// one of them runs.
struct Recorder {
  QStringList lines;
  std::function<void()> operator()(const QString& name) {
    return [this, name] { lines << name; };
  }
  QString joined() const { return lines.join(' '); }
  bool has(const QString& name) const { return lines.contains(name); }
};

using Scenario = std::function<void(Harness& h, Recorder& r)>;
constexpr RunLoopMode Common = RunLoopMode::Common;
constexpr RunLoopMode Default = RunLoopMode::Default;

// One scenario, run with a harness and recorder of its own. The name becomes part of a gtest
// parameter name, so it must be unique in the table and hold only letters, digits and underscores.
struct Case {
  const char* name;
  bool onQt;  // also run against QtScheduler
  Scenario run;
};

const Case kCases[] = {
    {"DifferentDelaysRunInDueOrder", true,
     [](Harness& h, Recorder& r) {
       auto& s = h.scheduler();
       s.callAfter(0.03, nullptr, r("a"));
       s.callAfter(0.01, nullptr, r("b"));
       s.callAfter(0.02, nullptr, r("c"));
       h.runUntilIdle();
       EXPECT_EQ(r.joined(), "b c a");
     }},
    {"EqualDelaysRunInSchedulingOrder", true,
     [](Harness& h, Recorder& r) {
       auto& s = h.scheduler();
       s.callAfter(0.01, nullptr, r("a"));
       s.callAfter(0.01, nullptr, r("b"));
       s.callAfter(0.01, nullptr, r("c"));
       // Although scheduled last, d and e run first: the due time decides, and scheduling order
       // only breaks ties.
       s.callAfter(0, nullptr, r("d"));
       s.callAfter(0, nullptr, r("e"));
       h.runUntilIdle();
       EXPECT_EQ(r.joined(), "d e a b c");
     }},
    {"ModesShareOneOrder", true,
     [](Harness& h, Recorder& r) {
       auto& s = h.scheduler();
       // Outside a modal run the mode has no say in the order. d is due at 5 ms, and a, b and c
       // tie at 10 ms and keep their scheduling order across modes.
       s.callAfter(0.01, nullptr, r("a"), Default);
       s.callAfter(0.01, nullptr, r("b"), Common);
       s.callAfter(0.01, nullptr, r("c"), Default);
       s.callAfter(0.005, nullptr, r("d"), Common);
       h.runUntilIdle();
       EXPECT_EQ(r.joined(), "d a b c");
     }},
    {"CancelBeforeDue", true,
     [](Harness& h, Recorder& r) {
       auto& s = h.scheduler();
       ScheduledCall a = s.callAfter(0.01, nullptr, r("a"));
       ScheduledCall b = s.callAfter(0.02, nullptr, r("b"));
       // A copied handle refers to the same call, so cancelling through the copy must end b and
       // lower the count at once.
       ScheduledCall copyOfB = b;
       EXPECT_TRUE(b.isPending());
       copyOfB.cancel();
       EXPECT_FALSE(b.isPending());
       EXPECT_EQ(h.pendingCount(), 1u);
       h.runUntilIdle();
       EXPECT_EQ(r.joined(), "a");
       EXPECT_FALSE(a.isPending());
       b.cancel();  // again, and after the fact: harmless
       a.cancel();
     }},
    {"OwnerDestroyedBeforeDueNeverRuns", true,
     [](Harness& h, Recorder& r) {
       auto& s = h.scheduler();
       auto* owner = new QObject;
       ScheduledCall a = s.callAfter(0.01, owner, r("a"));
       // The repeating call has the same owner as a, so deleting that owner takes the count from 3
       // to 1 and leaves only b.
       ScheduledCall t = s.repeatEvery(0.005, owner, r("tick"));
       s.callAfter(0.02, nullptr, r("b"));
       EXPECT_EQ(h.pendingCount(), 3u);
       delete owner;
       // Dropped at once, not when they would have come due.
       EXPECT_EQ(h.pendingCount(), 1u);
       EXPECT_FALSE(a.isPending());
       EXPECT_FALSE(t.isPending());
       h.runUntilIdle();
       EXPECT_EQ(r.joined(), "b");
     }},
    {"ModalHoldsDefaultCallsWhileCommonOnesRun", true,
     [](Harness& h, Recorder& r) {
       auto& s = h.scheduler();
       s.beginModal();
       EXPECT_TRUE(s.inModal());
       // Calls without a mode are Default ones, so d0 and d are held although both come due before
       // c.
       s.callAfter(0, nullptr, r("d0"));
       s.callAfter(0.01, nullptr, r("d"));
       s.callAfter(0.03, nullptr, r("c"), Common);
       h.runUntil([&] { return r.has("c"); });
       EXPECT_EQ(r.joined(), "c");
       EXPECT_EQ(h.pendingCount(), 2u);
       s.endModal();
       EXPECT_FALSE(s.inModal());
       EXPECT_EQ(r.joined(), "c") << "endModal() must not run held calls itself";
       h.runUntilIdle();
       EXPECT_EQ(r.joined(), "c d0 d");
     }},
    {"HeldCallsRunInTheOrderTheyCameDue", true,
     [](Harness& h, Recorder& r) {
       auto& s = h.scheduler();
       // The hold depends on the state when a call comes due, not when it was scheduled, so d1 and
       // d2 are held as well. All four are due before c at 120 ms: d2 at 10, d3 and d4 at 50, d1
       // at 90, and they are released in that order.
       s.callAfter(0.09, nullptr, r("d1"));
       s.callAfter(0.01, nullptr, r("d2"));
       s.beginModal();
       s.callAfter(0.05, nullptr, r("d3"));
       s.callAfter(0.05, nullptr, r("d4"));
       s.callAfter(0.12, nullptr, r("c"), Common);
       h.runUntil([&] { return r.has("c"); });
       s.endModal();
       // Its due time is later than those of the held calls, so even a zero delay must not let it
       // overtake them.
       s.callAfter(0, nullptr, r("after"));
       h.runUntilIdle();
       EXPECT_EQ(r.joined(), "c d2 d3 d4 d1 after");
     }},
    {"NestedModalRunsHoldUntilTheOutermostEnds", true,
     [](Harness& h, Recorder& r) {
       auto& s = h.scheduler();
       s.beginModal();
       s.callAfter(0.01, nullptr, r("d"));
       {
         // Ends only its own level at the close of the block. The outer beginModal() is still
         // open, so d stays held while c2 runs, although it came due long before.
         ModalScope inner(s);
         s.callAfter(0.03, nullptr, r("c1"), Common);
         h.runUntil([&] { return r.has("c1"); });
       }
       EXPECT_TRUE(s.inModal());
       s.callAfter(0.03, nullptr, r("c2"), Common);
       h.runUntil([&] { return r.has("c2"); });
       EXPECT_EQ(r.joined(), "c1 c2");
       s.endModal();
       h.runUntilIdle();
       EXPECT_EQ(r.joined(), "c1 c2 d");
     }},
    {"RepeatingTimerCancelledFromItsCallback", true,
     [](Harness& h, Recorder&) {
       auto& s = h.scheduler();
       int ticks = 0;
       // Declared apart from the assignment because the callback captures it by reference and
       // cancels it from inside.
       ScheduledCall timer;
       timer = s.repeatEvery(0.01, nullptr, [&] {
         // Unlike a one-shot call, a repeating one is still pending while its callback runs.
         EXPECT_TRUE(timer.isPending());
         if (++ticks == 3) timer.cancel();
       });
       h.runUntilIdle();
       EXPECT_EQ(ticks, 3);
       EXPECT_FALSE(timer.isPending());
     }},
    {"RepeatingDefaultTimerSkipsTicksDuringAModalRun", true,
     [](Harness& h, Recorder& r) {
       auto& s = h.scheduler();
       int ticks = 0;
       ScheduledCall timer = s.repeatEvery(0.01, nullptr, [&] { ++ticks; });
       s.beginModal();
       // The tick times from 10 to 50 ms pass before c runs at 55 ms, and none of them may reach
       // the callback.
       s.callAfter(0.055, nullptr, r("c"), Common);
       h.runUntil([&] { return r.has("c"); });
       EXPECT_EQ(ticks, 0);
       s.endModal();
       EXPECT_EQ(ticks, 0);
       // Asks for at least one tick and not an exact count, because the real event loop may
       // deliver more before the condition is tested again.
       h.runUntil([&] { return ticks >= 1; });
       EXPECT_TRUE(timer.isPending());
       timer.cancel();
       EXPECT_EQ(h.pendingCount(), 0u);
     }},
    {"RepeatingCommonTimerRunsDuringAModalRun", true,
     [](Harness& h, Recorder&) {
       auto& s = h.scheduler();
       int ticks = 0;
       // Stays open to the end of the scenario, so the three ticks can only come from inside the
       // modal run.
       ModalScope modal(s);
       ScheduledCall timer = s.repeatEvery(0.01, nullptr, [&] { ++ticks; }, Common);
       h.runUntil([&] { return ticks >= 3; });
       timer.cancel();
     }},
    {"CallsScheduledFromACallback", true,
     [](Harness& h, Recorder& r) {
       auto& s = h.scheduler();
       // b has to wait until this callback has returned, so a-end comes before it. The delay of c
       // counts from the time the callback runs, which makes it due at about 110 ms, after e at 50
       // ms.
       s.callAfter(0.01, nullptr, [&] {
         r.lines << "a";
         s.callAfter(0, nullptr, r("b"));
         s.callAfter(0.1, nullptr, r("c"));
         r.lines << "a-end";
       });
       s.callAfter(0.05, nullptr, r("e"));
       h.runUntilIdle();
       EXPECT_EQ(r.joined(), "a a-end b e c");
     }},
    {"CancelFromInsideACallback", true,
     [](Harness& h, Recorder& r) {
       auto& s = h.scheduler();
       // Both handles must exist before the callback that captures them. The two calls are due
       // together, and a, running first, must still be able to stop b.
       ScheduledCall a, b;
       a = s.callAfter(0.01, nullptr, [&] {
         r.lines << "a";
         EXPECT_FALSE(a.isPending());  // a one-shot is no longer pending once it runs
         a.cancel();
         b.cancel();
       });
       b = s.callAfter(0.01, nullptr, r("b"));
       h.runUntilIdle();
       EXPECT_EQ(r.joined(), "a");
     }},
    {"CallbackThatDeletesItsOwner", true,
     [](Harness& h, Recorder& r) {
       auto& s = h.scheduler();
       auto* owner = new QObject;
       // Deleting the owner drops its calls while one of them is running. The callback and its
       // captures must stay alive until it returns, or the a-end line would use freed memory. The
       // call for b has the same owner and must never run.
       s.callAfter(0.01, owner, [&, owner] {
         r.lines << "a";
         delete owner;
         r.lines << "a-end";
       });
       s.callAfter(0.02, owner, r("b"));
       auto* tickOwner = new QObject;
       // The owner goes during the first tick, so the timer must not be armed again and a single
       // tick is recorded.
       s.repeatEvery(0.005, tickOwner, [&, tickOwner] {
         r.lines << "tick";
         delete tickOwner;
       });
       h.runUntilIdle();
       EXPECT_EQ(r.joined(), "tick a a-end");
     }},
    {"CallAfterZeroIsNeverSynchronous", true,
     [](Harness& h, Recorder& r) {
       auto& s = h.scheduler();
       s.callAfter(0, nullptr, r("a"));
       // A negative delay counts as zero. Taken literally it would be due in the past and run
       // ahead of a.
       s.callAfter(-1, nullptr, r("negative"));
       EXPECT_EQ(r.joined(), "");
       h.runUntilIdle();
       EXPECT_EQ(r.joined(), "a negative");
     }},
    {"NestedModalLoopInsideACallback", true,
     // A deferred call that runs a sheet: common calls are served from the
     // sheet's loop, default ones wait until it has ended.
     [](Harness& h, Recorder& r) {
       auto& s = h.scheduler();
       s.callAfter(0.01, nullptr, [&] {
         r.lines << "sheet";
         // The wait below re-enters the scheduler from inside one of its own callbacks. d comes
         // due at 20 ms and is held, and c at 40 ms ends the wait. The scope closes after
         // sheet-end is recorded, which frees d for the outer loop.
         ModalScope modal(s);
         h.runUntil([&] { return r.has("c"); });
         r.lines << "sheet-end";
       });
       s.callAfter(0.02, nullptr, r("d"));
       s.callAfter(0.04, nullptr, r("c"), Common);
       h.runUntilIdle();
       EXPECT_EQ(r.joined(), "sheet c sheet-end d");
     }},
};

enum class Kind { Virtual, Qt };

class SchedulerScenario : public ::testing::TestWithParam<std::tuple<Kind, size_t>> {};

TEST_P(SchedulerScenario, Runs) {
  const auto [kind, index] = GetParam();
  const Case& c = kCases[index];
  // A new harness for each run keeps calls and modal state from passing between scenarios.
  std::unique_ptr<Harness> h;
  if (kind == Kind::Virtual)
    h = std::make_unique<VirtualHarness>();
  else
    h = std::make_unique<QtHarness>();
  Recorder r;
  c.run(*h, r);
}

// Pairs each case index with a virtual run, and with a Qt run as well where onQt is set.
std::vector<std::tuple<Kind, size_t>> allCases() {
  std::vector<std::tuple<Kind, size_t>> out;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    out.emplace_back(Kind::Virtual, i);
    if (kCases[i].onQt) out.emplace_back(Kind::Qt, i);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SchedulerScenario, ::testing::ValuesIn(allCases()),
    [](const ::testing::TestParamInfo<std::tuple<Kind, size_t>>& info) {
      // The prefix keeps the two runs of one case apart, as in Virtual_CancelBeforeDue and
      // Qt_CancelBeforeDue, since gtest needs unique names.
      const bool isVirtual = std::get<0>(info.param) == Kind::Virtual;
      return std::string(isVirtual ? "Virtual_" : "Qt_") + kCases[std::get<1>(info.param)].name;
    });

}  // namespace
}  // namespace cdk
