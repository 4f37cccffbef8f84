// The legacy program's program control over a headless program view with
// simulated clips, in virtual time, under the legacy program's own take
// rules and timed mixes: the take at once, the loop and link settings 0.1 s
// and 0.3 s after a swap (an operator's cue in between wins), End All and
// the gotos guarded by their buttons alone, and End All during a mix.
#include "engine/cdk_video_view.h"
#include "engine/program_control.h"
#include "engine/sim_layer.h"
#include "legacy/legacy_document_rules.h"
#include "platform/log/log.h"
#include "platform/time/virtual_scheduler.h"
#include "records/qvr_roll.h"
#include "records/show.h"
#include "support/fake_program_host.h"
#include "support/virtual_refreshes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace cdk {
namespace {

// A simulated clip that counts the gotos it is told.
class SimLayer : public test::SimLayer {
 public:
  using test::SimLayer::SimLayer;
  int gotos10 = 0;
  void goto10() override { ++gotos10; }
};

class Host : public test::FakeProgramHost {
 public:
  int previewBoxChanges = 0;
  void previewBoxVisible(bool) override { ++previewBoxChanges; }
  bool remote = false;
  bool remoteActive() const override { return remote; }
};

struct Rig {
  Rig() {
    Scheduler::setMain(&vs);
    program = std::make_unique<CDKVideoView>(
        QRect(0, 0, 64, 36), CDKVideoView::Options{.headless = true, .clock = &vs.clock(), .wallClock = &vs.clock()});
    program->setViewName(CDKVideoView::kProgramName);
    TransitionPolicy timed;
    timed.timedMixes = true;
    timed.keepsOutgoingClip = true;
    program->core().setPolicy(timed);
    preview = std::make_unique<CDKVideoView>(QRect(0, 0, 64, 36), CDKVideoView::Options{.headless = true});
    preview->setViewName(CDKVideoView::kPreviewName);
    for (auto*& l : sims) l = new SimLayer(&lengths);
    program->setLayerA(sims[0]);
    program->setLayerB(sims[1]);
    program->setLayerC(sims[2]);
    preview->setLayerA(new test::FakeViewLayer);
    preview->setLayerB(new test::FakeViewLayer);
    preview->setLayerC(new test::FakeViewLayer);
    control = std::make_unique<ProgramControl>(host, preview.get(), program.get(), vs);
    control->setCueRules({true, 240.0});
    control->setTakeRules(legacy::legacyTakeRules());
    host.control = control.get();
    program->setDelegate(&host);
    refreshes = std::make_unique<test::VirtualRefreshes>(vs, *program, simBases());
  }
  ~Rig() {
    refreshes.reset();
    control.reset();
    program.reset();
    preview.reset();
    Scheduler::setMain(nullptr);
  }

  std::shared_ptr<QVRRoll> add(double seconds) {
    auto r = std::make_shared<QVRRoll>();
    lengths[r.get()] = seconds;
    host.clips.push_back(r);
    return r;
  }
  void run(double seconds) { refreshes->run(seconds); }
  // Runs refreshes until the view has swapped n times in all (at most 2 s).
  void runUntilSwaps(int n) {
    for (int i = 0; i < 120 && host.swaps < n; ++i) refreshes->step();
  }
  std::shared_ptr<QVRRoll> onAirClip() const { return program->currentLayer()->roll(); }
  SimLayer* sim(CDKLayer* l) const { return static_cast<SimLayer*>(l); }

