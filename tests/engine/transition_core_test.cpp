// The per-refresh tick as a function of the armed flags, the pictures the
// layers bring and a manual clock, with fake layers; and the events of a
// take as the state they leave and the effects they return, in order.
#include "engine/transition_core.h"

#include "engine/fake_view_layer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace cdk {
namespace {

using test::FakeViewLayer;

// Lists the main-thread calls by kind alone, joined by spaces, so a row can compare their order as
// one string. A kind without a name here comes out as "other", so an unexpected call still breaks
// the comparison instead of vanishing.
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

// Has no default case, which lets a compiler warn when a timer is added without a name. The "?"
// after the switch is reached only by a value outside the enum.
const char* timerName(CoreTimer t) {
  switch (t) {
    case CoreTimer::Cut: return "cut";
    case CoreTimer::NextDelay: return "nextDelay";
    case CoreTimer::LoopDelay: return "loopDelay";
  }
  return "?";
}

// Every main-thread effect of an event, in order; layer calls name their
// layer, timers their name and delay.
std::string effects(const CoreEffects& fx) {
  std::string out;
  // QString::number gives the short form with up to six significant digits, so the float 0.1
  // prints as "0.1" and a rate of 1 as "1". With std::to_string the tables would have to spell out
  // "0.100000".
  auto num = [](float v) {
    QString t = QString::number(v);
    return t.toStdString();
  };
  for (const MainCall& c : fx.main) {
    if (!out.empty()) out += ' ';
    const std::string layer = std::to_string(c.layer);
    switch (c.kind) {
      case MainCall::MovieEnded: out += "movieEnded(" + layer + ")"; break;
      case MainCall::UnfreezeLayer: out += "unfreeze(" + layer + ")"; break;
      case MainCall::RolesChanged: out += "roles"; break;
      case MainCall::PlayLayer: out += "play(" + layer + ")"; break;
      case MainCall::SetLayerRate: out += "rate(" + layer + "," + num(c.value) + ")"; break;
      case MainCall::SetLayerDissolve: out += "level(" + layer + "," + num(c.value) + ")"; break;
      case MainCall::EmptyLayer: out += "empty(" + layer + ")"; break;
      case MainCall::LoadLoopLayer:
        // Shows the roles the call carries and not its layer field: "0->2" means the loop layer 2
        // is loaded from the current layer 0.
        out += "loadLoop(" + std::to_string(c.roles.current) + "->" + std::to_string(c.roles.loop) + ")";
        break;
      case MainCall::MuteLayer: out += "mute(" + layer + ")"; break;
      case MainCall::SetLinkAfterAbort: out += "linkAfterFade(" + layer + ")"; break;
      case MainCall::ClearLinkAfterAbort: out += "noLinkAfterFade(" + layer + ")"; break;
      case MainCall::EndLayerMovie: out += "endMovie(" + layer + ")"; break;
      case MainCall::ApplyRoleRule: out += "roleRule"; break;
      case MainCall::ApplyRoleRuleLater: out += "roleRuleLater"; break;
      case MainCall::ArmTimer: out += std::string("arm(") + timerName(c.timer) + "," + num(c.value) + ")"; break;
      case MainCall::CancelTimer: out += std::string("cancel(") + timerName(c.timer) + ")"; break;
      case MainCall::EndClipLater: out += "endClipLater(" + layer + ")"; break;
      case MainCall::MovieEndedLater: out += "movieEndedLater(" + layer + ")"; break;
      case MainCall::LayerDidSwapLater: out += "layerDidSwapLater"; break;
      case MainCall::LoopingChanged: out += "looping"; break;
      case MainCall::LinkingChanged: out += "linking"; break;
      case MainCall::FreezeChanged: out += "freeze"; break;
      case MainCall::LoopChangeNotice: out += "loopNotice"; break;
      case MainCall::UpdateLinkImageLater: out += "linkImage"; break;
      // A kind missing from this switch still leaves a mark, so a table row cannot pass while an
      // unlisted effect goes by.
      default: out += "?"; break;
    }
  }
  return out;
}

// Three fake layers and two clocks moved by hand. Because now and wall start at different values,
// code that took one clock for the other would give visibly wrong results.
class TickTest : public ::testing::Test {
 protected:
  FakeViewLayer a, b, c;  // current, next, loop at the start
  std::array<CDKLayer*, 3> layers{&a, &b, &c};
  double now = 100;
  double wall = 1000;

  CoreEffects tick(TransitionCore& core) {
    // A tick only returns its layer commands; the fakes see new levels, rates and false endings
    // once the commands are run. Both steps are done here as one, and the time the refresh is
    // shown is taken as one sixtieth of a second after its start.
    CoreEffects fx = core.tick(layers, wall, now, now + 1.0 / 60);
    TransitionCore::runRenderCommands(fx.render, layers);
    return fx;
  }
};

// Serves twice in each row, as the flags set before the tick and as those expected after it, so a
// row that leaves out "after" expects everything disarmed.
struct Armed {
  bool abort = false, swapLoop = false, swapNext = false, startLoop = false, startNext = false;
};
// Which layers bring a new picture, by role. Positional values such as {false, true} mean the next
// layer only.
struct Dirty {
  bool current = false, next = false, loop = false;
};

TEST_F(TickTest, FirstArmedBranchWithAPictureRunsAlone) {
  // The rows settle one order: fade, loop swap, next swap, loop mix, next mix. An armed branch
  // whose layer has no new picture is passed over and stays armed; the tick draws when the current
  // picture is new or a branch ran.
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
      // A fade of length 0 is over in the tick that starts it, which is why the fade rows already
      // expect movieEnded.
      s.abortingForDuration = 0;
      s.shouldSwapLoopLayer = k.armed.swapLoop;
      s.shouldSwapNextLayer = k.armed.swapNext;
      s.shouldStartLoopTransition = k.armed.startLoop;
      s.shouldStartNextTransition = k.armed.startNext;
      // Every row gets a 2 s mix as its transition, so that the two mix branches have something
      // valid to start; which branch runs is decided by the flags alone.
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
    // Running a branch uses up its own flag and no other. With a fade and a next swap armed, the
    // fade flag is cleared and the swap flag is still up for a later tick.
    EXPECT_EQ(s.shouldAbort, k.after.abort);
    EXPECT_EQ(s.shouldSwapLoopLayer, k.after.swapLoop);
    EXPECT_EQ(s.shouldSwapNextLayer, k.after.swapNext);
    EXPECT_EQ(s.shouldStartLoopTransition, k.after.startLoop);
    EXPECT_EQ(s.shouldStartNextTransition, k.after.startNext);
  }
}

