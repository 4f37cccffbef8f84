// The legacy program's video view runs the shared transition core with its
// policy: every mix a timed animation, the outgoing clip kept. Here the core
// is ticked with fake layers in virtual time: the mix lengths, the loop mix,
// the swap that keeps the outgoing clip, and the end of the clip on air.
#include "engine/fake_view_layer.h"
#include "engine/transition_core.h"

#include <gtest/gtest.h>

#include <functional>

namespace cdk {
namespace {

using test::FakeViewLayer;

// Turns on the two choices these tests are about and leaves the rest of the policy at its
// defaults.
TransitionPolicy legacyPolicy() {
  TransitionPolicy p;
  p.timedMixes = true;
  p.keepsOutgoingClip = true;
  return p;
}

// Looks only at the kind of call and its layer. Arguments, such as the rate in a SetLayerRate
// call, are not compared.
bool hasCall(const CoreEffects& fx, MainCall::Kind kind, int layer) {
  for (const MainCall& c : fx.main)
    if (c.kind == kind && c.layer == layer) return true;
  return false;
}

// The mix takes the shorter of its own length and what is left of the outgoing clip, and not less
// than 0: 1 s left cuts a 2 s mix to 1 s, and -3 s left gives 0. A frozen clip or the freeze
// switch lifts the limit, so the full 2 s return. A paused clip has a rate of 0, which makes its
// remaining time 0 as well.
TEST(LegacyView, MixLengthFollowsTheOutgoingClipUnlessFrozenAndIsNeverNegative) {
  struct Case {
    const char* what;
    float transitionDuration;  // negative: a mix of that many seconds
    double remaining;          // of the outgoing clip, times its rate
    float rate;
    bool frozen, freezeTemp;
    double length;
  };
  const Case cases[] = {
      {"time enough", -2, 5, 1, false, false, 2},
      {"exactly enough", -2, 2, 1, false, false, 2},
      {"1 s left of a 2 s mix", -2, 1, 1, false, false, 1},
      {"1 s left, the clip frozen", -2, 1, 1, true, false, 2},
      {"1 s left, the freeze on", -2, 1, 1, false, true, 2},
      {"a paused clip: nothing left to follow", -2, 0, 0, false, false, 0},
      {"playing backwards", -2, -3, -1, false, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FakeViewLayer a, b, c;
    std::array<CDKLayer*, 3> layers{&a, &b, &c};
    TransitionCore core(true);
    core.setPolicy(legacyPolicy());
    // Only asks for the mix; the next tick starts it and fixes its length. The fake layers can
    // therefore still be set up after this.
    core.update([&](TransitionState& s, CoreEffects&) {
      s.shouldStartNextTransition = true;
      s.transitionType = TransitionType::Mix;
      s.transitionDuration = k.transitionDuration;
      s.freezeTemp = k.freezeTemp;
    });
    a.remaining = k.remaining;
    a.rate = k.rate;
    a.setIsFrozen(k.frozen);
    a.hasNewImage = b.hasNewImage = true;
    double now = 100;
    int ends = 0;
    // Does one frame: the core decides, its render commands are carried out on the fake layers,
    // and the calls meant for the main thread are searched. ends adds up over all ticks, so a
    // second end of the outgoing clip would show in the total.
    auto tick = [&] {
      CoreEffects fx = core.tick(layers, 1000, now, now);
      TransitionCore::runRenderCommands(fx.render, layers);
      ends += hasCall(fx, MainCall::EndLayerMovie, 0);
      EXPECT_FALSE(hasCall(fx, MainCall::MovieEnded, 0)) << "its layer reports the end itself";
      return fx;
    };
    CoreEffects fx = tick();
    ASSERT_EQ(fx.branch, TickBranch::StartNextMix);
    EXPECT_TRUE(fx.console.isEmpty() && fx.playback.isEmpty()) << "no lines of its own";
    EXPECT_DOUBLE_EQ(core.state().mixAnimation.duration, k.length);
    EXPECT_TRUE(a.falseEndings.empty()) << "no false ending: the clip plays on";
    // A mix of length 0 has no half way point, so it goes straight to its end.
    if (k.length > 0) {
      now += k.length / 2;
      fx = tick();
      EXPECT_NEAR(fx.composite.nextDissolve, 0.5, 1e-6) << "the dissolve follows the animation's time";
      EXPECT_EQ(ends, 0);
    }
    // The extra 0.01 s puts the tick clearly past the end, so rounding in the sums of times can't
    // leave it just short.
    now += k.length / 2 + 0.01;
    fx = tick();
    EXPECT_EQ(fx.composite.nextDissolve, 1.0f);
    // One more tick, a second after the mix is over, to show that the end is not reported again.
    now += 1;
    tick();
    EXPECT_EQ(ends, 1) << "the end of the mix ends the outgoing clip, once";
  }
}

TEST(LegacyView, ALoopMixRunsForTheRemainingTimeAndLeavesTheSwapToTheEnd) {
  FakeViewLayer a, b, c;
  std::array<CDKLayer*, 3> layers{&a, &b, &c};
  TransitionCore core(true);
  core.setPolicy(legacyPolicy());
  core.update([](TransitionState& s, CoreEffects&) {
    s.viewProgramMode = true;
    s.isLooping = true;
    s.shouldStartLoopTransition = true;
  });
  // Sets the mix length: with the clip 1.5 s from its end, the loop mix lasts 1.5 s.
  a.remaining = 1.5;
  a.hasNewImage = c.hasNewImage = true;
  double now = 50;
  CoreEffects fx = core.tick(layers, 1000, now, now);
  ASSERT_EQ(fx.branch, TickBranch::StartLoopMix);
  EXPECT_DOUBLE_EQ(core.state().loopAnimation.duration, 1.5);
  a.remaining = 1.4;  // the clip's time does not drive it
  now += 0.75;
  fx = core.tick(layers, 1000, now, now);
  // The clock gives 0.75 / 1.5 = 0.5. Worked out from the clip's remaining time it would be (1.5 -
  // 1.4) / 1.5, about 0.07.
  EXPECT_NEAR(fx.composite.loopDissolve, 0.5, 1e-6);
  // Now 1.75 s after the start and past the 1.5 s of the mix. The dissolve stays at 1 and the loop
  // transition remains open until layerEnded reports the clip's end.
  now += 1;
  fx = core.tick(layers, 1000, now, now);
  EXPECT_EQ(fx.composite.loopDissolve, 1.0f);
  EXPECT_FALSE(core.state().shouldSwapLoopLayer) << "the end of the clip swaps";
  EXPECT_TRUE(core.state().isTransitioningLoop);
  fx = core.layerEnded(0, {});
  EXPECT_TRUE(core.state().shouldSwapLoopLayer);
}

TEST(LegacyView, AnOutgoingClipIsStoppedAndMutedNotEmptied) {
  FakeViewLayer a, b, c;
  std::array<CDKLayer*, 3> layers{&a, &b, &c};
  TransitionCore core(true);
  core.setPolicy(legacyPolicy());
  core.update([](TransitionState& s, CoreEffects&) { s.shouldSwapNextLayer = true; });
  b.hasNewImage = true;
  CoreEffects fx = core.tick(layers, 1000, 10, 10);
  ASSERT_EQ(fx.branch, TickBranch::SwapNext);
  // The commands are carried out before a.emptied is read, so that an emptying among them would be
  // counted.
  TransitionCore::runRenderCommands(fx.render, layers);
  EXPECT_EQ(a.emptied, 0) << "the outgoing layer keeps its roll";
  EXPECT_TRUE(hasCall(fx, MainCall::MuteLayer, 0));
  EXPECT_TRUE(hasCall(fx, MainCall::SetLayerRate, 0));
  // Layer 1 takes over as the current one, while layer 0 keeps its roll, stopped and muted.
  EXPECT_EQ(core.state().roles.current, 1);
}

// layerEnded picks what follows the clip: a mix under way or a cut link asks for the next-layer
// swap, a loop mix under way asks for the loop swap, and otherwise the view goes black. A link
// that is a mix but was never started counts as nothing to follow.
TEST(LegacyView, TheEndOfTheClipOnAir) {
  struct Case {
    const char* what;
    std::function<void(TransitionState&)> set;
    ViewFacts facts;
    bool swapNext, swapLoop, black;
  };
  // A link duration below 0 is a mix of that many seconds, and 0 is a cut. The two must stay
  // apart, since at the end of the clip only the cut still leads to the next layer.
  ViewFacts negativeLink;
  negativeLink.linkDuration = -2;
  ViewFacts linkCut;
  linkCut.linkDuration = 0;
  const Case cases[] = {
      {"a timed mix under way: the swap, the mix over",
       [](TransitionState& s) {
         s.isTransitioningNext = true;
         s.transitionType = TransitionType::Mix;
         s.transitionDuration = -2;
         s.mixAnimation = {true, 0, 2};
       },
       {}, true, false, false},
      {"a loop mix under way: the loop swap",
       [](TransitionState& s) { s.isLooping = s.isTransitioningLoop = true; }, {}, false, true, false},
      {"a cut link", [](TransitionState& s) { s.willTransitionNext = s.isLinking = true; }, linkCut, true, false,
       false},
      {"a mix link never armed (roll-through off): black, as Cuedeck Plus X",
       [](TransitionState& s) { s.willTransitionNext = s.isLinking = true; }, negativeLink, false, false, true},
      {"nothing follows: black", [](TransitionState&) {}, {}, false, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TransitionCore core(true);
    core.setPolicy(legacyPolicy());
    core.update([&](TransitionState& s, CoreEffects&) {
      // Set before the case's own changes, so that a case can still override it.
      s.viewProgramMode = true;
      k.set(s);
    });
    core.layerEnded(0, k.facts);
    const TransitionState s = core.state();
    EXPECT_EQ(s.shouldSwapNextLayer, k.swapNext);
    EXPECT_EQ(s.shouldSwapLoopLayer, k.swapLoop);
    EXPECT_FALSE(s.mixAnimation.running) << "no mix runs on after the end";
    // Black means a master dissolve of exactly 0. The comparison works both ways, so the cases
    // that swap must also leave the picture up.
    EXPECT_EQ(s.masterDissolve == 0.0f, k.black);
  }
}

}  // namespace
}  // namespace cdk
