// The document services of the remote paths: status answers, clip lists,
// setters and the play/goto helpers, built on a fake document.

#include "platform/log/log.h"
#include "remote/fake_command_target.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace cdk;
using cdk::test::FakeCommandTarget;

namespace {

struct Answers {
  QString programName, programNumber, programNumberString, programDuration;
  QString previewName, previewNumber, previewDuration;
  QString remaining, elapsed, playback, loop;
};

Answers answers(const RemoteCommandTarget& d) {
  // The initialiser is positional, so these calls must keep the order in which Answers declares
  // its fields; as the fields are QStrings throughout, the compiler would not notice two swapped
  // ones.
  return {d.programName(),  d.programNumber(),       d.programNumberString(), d.programDuration(),
          d.previewName(),  d.previewNumber(),       d.previewDuration(),     d.programTimeRemaining(),
          d.programTimeElapsed(), d.playbackStatus(), d.loopStatus()};
}

}  // namespace

TEST(RemoteStatus, OffAirAndNothingCuedAnswerNotAvailable) {
  FakeCommandTarget d;
  d.addRoll(QStringLiteral("Intro"), QStringLiteral("1"));
  const Answers a = answers(d);
  for (const QString& s : {a.programName, a.programNumber, a.programNumberString, a.programDuration, a.previewName,
                           a.previewNumber, a.previewDuration, a.remaining, a.elapsed, a.playback, a.loop})
    EXPECT_EQ(s, "N/A");

  // Off air the cue still answers.
  d.cueIndex = 0;
  EXPECT_EQ(d.previewName(), "Intro");
  EXPECT_EQ(d.programName(), "N/A");
}

TEST(RemoteStatus, OnAirAnswersFromTheRollsAndTheCurrentLayer) {
  FakeCommandTarget d;
  auto walk = d.addRoll(QStringLiteral("Walk, on"), QStringLiteral("12"));
  walk->setSelectionDurationCMTime(MediaTime::make(90 * 600 + 300, 600));  // 1:30.5
  auto intro = d.addRoll(QStringLiteral("Intro"), QStringLiteral("7a"));
  // At 25 units a second, 15 units are 0.6 s. The last field of a time text counts sixtieths of a
  // second: 0.6 * 60 = 36 here, and the half second of 1:30.5 above gives 30.
  intro->setSelectionDurationCMTime(MediaTime::make(3600 * 25 + 15, 25));  // 1 h and 0.6 s
  d.onAir = true;
  d.onAirIndex = 0;
  d.cueIndex = 1;
  d.rate = 1.0;
  d.remaining = 61.5;
  // Elapsed time can be negative: -0.25 s is 15 sixtieths with a single minus sign before the
  // whole text.
  d.elapsed = -0.25;
  d.looping = true;

  const Answers a = answers(d);
  EXPECT_EQ(a.programName, "Walk, on");  // a single answer keeps its commas
  EXPECT_EQ(a.programNumber, "12");
  EXPECT_EQ(a.programNumberString, "12");
  EXPECT_EQ(a.programDuration, "00:01:30:30");
  EXPECT_EQ(a.previewName, "Intro");
  EXPECT_EQ(a.previewNumber, "7a");
  EXPECT_EQ(a.previewDuration, "01:00:00:36");
  EXPECT_EQ(a.remaining, "00:01:01:30");
  EXPECT_EQ(a.elapsed, "-00:00:00:15");
  EXPECT_EQ(a.playback, "1.00");
  EXPECT_EQ(a.loop, "YES");

  d.looping = false;
  d.rate = 0;
  EXPECT_EQ(d.loopStatus(), "NO");
  EXPECT_EQ(d.playbackStatus(), "0.00");

  // A roll without name or number answers nothing.
  d.addRoll(QString(), QString());
  // A roll that is there but has no name answers an empty text, unlike the "N/A" given off air or
  // with nothing cued.
  d.onAirIndex = 2;
  EXPECT_EQ(d.programName(), "");
  EXPECT_EQ(d.programNumber(), "");
}

TEST(RemoteStatus, NumbersUseFullStopsWhateverTheLocale) {
  // Both locales are global to the process, so the Qt default is kept here and put back at the
  // end; otherwise later tests could print German decimal commas.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // may be missing; the Qt default is what matters most
  FakeCommandTarget d;
  d.onAir = true;
  d.rate = 0.5;
  EXPECT_EQ(d.playbackStatus(), "0.50");
  d.rate = -2.0;
  EXPECT_EQ(d.playbackStatus(), "-2.00");
  QLocale::setDefault(before);
  std::setlocale(LC_NUMERIC, "C");
}

