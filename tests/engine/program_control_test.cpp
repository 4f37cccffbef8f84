// The document's program control over a headless program view with
// simulated clips, in virtual time: the road of a take, the swap, the loop
// and link set-up, End All, the gotos and the loop switch.
#include "engine/program_control.h"

#include "records/qvr_roll.h"
#include "records/show.h"
#include "engine/cdk_video_view.h"
#include "engine/sim_layer.h"
#include "platform/log/log.h"
#include "platform/time/virtual_scheduler.h"
#include "support/fake_program_host.h"
#include "support/virtual_refreshes.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <memory>
#include <vector>

namespace cdk {
namespace {

using test::kTick;
using test::SimLayer;

// The shared fake document, with what these tests watch and buttons that
// can be held as last computed.
class Host : public test::FakeProgramHost {
 public:
  std::vector<QString> statuses;
  std::vector<bool> modes;
  bool frozenButtons = false;  // buttons as last computed, not live
  ShowControls fixed;

  // While frozenButtons is set the answer is fixed, whatever the view is doing, so a test can hold
  // a switch up or down while it calls the control.
  ShowControls buttons() const override { return frozenButtons ? fixed : FakeProgramHost::buttons(); }
  void programModeChanged(bool on) override { modes.push_back(on); }
  void programStatusChanged(const QString& s) override { statuses.push_back(s); }
  // previewDisplaysPosterTemp as each copy for the window found it.
  std::vector<bool> posterCopies;
  // Reads through the host's control pointer, so that pointer must be set before the first swap or
  // program end calls this.
  void updateCurrentViewDisplaysPoster() override { posterCopies.push_back(control->previewDisplaysPosterTemp()); }
  int previewCuesPlayed = 0;
  void previewCuePlays() override { ++previewCuesPlayed; }
  // The programs that ended: the roll on air and the wall time of its take.
  std::vector<std::pair<std::shared_ptr<QVRRoll>, double>> endings;
  void programEnding(const std::shared_ptr<QVRRoll>& roll, double startWall) override {
    endings.emplace_back(roll, startWall);
  }
};

// One program on one virtual clock: a host, two headless views and the control between them. Time
// stands still until a test calls run or vs.advance, which is what lets the tests check a state
// 0.001 s before and after a delay runs out.
struct Rig {
  Rig() {
    // Has to be in place before any clip plays, because SimLayer sends its end and transition
    // reports through Scheduler::main().
    Scheduler::setMain(&vs);
    program = std::make_unique<CDKVideoView>(
        QRect(0, 0, 64, 36), CDKVideoView::Options{.headless = true, .clock = &vs.clock(), .wallClock = &vs.clock()});
    program->setViewName(CDKVideoView::kProgramName);
    preview = std::make_unique<CDKVideoView>(QRect(0, 0, 64, 36), CDKVideoView::Options{.headless = true});
    preview->setViewName(CDKVideoView::kPreviewName);
    // The program view gets simulated clips that really run and end. The same three pointers stay
    // in sims so that run can hand them to VirtualRefreshes.
    for (auto*& l : sims) l = new SimLayer(&lengths);
    program->setLayerA(sims[0]);
    program->setLayerB(sims[1]);
    program->setLayerC(sims[2]);
    preview->setLayerA(new test::FakeViewLayer);
    preview->setLayerB(new test::FakeViewLayer);
    preview->setLayerC(new test::FakeViewLayer);
    control = std::make_unique<ProgramControl>(host, preview.get(), program.get(), vs);
    // The host and the control need each other: the control takes the host in its constructor, so
    // the pointer back can only be filled in afterwards.
    host.control = control.get();
    program->setDelegate(&host);
  }
  // The order matters. The control holds plain pointers to both views and must go before them, and
  // the main scheduler is unset last, while vs still exists, so that no pointer to a destroyed
  // scheduler stays behind for the next test.
  ~Rig() {
    control.reset();
    program.reset();
    preview.reset();
    Scheduler::setMain(nullptr);
  }

  // The length is looked up by the roll's address when a layer receives the roll, and a roll
  // without an entry gets length 0. So enter it here, before the clip is cued. host.clips shares
  // ownership, which keeps the address from being reused by another roll during the test.
  std::shared_ptr<QVRRoll> add(double seconds) {
    auto r = std::make_shared<QVRRoll>();
    lengths[r.get()] = seconds;
    host.clips.push_back(r);
    return r;
  }

