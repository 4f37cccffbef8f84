/*
 * Sends key presses to a KeyHandler and compares the list of calls that reach its target. Digits
 * gather into a number that is cued after a wait, or at once by Return, while mapped keys run
 * commands and the rest are refused with false. Time is virtual: a wait ends only when a test
 * advances the scheduler.
 */
#include "engine/key_handler.h"

#include "platform/time/virtual_scheduler.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace cdk;

namespace {

// All calls go into one list, so the comparisons also check the order of cues, takes and commands.
struct Recorder : KeyCommandTarget {
  QStringList calls;
  void cueRollWithNumber(const QString& number) override { calls << "cue " + number; }
  void programStartKey() override { calls << "take"; }
  void performKeyCommand(KeyCommand c) override { calls << keyCommandName(c); }
};

// A key as the X server sends it: scan code, Qt key, modifiers, text.
QKeyEvent x11Key(quint32 scan, int key, Qt::KeyboardModifiers mods = {}, const QString& text = {}, bool repeat = false) {
  // The two zeros are the native virtual key and native modifiers.
  return QKeyEvent(QEvent::KeyPress, key, mods, scan, 0, 0, text, repeat);
}

// The handler is declared last because it is built from the other two and must be destroyed before
// them.
struct KeyHandlerTest : ::testing::Test {
  VirtualScheduler scheduler;
  Recorder target;
  KeyHandler keys{target, &scheduler};
};

}  // namespace

TEST_F(KeyHandlerTest, TypedDigitsAreCuedAfterTheWaitAndReturnTakes) {
  EXPECT_TRUE(keys.keyDown(x11Key(10, Qt::Key_1, {}, "1")));
  EXPECT_TRUE(keys.keyDown(x11Key(11, Qt::Key_2, {}, "2")));
  // Stops just short of the 1.5 s wait; the next 0.01 s reaches it exactly.
  scheduler.advance(1.49);
  EXPECT_TRUE(target.calls.isEmpty());
  scheduler.advance(0.01);
  EXPECT_EQ(target.calls, QStringList{"cue 12"});

  EXPECT_TRUE(keys.keyDown(x11Key(36, Qt::Key_Return, {}, "\r")));
  EXPECT_EQ(target.calls, (QStringList{"cue 12", "take"}));  // nothing typed: no cue by an empty number
}

TEST_F(KeyHandlerTest, ReturnCuesTheTypedNumberFirstAndTakesOnceWhenHeld) {
  keys.keyDown(x11Key(12, Qt::Key_3, {}, "3"));
  keys.keyDown(x11Key(36, Qt::Key_Return, Qt::ShiftModifier, "\r"));
  keys.keyDown(x11Key(36, Qt::Key_Return, {}, "\r", /*repeat=*/true));
  keys.keyDown(x11Key(104, Qt::Key_Enter, Qt::KeypadModifier, "\r", true));
  // Longer than the wait: had Return left it running, the number 3 would be cued a second time.
  scheduler.advance(5);
  EXPECT_EQ(target.calls, (QStringList{"cue 3", "take"}));
}

TEST_F(KeyHandlerTest, DeleteAndKeysWithoutText) {
  keys.keyDown(x11Key(10, Qt::Key_1, {}, "1"));
  keys.keyDown(x11Key(22, Qt::Key_Backspace, {}, "\b"));
  keys.keyDown(x11Key(11, Qt::Key_2, {}, "2"));
  scheduler.advance(1.0);
  keys.keyDown(x11Key(114, Qt::Key_Right));  // types nothing, does not restart the wait
  // 1.0 s and 0.5 s make the full wait since the 2 was typed. If the Right arrow had restarted it,
  // nothing would be cued yet.
  scheduler.advance(0.5);
  EXPECT_EQ(target.calls, QStringList{"cue 2"});
}

TEST_F(KeyHandlerTest, CommandsArePerformedAndOtherKeysPassedOn) {
  EXPECT_TRUE(keys.keyDown(x11Key(46, Qt::Key_L, Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier)));
  EXPECT_TRUE(keys.keyDown(x11Key(9, Qt::Key_Escape, Qt::ShiftModifier)));
  EXPECT_TRUE(keys.keyDown(x11Key(35, Qt::Key_BracketRight, Qt::ControlModifier)));
  EXPECT_TRUE(keys.keyDown(x11Key(116, Qt::Key_Down)));
  EXPECT_FALSE(keys.keyDown(x11Key(52, Qt::Key_Z, Qt::ControlModifier)));  // Ctrl-Z: a menu's
  EXPECT_FALSE(keys.keyDown(x11Key(36, Qt::Key_Return, Qt::AltModifier)));
  EXPECT_EQ(target.calls, (QStringList{"toggleFreezeTemp:", "programAbort:", "setMarkOut:", "selectNextRoll:"}));
  // None of these keys may start the wait for a typed number.
  EXPECT_FALSE(keys.typedNumber().isWaiting());
}
