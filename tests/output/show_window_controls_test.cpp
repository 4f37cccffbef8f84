// The show window's controls on their own: each button and slider reaches
// its operation of the target, the enabled and shown states are the ones
// given, and what the show tells them is what they show.
#include "output/show_window_controls.h"

#include "output/audio_meter_view.h"
#include "output/double_slider.h"
#include "output/show_controls_target.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>

using namespace cdk;

namespace {

// Writes down each operation as "<name>" or "<name> <value>".
class RecordingTarget : public ShowControlsTarget {
 public:
  QStringList calls;
  // The comma runs note(), which returns nothing, and then yields true, so the caller is told that
  // the save succeeded.
  bool saveDocument() override { return note("save"), true; }
  void programStartKey() override { note("take"); }
  void programAbort() override { note("end all"); }
  void toggleLoopTemp() override { note("loop temp"); }
  void toggleLinkTemp() override { note("link temp"); }
  void toggleFreezeTemp() override { note("freeze temp"); }
  void goto10Button() override { note("goto 10"); }
  void goto20Button() override { note("goto 20"); }
  void goto30Button() override { note("goto 30"); }
  void stepBackwardProgram() override { note("program step back"); }
  void togglePlayProgram() override { note("program play/pause"); }
  void stopProgram() override { note("program pause"); }
  void playStopButtonProgram() override { note("program play"); }
  void stepForwardProgram() override { note("program step forward"); }
  void scrubberAction(double v) override { note("preview scrub", v); }
  void scrubberProgramAction(double v) override { note("program scrub", v); }
  // The flag becomes part of the recorded name, so a slider wired to the wrong side shows up as a
  // different string and not just as a different value.
  void shuttleMoved(bool program, double v) override { note(program ? "program shuttle" : "preview shuttle", v); }
  // The duration is recorded by its enum number, and the expected string in the test is built from
  // the same cast, so renumbering the enum breaks neither. The temporary byte array lives until
  // the end of the full expression, which keeps the pointer valid while note() copies the text.
  void durationSliderMoved(ShowDuration which, double v) override {
    note(QStringLiteral("duration %1").arg(int(which)).toLatin1().constData(), v);
  }
  void enableMeterCheckboxToggled(bool on) override { note("meters", on ? 1 : 0); }