  // Moves the clips along with the clock, which vs.advance on its own does not ask of them. Use
  // run when a swap or the end of a clip is expected, and vs.advance when only a timer matters.
  void run(double seconds) { test::VirtualRefreshes(vs, *program, sims).run(seconds); }
  std::shared_ptr<QVRRoll> onAirClip() const { return program->currentLayer()->roll(); }

  // Declared first and so destroyed last, after the members that were built on it.
  VirtualScheduler vs{50};
  Host host;
  std::map<const QVRRoll*, double> lengths;
  std::array<SimLayer*, 3> sims{};
  std::unique_ptr<CDKVideoView> program, preview;
  std::unique_ptr<ProgramControl> control;
};

// Walks through the delays one at a time. The request waits 0.01 s, so 0.009 s leaves it pending
// and 0.001 s more starts the take. The swap then starts the set-up delays, 0.01 s for the loop
// and 0.1 s for the link.
TEST(ProgramControl, TheRoadOfAFirstTakeAndTheSwapThatFollows) {
  Rig r;
  auto a = r.add(20), b = r.add(20);
  a->setLink(true);
  a->setTransitionDuration(-1.5f);
  r.host.setCuePosition(0);
  EXPECT_EQ(r.control->programStatus(), "Cut");
  EXPECT_EQ(r.program->nextLayer()->roll(), a) << "off air the cue waits in both views";

  r.control->programStartKey();
  r.vs.advance(0.009);
  EXPECT_FALSE(r.control->programMode()) << "the take starts 0.01 s later";
  EXPECT_TRUE(r.control->takeRequestPending());
  r.vs.advance(0.001);
  EXPECT_TRUE(r.control->programMode());
  EXPECT_EQ(r.host.onAir, 0) << "the first take puts the cue on air at once";

  // Long enough for the swap to happen but shorter than the 0.1 s link delay, so the state between
  // the two can be seen: on air, nothing cued, link still to come.
  r.run(0.05);
  ASSERT_EQ(r.host.swaps, 1);
  EXPECT_EQ(r.onAirClip(), a);
  EXPECT_EQ(r.host.cue, -1) << "the swap clears the cue";
  EXPECT_EQ(r.control->programStatus(), "Stop");
  EXPECT_TRUE(r.control->loopLinkSetup().waitingOnSetLink());
  // Now 0.2 s after the take. The swap came within the first 0.05 s, so its link set-up was due by
  // 0.15 s at the latest.
  r.run(0.15);
  EXPECT_FALSE(r.control->loopLinkSetup().waitingOnSetLink());
  EXPECT_EQ(r.host.cue, 1) << "a linking clip cues the one after it";
  EXPECT_EQ(r.control->programStatus(), "RollThrough");
  EXPECT_TRUE(r.program->isLinking());
  EXPECT_EQ(r.host.showRecord->linkDuration(), -1.5f) << "the clip's own link duration";
  EXPECT_EQ(r.program->nextLayer()->roll(), b);
}

// Counts three swaps: the first take, the take on air, and the link that nobody pressed a key for.
TEST(ProgramControl, ATakeOnAirAndItsLinkOnAtTheEnd) {
  Rig r;
  auto a = r.add(20), b = r.add(2), c = r.add(20);
  b->setLink(true);  // a cut link (transition duration 0)
  r.host.setCuePosition(0);
  r.control->programStartKey();
  r.run(0.3);
  r.host.setCuePosition(1);
  r.control->programStartKey();
  r.run(0.3);
  ASSERT_EQ(r.onAirClip(), b);
  EXPECT_EQ(r.host.onAir, 1);
  EXPECT_EQ(r.host.cue, 2);
  // The 2 s clip has been on air for at most 0.3 s, and 0.3 + 2.2 = 2.5 s carries it past its end,
  // where the cue at position 2 follows by itself.
  r.run(2.2);
  EXPECT_EQ(r.onAirClip(), c) << "the linking clip went on into the next at its end";
  EXPECT_EQ(r.host.onAir, 2);
  EXPECT_TRUE(r.control->programMode());
  EXPECT_EQ(r.host.swaps, 3);
}

TEST(ProgramControl, GuardedCommandsAndTheirLines) {
  Rig r;
  r.add(20);
  r.add(20);
  log::Capture capture;
  r.host.setCuePosition(0);
  r.control->programStartKey();
  // No time passes between the two keys, so the first request is still waiting out its 0.01 s when
  // the second arrives.
  r.control->programStartKey();
  EXPECT_TRUE(capture.hasConsole("Take overridden")) << "a take on its way refuses a second one";
  r.run(0.3);
  EXPECT_EQ(r.host.swaps, 1);

  r.host.setCuePosition(1);
  // Sets the flag straight in the view's state. The guards then see a transition for as long as
  // the test needs, without a real mix that would have to be timed and would finish on its own.
  r.program->core().update([](TransitionState& s, CoreEffects&) { s.isTransitioningNext = true; });
  r.control->programAbort();
  EXPECT_EQ(r.control->programStatus(), "Ending All") << "shown also when refused";
  EXPECT_TRUE(capture.hasConsole("  Abort Overidden"));
  r.control->gotoBeforeEnd(10);
  EXPECT_TRUE(capture.hasPlayback("   goto 10 Overridden"));
  const int before = r.host.swaps;
  r.control->tableTakeButtonClicked(0);
  EXPECT_EQ(r.host.cue, 1) << "the row button does not move the cue under a transition";
  // Twice the 0.01 s that a take request waits, so one that had slipped past the guard would no
  // longer be waiting. The swap count is compared as well, because a request that is not pending
  // may also be one that was carried out.
  r.vs.advance(0.02);
  EXPECT_FALSE(r.control->takeRequestPending());
  EXPECT_EQ(r.host.swaps, before);
}

TEST(ProgramControl, TheRowTakeButtonCuesItsRowThenTakes) {
  Rig r;
  r.add(20);
  auto b = r.add(20);
  r.control->tableTakeButtonClicked(1);
  EXPECT_EQ(r.host.cue, 1);
  // Well inside the 0.01 s wait of a take, so the request is caught while it is still pending.
  r.vs.advance(0.001);
  EXPECT_TRUE(r.control->takeRequestPending());
  r.run(0.3);
  EXPECT_EQ(r.onAirClip(), b);
}

// The program clip sits at position 1, not 0, so that cueing it again cannot be mistaken for a
// fall back to the first clip. The mode list must be exactly on, then off: a second switch either
// way would fail it.
TEST(ProgramControl, EndAllEndsTheProgramAndCuesTheClipThatWasOnAir) {
  struct Case {
    const char* name;
    float loop;  // > 0: End All during the loop delay
  };
  for (const Case& k : {Case{"fade", 0}, Case{"during a loop delay", 3}}) {
    SCOPED_TRACE(k.name);
    Rig r;
    r.add(20);
    // In the loop case the clip lasts only 1 s. After 0.3 s on air and 1 s more it has passed its
    // end, and with a loop duration of 3 the delay before it starts again is still running when
    // End All comes.
    auto b = r.add(k.loop > 0 ? 1 : 20);
    r.host.showRecord->setAbortDuration(1);
    r.host.setCuePosition(1);
    r.control->programStartKey();
    r.run(0.3);
    if (k.loop > 0) {
      r.program->setViewLoopDuration(k.loop);
      r.control->startLoop();
      r.run(1);
      ASSERT_TRUE(r.program->loopDelayRunning());
    }
    r.control->programAbort();
    // The End All fade was set to 1 s above, so 1.5 s leaves room for it to finish and for the
    // clip to be cued again.
    r.run(1.5);
    EXPECT_FALSE(r.control->programMode());
    EXPECT_EQ(r.host.onAir, -1);
    EXPECT_EQ(r.host.cue, 1) << "the clip that was on air is cued again";
    EXPECT_EQ(r.control->programStatus(), "Cut");
    EXPECT_EQ(r.program->nextLayer()->roll(), b);
    EXPECT_EQ(r.host.modes, (std::vector<bool>{true, false}));
  }
}

// Looping is switched three ways here: by the set-up, by the take and, in other tests, by the
// operator. Only the operator's switch may count as a choice that holds back the next clip's
// set-up, so the flag has to stay false throughout.
TEST(ProgramControl, TheClipsLoopSettingAppliesAfterTheSwapAndATakeEndsIt) {
  Rig r;
  auto a = r.add(20);
  r.add(20);
  a->setLoop(true);
  a->setLoopDuration(2);
  r.host.setCuePosition(0);
  r.control->programStartKey();
  r.run(0.3);
  EXPECT_TRUE(r.program->isLooping());
  EXPECT_EQ(r.host.showRecord->loopDuration(), 2.0f) << "the clip's own loop duration";
  EXPECT_FALSE(r.control->loopLinkSetup().loopChangedBeforeSetLoop()) << "the set-up's own switch is no choice";

  r.host.setCuePosition(1);
  r.control->programStartKey();
  r.run(0.05);
  EXPECT_FALSE(r.program->isLooping()) << "the take switches looping off";
  // Also covers the late report of the take's own switch-off. If that were counted as the
  // operator's, the last check of the flag would fail.
  r.run(0.3);
  EXPECT_EQ(r.host.onAir, 1);
  EXPECT_FALSE(r.program->isLooping());
  EXPECT_FALSE(r.control->loopLinkSetup().loopChangedBeforeSetLoop());
}

// The poster display: every on-air swap sets it and has the window copy it;
// the end of the program has the window copy it first, then takes the
// document's setting. Only an off-air cue that plays stops the preview's
// shuttle.
TEST(ProgramControl, ThePosterDisplayAcrossSwapsAndTheEndOfTheProgram) {
  // The preview count tells the cases apart: 0 after the missing clip, 1 after a good cue off air,
  // still 1 after a cue on air, and 2 once the end of the program cues a clip off air again.
  Rig r;
  r.add(20);
  r.add(20);
  auto missing = r.add(20);
  missing->setIsMissing(true);
  r.host.setCuePosition(2);
  EXPECT_EQ(r.host.previewCuesPlayed, 0) << "a missing cue does not play";
  r.host.setCuePosition(0);
  EXPECT_EQ(r.host.previewCuesPlayed, 1);
  r.control->programStartKey();
  r.run(0.3);
  EXPECT_EQ(r.host.posterCopies, (std::vector<bool>{true}));
  r.host.setCuePosition(1);
  EXPECT_EQ(r.host.previewCuesPlayed, 1) << "on air the preview plays nothing";
  r.control->programStartKey();
  r.run(0.3);
  EXPECT_EQ(r.host.posterCopies, (std::vector<bool>{true, true}));
  r.control->programAbort();
  r.run(1.5);
  ASSERT_FALSE(r.control->programMode());
  EXPECT_EQ(r.host.posterCopies, (std::vector<bool>{true, true, true})) << "copied before the setting is taken";
  EXPECT_FALSE(r.control->previewDisplaysPosterTemp());
  EXPECT_EQ(r.host.previewCuesPlayed, 2) << "the clip cued again at the end plays in the preview";
}

// startLoop does not switch looping on by itself: it follows loopTemp from the host's buttons,
// which are frozen here so that the view's own state cannot alter the answer. endLoop is called
// with the button still down and ends looping all the same.
TEST(ProgramControl, LoopSwitchFollowsItsButton) {
  Rig r;
  r.add(20);
  r.host.setCuePosition(0);
  r.control->programStartKey();
  r.run(0.3);
  r.host.frozenButtons = true;
  r.host.fixed.loopTemp = false;
  r.control->startLoop();
  EXPECT_FALSE(r.program->isLooping());
  r.host.fixed.loopTemp = true;
  r.control->startLoop();
  EXPECT_TRUE(r.program->isLooping());
  r.control->endLoop();
  EXPECT_FALSE(r.program->isLooping());
}

}  // namespace
}  // namespace cdk