TEST(RemoteClipLists, ListsJoinWithCommasAndReplaceCommasInValues) {
  FakeCommandTarget d;
  EXPECT_EQ(d.clipNames(), "");
  EXPECT_EQ(d.clipNumbers(), "");
  EXPECT_EQ(d.durations(), "");
  EXPECT_EQ(d.clipIds(), "<><>");

  auto a = d.addRoll(QStringLiteral("Intro"), QStringLiteral("1,1"), QStringLiteral("3"));
  a->setSelectionDurationCMTime(MediaTime::make(600, 600));
  auto b = d.addRoll(QStringLiteral("Walk, on"), QStringLiteral("2"), QStringLiteral("7"));
  auto c = d.addRoll(QString(), QString(), QStringLiteral("9"));
  c->setSelectionDurationCMTime(MediaTime::make(30, 60));

  EXPECT_EQ(d.clipNames(), "Intro,Walk. on,");
  EXPECT_EQ(d.clipNumbers(), "1.1,2,");
  EXPECT_EQ(d.durations(), "00:00:01:00,,00:00:00:30");  // an invalid duration lists as empty
  // Each clip adds its id, a comma, its name and a comma between the two <> marks, so the nameless
  // clip 9 leaves "9,,". Commas inside a name turn into full stops, or a client splitting the list
  // would count a field too many.
  EXPECT_EQ(d.clipIds(), "<>3,Intro,7,Walk. on,9,,<>");
}

TEST(RemoteSetters, StoreUnchangedValuesBehindTheirGuards) {
  FakeCommandTarget d;
  Show* show = d.show();
  // These setters take the value as it comes, with no clamping: 12 and even the negative -3.5 are
  // stored.
  EXPECT_TRUE(d.setTakeDuration(12.0));  // beyond the operator's step limit
  EXPECT_FLOAT_EQ(show->takeDuration(), 12.0f);
  EXPECT_TRUE(d.setLinkDuration(-3.5));
  EXPECT_FLOAT_EQ(show->linkDuration(), -3.5f);
  EXPECT_TRUE(d.setRollThrough(true));
  EXPECT_TRUE(show->autotakePreview());

  // Member pointers pair a setter of the command target with the Show getter that reads its value
  // back, so one loop tests the three guarded durations.
  struct Guarded {
    RemoteGuardedControl control;
    bool (RemoteCommandTarget::*set)(double);
    float (Show::*get)() const;
  };
  const Guarded guarded[] = {
      {RemoteGuardedControl::FadeOnTakeDurationSlider, &RemoteCommandTarget::setFadeOnTakeDuration, &Show::abortDurationOnTake},
      {RemoteGuardedControl::EndAllDurationSlider, &RemoteCommandTarget::setAbortDuration, &Show::abortDuration},
      {RemoteGuardedControl::LoopDurationSlider, &RemoteCommandTarget::setLoopDuration, &Show::loopDuration},
  };
  for (const Guarded& g : guarded) {
    // One control is disabled at a time. The refused call must leave the getter at its starting 0,
    // and the same call must store 4 once the control is enabled, which shows that the guard alone
    // made the difference.
    d.disabled = {g.control};
    EXPECT_FALSE((d.*g.set)(4.0));
    EXPECT_FLOAT_EQ((show->*g.get)(), 0.0f);
    d.disabled.clear();
    EXPECT_TRUE((d.*g.set)(4.0));
    EXPECT_FLOAT_EQ((show->*g.get)(), 4.0f);
  }

  // Numbers that are no time are refused everywhere.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // No control is disabled any more, so the value alone causes the refusal. The two checks after
  // the loop show that the earlier 12 and 4 are still in place.
  for (double bad : {nan, inf, -inf}) {
    EXPECT_FALSE(d.setTakeDuration(bad));
    EXPECT_FALSE(d.setLinkDuration(bad));
    EXPECT_FALSE(d.setFadeOnTakeDuration(bad));
    EXPECT_FALSE(d.setAbortDuration(bad));
    EXPECT_FALSE(d.setLoopDuration(bad));
  }
  EXPECT_FLOAT_EQ(show->takeDuration(), 12.0f);
  EXPECT_FLOAT_EQ(show->loopDuration(), 4.0f);
}