 private:
  void note(const char* what) { calls << QString::fromLatin1(what); }
  // Numbers are written in the shortest general form, so 60.0 is recorded as "60" and 0.5 as
  // "0.5"; the expected strings rely on this.
  void note(const char* what, double v) { calls << QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(v); }
};

// Turns on the flags that the buttons and the meter checkbox depend on. Every other field keeps
// its default, so a test that needs one of those has to set it itself.
ShowControls allOn() {
  ShowControls c;
  c.take = c.endAll = c.linkTemp = c.freezeTemp = c.loopTemp = c.gotoAndTransport = true;
  c.meterCheckboxEnabled = true;
  return c;
}

TEST(ShowWindowControls, EachControlReachesItsOperation) {
  RecordingTarget target;
  ShowWindowControls w(target);
  // Needed before any click: click() on a disabled Qt button does nothing, and the case would then
  // record no call.
  w.apply(allOn());
  struct Case {
    std::function<void()> act;
    QString call;
  };
  // The cases share one set of controls and run from top to bottom, so what one row changes is
  // still in force for the rows after it.
  const Case cases[] = {
      {[&] { w.takeButton()->click(); }, "take"},
      {[&] { w.endAllButton()->click(); }, "end all"},
      {[&] { w.saveButton()->click(); }, "save"},
      {[&] { w.enableMeterCheckbox()->click(); }, "meters 1"},
      {[&] { w.loopTempButton()->click(); }, "loop temp"},
      {[&] { w.linkTempButton()->click(); }, "link temp"},
      {[&] { w.freezeTempButton()->click(); }, "freeze temp"},
      {[&] { w.gotoButton(10)->click(); }, "goto 10"},
      {[&] { w.gotoButton(20)->click(); }, "goto 20"},
      {[&] { w.gotoButton(30)->click(); }, "goto 30"},
      {[&] { w.pgmStepBackButton()->click(); }, "program step back"},
      {[&] { w.pgmPlayPauseButton()->click(); }, "program play/pause"},
      {[&] { w.pgmPauseButton()->click(); }, "program pause"},
      {[&] { w.pgmPlayButton()->click(); }, "program play"},
      {[&] { w.pgmStepForwardButton()->click(); }, "program step forward"},
      // A slider reports the place it moves to, not the one it leaves.
      {[&] { w.previewShuttleSlider()->triggerAction(QAbstractSlider::SliderToMaximum); }, "preview shuttle 3"},
      {[&] { w.programShuttleSlider()->triggerAction(QAbstractSlider::SliderToMinimum); }, "program shuttle -3"},
      {[&] {
         // The maximums are set before the slider moves, so its far end is 60. The 120 given here
         // is also what the program scrubber's row, which comes next, runs to; moving that row
         // above this one would break it.
         w.setScrubberMaximums(60, 120);
         w.previewScrubber()->triggerAction(QAbstractSlider::SliderToMaximum);
       },
       "preview scrub 60"},
      {[&] { w.programScrubber()->triggerAction(QAbstractSlider::SliderToMaximum); }, "program scrub 120"},
      {[&] { w.durationSlider("endAll")->triggerAction(QAbstractSlider::SliderSingleStepAdd); },
       QStringLiteral("duration %1 0.5").arg(int(ShowDuration::EndAll))},
  };
  for (const Case& c : cases) {
    // With the list emptied before each action, the comparison below demands exactly one call: an
    // operation reported twice, or an extra one from setting the maximums, fails as well.
    target.calls.clear();
    c.act();
    EXPECT_EQ(target.calls, QStringList{c.call});
  }
  // An unknown number or name gives null, so callers that look controls up this way must use one
  // of the known keys.
  EXPECT_EQ(w.gotoButton(15), nullptr);
  EXPECT_EQ(w.durationSlider("none"), nullptr);
}

TEST(ShowWindowControls, TheStatesGivenAreTheStatesShown) {
  RecordingTarget target;
  ShowWindowControls w(target);
  // Before the program is on air nothing of the program's own may be used.
  for (QPushButton* b : {w.loopTempButton(), w.gotoButton(10), w.pgmPlayButton()}) EXPECT_FALSE(b->isEnabled());

  ShowControls c = allOn();
  // Only this group goes off while loopTemp stays on, which shows that the goto and transport
  // buttons are governed separately from the temporary loop button.
  c.gotoAndTransport = false;
  c.freezeLabelVisible = true;
  c.programMetersVisible = true;
  c.loopDurationSlider = false;
  w.apply(c);
  EXPECT_TRUE(w.takeButton()->isEnabled());
  EXPECT_TRUE(w.loopTempButton()->isEnabled());
  for (QPushButton* b : {w.gotoButton(10), w.gotoButton(20), w.gotoButton(30), w.pgmStepBackButton(),
                         w.pgmPlayPauseButton(), w.pgmPauseButton(), w.pgmPlayButton(), w.pgmStepForwardButton()})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  // The window is never shown here, so isVisible() would be false for everything; isVisibleTo()
  // asks whether the label would appear if the window did.
  EXPECT_TRUE(w.freezeLabel()->isVisibleTo(&w));
  EXPECT_FALSE(w.frozenLabel()->isVisibleTo(&w));
  EXPECT_TRUE(w.programAudioMeters()->isVisibleTo(&w));
  EXPECT_FALSE(w.previewAudioMeters()->isVisibleTo(&w));
  EXPECT_FALSE(w.durationSlider("loop")->isEnabled());
  EXPECT_TRUE(w.durationSlider("endAll")->isEnabled());
  EXPECT_TRUE(w.durationSlider("take")->isEnabled()) << "no state disables the take and link durations";

  // A tick shows only the values it has.
  TimeTaskOutput out;
  // Just two values are filled in: the program's elapsed text stays unset and its counter is
  // expected to remain empty.
  out.previewElapsedText = QStringLiteral("00:00:01:00");
  out.programScrubberValue = 30;
  // The program's range has to reach 60 before the tick arrives, so that the position 30 lies
  // within it.
  w.setScrubberMaximums(std::nullopt, 60);
  w.showTimes(out);
  EXPECT_EQ(w.previewElapsedCounter()->text(), "00:00:01:00");
  EXPECT_TRUE(w.programElapsedCounter()->text().isEmpty());
  EXPECT_DOUBLE_EQ(w.programScrubber()->doubleValue(), 30);

  // The sign is kept by the slider but dropped from the text: -1.5 leaves the slider at -1.5 and
  // reads "Mix 1.5 s", while 0 further down reads "Cut". The last argument decides whether the
  // text is bold.
  w.showDuration(ShowDuration::Take, -1.5f, true);
  EXPECT_EQ(w.durationText("take")->text(), "Mix 1.5 s");
  EXPECT_DOUBLE_EQ(w.durationSlider("take")->doubleValue(), -1.5);
  EXPECT_TRUE(w.durationText("take")->font().bold());
  w.showDuration(ShowDuration::Take, 0, false);
  EXPECT_EQ(w.durationText("take")->text(), "Cut");
  EXPECT_FALSE(w.durationText("take")->font().bold());
  // The list is never cleared in this test, so it covers everything since construction: apply(),
  // the maximums, the tick and both durations. Were a slider set from here to report its move, the
  // show would receive its own value back as if the operator had made the change.
  EXPECT_TRUE(target.calls.isEmpty()) << "what the show tells the controls is never sent back";
}

}  // namespace