  VirtualScheduler vs{50};
  Host host;
  std::map<const QVRRoll*, double> lengths;
  std::array<SimLayer*, 3> sims{};
  std::array<test::SimLayer*, 3> simBases() const { return {sims[0], sims[1], sims[2]}; }
  std::unique_ptr<CDKVideoView> program, preview;
  std::unique_ptr<ProgramControl> control;
  std::unique_ptr<test::VirtualRefreshes> refreshes;
};

TEST(LegacyCueing, TheTakeActsAtOnceAndTheFirstSwapPutsTheViewInProgramMode) {
  Rig r;
  r.add(20);
  r.host.setCuePosition(0);
  r.control->programStartKey();
  EXPECT_TRUE(r.control->programMode()) << "no deferred start";
  EXPECT_FALSE(r.control->takeRequestPending());
  EXPECT_EQ(r.host.onAir, 0);
  EXPECT_FALSE(r.program->viewProgramMode().value_or(false)) << "the take leaves the view's program mode alone";
  r.runUntilSwaps(1);
  ASSERT_EQ(r.host.swaps, 1);
  EXPECT_EQ(r.program->viewProgramMode(), std::optional<bool>(true)) << "the on-air swap sets it";
  EXPECT_EQ(r.host.previewBoxChanges, 0) << "the preview box stays on air";
}

// After the swap of a looping, linking clip: which set-up has run at each
// moment (virtual seconds after the swap).
TEST(LegacyCueing, LoopAndLinkSettingsApplyAfterOneTenthAndThreeTenthsOfASecond) {
  Rig r;
  auto a = r.add(20);
  auto b = r.add(20);
  a->setLoop(true);
  a->setLoopDuration(-2);
  a->setLink(true);
  a->setTransitionDuration(-1.5f);
  r.host.setCuePosition(0);
  r.control->programStartKey();
  r.runUntilSwaps(1);
  ASSERT_EQ(r.host.swaps, 1);
  const double swap = r.vs.now();
  struct Step {
    double at;  // seconds after the swap
    bool looping, waitingOnSetLink;
    int cue;
  };
  const Step steps[] = {
      {0.09, false, true, -1}, {0.11, true, true, -1}, {0.29, true, true, -1}, {0.31, true, false, 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    r.vs.advance(swap + s.at - r.vs.now());
    EXPECT_EQ(r.program->isLooping(), s.looping);
    EXPECT_EQ(r.control->loopLinkSetup().waitingOnSetLink(), s.waitingOnSetLink);
    EXPECT_EQ(r.host.cue, s.cue);
  }
  EXPECT_TRUE(r.program->isLinking());
  EXPECT_EQ(r.host.showRecord->linkDuration(), -1.5f);
  EXPECT_EQ(r.program->nextLayer()->roll(), b);
}

TEST(LegacyCueing, AClipTheOperatorCuesWithinThreeTenthsOfASecondWinsOverTheLink) {
  Rig r;
  auto a = r.add(20);
  r.add(20);
  auto c = r.add(20);
  a->setLink(true);
  r.host.setCuePosition(0);
  r.control->programStartKey();
  r.runUntilSwaps(1);
  const double swap = r.vs.now();
  r.vs.advance(0.25);
  r.host.setCuePosition(2);  // a cue change the main program's 0.1 s would have lost
  r.vs.advance(swap + 0.4 - r.vs.now());
  EXPECT_EQ(r.host.cue, 2) << "the operator's cue stays";
  EXPECT_FALSE(r.program->isLinking()) << "the clip's link setting is not applied";
  EXPECT_EQ(r.program->nextLayer()->roll(), c);
}

TEST(LegacyCueing, EndAllAndTheGotosAnswerToTheirButtonsAlone) {
  Rig r;
  auto a = r.add(30);
  auto b = r.add(30);
  log::Capture capture;

  // Off air every one of them is disabled, and refused with its line.
  r.control->programAbort();
  EXPECT_EQ(r.control->programStatus(), "Ending All");
  EXPECT_TRUE(capture.hasConsole("  Abort Overidden"));
  for (int seconds : {10, 20, 30}) r.control->gotoBeforeEnd(seconds);
  EXPECT_EQ(capture.consoleLines().count("   Goto 10 Overridden"), 1) << "goto 20 and 30 are silent";
  EXPECT_TRUE(capture.playbackLines().isEmpty()) << "no playback log";

  // On air, in the middle of a mix, the buttons stay enabled and a goto
  // moves the outgoing clip.
  r.host.setCuePosition(0);
  r.control->programStartKey();
  r.runUntilSwaps(1);
  r.host.showRecord->setTakeDuration(-2);
  r.program->setViewTakeDuration(-2);
  r.host.setCuePosition(1);
  r.control->programStartKey();
  r.run(0.5);
  ASSERT_TRUE(r.program->core().state().isTransitioningNext) << "the mix runs";
  const ShowControls buttons = r.control->showControls();
  EXPECT_TRUE(buttons.endAll);
  EXPECT_TRUE(buttons.gotoAndTransport);
  EXPECT_FALSE(buttons.take);
  capture.clear();
  SimLayer* outgoing = r.sim(r.program->currentLayer());
  ASSERT_EQ(outgoing->roll(), a);
  r.control->gotoBeforeEnd(10);
  EXPECT_TRUE(capture.consoleLines().isEmpty());
  EXPECT_EQ(outgoing->gotos10, 1) << "the outgoing clip jumps";
  (void)b;
}

// End All pressed in the middle of a mix is carried out at once: the mix
// stops, the incoming clip is stopped and muted and never comes to air, the
// clip on air fades to black over the End All duration and the program ends.
TEST(LegacyCueing, EndAllDuringAMixStopsTheMixAndFadesTheShowToBlack) {
  Rig r;
  auto a = r.add(30);
  auto b = r.add(30);
  r.host.showRecord->setAbortDuration(1);
  r.program->setViewAbortDuration(1);
  r.host.setCuePosition(0);
  r.control->programStartKey();
  r.runUntilSwaps(1);
  r.program->setViewTakeDuration(-3);
  r.host.setCuePosition(1);
  r.control->programStartKey();
  r.run(1.0);
  ASSERT_TRUE(r.program->core().state().isTransitioningNext);
  SimLayer* incoming = r.sim(r.program->nextLayer());
  ASSERT_EQ(incoming->roll(), b);
  ASSERT_GT(incoming->rate.load(), 0) << "the incoming clip plays during the mix";

  log::Capture capture;
  r.control->programAbort();
  EXPECT_FALSE(capture.hasConsole("  Abort Overidden"));
  EXPECT_FALSE(r.program->core().state().isTransitioningNext) << "the mix stopped";
  EXPECT_TRUE(incoming->muted) << "no sound of the incoming clip";
  EXPECT_EQ(incoming->rate.load(), 0);

  float lastMaster = 1;
  bool incomingShown = false;
  r.refreshes->setObserver([&](const CoreEffects& fx) {
    if (!fx.draw) return;
    lastMaster = fx.composite.masterDissolve;
    incomingShown = incomingShown || fx.composite.nextDissolve > 0;
  });
  const int swapsBefore = r.host.swaps;
  r.run(1.5);
  EXPECT_FALSE(incomingShown) << "no picture of the incoming clip after End All";
  EXPECT_EQ(lastMaster, 0.0f) << "the output went to black";
  EXPECT_FALSE(r.control->programMode()) << "the program ended";
  EXPECT_EQ(r.host.swaps, swapsBefore + 1) << "one end-of-program callback, no swap into the incoming clip";
  EXPECT_EQ(r.program->currentLayer()->roll(), nullptr);
  EXPECT_EQ(r.program->loopLayer()->roll(), nullptr);
  EXPECT_EQ(r.host.cue, 1) << "the clip that was cued is cued again";
  SimLayer* waiting = r.sim(r.program->nextLayer());
  EXPECT_EQ(waiting->roll(), b) << "off air the cue waits in the program view";
  EXPECT_EQ(waiting->rate.load(), 0) << "...standing still";
  (void)a;
}

// End All on the heels of the first take, before its clip came on: nothing
// is left to fade, so the program ends at once rather than waiting on air.
TEST(LegacyCueing, EndAllBeforeTheFirstClipCameOnEndsTheProgram) {
  Rig r;
  r.add(20);
  r.host.setCuePosition(0);
  r.control->programStartKey();
  ASSERT_TRUE(r.control->programMode());
  r.control->programAbort();
  r.run(0.2);
  EXPECT_FALSE(r.control->programMode());
  EXPECT_EQ(r.program->currentLayer()->roll(), nullptr) << "the clip never went to air";
  EXPECT_EQ(r.host.cue, 0) << "and is cued again";
}

TEST(LegacyCueing, TheReprerollTimerWaitsWhileAShowSyncServerDrivesTheShow) {
  Rig r;
  r.add(20);
  r.host.remote = true;
  r.host.setCuePosition(0);
  EXPECT_FALSE(r.control->reprerollRunning()) << "no re-pre-roll while a server is registered";
  r.host.remote = false;
  r.control->startReprerollTimer();  // the server went away
  EXPECT_TRUE(r.control->reprerollRunning());
  r.control->stopReprerollTimer();  // ...and came back
  EXPECT_FALSE(r.control->reprerollRunning());
}

}  // namespace
}  // namespace cdk