TEST_F(TickTest, NextAndLoopLayersAreAskedOnlyWhileInvolved) {
  TransitionCore core;
  // All three layers have a picture ready, so a count of 0 means that the layer was not asked, not
  // that it had nothing to give.
  a.hasNewImage = b.hasNewImage = c.hasNewImage = true;
  tick(core);
  EXPECT_EQ(a.renders, 1);
  EXPECT_EQ(b.renders, 0);
  EXPECT_EQ(c.renders, 0);
  // A loop mix under way is enough to bring the loop layer in, while the next layer still is not
  // asked.
  core.update([](TransitionState& s, CoreEffects&) { s.isTransitioningLoop = true; });
  tick(core);
  EXPECT_EQ(b.renders, 0);
  EXPECT_EQ(c.renders, 1);
}

TEST_F(TickTest, NextSwapExchangesRolesAndEmptiesTheOutgoingLayer) {
  TransitionCore program(true);
  program.update([](TransitionState& s, CoreEffects&) {
    // The state is made to look like the end of a black delay: a transition pending and the master
    // level at 0. The swap has to clear both flags and bring the master back to 1, or the new clip
    // would stay invisible.
    s.shouldSwapNextLayer = true;
    s.isTransitioningNext = s.willTransitionNext = true;
    s.masterDissolve = 0;
  });
  b.hasNewImage = true;
  const CoreEffects fx = tick(program);
  const TransitionState s = program.state();
  // Roles read current, next, loop: layers 0 and 1 have changed places and the loop layer keeps
  // its own.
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
  // A target of -1 means that no mix into a next layer is being composed.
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
    // The loop mix flag is set along with the swap to show that the swap ends the mix too.
    s.shouldSwapLoopLayer = true;
    s.isTransitioningLoop = true;
  });
  c.hasNewImage = true;
  tick(core);
  const TransitionState s = core.state();
  // Current and loop change places, 0 with 2, and the next layer is untouched, so a clip already
  // cued survives a loop.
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
  // With length 0 no animation is started, although isAborting stays set. Black is reached by
  // setting the level in the same tick, so no frame of the clip at full level is drawn first.
  EXPECT_FALSE(s.abortAnimation.running);
  EXPECT_EQ(fx.composite.masterDissolve, 0.0f);
  EXPECT_TRUE(fx.hasMain(MainCall::MovieEnded));
}

TEST_F(TickTest, EndAllFadeLastsTheShorterOfRemainingTimeAndDuration) {
  // The fade runs for 1 s with 1 s left on the clip and 4 s asked for, and for 4 s with 6 s left.
  // A remaining time of 0 does not count as the shorter one: the fade then takes its full 4 s.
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

    // Halfway through, the picture and the level given to the layer have both fallen to 0.5, so
    // they go down together.
    now += k.expected / 2;
    CoreEffects half = tick(core);
    EXPECT_NEAR(half.composite.masterDissolve, 0.5, 1e-6);
    EXPECT_NEAR(a.lastDissolveLevel(), 0.5, 1e-6);

    now += k.expected;  // past the end: the end is handed to main once
    CoreEffects end = tick(core);
    EXPECT_EQ(end.composite.masterDissolve, 0.0f);
    EXPECT_EQ(kinds(end), "abortEnded");
    EXPECT_FALSE(core.state().isAborting);
    // One more tick after the end must not report it again, since each report makes the main
    // thread end the clip.
    EXPECT_FALSE(tick(core).hasMain(MainCall::AbortAnimationEnded));
    // The clock and the layer are shared by the cases while the core is new each time, so the next
    // case simply starts later.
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
  // A stopped clip never uses up its remaining time, so a mix tied to it would stand still. Rate 0
  // makes the tick run the mix on the clock instead: timedEnd is set, the length is 2 s from the
  // -2, and the clip gets no false ending.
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

  // Half a second of a 2 s mix gives 0.25. The incoming layer gets that level and the outgoing one
  // the rest, 0.75.
  now += 0.5;
  fx = tick(core);
  EXPECT_NEAR(fx.composite.nextDissolve, 0.25, 1e-6);
  EXPECT_NEAR(b.lastDissolveLevel(), 0.25, 1e-6);
  EXPECT_NEAR(a.lastDissolveLevel(), 0.75, 1e-6);

  // The clock is now 2.5 s past the start, and the level stops at 1 instead of going on to 1.25.
  now += 2;
  fx = tick(core);
  EXPECT_EQ(fx.composite.nextDissolve, 1.0f);
  EXPECT_EQ(kinds(fx), "movieEnded") << "the outgoing clip is ended when the timed mix is over";
  ASSERT_FALSE(fx.main.empty());
  // The roles have not changed yet: the report names layer 0, still the current one, and the swap
  // follows from the main thread ending that clip.
  EXPECT_EQ(fx.main.back().layer, 0);
}