namespace cdk {
namespace {

// Random operator commands in virtual time: whatever comes in whatever
// order, the clip on air is the one the document holds on air once the view
// has settled, End All always ends the program in the end, and nothing is
// left armed afterwards.
TEST(ProgramControl, RandomCommandsAlwaysSettle) {
  // Each seed replays the same commands on every run, since the output of mt19937 is fixed by the
  // C++ standard, and the trace names the seed that failed.
  for (unsigned seed : {1u, 7u, 42u}) {
    SCOPED_TRACE(seed);
    Rig r;
    std::mt19937 rng(seed);
    // Gives 0 to n - 1, so n must be above zero. The plain remainder keeps the sequence the same
    // across standard libraries, which uniform_int_distribution does not promise.
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int i = 0; i < 6; ++i) {
      // Clips of 2 to 7 s. About one in three links and one in five loops, and the durations are
      // -1, 0 or 1, so mixes, cuts and delays can all turn up.
      auto c = r.add(2 + pick(6));
      c->setLink(pick(3) == 0);
      c->setLoop(pick(5) == 0);
      c->setLoopDuration(static_cast<float>(pick(3) - 1));
      c->setTransitionDuration(static_cast<float>(pick(3) - 1));
    }
    log::Capture quiet;
    for (int step = 0; step < 250; ++step) {
      // Cues and takes have two cases each out of nine, so the show keeps moving between the rarer
      // commands.
      switch (pick(9)) {
        case 0:
        case 1:
          if (guardCueRequest(CueRequest::PreviousNext, {r.control->programState()}).allowed)
            r.host.setCuePosition(pick(r.host.clipCount()));
          break;
        case 2:
        case 3: r.control->programStartKey(); break;
        case 4: r.control->programAbort(); break;
        case 5: pick(2) ? r.control->startLoop() : r.control->endLoop(); break;
        case 6:
          if (r.control->programMode()) r.program->setIsLinking(pick(2) == 0);
          break;
        case 7:
          if (r.control->programMode()) r.program->setFreezeTemp(pick(2) == 0);
          break;
        case 8: r.program->setViewTakeDuration(static_cast<float>(pick(3) - 1)); break;
      }
      // From one refresh to a full second, so that commands land in the middle of delays and mixes
      // as well as between them.
      r.run(kTick * (1 + pick(60)));
      // A copy, so that the flags tested below all belong to the same moment.
      const TransitionState s = r.program->core().state();
      // During a take the document and the view may rightly disagree about the clip on air. They
      // are compared only when no transition, swap, cut or End All is running or waiting.
      const bool settled = !s.isTransitioningNext && !s.shouldSwapNextLayer && !s.shouldStartNextTransition &&
                           !r.control->takeRequestPending() && !r.program->cutPending() && !s.isAborting &&
                           !s.shouldAbort && !s.shouldTakeAtDate;
      if (r.control->programMode() && settled && r.host.onAir >= 0) {
        EXPECT_EQ(r.onAirClip(), r.host.clips[r.host.onAir]) << "step " << step;
      }
    }
    // Without this, a run in which nearly every command was refused would pass with hardly
    // anything compared.
    EXPECT_GT(r.host.swaps, 5) << "the show went to air and off again";
    // End the show: loops off, then End All until it is accepted.
    r.program->setFreezeTemp(false);
    r.control->endLoop();
    // End All is refused during a transition, so it is tried again each second until the program
    // is off, 40 times at most so that a stuck program fails the check below instead of hanging
    // the test.
    for (int i = 0; i < 40 && r.control->programMode(); ++i) {
      r.control->programAbort();
      r.run(1);
    }
    r.run(2);
    EXPECT_FALSE(r.control->programMode());
    const TransitionState s = r.program->core().state();
    EXPECT_FALSE(s.shouldSwapNextLayer || s.shouldSwapLoopLayer || s.shouldStartNextTransition ||
                 s.shouldStartLoopTransition || s.shouldAbort || s.isTransitioningNext || s.isTransitioningLoop ||
                 s.isAborting || s.shouldTakeAtDate);
    EXPECT_FALSE(r.program->waitingOnTimer());
    EXPECT_FALSE(r.program->cutPending());
    EXPECT_FALSE(r.program->isLooping());
    EXPECT_FALSE(r.program->isLinking());
  }
}

}  // namespace
}  // namespace cdk

