// Takes, links, loops and End All on the program view, with simulated clips
// and virtual time: the view's ticks are run by hand at 60 Hz, every timer and
// deferred call on the virtual scheduler.
#include "engine/cdk_video_view.h"

#include "records/qvr_roll.h"
#include "records/show.h"
#include "engine/sim_layer.h"
#include "platform/log/log.h"
#include "platform/time/virtual_scheduler.h"
#include "support/virtual_refreshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace cdk {
namespace {

using test::kTick;
using test::SimLayer;

// Receives what the view reports and lends it the show it asks for. Every layerDidSwap is stamped
// with virtual time, so the tests compare when a swap came as well as how many came. The scheduler
// pointer has to be set before the first swap, since layerDidSwap dereferences it without a check.
class Delegate : public VideoViewDelegate {
 public:
  Show* show() const override { return show_.get(); }
  void layerDidSwap() override { swapTimes.push_back(scheduler->now()); }
  std::unique_ptr<Show> show_ = std::make_unique<Show>();
  std::vector<double> swapTimes;
  VirtualScheduler* scheduler = nullptr;
};

// A headless program view over three simulated layers, driven entirely by one virtual scheduler
// that also serves as both of the view's clocks. That shared clock is why a test can build a take
// date by adding seconds to vs.now().
struct Rig {
  Rig() {
    // The scheduler becomes the main one before the view is built, and the destructor unsets it
    // only after the view is gone, so the view has it in place for its whole life.
    Scheduler::setMain(&vs);
    d.scheduler = &vs;
    view = std::make_unique<CDKVideoView>(QRect(0, 0, 64, 36),
                                          CDKVideoView::Options{.headless = true, .clock = &vs.clock(), .wallClock = &vs.clock()});
    view->setViewName(CDKVideoView::kProgramName);
    // Each layer gets the address of the rig's length map, not a copy, so clips that clip()
    // registers later can still be found there.
    for (auto*& l : sims) l = new SimLayer(&lengths);
    view->setLayerA(sims[0]);
    view->setLayerB(sims[1]);
    view->setLayerC(sims[2]);
    view->setDelegate(&d);
    view->setViewProgramMode(true);
  }
  ~Rig() {
    view.reset();
    Scheduler::setMain(nullptr);
  }

  std::shared_ptr<QVRRoll> clip(double seconds, float fadeOut = 0) {
    // The length is filed under the roll's address, so the entry means something only while the
    // caller holds on to the returned pointer.
    auto r = std::make_shared<QVRRoll>();
    r->setFadeOutDuration(fadeOut);
    lengths[r.get()] = seconds;
    return r;
  }

  // What the output shows after a drawn tick: the clip, or null for black.
  const QVRRoll* shown(const CompositeParams& p) const {
    // Tells what a viewer would see, not what is loaded. A master level of 0.001 or less counts as
    // black whatever the layers hold; a missing, empty or muted layer counts as black too.
    if (p.masterDissolve <= 0.001f) return nullptr;
    // The next layer wins from the middle of its mix on, so a level of exactly 0.5 already shows
    // the incoming clip. Below that the loop mix is judged the same way, and otherwise the base
    // picture counts.
    int layer = p.nextDissolve >= 0.5f ? p.nextTarget : p.loopDissolve >= 0.5f ? p.loopTarget : p.loopImage;
    CDKLayer* l = view->layerAt(layer);
    if (!l || !l->roll() || l->mute()) return nullptr;
    return l->roll().get();
  }

  // Runs the view for seconds of virtual time; blackSince counts black from
  // the first black frame.
  void run(double seconds) {
    test::VirtualRefreshes refreshes(vs, *view, sims);
    refreshes.setObserver([this](const CoreEffects& fx) {
      if (fx.branch != TickBranch::None) branches.push_back({fx.branch, vs.now()});
      // Only drawn refreshes count: one that draws nothing adds no black time and leaves lastShown
      // as it was. Black time is therefore the number of black frames drawn times kTick, which is
      // why the tests compare it with a tolerance of a few ticks.
      if (fx.draw) {
        const QVRRoll* now = shown(fx.composite);
        if (!now) blackTime += kTick;
        lastShown = now;
      }
    });
    refreshes.run(seconds);
  }

