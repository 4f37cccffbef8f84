// The per-refresh tick as a function of the armed flags, the pictures the
// layers bring and a manual clock, with fake layers.
#include "engine/transition_core.h"

#include "engine/fake_view_layer.h"

#include <gtest/gtest.h>

#include <string>

namespace cdk {
namespace {

using test::FakeViewLayer;

std::string kinds(const CoreEffects& fx) {
  std::string out;
  for (const MainCall& c : fx.main) {
    if (!out.empty()) out += ' ';
    switch (c.kind) {
      case MainCall::SetLayers: out += "setLayers"; break;
      case MainCall::LayerDidSwap: out += "layerDidSwap"; break;
      case MainCall::UpdateShowControls: out += "updateShowControls"; break;
      case MainCall::MovieEnded: out += "movieEnded"; break;
      case MainCall::SetWillAutoTakeOff: out += "autoTakeOff"; break;
      case MainCall::UnfreezeLayer: out += "unfreeze"; break;
      case MainCall::FreezeIfStill: out += "freezeIfStill"; break;
      case MainCall::SetupLoopAfterDelay: out += "setupLoopAfterDelay"; break;
      case MainCall::AbortAnimationEnded: out += "abortEnded"; break;
      case MainCall::RolesChanged: out += "roles"; break;
      default: out += "other"; break;
    }
  }
  return out;
}

class TickTest : public ::testing::Test {
 protected:
  FakeViewLayer a, b, c;  // current, next, loop at the start
  std::array<CDKLayer*, 3> layers{&a, &b, &c};
  double now = 100;
  double wall = 1000;