namespace cdk {
namespace {

// A simulated layer that counts its pre-rolls.
class PrerollCountingLayer : public test::SimLayer {
 public:
  using SimLayer::SimLayer;
  int prerolls = 0;
  // Replaces the pre-roll with a count, so a call shows up whichever of the three layers receives
  // it.
  void preroll() override { ++prerolls; }
};

TEST(ProgramControlCueRules, EveryCueIsPrerolledAndReprerolledEvery240sUntilItGoes) {
  VirtualScheduler vs;
  Scheduler::setMain(&vs);
  std::map<const QVRRoll*, double> lengths;
  Host host;
  {
    // The views and the control live in an inner block, so they are destroyed before the main
    // scheduler is unset at the end. The host and lengths stand outside it because the objects
    // inside refer to them.
    CDKVideoView program(QRect(0, 0, 64, 36),
                         CDKVideoView::Options{.headless = true, .clock = &vs.clock(), .wallClock = &vs.clock()});
    program.setViewName(CDKVideoView::kProgramName);
    CDKVideoView preview(QRect(0, 0, 64, 36), CDKVideoView::Options{.headless = true});
    preview.setViewName(CDKVideoView::kPreviewName);
    PrerollCountingLayer* layers[3];
    for (auto*& l : layers) l = new PrerollCountingLayer(&lengths);
    program.setLayerA(layers[0]);
    program.setLayerB(layers[1]);
    program.setLayerC(layers[2]);
    preview.setLayerA(new test::FakeViewLayer);
    preview.setLayerB(new test::FakeViewLayer);
    preview.setLayerC(new test::FakeViewLayer);
    ProgramControl control(host, &preview, &program, vs);
    control.setCueRules({true, 240.0});
    host.control = &control;
    program.setDelegate(&host);
    // Summed over all three layers, so the test need not know which one holds the cue.
    auto prerolls = [&] { return layers[0]->prerolls + layers[1]->prerolls + layers[2]->prerolls; };
    auto add = [&](double seconds) {
      auto r = std::make_shared<QVRRoll>();
      lengths[r.get()] = seconds;
      host.clips.push_back(r);
      return r;
    };
    add(20);
    add(20);

    host.setCuePosition(0);
    EXPECT_EQ(prerolls(), 1) << "the cue is pre-rolled at once";
    EXPECT_TRUE(control.reprerollRunning());
    vs.advance(239.9);
    EXPECT_EQ(prerolls(), 1);
    // 239.9 + 0.2 = 240.1 s, just past the interval. The 240 s that follow end at 480.1 s, just
    // past the second one.
    vs.advance(0.2);
    EXPECT_EQ(prerolls(), 2) << "and again after 240 s";
    vs.advance(240);
    EXPECT_EQ(prerolls(), 3);

    host.setCuePosition(1);  // a new cue replaces the timer
    EXPECT_EQ(prerolls(), 4);
    vs.advance(120);
    EXPECT_EQ(prerolls(), 4) << "the 240 s count starts again with the new cue";
    // 240.1 s after the new cue, and exactly one more is expected. If the old cue's timer were
    // still running as well, the count would be too high.
    vs.advance(120.1);
    EXPECT_EQ(prerolls(), 5);

    host.setCuePosition(-1);  // nothing cued: the timer stops
    EXPECT_FALSE(control.reprerollRunning());
    vs.advance(1000);
    EXPECT_EQ(prerolls(), 5);

    host.setCuePosition(0);
    EXPECT_TRUE(control.reprerollRunning());
    control.programStart();  // on air: the timer stops
    EXPECT_FALSE(control.reprerollRunning());
    // Taken after the start, so that any pre-roll made by going on air does not blur the count for
    // the next cue.
    const int onAir = prerolls();
    host.setCuePosition(1);  // an on-air cue is pre-rolled, not re-pre-rolled
    EXPECT_EQ(prerolls(), onAir + 1);
    EXPECT_FALSE(control.reprerollRunning());
    // More than four intervals of 240 s, so a timer left running would show.
    vs.advance(1000);
    EXPECT_EQ(prerolls(), onAir + 1);

    // The host outlives this block, and both pointers would otherwise lead to objects that are
    // about to be destroyed.
    host.control = nullptr;
    program.setDelegate(nullptr);
  }
  Scheduler::setMain(nullptr);
}

TEST(ProgramControl, TheEndOfAProgramIsToldOnceWithTheRollOnAirAndItsTake) {
  Rig r;
  auto a = r.add(20), b = r.add(20);
  r.host.setCuePosition(0);
  r.control->programStartKey();
  r.run(0.3);
  ASSERT_TRUE(r.control->programMode());
  const double take = r.control->programStartDate();
  r.host.setCuePosition(1);
  r.control->programStartKey();
  r.run(0.5);
  ASSERT_EQ(r.onAirClip(), b);
  EXPECT_TRUE(r.host.endings.empty()) << "an on-air swap ends no program";
  // Read while the program is still on, to be compared later with what the ending reports: the
  // take of the last clip, not the one that began the program.
  const double secondTake = r.control->programStartDate();
  EXPECT_GE(secondTake, take);
  r.control->programAbort();
  r.run(1.5);
  ASSERT_FALSE(r.control->programMode());
  ASSERT_EQ(r.host.endings.size(), 1u);
  EXPECT_EQ(r.host.endings[0].first, b);
  EXPECT_DOUBLE_EQ(r.host.endings[0].second, secondTake);
  (void)a;
}

// Rig never calls setCueRules, so this pins down the default: a cue starts no timer.
TEST(ProgramControlCueRules, WithoutThemNothingIsPrerolledOrTimed) {
  Rig r;
  r.add(20);
  r.host.setCuePosition(0);
  EXPECT_FALSE(r.control->reprerollRunning());
}

}  // namespace
}  // namespace cdk