TEST_F(TickTest, MixFromAPlayingClipFollowsItsRemainingTime) {
  // The start value r0 is the smaller of the time left and the mix length: 5 s left gives 2, 1.5 s
  // gives 1.5. At exactly 2 s no false ending is made, because the clip has to have more time left
  // than the mix takes.
  struct Case {
    double remaining;
    bool falseEnding;
    double r0;
  };
  // Longer than the mix: the clip gets a false ending at the mix length; no
  // longer: the mix lasts what is left.
  for (const Case k : {Case{5.0, true, 2.0}, Case{1.5, false, 1.5}, Case{2.0, false, 2.0}}) {
    SCOPED_TRACE(k.remaining);
    // Fresh layers for every case, since the fakes collect their false endings and an earlier case
    // would spoil the list.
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
    // The clock has not moved since the first tick; only the clip's remaining time has. With r0 of
    // 2 and 0.5 s left the level is 1 - 0.5 / 2 = 0.75, which shows that this mix follows the clip
    // and not the time.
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
  // Ticks during the mix add no reads: whether the mix is timed was settled when it began.
  for (int i = 0; i < 5; ++i) tick(core);
  EXPECT_EQ(a.rateReads, 1);
}

TEST_F(TickTest, TakeAtADateFiresOnTheFirstTickAtOrAfterIt) {
  TransitionCore core(true);
  core.update([&](TransitionState& s, CoreEffects&) {
    s.shouldTakeAtDate = true;
    s.takeAtDate = wall + 1;
  });
  // The next picture is there from the start, so the date alone holds the first tick back.
  b.hasNewImage = true;
  CoreEffects fx = tick(core);
  EXPECT_EQ(fx.branch, TickBranch::None);
  EXPECT_TRUE(b.rates.empty());
  wall += 1;  // exactly the date
  fx = tick(core);
  EXPECT_TRUE(fx.console.contains("Take Date Hit"));
  // The date sets the next layer's rate to 1 and arms the swap before the layers are asked for
  // pictures, so the cut needs no second tick.
  EXPECT_EQ(b.rates, std::vector<float>{1.0f});
  EXPECT_EQ(fx.branch, TickBranch::SwapNext) << "the next layer is asked in the same tick";
  EXPECT_FALSE(core.state().shouldTakeAtDate);
}

TEST_F(TickTest, CompositeInputsRefreshOnlyFromLayersWithANewPicture) {
  TransitionCore core;
  EXPECT_FALSE(tick(core).draw);
  // Once the current layer has a picture, layer 0 is the base image. With no mix running there is
  // no loop target, and the input of the next stage is simply what the loop stage puts out.
  a.hasNewImage = true;
  CoreEffects fx = tick(core);
  EXPECT_EQ(fx.composite.loopImage, 0);
  EXPECT_TRUE(fx.composite.nextImageIsLoopOutput);
  EXPECT_EQ(fx.composite.loopTarget, -1);
  EXPECT_EQ(fx.composite.masterDissolve, 1.0f);
  EXPECT_EQ(c.lastDissolveLevel(), 1.0f) << "outside a loop mix the loop layer is put back to full level";

  // Black mode draws once more without a picture, then stops drawing.
  a.hasNewImage = false;
  // The change of mode itself asks for one drawn frame. Without it a clip with no new pictures
  // would leave the old frame standing instead of black.
  core.setMode(gl::DisplayMode::Black);
  fx = tick(core);
  EXPECT_TRUE(fx.draw);
  EXPECT_EQ(fx.composite.mode, gl::DisplayMode::Black);
  EXPECT_FALSE(tick(core).draw);
}

TEST_F(TickTest, TakeAtADateGoesOnTheRefreshShownAtTheDate) {
  // The date is compared with the wall clock predicted for the moment the
  // refresh is shown, one refresh after the tick starts.
  struct Case {
    double dateAfterTick;  // seconds from the tick's start
    bool hit;
  };
  // A refresh is shown 1/60 s, about 0.0167 s, after its tick starts. A date 0.010 s off or
  // exactly 1/60 s off is met, one 0.020 s off waits for a later tick, and one already past is met
  // at once.
  for (const Case k : {Case{0.010, true}, Case{1.0 / 60, true}, Case{0.020, false}, Case{-1, true}}) {
    SCOPED_TRACE(k.dateAfterTick);
    FakeViewLayer x, y, z;
    y.hasNewImage = true;
    TransitionCore core(true);
    core.startCutAtDate(wall + k.dateAfterTick);
    const CoreEffects fx = core.tick({&x, &y, &z}, wall, now, now + 1.0 / 60);
    EXPECT_EQ(fx.console.contains("Take Date Hit"), k.hit);
    EXPECT_EQ(fx.branch, k.hit ? TickBranch::SwapNext : TickBranch::None);
  }
}

TEST_F(TickTest, AnArmedMixReadsTheRateOnlyWhenItMayStart) {
  struct Case {
    const char* name;
    // The rate is read after the order of the branches is settled: a missing picture, a fade or a
    // loop swap keeps the count at 0.
    bool nextPicture, abortArmed, loopSwapArmed;
    int reads;
    TickBranch branch;
  };
  const Case cases[] = {
      {"no next picture yet", false, false, false, 0, TickBranch::None},
      {"a next picture", true, false, false, 1, TickBranch::StartNextMix},
      {"a fade starts first", true, true, false, 0, TickBranch::StartFade},
      {"a loop swap goes first", true, false, true, 0, TickBranch::SwapLoop},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FakeViewLayer x, y, z;
    TransitionCore core(true);
    core.update([&](TransitionState& s, CoreEffects&) {
      s.shouldStartNextTransition = true;
      s.transitionType = TransitionType::Mix;
      s.transitionDuration = -2;
      s.shouldAbort = k.abortArmed;
      s.shouldSwapLoopLayer = k.loopSwapArmed;
    });
    // The current and loop layers have pictures in every row, so an armed fade or loop swap can
    // really run and push the mix back.
    x.hasNewImage = true;
    y.hasNewImage = k.nextPicture;
    z.hasNewImage = true;
    const CoreEffects fx = core.tick({&x, &y, &z}, wall, now, now);
    EXPECT_EQ(x.rateReads, k.reads);
    EXPECT_EQ(fx.branch, k.branch);
    // In every row but the one that starts the mix the request stays armed, so a later tick can
    // still begin it.
    EXPECT_EQ(core.state().shouldStartNextTransition, k.branch != TickBranch::StartNextMix);
  }
}

// ---- events of the main thread

ViewFacts playing(float take = 0) {
  // Fills in the take duration and that a clip is on air; the other facts keep their defaults, so
  // each row states only what it changes on top.
  ViewFacts f;
  f.takeDuration = take;
  f.clipOnAir = true;
  return f;
}

TEST(CoreEvents, TakeTable) {
  // What a take leaves armed and asks for, for each duration and clip on
  // air. Roles: 0 current, 1 next, 2 loop.
  const std::string off = "looping empty(2) roleRule loopNotice linkImage linking linkImage";
  // The string "off" is what a take sends first when a clip is on air: looping and linking are
  // switched off with their notices, even when neither was on. With nothing on air it is not sent.
  // For the fade, -1 means none is armed, while 0 would be an armed fade of no length.
  struct Case {
    const char* name;
    ViewFacts facts;
    std::optional<double> date;
    TransitionType type;
    bool swapArmed, mixArmed, dateArmed;
    float fade;  // -1: no fade armed
    bool transitioning;
    std::string effects;
    QStringList console;
  };
  // Sets the fade both as the view's and as the show's value, so the row holds whichever of the
  // two the core uses.
  auto fadeOnTake = [](ViewFacts f, float d) {
    f.fadeOnTakeDuration = f.showFadeOnTake = d;
    return f;
  };
  auto frozen = [](ViewFacts f, float fadeOut) {
    f.clipFrozen = true;
    f.clipFadeOut = fadeOut;
    return f;
  };
  auto ended = [](ViewFacts f) {
    f.clipEnded = true;
    return f;
  };
  // A cut waits on a timer of 0.1 s, or 0.01 s with a date, unless a fade has to run first; then
  // the end of the fade leads on and no timer is armed. A mix without a date arms at once, with
  // the next layer at level 0 and already playing. A delay without a fade asks for the clip's end,
  // which starts the black.
  const Case cases[] = {
      {"nothing on air: a cut at once", {}, std::nullopt, TransitionType::Cut, true, false, false, -1, false,
       "play(1) rate(1,1) loadLoop(0->2) roleRule", {}},
      {"nothing on air, at a date: the cut waits for it", {}, 50.0, TransitionType::Cut, false, false, true, -1, false,
       "", {}},
      {"cut: a moment later", playing(), std::nullopt, TransitionType::Cut, false, false, false, -1, false,
       off + " arm(cut,0.1)", {}},
      {"cut at a date with a clip on air", playing(), 50.0, TransitionType::Cut, false, false, false, -1, false,
       off + " arm(cut,0.01)", {}},
      {"cut with a fade on take", fadeOnTake(playing(), 2), std::nullopt, TransitionType::Cut, false, false, false, 2,
       true, off + " roleRuleLater", {}},
      {"cut out of a frozen clip with a fade-out", frozen(playing(), 1.5f), std::nullopt, TransitionType::Cut, false,
       false, false, 1.5f, true, off + " roleRuleLater", {}},
      {"cut out of an ended clip never fades", ended(fadeOnTake(playing(), 2)), std::nullopt, TransitionType::Cut,
       false, false, false, -1, false, off + " arm(cut,0.1)", {}},
      {"mix", playing(-2), std::nullopt, TransitionType::Mix, false, true, false, -1, false,
       off + " level(1,0) rate(1,1)", {}},
      {"mix at a date", playing(-2), 50.0, TransitionType::Mix, false, true, false, -1, false, off + " arm(cut,0.1)",
       {}},
      {"delay: the end of the clip starts it", playing(3), std::nullopt, TransitionType::Delay, false, false, false,
       -1, true, off + " roleRuleLater movieEndedLater(0)", {"         AS DELAY"}},
      {"delay with a fade first", fadeOnTake(playing(3), 2), std::nullopt, TransitionType::Delay, false, false, false,
       2, true, off + " roleRuleLater", {"         AS DELAY", "ABORT CURRENT"}},
      {"delay at a date says nothing", fadeOnTake(playing(3), 2), 50.0, TransitionType::Delay, false, false, false, 2,
       true, off + " roleRuleLater", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TransitionCore core(true);
    // Starts from black mode so that the check for Composite below proves the take brings the
    // picture back.
    core.setMode(gl::DisplayMode::Black);
    const CoreEffects fx = core.take(k.facts, k.date);
    const TransitionState s = core.state();
    EXPECT_EQ(s.mode, gl::DisplayMode::Composite);
    EXPECT_EQ(s.transitionType, k.type);
    EXPECT_EQ(s.shouldSwapNextLayer, k.swapArmed);
    EXPECT_EQ(s.shouldStartNextTransition, k.mixArmed);
    EXPECT_EQ(s.shouldTakeAtDate, k.dateArmed);
    EXPECT_EQ(s.shouldAbort, k.fade >= 0);
    if (k.fade >= 0) {
      EXPECT_FLOAT_EQ(s.abortingForDuration, k.fade);
    }
    EXPECT_EQ(s.isTransitioningNext, k.transitioning);
    EXPECT_EQ(effects(fx), k.effects);
    EXPECT_EQ(fx.console, k.console);
  }
}

// Each row arms a timer through the event that normally does so, fires it by hand and looks at
// what the firing leaves. No time passes here: the delay is only a number in the arming effect.
TEST(CoreEvents, EachTimerRunsItsStepOnce) {
  struct Case {
    const char* name;
    std::function<void(TransitionCore&)> setUp;
    CoreTimer timer;
    std::string armed;   // the effects that armed it, last of the set-up
    std::string fired;   // the effects of its firing
    bool swapNext, swapLoop, mixStarted;
  };
  ViewFacts loopDelay;
  loopDelay.loopDuration = 2;
  const Case cases[] = {
      {"the cut of a take", [](TransitionCore& c) { c.take(playing(0)); }, CoreTimer::Cut, "arm(cut,0.1)",
       "play(1) rate(1,1) loadLoop(0->2) roleRule", true, false, false},
      {"the mix of a take at a date", [](TransitionCore& c) { c.take(playing(-2), 50.0); }, CoreTimer::Cut,
       "arm(cut,0.1)", "level(1,0) rate(1,1)", false, false, true},
      {"a delay before the next clip",
       [](TransitionCore& c) {
         ViewFacts f;
         f.linkDuration = 2;
         c.link(f);
       },
       CoreTimer::NextDelay, "roleRuleLater arm(nextDelay,2)", "roleRuleLater rate(1,1)", true, false, false},
      {"a delay before the loop",
       [loopDelay](TransitionCore& c) {
         c.setProgramMode(true);
         // Looping has to be on when the clip ends, or the end would finish the program and arm no
         // loop delay.
         c.setLooping(true, LoopLinkSetup::LoopChangeOrigin::Operator);
         c.clipEnded(0, loopDelay);
       },
       CoreTimer::LoopDelay, "unfreeze(0) arm(loopDelay,2)", "rate(2,1)", false, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TransitionCore core(true);
    k.setUp(core);
    TransitionState s = core.state();
    // Firing means something only if the set-up really armed the timer, so the row stops here if
    // it did not.
    ASSERT_TRUE(s.timerArmed(k.timer));
    CoreEffects fx = core.timerFired(k.timer);
    EXPECT_EQ(effects(fx), k.fired);
    s = core.state();
    // The timer is disarmed and waitingOnTimer is down after the firing. If the latter stayed up,
    // a later End All would take the program for one in a black delay and end it at once instead
    // of fading.
    EXPECT_FALSE(s.timerArmed(k.timer));
    EXPECT_FALSE(s.waitingOnTimer) << "no black left waiting";
    EXPECT_EQ(s.shouldSwapNextLayer, k.swapNext);
    EXPECT_EQ(s.shouldSwapLoopLayer, k.swapLoop);
    EXPECT_EQ(s.shouldStartNextTransition, k.mixStarted);
  }
  // Their set-ups, to read the table: what armed each.
  {
    TransitionCore core(true);
    ViewFacts f;
    f.linkDuration = 2;
    // The two delay rows are picked by their place in the table, indices 2 and 3, so moving or
    // inserting rows above them changes what these blocks compare.
    EXPECT_EQ(effects(core.link(f)), cases[2].armed);
    const TransitionState s = core.state();
    EXPECT_TRUE(s.waitingOnTimer);
    EXPECT_EQ(s.masterDissolve, 0.0f) << "black while the delay runs";
  }
  {
    TransitionCore core(true);
    core.setProgramMode(true);
    core.setLooping(true, LoopLinkSetup::LoopChangeOrigin::Operator);
    EXPECT_EQ(effects(core.clipEnded(0, loopDelay)), cases[3].armed);
    EXPECT_TRUE(core.state().waitingOnTimer);
  }
}

TEST(CoreEvents, TheEndOfTheClipOnAir) {
  struct Case {
    const char* name;
    std::function<void(TransitionState&)> set;
    ViewFacts facts;
    std::string effects;
    bool swapNext, swapLoop, programEnded;
  };
  ViewFacts loopCut, linkCut;
  linkCut.linkDuration = 0;
  // A transition that waited for this end is told apart by its duration. At -2 the next clip is
  // playing already and only the swap is armed, at 0 it is started and then swapped, and at 3 a
  // timer is armed with no swap yet.
  const Case cases[] = {
      {"off air nothing goes on", [](TransitionState& s) { s.viewProgramMode = false; }, {}, "unfreeze(0)", false,
       false, false},
      {"a loop mix under way swaps to the loop", [](TransitionState& s) { s.isLooping = s.isTransitioningLoop = true; },
       {}, "unfreeze(0)", false, true, false},
      {"a cut loop", [](TransitionState& s) { s.isLooping = true; }, loopCut, "unfreeze(0) rate(2,1)", false, true,
       false},
      {"a mix waits for this end",
       [](TransitionState& s) {
         s.isTransitioningNext = true;
         s.transitionDuration = -2;
       },
       {}, "unfreeze(0)", true, false, false},
      {"a cut waits for this end",
       [](TransitionState& s) {
         s.isTransitioningNext = true;
         s.transitionDuration = 0;
       },
       {}, "unfreeze(0) rate(1,1)", true, false, false},
      {"a delay starts at this end",
       [](TransitionState& s) {
         s.isTransitioningNext = true;
         s.transitionDuration = 3;
       },
       {}, "unfreeze(0) roleRuleLater arm(nextDelay,3)", false, false, false},
      {"linking to a cued clip links",
       [](TransitionState& s) { s.willTransitionNext = s.isLinking = true; }, linkCut, "unfreeze(0) rate(1,1)", true,
       false, false},
      {"linking after End All does not link",
       [](TransitionState& s) { s.willTransitionNext = s.isLinking = s.didAbort = true; }, linkCut,
       "unfreeze(0) mute(0) looping linking roleRuleLater layerDidSwapLater", false, false, true},
      {"nothing follows: the program ends", [](TransitionState&) {}, {},
       "unfreeze(0) mute(0) looping linking roleRuleLater layerDidSwapLater", false, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TransitionCore core(true);
    core.update([&](TransitionState& s, CoreEffects&) {
      // Program mode goes on before the row's own change, so the first row can turn it off again
      // and show that nothing follows off air.
      s.viewProgramMode = true;
      k.set(s);
    });
    const CoreEffects fx = core.layerEnded(0, k.facts);
    EXPECT_EQ(effects(fx), k.effects);
    const TransitionState s = core.state();
    EXPECT_EQ(s.shouldSwapNextLayer, k.swapNext);
    EXPECT_EQ(s.shouldSwapLoopLayer, k.swapLoop);
    if (k.programEnded) {
      EXPECT_EQ(s.masterDissolve, 0.0f);
      // The end of the program must clear all of this, or the next clip put on air would loop,
      // link or move on because of the one before it.
      EXPECT_FALSE(s.isLooping || s.isLinking || s.isTransitioningNext || s.willTransitionNext);
      EXPECT_EQ(s.transitionType, TransitionType::None);
    }
    EXPECT_TRUE(core.layerEnded(0, k.facts).main.empty()) << "a clip ends once";
  }
  TransitionCore core(true);
  // Layer 1 is the next layer here; its end produces no call at all, not even the release from
  // freeze that starts every row above.
  EXPECT_TRUE(core.layerEnded(1, {}).main.empty()) << "a layer off air does not end the air";
}

TEST(CoreEvents, AClipOverOrAFadeOver) {
  // The tick hands over a clip a timed mix ended, or a fade that is over;
  // the view adds what its layer says.
  const std::string ends = "unfreeze(0) mute(0) looping linking roleRuleLater layerDidSwapLater";
  struct Case {
    const char* name;
    // The flags passed in each row are the layer's answers. In clipOver the second argument says
    // that the clip already stands at its end; in fadeOver the second asks for a link after the
    // fade and the third says the clip is at its end.
    std::function<CoreEffects(TransitionCore&, const ViewFacts&)> event;
    std::string effects;
    bool didAbort, swapNext;
  };
  // A clip still running is told to end and its own report carries on from there. One already at
  // its end will not report again, so the core runs the whole end itself; waiting for a report
  // would leave the program hanging.
  const Case cases[] = {
      {"a playing clip is told to end", [](TransitionCore& c, const ViewFacts& f) { return c.clipOver(0, false, f); },
       "endMovie(0)", false, false},
      {"a clip at its end is ended here", [](TransitionCore& c, const ViewFacts& f) { return c.clipOver(0, true, f); },
       ends, false, false},
      {"a clip off air at its end is left", [](TransitionCore& c, const ViewFacts& f) { return c.clipOver(1, true, f); },
       "", false, false},
      {"a fade with a link after it links",
       [](TransitionCore& c, const ViewFacts& f) { return c.fadeOver(0, true, false, f); },
       "noLinkAfterFade(0) rate(1,1)", false, true},
      {"a fade over: the clip is ended, and no link follows End All",
       [](TransitionCore& c, const ViewFacts& f) { return c.fadeOver(0, false, false, f); }, "endMovie(0)", true,
       false},
      {"a fade over a clip at its end", [](TransitionCore& c, const ViewFacts& f) { return c.fadeOver(0, false, true, f); },
       ends, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TransitionCore core(true);
    core.setProgramMode(true);
    ViewFacts f;
    // Linking with duration 0 is a cut, so the row with a link after the fade starts layer 1 and
    // arms the swap at once.
    f.linkDuration = 0;
    EXPECT_EQ(effects(k.event(core, f)), k.effects);
    const TransitionState s = core.state();
    EXPECT_EQ(s.didAbort, k.didAbort);
    EXPECT_EQ(s.shouldSwapNextLayer, k.swapNext);
  }
}

TEST(CoreEvents, EndAll) {
  ViewFacts f;
  f.showAbortDuration = 2;
  {
    SCOPED_TRACE("a fade of the clip on air");
    TransitionCore core(true);
    core.setLooping(true, LoopLinkSetup::LoopChangeOrigin::Operator);
    const CoreEffects fx = core.endAll(f);
    // Only the looping notice goes out at this point. The fade is just armed, with its 2 s taken
    // from the show, and begins at the next tick that brings a current picture.
    EXPECT_EQ(effects(fx), "looping");
    const TransitionState s = core.state();
    EXPECT_TRUE(s.shouldAbort);
    EXPECT_EQ(s.abortingForDuration, 2.0f);
    EXPECT_EQ(s.transitionType, TransitionType::EndAll);
    EXPECT_FALSE(core.switches().looping);
  }
  {
    SCOPED_TRACE("while a delay shows black the program ends at once");
    TransitionCore core(true);
    ViewFacts d;
    d.linkDuration = 2;
    // Starts a 2 s link delay, so the output is already black and there is nothing to fade. End
    // All then has to cancel the timer, empty layers 0 and 1 and end the program itself; a timer
    // left armed would still bring the next clip on.
    core.link(d);
    const CoreEffects fx = core.endAll(f);
    EXPECT_EQ(effects(fx), "looping cancel(nextDelay) empty(0) empty(1) mute(0) looping linking roleRuleLater "
                           "layerDidSwapLater");
    const TransitionState s = core.state();
    EXPECT_FALSE(s.shouldAbort);
    EXPECT_FALSE(s.waitingOnTimer);
    EXPECT_FALSE(s.timerArmed(CoreTimer::NextDelay));
  }
}

// End All while a take or a loop mix is under way (the legacy program lets
// it through): what was coming in is stopped and muted, nothing armed is
// left to swap it in during the fade, and the fade follows on the clip on
// air alone, whichever way the program runs its mixes.
TEST_F(TickTest, EndAllUnderATakeStopsItAndMutesWhatWasComingIn) {
  struct Case {
    const char* what;
    std::function<void(TransitionState&)> set;
    std::string effects;  // of endAll, before the fade is armed
  };
  // Each row sets the flags as a running take would have left them. The animations {true, 99, 3}
  // run from 99 for 3 s, so with the clock at 100 they are a third through. The layer that was
  // coming in gets rate 0 and is muted: 1 for a take, 2 for a loop mix.
  const Case cases[] = {
      {"a mix under way",
       [](TransitionState& s) {
         s.isTransitioningNext = true;
         s.transitionType = TransitionType::Mix;
         s.transitionDuration = -3;
         s.timedEnd = true;
         s.mixAnimation = {true, 99, 3};
       },
       "rate(1,0) mute(1) looping"},
      {"a cut waiting for the next picture", [](TransitionState& s) { s.shouldSwapNextLayer = true; },
       "rate(1,0) mute(1) looping"},
      {"a mix waiting for the next picture", [](TransitionState& s) { s.shouldStartNextTransition = true; },
       "rate(1,0) mute(1) looping"},
      {"a loop mix under way",
       [](TransitionState& s) {
         s.isLooping = true;
         s.isTransitioningLoop = true;
         s.loopAnimation = {true, 99, 3};
       },
       "rate(2,0) mute(2) looping"},
  };
  // Every row runs under both policies, since the two ways of running a mix keep their progress in
  // different places and End All has to clear both.
  for (const bool timed : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + (timed ? ", timed mixes" : ""));
      TransitionCore core(true);
      TransitionPolicy p;
      p.timedMixes = p.keepsOutgoingClip = timed;
      core.setPolicy(p);
      core.update([&](TransitionState& s, CoreEffects&) {
        s.viewProgramMode = true;
        k.set(s);
      });
      ViewFacts f;
      f.showAbortDuration = 1;
      // This makes End All fade. Without a clip on air it ends the program at once, as the block
      // after the loop shows.
      f.clipOnAir = true;
      EXPECT_EQ(effects(core.endAll(f)), k.effects);
      TransitionState s = core.state();
      EXPECT_FALSE(s.isTransitioningNext || s.isTransitioningLoop || s.shouldSwapNextLayer ||
                   s.shouldStartNextTransition || s.shouldSwapLoopLayer || s.shouldStartLoopTransition);
      EXPECT_FALSE(s.mixAnimation.running || s.loopAnimation.running);
      EXPECT_TRUE(s.shouldAbort);

      // All the layers have pictures, so a swap or mix flag left armed could run as soon as its
      // turn came.
      a.hasNewImage = b.hasNewImage = c.hasNewImage = true;
      CoreEffects fx = tick(core);
      EXPECT_EQ(fx.branch, TickBranch::StartFade);
      // Seventy refreshes are about 1.17 s, a little more than the 1 s fade, so the loop covers
      // the whole fade and its end. The mix levels must stay 0 in every frame, or the stopped clip
      // would shine through.
      for (int i = 0; i < 70; ++i) {
        now += 1.0 / 60;
        fx = tick(core);
        EXPECT_NE(fx.branch, TickBranch::SwapNext);
        EXPECT_NE(fx.branch, TickBranch::SwapLoop);
        EXPECT_EQ(fx.composite.nextDissolve, 0.0f);
        EXPECT_EQ(fx.composite.loopDissolve, 0.0f);
      }
      EXPECT_EQ(core.state().roles.current, 0) << "the clip on air stayed on air until its fade ended";
      EXPECT_FALSE(core.state().isAborting) << "the fade ran its second";
    }
  }
  {
    SCOPED_TRACE("the first take, nothing on air yet: the program ends at once");
    TransitionCore core(true);
    core.update([](TransitionState& s, CoreEffects&) { s.shouldSwapNextLayer = true; });
    ViewFacts f;
    f.showAbortDuration = 1;
    const std::string fx = effects(core.endAll(f));
    // Searching backwards from position 0 tests for a prefix: the text must begin with these
    // effects, whatever comes after them. The fx after each check prints the full text on failure.
    EXPECT_EQ(fx.rfind("rate(1,0) mute(1) looping empty(1) mute(0)", 0), 0u) << fx;
    EXPECT_NE(fx.find("layerDidSwapLater"), std::string::npos) << fx;
    EXPECT_FALSE(core.state().shouldAbort) << "no fade waits for a picture that never comes";
    EXPECT_FALSE(core.state().shouldSwapNextLayer);
  }
}

TEST(CoreEvents, ReleasingAFrozenClip) {
  struct Case {
    const char* name;
    bool frozen, linking;
    float fadeOut, link;
    std::string effects;  // after the switch's own notices
    // Here 0 and -1 differ: 0 is an armed fade of no length, which ends the clip at the next tick,
    // and -1 means that nothing is armed.
    float fade;           // -1: none armed
    bool swapNext;
  };
  // The release chooses by what follows the clip. Without linking it fades for the clip's own 1.5
  // s; with a cut link it fades first and the layer remembers to link afterwards; with a mix link
  // of -2 no fade is needed, as the mix itself carries the clip out.
  const Case cases[] = {
      {"not frozen: the role rule only", false, false, 1.5f, 0, " roleRule", -1, false},
      {"frozen, not linking: it fades out", true, false, 1.5f, 0, "", 1.5f, false},
      {"frozen, not linking, no fade-out: it ends at once", true, false, 0, 0, "", 0, false},
      {"frozen, linking: it fades out, then links", true, true, 1.5f, 0, " linkAfterFade(0)", 1.5f, false},
      {"frozen, linking, no fade-out: it links at once", true, true, 0, 0, " rate(1,1)", -1, true},
      {"frozen, linking by a mix: it links at once", true, true, 1.5f, -2, " level(1,0) rate(1,1)", -1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TransitionCore core(true);
    ViewFacts f;
    f.clipOnAir = true;
    // The facts say "not frozen" while freeze and linking are switched on and change only for the
    // release, so the effects compared below come from the release alone.
    f.clipFrozen = false;
    f.linkDuration = k.link;
    core.setFreeze(true, f);
    if (k.linking) core.setLinking(true, f);
    f.clipFrozen = k.frozen;
    f.clipFadeOut = k.fadeOut;
    EXPECT_EQ(effects(core.setFreeze(false, f)), "freeze linkImage" + k.effects);
    const TransitionState s = core.state();
    EXPECT_FALSE(core.switches().freeze);
    EXPECT_EQ(s.shouldAbort, k.fade >= 0);
    if (k.fade >= 0) {
      EXPECT_EQ(s.abortingForDuration, k.fade);
    }
    EXPECT_EQ(s.shouldSwapNextLayer, k.swapNext);
  }
}

TEST(CoreEvents, TheSwitchesArePublishedForReadersOnAnyThread) {
  TransitionCore core(true);
  // Program mode has three states: an empty value means nobody has set it yet, which is not the
  // same as false.
  EXPECT_EQ(core.switches().programMode, std::nullopt) << "never set";
  core.setProgramMode(false);
  EXPECT_EQ(core.switches().programMode, false);
  core.setProgramMode(true);
  core.setLooping(true, LoopLinkSetup::LoopChangeOrigin::Operator);
  core.setLinking(true, {});
  core.setFreeze(true, {});
  Switches w = core.switches();
  EXPECT_TRUE(w.looping && w.linking && w.freeze && w.freezeOnAir);
  EXPECT_EQ(w.programMode, true);
  // A mix into the next clip: the outgoing clip must end, never stand.
  core.take(playing(-2));
  // The flag is set by hand, as the tick would do when it starts the mix. The freeze switch itself
  // stays on, but freezeOnAir must go off: a clip that froze during the mix would never reach the
  // end that the swap waits for.
  core.update([](TransitionState& s, CoreEffects&) { s.isTransitioningNext = true; });
  w = core.switches();
  EXPECT_TRUE(w.freeze);
  EXPECT_FALSE(w.freezeOnAir);
  EXPECT_FALSE(w.looping || w.linking) << "the take switched them off";
  core.endProgram();
  w = core.switches();
  // With the mix gone, freezeOnAir agrees with the freeze switch again, so the switch counts for
  // the next clip.
  EXPECT_FALSE(w.looping || w.linking || w.freezeOnAir != w.freeze);
}

TEST(CoreEvents, ATransitionPointLinksOrLoopsOnceAndOnlyFromTheClipOnAir) {
  struct Case {
    const char* name;
    bool looping, linking;
    int layer;
    std::string first;
    bool passed;
  };
  ViewFacts f;
  f.linkDuration = -2;
  // When looping and linking are both on, looping wins: only the loop layer 2 is started. A report
  // from layer 1 does nothing and leaves no mark, so the real point of the clip on air can still
  // come.
  const Case cases[] = {
      {"looping: the loop mix starts", true, true, 0, "rate(2,1)", true},
      {"linking: the link starts", false, true, 0, "level(1,0) rate(1,1)", true},
      {"neither: only marked", false, false, 0, "", true},
      {"a layer off air has no say", true, true, 1, "", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TransitionCore core(true);
    core.update([&](TransitionState& s, CoreEffects&) {
      s.isLooping = k.looping;
      s.isLinking = k.linking;
    });
    // The mark is set even when nothing loops or links. That is what lets linking, switched on
    // later, know that the point has gone by.
    EXPECT_EQ(effects(core.transitionPointReached(k.layer, f)), k.first);
    EXPECT_EQ(core.state().transitionPointPassed, k.passed);
    EXPECT_EQ(effects(core.transitionPointReached(k.layer, f)), "") << "once";
  }
  // Linking switched on after the point links at once.
  TransitionCore core(true);
  core.transitionPointReached(0, f);
  EXPECT_EQ(effects(core.setLinking(true, f)), "linking level(1,0) rate(1,1) linkImage");
  // The link is a 2 s mix, so what is armed is the start of a mix and not a swap.
  EXPECT_TRUE(core.state().shouldStartNextTransition);
}

// The level is 1 - r / r0, kept between 0 and 1. With 1 s of 4 s left it is 0.75; 5 s of 4 s would
// give -0.25 and becomes 0; -1 s would give 1.25 and becomes 1. A start value of 0 or less gives
// 1, so there is no division by zero and the mix counts as finished.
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
  // The fields are running, start and length. At 11 a record that began at 10 with length 4 is at
  // (11 - 10) / 4 = 0.25; before its start it stands at 0, and it counts as ended from 14 on, that
  // moment included.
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
