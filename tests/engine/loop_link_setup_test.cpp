#include "engine/loop_link_setup.h"

#include "platform/time/virtual_scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace cdk;
using Origin = LoopLinkSetup::LoopChangeOrigin;

namespace {

struct Recorder {
  VirtualScheduler scheduler;
  std::vector<double> loopAt, linkAt;
  int setUpsDone = 0;
  std::unique_ptr<LoopLinkSetup> setup;

  Recorder() {
    setup = std::make_unique<LoopLinkSetup>(
        LoopLinkSetup::Callbacks{[this] { loopAt.push_back(scheduler.now()); },
                                 [this] { linkAt.push_back(scheduler.now()); }, [this] { ++setUpsDone; }},
        scheduler);
  }
};

int clipA, clipB;  // identities of two clips

}  // namespace

TEST(LoopLinkSetup, AppliesLoopThenLinkAfterTheSwap) {
  Recorder r;
  r.scheduler.advance(1.0);
  r.setup->onAirSwap();
  EXPECT_TRUE(r.setup->waitingOnSetLoop());
  EXPECT_TRUE(r.setup->waitingOnSetLink());
  r.scheduler.runUntilIdle();
  ASSERT_EQ(r.loopAt.size(), 1u);
  ASSERT_EQ(r.linkAt.size(), 1u);
  EXPECT_NEAR(r.loopAt[0], 1.01, 1e-9);
  EXPECT_NEAR(r.linkAt[0], 1.1, 1e-9);
  EXPECT_EQ(r.setUpsDone, 2);
  EXPECT_FALSE(r.setup->waitingOnSetLoop());
  EXPECT_FALSE(r.setup->waitingOnSetLink());
}

TEST(LoopLinkSetup, OnlyTheOperatorsChangeBeforeTheSetUpWins) {
  enum Event { OperatorLoop, TakeLoop, SetUpLoop, CueOther, CueSame, CueOtherAndBack };
  struct Row {
    const char* what;
    double at;  // seconds after the swap
    Event event;
    bool loopApplied, linkApplied;
  } rows[] = {
      {"operator loops at once", 0.005, OperatorLoop, false, true},
      {"operator loops after setLoop", 0.05, OperatorLoop, true, true},
      // The take switched looping off; its report arrives 0.1 s after the
      // take, which a fast cut puts just after the swap.
      {"the take's own loop report", 0.005, TakeLoop, true, true},
      {"the set-up's own loop report", 0.005, SetUpLoop, true, true},
      {"operator cues another clip", 0.05, CueOther, true, false},
      {"a notice for the same cue", 0.05, CueSame, true, true},
      {"operator cues after setLink", 0.2, CueOther, true, true},
      {"operator cues and clears again", 0.05, CueOtherAndBack, true, false},
  };
  for (const Row& row : rows) {
    Recorder r;
    r.setup->cueChanged(&clipA);
    r.setup->cueChanged(nullptr);  // the swap clears the cue
    r.setup->onAirSwap(nullptr);
    r.scheduler.callAfter(row.at, nullptr, [&] {
      switch (row.event) {
        case OperatorLoop: r.setup->loopTempChanged(Origin::Operator); break;
        case TakeLoop: r.setup->loopTempChanged(Origin::Take); break;
        case SetUpLoop: r.setup->loopTempChanged(Origin::SetUp); break;
        case CueOther: r.setup->cueChanged(&clipB); break;
        case CueSame: r.setup->cueChanged(nullptr); break;
        case CueOtherAndBack:
          r.setup->cueChanged(&clipB);
          r.setup->cueChanged(nullptr);
          break;
      }
    });
    r.scheduler.runUntilIdle();
    EXPECT_EQ(r.loopAt.size(), row.loopApplied ? 1u : 0u) << row.what;
    EXPECT_EQ(r.linkAt.size(), row.linkApplied ? 1u : 0u) << row.what;
    EXPECT_EQ(r.setUpsDone, 2) << row.what;
    // A choice is consumed by its set-up and does not reach the next clip.
    EXPECT_FALSE(r.setup->loopChangedBeforeSetLoop()) << row.what;
    EXPECT_FALSE(r.setup->selectionChangedBeforeSetLink()) << row.what;
    r.loopAt.clear();
    r.linkAt.clear();
    r.setup->onAirSwap(nullptr);
    r.scheduler.runUntilIdle();
    EXPECT_EQ(r.loopAt.size(), 1u) << row.what;
    EXPECT_EQ(r.linkAt.size(), 1u) << row.what;
  }
}

TEST(LoopLinkSetup, ProgramEndAndANewSwapDropPendingSetUps) {
  Recorder r;
  // The program ends 0.05 s after a swap: the link must not cue a clip or
  // switch linking on for a program that is over.
  r.setup->onAirSwap();
  r.scheduler.advance(0.05);
  r.setup->programEnded();
  EXPECT_FALSE(r.setup->waitingOnSetLink());
  EXPECT_FALSE(r.setup->setLinkPending());
  r.scheduler.runUntilIdle();
  EXPECT_EQ(r.loopAt.size(), 1u);
  EXPECT_TRUE(r.linkAt.empty());

  // Two swaps 0.008 s apart: one set-up each, timed from the second.
  r.loopAt.clear();
  r.setup->onAirSwap();
  r.scheduler.advance(0.005);
  r.setup->loopTempChanged(Origin::Operator);
  r.scheduler.advance(0.003);
  const double second = r.scheduler.now();
  r.setup->onAirSwap();
  r.scheduler.runUntilIdle();
  ASSERT_EQ(r.linkAt.size(), 1u);
  EXPECT_NEAR(r.linkAt[0], second + 0.1, 1e-9);
  ASSERT_EQ(r.loopAt.size(), 1u);  // the first clip's choice did not carry over
  EXPECT_NEAR(r.loopAt[0], second + 0.01, 1e-9);

  // Gone with its owner.
  r.setup->onAirSwap();
  r.setup.reset();
  r.scheduler.runUntilIdle();
  EXPECT_EQ(r.linkAt.size(), 1u);
}
