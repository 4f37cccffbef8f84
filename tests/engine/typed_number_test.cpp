/*
 * Sends keys to a typed number in virtual time and records what it cues. Keys add up to a text,
 * and 1.5 s after the last one the text is cued and emptied. Return cues it early, delete drops
 * it, and destroying the object ends the wait.
 */
#include "engine/typed_number.h"

#include "platform/time/virtual_scheduler.h"

#include <gtest/gtest.h>

#include <memory>

using namespace cdk;

namespace {

struct TypedNumberTest : ::testing::Test {
  // Members are destroyed in reverse order, so typed goes before the scheduler and the list that
  // it refers to.
  VirtualScheduler scheduler;
  QStringList cued;
  std::unique_ptr<TypedNumber> typed =
      std::make_unique<TypedNumber>([this](const QString& n) { cued << n; }, &scheduler);
};

}  // namespace

TEST_F(TypedNumberTest, CuesOneAndAHalfSecondsAfterTheLastKey) {
  typed->keyTyped("1");
  scheduler.advance(1.0);
  typed->keyTyped("2");  // restarts the wait
  // This is 2.49 s after the first key, so a wait that had not restarted would have cued by now.
  scheduler.advance(1.49);
  EXPECT_TRUE(cued.isEmpty());
  EXPECT_EQ(typed->text(), "12");
  scheduler.advance(0.01);
  EXPECT_EQ(cued, QStringList{"12"});
  EXPECT_EQ(typed->text(), "");
  EXPECT_FALSE(typed->isWaiting());
  scheduler.advance(10);
  EXPECT_EQ(cued.size(), 1);
}

TEST_F(TypedNumberTest, DeleteForgetsWhatWasTyped) {
  typed->keyTyped("1");
  typed->clear();
  EXPECT_FALSE(typed->isWaiting());
  scheduler.advance(5);
  EXPECT_TRUE(cued.isEmpty());
  typed->keyTyped("1");
  typed->clear();
  typed->keyTyped("2");
  scheduler.advance(1.5);
  EXPECT_EQ(cued, QStringList{"2"});
}

TEST_F(TypedNumberTest, ReturnCuesAtOnceAndNeverTheEmptyNumber) {
  typed->cueNow();  // Return with nothing typed
  EXPECT_TRUE(cued.isEmpty());

  typed->keyTyped("7");
  typed->cueNow();
  EXPECT_EQ(cued, QStringList{"7"});
  typed->cueNow();  // a held Return repeats
  scheduler.advance(5);  // and the wait that was pending cues nothing either
  EXPECT_EQ(cued, QStringList{"7"});
}

TEST_F(TypedNumberTest, KeysWithoutTextDoNotRestartTheWait) {
  typed->keyTyped("4");
  scheduler.advance(1.0);
  typed->keyTyped(QString());  // e.g. a function key
  EXPECT_EQ(typed->text(), "4");
  // 1.0 + 0.5 reaches 1.5 s after the "4"; a restarted wait would still have 1.0 s to go.
  scheduler.advance(0.5);
  EXPECT_EQ(cued, QStringList{"4"});

  typed->keyTyped(QString());
  EXPECT_FALSE(typed->isWaiting());
}

TEST_F(TypedNumberTest, TheWaitHoldsDuringASheetAndEndsWithItsOwner) {
  typed->keyTyped("3");
  scheduler.beginModal();
  scheduler.advance(3);
  EXPECT_TRUE(cued.isEmpty());
  scheduler.endModal();
  // The 1.5 s ran out while the modal was open, so a zero advance is enough to run the overdue
  // cue.
  scheduler.advance(0);
  EXPECT_EQ(cued, QStringList{"3"});

  typed->keyTyped("5");
  typed.reset();
  scheduler.advance(5);
  EXPECT_EQ(cued, QStringList{"3"});
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}