  CoreEffects tick(TransitionCore& core) {
    CoreEffects fx = core.tick(layers, wall, now, now + 1.0 / 60);
    TransitionCore::runRenderCommands(fx.render, layers);
    return fx;
  }
};

struct Armed {
  bool abort = false, swapLoop = false, swapNext = false, startLoop = false, startNext = false;
};
struct Dirty {
  bool current = false, next = false, loop = false;
};

TEST_F(TickTest, FirstArmedBranchWithAPictureRunsAlone) {
  struct Case {
    const char* name;
    Armed armed;
    Dirty dirty;
    TickBranch branch;
    Armed after;          // the arming flags once the tick ran
    std::string calls;    // main-thread calls queued, in order
    bool draw;
  };
  const Case cases[] = {
      {"nothing armed, nothing new", {}, {}, TickBranch::None, {}, "", false},
      {"nothing armed, a current picture", {}, {true}, TickBranch::None, {}, "", true},
      {"abort", {.abort = true}, {true}, TickBranch::StartFade, {}, "autoTakeOff movieEnded", true},
      {"abort without a current picture waits", {.abort = true}, {false, true, true}, TickBranch::None, {.abort = true}, "", false},
      {"loop swap", {.swapLoop = true}, {false, false, true}, TickBranch::SwapLoop, {}, "roles setupLoopAfterDelay", true},
      {"loop swap waits for the loop picture", {.swapLoop = true}, {true}, TickBranch::None, {.swapLoop = true}, "", true},
      {"next swap", {.swapNext = true}, {false, true}, TickBranch::SwapNext, {}, "setLayers roles unfreeze freezeIfStill layerDidSwap",
       true},
      {"next swap with an empty next layer waits", {.swapNext = true}, {true}, TickBranch::None, {.swapNext = true}, "", true},
      {"loop mix", {.startLoop = true}, {false, false, true}, TickBranch::StartLoopMix, {}, "updateShowControls", true},
      {"next mix", {.startNext = true}, {false, true}, TickBranch::StartNextMix, {}, "setLayers", true},
      {"abort before next swap", {.abort = true, .swapNext = true}, {true, true}, TickBranch::StartFade, {.swapNext = true},
       "autoTakeOff movieEnded", true},
      {"loop swap before next swap", {.swapLoop = true, .swapNext = true}, {false, true, true}, TickBranch::SwapLoop,
       {.swapNext = true}, "roles setupLoopAfterDelay", true},
      {"next swap before next mix", {.swapNext = true, .startNext = true}, {false, true}, TickBranch::SwapNext, {.startNext = true},
       "setLayers roles unfreeze freezeIfStill layerDidSwap", true},
      {"loop mix before next mix", {.startLoop = true, .startNext = true}, {false, true, true}, TickBranch::StartLoopMix,
       {.startNext = true}, "updateShowControls", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TransitionCore core(/*programView=*/true);
    core.update([&](TransitionState& s, CoreEffects&) {
      s.shouldAbort = k.armed.abort;
      s.abortingForDuration = 0;
      s.shouldSwapLoopLayer = k.armed.swapLoop;
      s.shouldSwapNextLayer = k.armed.swapNext;
      s.shouldStartLoopTransition = k.armed.startLoop;
      s.shouldStartNextTransition = k.armed.startNext;
      s.transitionType = TransitionType::Mix;
      s.transitionDuration = -2;
    });
    a.hasNewImage = k.dirty.current;
    b.hasNewImage = k.dirty.next;
    c.hasNewImage = k.dirty.loop;
    a.hasRollFlag = b.hasRollFlag = c.hasRollFlag = true;
    const CoreEffects fx = tick(core);
    EXPECT_EQ(fx.branch, k.branch);
    EXPECT_EQ(kinds(fx), k.calls);
    EXPECT_EQ(fx.draw, k.draw);
    const TransitionState s = core.state();
    EXPECT_EQ(s.shouldAbort, k.after.abort);
    EXPECT_EQ(s.shouldSwapLoopLayer, k.after.swapLoop);
    EXPECT_EQ(s.shouldSwapNextLayer, k.after.swapNext);
    EXPECT_EQ(s.shouldStartLoopTransition, k.after.startLoop);
    EXPECT_EQ(s.shouldStartNextTransition, k.after.startNext);
  }
}

TEST_F(TickTest, NextAndLoopLayersAreAskedOnlyWhileInvolved) {
  TransitionCore core;
  a.hasNewImage = b.hasNewImage = c.hasNewImage = true;
  tick(core);
  EXPECT_EQ(a.renders, 1);
  EXPECT_EQ(b.renders, 0);
  EXPECT_EQ(c.renders, 0);
  core.update([](TransitionState& s, CoreEffects&) { s.isTransitioningLoop = true; });
  tick(core);
  EXPECT_EQ(b.renders, 0);
  EXPECT_EQ(c.renders, 1);
}

TEST_F(TickTest, NextSwapExchangesRolesAndEmptiesTheOutgoingLayer) {
  TransitionCore program(true);
  program.update([](TransitionState& s, CoreEffects&) {
    s.shouldSwapNextLayer = true;
    s.isTransitioningNext = s.willTransitionNext = true;
    s.masterDissolve = 0;
  });
  b.hasNewImage = true;
  const CoreEffects fx = tick(program);
  const TransitionState s = program.state();
  EXPECT_EQ(s.roles, (LayerRoles{1, 0, 2}));
  EXPECT_FALSE(s.isTransitioningNext);
  EXPECT_FALSE(s.willTransitionNext);
  EXPECT_EQ(a.emptied, 1) << "the outgoing clip leaves its layer";
  EXPECT_EQ(b.lastDissolveLevel(), 1.0f) << "the clip now on air plays at full level";
  // setLayers is handed the roles as they were before the swap.
  ASSERT_FALSE(fx.main.empty());
  EXPECT_EQ(fx.main.front().roles, (LayerRoles{0, 1, 2}));
  // The picture of the incoming layer is the one drawn, at full master level.
  EXPECT_TRUE(fx.draw);
  EXPECT_EQ(fx.composite.masterDissolve, 1.0f);
  EXPECT_EQ(fx.composite.nextTarget, -1);
  EXPECT_EQ(s.dirty[1], true) << "the flag followed its layer";

  // The preview view swaps without telling the document.
  TransitionCore preview(false);
  preview.update([](TransitionState& s2, CoreEffects&) { s2.shouldSwapNextLayer = true; });
  FakeViewLayer x, y, z;
  y.hasNewImage = true;
  const CoreEffects pfx = preview.tick({&x, &y, &z}, wall, now, now);
  EXPECT_EQ(pfx.branch, TickBranch::SwapNext);
  EXPECT_FALSE(pfx.hasMain(MainCall::LayerDidSwap));
}

TEST_F(TickTest, LoopSwapExchangesCurrentAndLoop) {
  TransitionCore core(true);
  core.update([](TransitionState& s, CoreEffects&) {
    s.shouldSwapLoopLayer = true;
    s.isTransitioningLoop = true;
  });
  c.hasNewImage = true;
  tick(core);
  const TransitionState s = core.state();
  EXPECT_EQ(s.roles, (LayerRoles{2, 1, 0}));
  EXPECT_FALSE(s.isTransitioningLoop);
  EXPECT_EQ(s.masterDissolve, 1.0f);
  EXPECT_EQ(c.lastDissolveLevel(), 1.0f);
}

TEST_F(TickTest, EndAllAtZeroIsBlackAtOnce) {
  TransitionCore core(true);
  core.update([](TransitionState& s, CoreEffects&) {
    s.shouldAbort = true;
    s.abortingForDuration = 0;
  });
  a.hasNewImage = true;
  const CoreEffects fx = tick(core);
  EXPECT_EQ(fx.branch, TickBranch::StartFade);
  const TransitionState s = core.state();
  EXPECT_TRUE(s.didAbort);
  EXPECT_TRUE(s.isAborting);
  EXPECT_FALSE(s.abortAnimation.running);
  EXPECT_EQ(fx.composite.masterDissolve, 0.0f);
  EXPECT_TRUE(fx.hasMain(MainCall::MovieEnded));
}

TEST_F(TickTest, EndAllFadeLastsTheShorterOfRemainingTimeAndDuration) {
  struct Case {
    double remaining;
    float duration;
    double expected;
  };
  for (const Case k : {Case{1.0, 4.0f, 1.0}, Case{6.0, 4.0f, 4.0}, Case{0.0, 4.0f, 4.0}}) {
    SCOPED_TRACE(k.remaining);
    TransitionCore core(true);
    core.update([&](TransitionState& s, CoreEffects&) {
      s.shouldAbort = true;
      s.abortingForDuration = k.duration;
    });
    a.hasNewImage = true;
    a.remaining = k.remaining;
    tick(core);
    const TransitionState s = core.state();
    EXPECT_FALSE(s.didAbort);
    ASSERT_TRUE(s.abortAnimation.running);
    EXPECT_DOUBLE_EQ(s.abortAnimation.duration, k.expected);

    now += k.expected / 2;
    CoreEffects half = tick(core);
    EXPECT_NEAR(half.composite.masterDissolve, 0.5, 1e-6);
    EXPECT_NEAR(a.lastDissolveLevel(), 0.5, 1e-6);

    now += k.expected;  // past the end: the end is handed to main once
    CoreEffects end = tick(core);
    EXPECT_EQ(end.composite.masterDissolve, 0.0f);
    EXPECT_EQ(kinds(end), "abortEnded");
    EXPECT_FALSE(core.state().isAborting);
    EXPECT_FALSE(tick(core).hasMain(MainCall::AbortAnimationEnded));
    now += 10;
  }
}

TEST_F(TickTest, MixFromAPausedClipRunsOnItsOwnTime) {
  TransitionCore core(true);
  core.update([](TransitionState& s, CoreEffects&) {
    s.shouldStartNextTransition = true;
    s.transitionType = TransitionType::Mix;
    s.transitionDuration = -2;
  });
  a.rate = 0;
  a.hasNewImage = true;
  b.hasNewImage = true;
  CoreEffects fx = tick(core);
  EXPECT_EQ(fx.branch, TickBranch::StartNextMix);
  EXPECT_EQ(fx.playback, QStringList{" startNextTransition"});
  TransitionState s = core.state();
  EXPECT_TRUE(s.timedEnd);
  EXPECT_TRUE(s.isTransitioningNext);
  EXPECT_DOUBLE_EQ(s.mixAnimation.duration, 2.0);
  EXPECT_TRUE(a.falseEndings.empty());

  now += 0.5;
  fx = tick(core);
  EXPECT_NEAR(fx.composite.nextDissolve, 0.25, 1e-6);
  EXPECT_NEAR(b.lastDissolveLevel(), 0.25, 1e-6);
  EXPECT_NEAR(a.lastDissolveLevel(), 0.75, 1e-6);

  now += 2;
  fx = tick(core);
  EXPECT_EQ(fx.composite.nextDissolve, 1.0f);
  EXPECT_EQ(kinds(fx), "movieEnded") << "the outgoing clip is ended when the timed mix is over";
  ASSERT_FALSE(fx.main.empty());
  EXPECT_EQ(fx.main.back().layer, 0);
}

TEST_F(TickTest, MixFromAPlayingClipFollowsItsRemainingTime) {
  struct Case {
    double remaining;
    bool falseEnding;
    double r0;
  };
  // Longer than the mix: the clip gets a false ending at the mix length; no
  // longer: the mix lasts what is left.
  for (const Case k : {Case{5.0, true, 2.0}, Case{1.5, false, 1.5}, Case{2.0, false, 2.0}}) {
    SCOPED_TRACE(k.remaining);
    FakeViewLayer x, y, z;
    TransitionCore core(true);
    core.update([](TransitionState& s, CoreEffects&) {
      s.shouldStartNextTransition = true;
      s.transitionType = TransitionType::Mix;
      s.transitionDuration = -2;
    });
    x.rate = 1;
    x.remaining = k.remaining;
    x.hasNewImage = y.hasNewImage = true;
    std::array<CDKLayer*, 3> ls{&x, &y, &z};
    CoreEffects fx = core.tick(ls, wall, now, now);
    TransitionCore::runRenderCommands(fx.render, ls);
    const TransitionState s = core.state();
    EXPECT_FALSE(s.timedEnd);
    EXPECT_TRUE(fx.console.contains("     --NOT AnimatedEnd"));
    EXPECT_EQ(fx.console.contains("     timeRemaining greater than transition time"), k.falseEnding);
    EXPECT_EQ(x.falseEndings, k.falseEnding ? std::vector<float>{2.0f} : std::vector<float>{});
    EXPECT_DOUBLE_EQ(s.transitionStartedLayerRemainingTimesRate, k.r0);

    x.remaining = k.r0 / 4;  // three quarters through
    fx = core.tick(ls, wall, now, now);
    EXPECT_NEAR(fx.composite.nextDissolve, 0.75, 1e-6);
  }
}

TEST_F(TickTest, TheRateIsReadOnlyByTheTickThatStartsAMix) {
  // Reading a layer's rate writes a console line: plain playing ticks must
  // not read it, the tick that starts a mix reads it once.
  TransitionCore core(true);
  a.hasNewImage = b.hasNewImage = true;
  for (int i = 0; i < 5; ++i) tick(core);
  EXPECT_EQ(a.rateReads, 0);
  core.update([](TransitionState& s, CoreEffects&) {
    s.shouldStartNextTransition = true;
    s.transitionType = TransitionType::Mix;
    s.transitionDuration = -2;
  });
  EXPECT_EQ(tick(core).branch, TickBranch::StartNextMix);
  EXPECT_EQ(a.rateReads, 1);
  for (int i = 0; i < 5; ++i) tick(core);
  EXPECT_EQ(a.rateReads, 1);
}

TEST_F(TickTest, TakeAtADateFiresOnTheFirstTickAtOrAfterIt) {
  TransitionCore core(true);
  core.update([&](TransitionState& s, CoreEffects&) {
    s.shouldTakeAtDate = true;
    s.takeAtDate = wall + 1;
  });
  b.hasNewImage = true;
  CoreEffects fx = tick(core);
  EXPECT_EQ(fx.branch, TickBranch::None);
  EXPECT_TRUE(b.rates.empty());
  wall += 1;  // exactly the date
  fx = tick(core);
  EXPECT_TRUE(fx.console.contains("Take Date Hit"));
  EXPECT_EQ(b.rates, std::vector<float>{1.0f});
  EXPECT_EQ(fx.branch, TickBranch::SwapNext) << "the next layer is asked in the same tick";
  EXPECT_FALSE(core.state().shouldTakeAtDate);
}

TEST_F(TickTest, CompositeInputsRefreshOnlyFromLayersWithANewPicture) {
  TransitionCore core;
  EXPECT_FALSE(tick(core).draw);
  a.hasNewImage = true;
  CoreEffects fx = tick(core);
  EXPECT_EQ(fx.composite.loopImage, 0);
  EXPECT_TRUE(fx.composite.nextImageIsLoopOutput);
  EXPECT_EQ(fx.composite.loopTarget, -1);
  EXPECT_EQ(fx.composite.masterDissolve, 1.0f);
  EXPECT_EQ(c.lastDissolveLevel(), 1.0f) << "outside a loop mix the loop layer is put back to full level";

  // Black mode draws once more without a picture, then stops drawing.
  a.hasNewImage = false;
  core.setMode(gl::DisplayMode::Black);
  fx = tick(core);
  EXPECT_TRUE(fx.draw);
  EXPECT_EQ(fx.composite.mode, gl::DisplayMode::Black);
  EXPECT_FALSE(tick(core).draw);
}

TEST(RemainingTimeDissolve, ClampedAndDefinedForAStillClip) {
  struct Case {
    double r, r0;
    float t;
  };
  for (const Case k : {Case{1, 4, 0.75f}, Case{4, 4, 0}, Case{5, 4, 0}, Case{-1, 4, 1}, Case{0, 4, 1}, Case{1, 0, 1},
                       Case{1, -2, 1}}) {
    SCOPED_TRACE(testing::Message() << k.r << " / " << k.r0);
    EXPECT_FLOAT_EQ(remainingTimeDissolve(k.r, k.r0), k.t);
  }
}

TEST(AnimationRecord, ProgressIsLinearAndClamped) {
  const AnimationRecord r{true, 10, 4};
  EXPECT_DOUBLE_EQ(r.progress(9), 0);
  EXPECT_DOUBLE_EQ(r.progress(11), 0.25);
  EXPECT_DOUBLE_EQ(r.progress(20), 1);
  EXPECT_FALSE(r.ended(13.9));
  EXPECT_TRUE(r.ended(14));
  EXPECT_DOUBLE_EQ((AnimationRecord{true, 10, -1}).progress(10), 1) << "a negative length ends at once";
}

}  // namespace
}  // namespace cdk