  // Puts a clip on air with a cut from nothing and cues the next one.
  void onAir(const std::shared_ptr<QVRRoll>& r) {
    // With nothing on air the take cuts without its usual wait, so 0.2 s is plenty for the one
    // swap expected. A failed ASSERT here leaves only this helper, not the test that called it.
    view->setNextRoll(r);
    view->take();
    run(0.2);
    ASSERT_EQ(d.swapTimes.size(), 1u);
    ASSERT_EQ(view->currentLayer()->roll(), r);
    // The swap that put the clip on air is forgotten, so the tests count from zero. The cued clip
    // is cleared as well; a test that wants a successor has to cue its own.
    d.swapTimes.clear();
    view->setNextRoll(nullptr);
  }

  void expectNothingArmed() {
    // Reads one copy of the core's state and the view's own pending marks. Any of these left set
    // after a finished transition could set off another swap, fade or delay at a later refresh, so
    // the tests call this once things should have settled.
    const TransitionState s = view->core().state();
    EXPECT_FALSE(s.shouldSwapNextLayer);
    EXPECT_FALSE(s.shouldSwapLoopLayer);
    EXPECT_FALSE(s.shouldStartNextTransition);
    EXPECT_FALSE(s.shouldStartLoopTransition);
    EXPECT_FALSE(s.shouldAbort);
    EXPECT_FALSE(s.shouldTakeAtDate);
    EXPECT_FALSE(s.isTransitioningNext);
    EXPECT_FALSE(s.isTransitioningLoop);
    EXPECT_FALSE(s.isAborting);
    EXPECT_FALSE(view->waitingOnTimer());
    EXPECT_FALSE(view->cutPending());
    EXPECT_FALSE(view->loopDelayRunning());
    EXPECT_FALSE(view->transitionPointPassed());
  }