TEST(RemoteSetters, LoopTempIsRefusedWithItsLineWhileTheButtonIsDisabled) {
  FakeCommandTarget d;
  log::Capture capture;
  d.disabled = {RemoteGuardedControl::LoopTempButton};
  EXPECT_FALSE(d.setLoopTemp(true));
  EXPECT_FALSE(d.looping);
  EXPECT_EQ(capture.consoleLines(), QStringList{"loopTemp overridden"});
  d.disabled.clear();
  EXPECT_TRUE(d.setLoopTemp(true));
  EXPECT_TRUE(d.looping);
}

TEST(RemotePlay, GotosPlayAndPause) {
  FakeCommandTarget d;
  d.goto20FromRemote();
  EXPECT_EQ(d.calls, (QStringList{"stopProgram", "goto20Button", "currentPreRollInPlace"}));
  d.calls.clear();
  // A disabled button stops the whole sequence, including the stopProgram that comes first, so a
  // refused goto leaves the program running. The 30 button is not in the set and still works.
  d.disabled = {RemoteGuardedControl::Goto10Button};
  d.goto10FromRemote();
  EXPECT_TRUE(d.calls.isEmpty());
  d.goto30FromRemote();
  EXPECT_EQ(d.calls, (QStringList{"stopProgram", "goto30Button", "currentPreRollInPlace"}));
  d.calls.clear();

  // Play needs a program on air; pause sets the rate either way.
  d.playFromRemote();
  d.pauseFromRemote();
  // One entry for two calls: off air, play does nothing while pause still sets the rate to 0.
  EXPECT_EQ(d.calls, QStringList{"setMovieRate:0.0"});
  d.onAir = true;
  d.playFromRemote();
  EXPECT_EQ(d.calls.last(), "setMovieRate:1.0");
}

TEST(RemotePlay, TopAndBottomOfTheListFollowTheCueGuards) {
  FakeCommandTarget d;
  log::Capture capture;
  // An empty list has neither end.
  EXPECT_FALSE(d.gotoTopOfPlaylist());
  EXPECT_FALSE(d.gotoBottomOfPlaylist());
  // The line comes from gotoBottomOfPlaylist() even though it is refused; gotoTopOfPlaylist() logs
  // nothing here.
  EXPECT_EQ(capture.consoleLines(), QStringList{"goto bottom"});
  EXPECT_TRUE(d.calls.isEmpty());

  for (int i = 0; i < 3; ++i) d.addRoll(QStringLiteral("R%1").arg(i), QString::number(i));
  EXPECT_TRUE(d.gotoBottomOfPlaylist());
  EXPECT_EQ(d.cueIndex, 2);
  EXPECT_TRUE(d.gotoTopOfPlaylist());
  EXPECT_EQ(d.cueIndex, 0);

  // The two guards are tried one by one with the other one open. The call list at the end still
  // holds just the two cues made before, so a refused goto does not reach selectCueIndex.
  d.transitioningNext = true;
  EXPECT_FALSE(d.gotoTopOfPlaylist());
  EXPECT_FALSE(d.gotoBottomOfPlaylist());
  d.transitioningNext = false;
  d.canChange = false;
  EXPECT_FALSE(d.gotoTopOfPlaylist());
  EXPECT_FALSE(d.gotoBottomOfPlaylist());
  EXPECT_EQ(d.calls, (QStringList{"selectCueIndex:2", "selectCueIndex:0"}));
}

TEST(RemotePlay, GotoTimesNeedAProgramAndATimeText) {
  FakeCommandTarget d;
  d.gotoTimeRemaining(QStringLiteral("00:00:10:30"));
  EXPECT_TRUE(d.calls.isEmpty());
  d.onAir = true;
  // A time text needs four numeric fields: too few, too many, letters and the empty text are
  // dropped without a call.
  for (const char* bad : {"", "10", "00:00:10", "00:00:aa:00", "1:2:3:4:5"}) d.gotoTimeElapsed(QString::fromLatin1(bad));
  EXPECT_TRUE(d.calls.isEmpty());
  d.gotoTimeRemaining(QStringLiteral("00:00:10:30"));
  d.gotoTimeElapsed(QStringLiteral("00:01:00:00"));
  // 30 sixtieths add half a second to 10, hence 10.5; one minute becomes 60 seconds.
  EXPECT_EQ(d.calls, (QStringList{"gotoRemainingTime:10.5", "gotoElapsedTime:60"}));
}