  // Declared first and so destroyed last: the delegate, the length map and the view all go before
  // the scheduler they work with.
  VirtualScheduler vs{100};
  Delegate d;
  std::map<const QVRRoll*, double> lengths;
  std::array<SimLayer*, 3> sims{};
  std::unique_ptr<CDKVideoView> view;
  // Each refresh that ran a branch, with its time. Loop swaps can be counted only here, because
  // the delegate is not told of them.
  std::vector<std::pair<TickBranch, double>> branches;
  // Adds up over all runs until a test sets it back to 0, which the tests do at the moment from
  // which black matters.
  double blackTime = 0;
  const QVRRoll* lastShown = nullptr;
};

enum class Outgoing { Playing, Ended, FrozenWithFadeOut, Nothing };

TEST(Takes, TakeTable) {
  // In each row the sign of the take duration picks the kind: 0 is a cut, a negative value a mix
  // of that length, a positive one that many seconds of black. A playing clip with take 3 and fade
  // 2 fades for 2 s, stays black for 3 s and swaps at 5 s. With take -2 the same fade changes
  // nothing.
  struct Case {
    float take, fadeOnTake;
    Outgoing out;
    double swapAfter;  // seconds from the take to the swap
    double black;      // seconds of black output from the take to the swap
  };
  const Case cases[] = {
      // A clip playing with 20 s left.
      {0, 0, Outgoing::Playing, 0.1, 0},
      {0, 2, Outgoing::Playing, 2.0, 0},
      {-2, 0, Outgoing::Playing, 2.0, 0},
      {-2, 2, Outgoing::Playing, 2.0, 0},
      {3, 0, Outgoing::Playing, 3.0, 3},
      {3, 2, Outgoing::Playing, 5.0, 3},
      // The clip on air stands at its end, its loop delay showing black:
      // the take replaces the delay and never fades an ended clip.
      {0, 0, Outgoing::Ended, 0.1, 0.1},
      {0, 2, Outgoing::Ended, 0.1, 0.1},
      {-2, 0, Outgoing::Ended, 2.0, 2},
      {-2, 2, Outgoing::Ended, 2.0, 2},
      {3, 0, Outgoing::Ended, 3.0, 3},
      {3, 2, Outgoing::Ended, 3.0, 3},
      // Frozen at its end with a fade-out of 1.5 s.
      {0, 0, Outgoing::FrozenWithFadeOut, 1.5, 0},
      {0, 2, Outgoing::FrozenWithFadeOut, 2.0, 0},
      {-2, 0, Outgoing::FrozenWithFadeOut, 2.0, 0},
      {-2, 2, Outgoing::FrozenWithFadeOut, 2.0, 0},
      {3, 0, Outgoing::FrozenWithFadeOut, 3.0, 3},
      {3, 2, Outgoing::FrozenWithFadeOut, 5.0, 3},
      // Nothing on air: a cut at once whatever the durations.
      {0, 0, Outgoing::Nothing, 0, 0},
      {0, 2, Outgoing::Nothing, 0, 0},
      {-2, 0, Outgoing::Nothing, 0, 0},
      {-2, 2, Outgoing::Nothing, 0, 0},
      {3, 0, Outgoing::Nothing, 0, 0},
      {3, 2, Outgoing::Nothing, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "take " << k.take << ", fade on take " << k.fadeOnTake << ", outgoing "
                                    << static_cast<int>(k.out));
    Rig r;
    // The 21 s clip has about 19 s left at the take, far more than the longest wait of 5 s, so its
    // own end cannot cause the swap. The 1 s clip reaches its end during the 1.5 s run below,
    // which the ended and frozen rows depend on.
    auto a = r.clip(k.out == Outgoing::Playing ? 21 : 1, k.out == Outgoing::FrozenWithFadeOut ? 1.5f : 0);
    auto b = r.clip(30);
    if (k.out != Outgoing::Nothing) {
      r.onAir(a);
      if (k.out == Outgoing::Ended) {
        // The 5 s delay begins about 1 s into the clip and is still running when the take comes.
        // Each of these rows is watched for at most 3.5 s, so the expected swap cannot be the
        // delay running out by itself.
        r.view->setViewLoopDuration(5);
        r.view->setIsLooping(true);
      }
      if (k.out == Outgoing::FrozenWithFadeOut) r.view->setFreezeTemp(true);
      r.run(1.5);
      if (k.out == Outgoing::Ended) {
        ASSERT_TRUE(r.view->loopDelayRunning());
      }
      if (k.out == Outgoing::FrozenWithFadeOut) {
        ASSERT_TRUE(r.view->currentLayer()->isFrozen());
      }
      ASSERT_TRUE(r.d.swapTimes.empty());
    }
    r.view->setNextRoll(b);
    r.view->setViewTakeDuration(k.take);
    r.view->setViewFadeOnTakeDuration(k.fadeOnTake);
    // The fade length goes to the show as well as to the view, so a row does not depend on which
    // of the two is read.
    r.d.show_->setAbortDurationOnTake(k.fadeOnTake);
    r.run(0.1);
    const double takenAt = r.vs.now();
    // Black is counted from the take on. In the ended rows the loop delay has been showing black
    // already, and that part must not be added to the expected figure.
    r.blackTime = 0;
    r.view->take();
    // Half a second more than the expected wait leaves room for a wrong second swap to show up in
    // the count.
    r.run(k.swapAfter + 0.5);
    ASSERT_EQ(r.d.swapTimes.size(), 1u) << "exactly one swap";
    EXPECT_NEAR(r.d.swapTimes[0] - takenAt, k.swapAfter, 3.5 * kTick);
    EXPECT_EQ(r.view->currentLayer()->roll(), b);
    EXPECT_EQ(r.lastShown, b.get());
    EXPECT_EQ(r.view->currentLayer()->movieRate(), 1.0f) << "the clip taken plays on, it does not stand";
    EXPECT_NEAR(r.blackTime, k.black, 3.5 * kTick);
    // The loop that was on before the take has to be off afterwards, or the clip just taken would
    // inherit it.
    if (k.out == Outgoing::Ended) {
      EXPECT_FALSE(r.view->isLooping());
    }
    r.expectNothingArmed();
  }
}

TEST(Takes, MixFollowsTheOutgoingClipOrRunsOnItsOwnTime) {
  struct Case {
    const char* name;
    // A swapAfter of -1 stands for the time the clip really has left, measured just before the
    // take. The 2 s mix is thus cut down to about 1 s in the second row.
    double left;  // seconds left of the clip on air at the take
    bool paused;
    double swapAfter;
    bool timed;
  };
  const Case cases[] = {
      {"10 s left: the clip is ended with the mix", 10, false, 2, false},
      {"1 s left: the mix follows the clip's own end", 1, false, -1, false},
      {"paused: a timed mix", 10, true, 2, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rig r;
    // The extra 1.2 s is used up by the 0.2 s of onAir and the 1.0 s run after it: an 11.2 s clip
    // has about 10 s left at the take.
    auto a = r.clip(k.left + 1.2);
    auto b = r.clip(30);
    r.onAir(a);
    r.run(1.0);
    if (k.paused) r.view->setCurrentMovieRate(0);
    r.view->setNextRoll(b);
    r.view->setViewTakeDuration(-2);
    // Kept from before the take, because the swap exchanges the roles and the current index then
    // names another layer.
    SimLayer* out = r.sims[r.view->core().roles().current];
    const double left = out->length - out->pos;
    ASSERT_NEAR(left, k.left, 0.1);
    const double swapAfter = k.swapAfter < 0 ? left : k.swapAfter;
    const double takenAt = r.vs.now();
    r.view->take();
    // Stops halfway to look at the mix while it runs, since the swap clears the transition flag
    // checked here.
    r.run(swapAfter / 2);
    const TransitionState half = r.view->core().state();
    EXPECT_TRUE(half.isTransitioningNext);
    EXPECT_EQ(half.timedEnd, k.timed);
    EXPECT_EQ(r.view->freezeTemp(), false);
    r.run(swapAfter / 2 + 0.3);
    ASSERT_EQ(r.d.swapTimes.size(), 1u);
    EXPECT_NEAR(r.d.swapTimes[0] - takenAt, swapAfter, 3.5 * kTick);
    // Only a playing clip with more than 2 s left is given a false ending. With 1 s left the
    // clip's own end will do, and a paused clip is ended by the clock instead.
    EXPECT_EQ(out->falseEndings.empty(), k.left <= 2 || k.paused);
    r.expectNothingArmed();
  }
}

TEST(Takes, FreezeArmedDoesNotStopAMixIntoTheNextClip) {
  Rig r;
  // About 1.3 s are left after onAir, less than the 2 s mix, so the mix has to finish on the
  // clip's real end. If the freeze held the clip there, the swap would never come.
  auto a = r.clip(1.5);
  auto b = r.clip(30);
  r.onAir(a);
  r.view->setFreezeTemp(true);
  r.view->setNextRoll(b);
  r.view->setViewTakeDuration(-2);
  r.view->take();
  r.run(3);
  ASSERT_EQ(r.d.swapTimes.size(), 1u) << "the outgoing clip ended instead of freezing";
  EXPECT_EQ(r.view->currentLayer()->roll(), b);
  r.expectNothingArmed();
}

TEST(Takes, ThreeCyclesOfEachLoop) {
  struct Case {
    const char* name;
    float loop;
    // With the 1 s mix the first swap falls at the clip's end, 3 s in. The copy coming in has then
    // played its first second already, so the next swaps follow 2 s apart, at 5 s and 7 s.
    double firstSwap, period, blackPerCycle;
  };
  // A 3 s clip: a cut loop swaps at each end, a delay loop 2 s after it
  // with black meanwhile, a mix loop of 1 s overlaps the clip's last second.
  const Case cases[] = {
      {"cut", 0, 3, 3, 0},
      {"delay", 2, 5, 5, 2},
      {"mix", -1, 3, 2, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rig r;
    auto a = r.clip(3);
    r.onAir(a);
    // The moment the clip stood at position 0, worked back from where it is now, so swap times can
    // be given in seconds into the clip.
    const double start = r.vs.now() - r.sims[r.view->core().roles().current]->pos;
    r.view->setViewLoopDuration(k.loop);
    r.view->setIsLooping(true);
    r.branches.clear();
    r.blackTime = 0;
    // Long enough for three swaps but not a fourth: the cut loop is watched for 9.5 s, with swaps
    // due at 3, 6 and 9 s and the next at 12 s.
    r.run(k.firstSwap + 2 * k.period + 0.5);
    std::vector<double> loopSwaps;
    for (const auto& [b, t] : r.branches)
      if (b == TickBranch::SwapLoop) loopSwaps.push_back(t - start);
    ASSERT_EQ(loopSwaps.size(), 3u);
    // The allowance grows with each round, because a swap that comes some ticks late starts the
    // next round late as well.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(loopSwaps[i], k.firstSwap + i * k.period, 3.5 * kTick * (i + 1));
    EXPECT_NEAR(r.blackTime, 3 * k.blackPerCycle, 6 * kTick);
    EXPECT_TRUE(r.d.swapTimes.empty()) << "a loop is not a swap for the document";
    EXPECT_EQ(r.view->currentLayer()->roll(), a);
    EXPECT_EQ(r.lastShown, a.get());
  }
}

TEST(Takes, EndAll) {
  struct Case {
    const char* name;
    float endAll;
    double left;
    bool inLoopDelay;
    // As in the mix table, -1 stands for the time left on the clip, here because a 3 s fade cannot
    // outlast a clip with less than 1 s to go.
    double endsAfter;
  };
  const Case cases[] = {
      {"at 0: black at once", 0, 10, false, 0},
      {"2 s with 10 s left: a fade", 2, 10, false, 2},
      {"longer than the time left: the fade ends with the clip", 3, 1, false, -1},
      {"during a loop delay: the program ends", 2, 0, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rig r;
    auto a = r.clip(k.inLoopDelay ? 1 : k.left + 1);
    r.onAir(a);
    if (k.inLoopDelay) {
      r.view->setViewLoopDuration(4);
      r.view->setIsLooping(true);
    }
    r.run(1.05);
    if (k.inLoopDelay) {
      ASSERT_TRUE(r.view->loopDelayRunning());
    }
    r.d.show_->setAbortDuration(k.endAll);
    SimLayer* out = r.sims[r.view->core().roles().current];
    const double endsAfter = k.endsAfter < 0 ? out->length - out->pos : k.endsAfter;
    const double at = r.vs.now();
    r.view->abortProgram();
    r.run(endsAfter + 1);
    // The end of the program reaches the delegate as a swap too, although no clip comes in, so one
    // entry is right even when the output goes black.
    ASSERT_EQ(r.d.swapTimes.size(), 1u) << "the program ends once";
    EXPECT_NEAR(r.d.swapTimes[0] - at, endsAfter, 3.5 * kTick);
    EXPECT_EQ(r.lastShown, nullptr) << "black";
    EXPECT_FALSE(r.view->isLooping());
    r.expectNothingArmed();
    // Outlasts the 4 s loop delay of the last row: a delay that End All had failed to cancel would
    // bring the clip back within this time.
    r.run(k.endAll + 4);
    EXPECT_EQ(r.d.swapTimes.size(), 1u) << "nothing comes back";
  }
}

}  // namespace
}  // namespace cdk

namespace cdk {
namespace {

TEST(Takes, APointOrEndFromALayerNoLongerOnAirIsIgnoredAndEverySwapForgetsThePoint) {
  Rig r;
  auto a = r.clip(20), b = r.clip(20), c = r.clip(20);
  r.onAir(a);
  CDKLayer* old = r.view->currentLayer();
  // The report is made by hand while the layer is still on air, so the mark is really set and the
  // check after the swap shows that the swap cleared it.
  r.view->transitionPointReachedInLayer(old);
  ASSERT_TRUE(r.view->transitionPointPassed());
  r.view->setNextRoll(b);
  r.view->take();
  r.run(0.3);
  ASSERT_EQ(r.d.swapTimes.size(), 1u);
  EXPECT_FALSE(r.view->transitionPointPassed()) << "the new clip's point is still to come";
  r.view->setNextRoll(c);
  // The same layer reports again, now off air and with another clip cued and linking about to go
  // on. If either report counted, linking would at once take the clip that has just come on air.
  r.view->transitionPointReachedInLayer(old);
  r.view->movieDidEndInLayer(old);
  r.view->setIsLinking(true);
  r.run(1);
  EXPECT_EQ(r.view->currentLayer()->roll(), b) << "the clip just taken is not linked away";
  EXPECT_EQ(r.d.swapTimes.size(), 1u);
}

TEST(Takes, AClipEndsOnceWhateverReportsIt) {
  Rig r;
  auto a = r.clip(20);
  r.onAir(a);
  CDKLayer* cur = r.view->currentLayer();
  // Nothing loops or links, so the first report ends the program and makes one swap entry. The
  // second must find the clip already ended and add none.
  r.view->movieDidEndInLayer(cur);
  r.view->movieDidEndInLayer(cur);
  r.run(0.2);
  EXPECT_EQ(r.d.swapTimes.size(), 1u);
  r.expectNothingArmed();
}

TEST(Takes, ADelaySetUpTwiceSwapsOnceAfterTheSecond) {
  Rig r;
  auto a = r.clip(20), b = r.clip(20);
  r.onAir(a);
  r.view->setNextRoll(b);
  r.view->setViewLinkDuration(2);
  r.view->link();
  r.run(1);
  const double second = r.vs.now();
  // The first delay would run out 2 s after the link, only 1 s from here. Setting it up again has
  // to replace that timer, so the one swap comes 2 s after this call, 3 s after the link.
  r.view->setUpDelay();
  r.run(3);
  ASSERT_EQ(r.d.swapTimes.size(), 1u);
  EXPECT_NEAR(r.d.swapTimes[0] - second, 2, 3.5 * kTick);
  r.expectNothingArmed();
}

TEST(Takes, LoopOffDuringALoopDelayEndsTheClipInsteadOfBringingItBack) {
  struct Case {
    bool linking;
    bool programEnds;
  };
  for (const Case& k : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(k.linking ? "linking: links on" : "not linking: the program ends");
    Rig r;
    auto a = r.clip(1), b = r.clip(20);
    r.onAir(a);
    r.view->setViewLoopDuration(3);
    r.view->setIsLooping(true);
    if (k.linking) {
      r.view->setNextRoll(b);
      r.view->setIsLinking(true);
    }
    // With the 0.2 s of onAir the 1 s clip is over and its 3 s loop delay has begun.
    r.run(1.2);
    ASSERT_TRUE(r.view->loopDelayRunning());
    r.view->setIsLooping(false);
    // Four seconds outlast what remains of the delay, so a timer still armed would show the old
    // clip again. Ending the program and linking on each count as one swap.
    r.run(4);
    EXPECT_FALSE(r.view->loopDelayRunning());
    ASSERT_EQ(r.d.swapTimes.size(), 1u);
    if (k.programEnds) {
      EXPECT_EQ(r.lastShown, nullptr);
    } else {
      EXPECT_EQ(r.view->currentLayer()->roll(), b);
    }
    EXPECT_NE(r.lastShown, a.get()) << "the old clip never comes back";
  }
}

TEST(Takes, TakeAtADate) {
  {
    SCOPED_TRACE("nothing on air: the cut waits for the date");
    Rig r;
    auto a = r.clip(20);
    r.view->setNextRoll(a);
    // The date is 2 s off: the check after 1 s finds nothing, and the run to 2.5 s has to contain
    // the cut.
    const double date = r.vs.now() + 2;
    r.view->takeAtDate(date);
    r.run(1);
    EXPECT_TRUE(r.d.swapTimes.empty());
    r.run(1.5);
    ASSERT_EQ(r.d.swapTimes.size(), 1u);
    EXPECT_NEAR(r.d.swapTimes[0], date, 2.5 * kTick);
    r.expectNothingArmed();
  }
  {
    SCOPED_TRACE("on air: a cut 0.01 s later whatever the date");
    Rig r;
    auto a = r.clip(20), b = r.clip(20);
    r.onAir(a);
    r.view->setNextRoll(b);
    const double at = r.vs.now();
    // A date a minute ahead would leave the 0.2 s run without a swap if it were obeyed; with a
    // clip on air the cut comes after a fixed short wait instead.
    r.view->takeAtDate(at + 60);
    r.run(0.2);
    ASSERT_EQ(r.d.swapTimes.size(), 1u);
    EXPECT_NEAR(r.d.swapTimes[0] - at, 0.01, 2.5 * kTick);
  }
}

TEST(Takes, LinkTable) {
  // The roll-through setting matters only for a mix link: with -2 and the setting off the program
  // ends in black at 5 s, with it on the next clip takes over at 5 s. A cut swaps at 5 s and a 1 s
  // delay at 6 s either way.
  struct Case {
    float link;
    bool rollThrough;   // the show's autotakePreview
    bool onAfterPoint;  // linking switched on after the transition point
    bool links;         // else the program ends in black at the clip's end
    double swapAt;      // seconds into the 5 s clip
    double black;       // seconds of black before the next clip
  };
  const Case cases[] = {
      {0, false, false, true, 5, 0},     {0, true, false, true, 5, 0},
      {0, false, true, true, 5, 0},      {0, true, true, true, 5, 0},
      {1, false, false, true, 6, 1},     {1, true, false, true, 6, 1},
      {1, false, true, true, 6, 1},      {1, true, true, true, 6, 1},
      {-2, false, false, false, 5, 0},   {-2, true, false, true, 5, 0},
      {-2, false, true, false, 5, 0},    {-2, true, true, true, 5, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "link " << k.link << ", roll-through " << k.rollThrough << ", on "
                                    << (k.onAfterPoint ? "after" : "before") << " the point");
    Rig r;
    r.d.show_->setAutotakePreview(k.rollThrough);
    auto a = r.clip(5), b = r.clip(30);
    r.view->setViewLinkDuration(k.link);
    r.onAir(a);
    SimLayer* out = r.sims[r.view->core().roles().current];
    const double start = r.vs.now() - out->pos;
    r.view->setNextRoll(b);
    if (!k.onAfterPoint) r.view->setIsLinking(true);
    // Runs up to 4.2 s into the clip, counting what onAir used. A 2 s mix ending at 5 s would have
    // to begin at 3 s, so switching linking on here is past the point; the mix then has only 0.8 s
    // and still swaps at 5 s.
    r.run(4.2 - (r.vs.now() - start));
    if (k.onAfterPoint) r.view->setIsLinking(true);
    r.blackTime = 0;
    r.run(k.swapAt + 1.0 - (r.vs.now() - start));
    ASSERT_EQ(r.d.swapTimes.size(), 1u);
    EXPECT_NEAR(r.d.swapTimes[0] - start, k.swapAt, 3.5 * kTick);
    if (k.links) {
      EXPECT_EQ(r.view->currentLayer()->roll(), b);
      EXPECT_EQ(r.lastShown, b.get());
      EXPECT_NEAR(r.blackTime, k.black, 3.5 * kTick);
    } else {
      EXPECT_EQ(r.lastShown, nullptr) << "black";
      EXPECT_NE(r.view->currentLayer()->roll(), b);
    }
    r.expectNothingArmed();
  }
}

class OriginDelegate : public Delegate {
 public:
  void loopTempChanged(LoopLinkSetup::LoopChangeOrigin o) override { origins.push_back(o); }
  std::vector<LoopLinkSetup::LoopChangeOrigin> origins;
};

TEST(Takes, TheTakeSaysItSwitchedLoopingItself) {
  Rig r;
  OriginDelegate d;
  // The rig gave a scheduler only to its own delegate; this one stamps swaps too and needs it
  // before the take.
  d.scheduler = &r.vs;
  auto a = r.clip(20), b = r.clip(20);
  r.onAir(a);
  // Comes after onAir, which checks for its swap on the rig's own delegate.
  r.view->setDelegate(&d);
  r.view->setIsLooping(true);
  r.run(0.2);
  r.view->setNextRoll(b);
  r.view->take();
  r.run(0.3);
  using O = LoopLinkSetup::LoopChangeOrigin;
  // Two changes in this order: switched on by the operator, then off by the take. A third entry or
  // another origin fails the test.
  EXPECT_EQ(d.origins, (std::vector<O>{O::Operator, O::Take}));
}

}  // namespace
}  // namespace cdk
