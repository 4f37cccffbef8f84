/*
 * Tests the legacy counters, level meters and scrubbers, from the bare arithmetic up to a running
 * timer. calcCounterDigits turns a time into a sign and eight digits, and counterJob picks the
 * work of one tick. LegacyCounterTask runs four such ticks as a cycle, reading the layer of the
 * current output and writing to that output's controls. Counter times need no signal from the
 * layer, whereas a meter or scrubber follows only when the layer's timer job emits keyChanged. The
 * task tests tick by hand, except the last, which runs the real timer.
 */
#include "legacy/legacy_counters.h"

#include "engine/cdk_layer.h"
#include "output/counter_views.h"
#include "output/double_slider.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <utility>
#include <vector>

namespace cdk::legacy {
namespace {

using Digits = std::array<int, 8>;

MovieTime seconds(double s) { return MovieTime::fromSeconds(s, 600); }

TEST(LegacyCounterDigits, DigitsOfATime) {
  struct Case {
    const char* what;
    MovieTime time;
    int type;
    bool negative;
    // Tens and units of hours, minutes, seconds and sixtieths, in that order: 3725.5 s is 1 h 2
    // min 5 s and 30 sixtieths, so 01 02 05 30.
    Digits digits;
  };
  // Times of 100 hours and more are held at 99:59:59:59 instead of starting again from 0. A type
  // without frames still shows 00 in the last pair then, as the type 4 case checks.
  const Case cases[] = {
      {"3725.5 s in a type-1 counter", seconds(3725.5), 1, false, {0, 1, 0, 2, 0, 5, 3, 0}},
      {"frames only in types 0 and 1", seconds(3725.5), 3, false, {0, 1, 0, 2, 0, 5, 0, 0}},
      {"a negative time", seconds(-2), 0, true, {0, 0, 0, 0, 0, 2, 0, 0}},
      {"99 hours and a bit", MovieTime{99 * 3600 + 3599, 1}, 1, false, {9, 9, 5, 9, 5, 9, 0, 0}},
      {"100 hours stand at the highest time", MovieTime{100 * 3600, 1}, 1, false, {9, 9, 5, 9, 5, 9, 5, 9}},
      {"a thousand hours too", MovieTime{int64_t(1000) * 3600 + 7, 1}, 4, false, {9, 9, 5, 9, 5, 9, 0, 0}},
      {"a time scale of 0 reads as 0", MovieTime{5, 0}, 1, false, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A fresh state goes in for each case, so nothing carries over from the case before.
    const CounterDigits d = calcCounterDigits(CounterDigits{}, c.time, c.type);
    EXPECT_EQ(d.negative, c.negative) << c.what;
    EXPECT_EQ(d.digits, c.digits) << c.what;
    for (int v : d.digits) EXPECT_TRUE(v >= 0 && v <= 9) << c.what;
  }
}

TEST(LegacyCounterDigits, RedrawsOnlyWhenTheSignOrADigitChanges) {
  CounterDigits d;  // a new counter: negative, all zeros
  // Each result goes in as the state of the next call, so needsDisplay tells of a change since the
  // call just before, and the order of these calls matters.
  d = calcCounterDigits(d, seconds(3725.5), 1);
  EXPECT_TRUE(d.needsDisplay);
  d = calcCounterDigits(d, seconds(3725.5), 1);
  EXPECT_FALSE(d.needsDisplay) << "the same time again";
  // 0.51 s is 30.6 sixtieths, which still shows as 30, the same digits as for 0.5 s.
  d = calcCounterDigits(d, seconds(3725.51), 1);
  EXPECT_FALSE(d.needsDisplay) << "a change below one sixtieth";
  d = calcCounterDigits(d, seconds(0), 1);
  EXPECT_TRUE(d.needsDisplay) << "0 s after a time clears the digits";
  EXPECT_EQ(d.digits, Digits{});
  EXPECT_FALSE(d.negative);
  d = calcCounterDigits(d, seconds(0), 1);
  EXPECT_FALSE(d.needsDisplay) << "clears once";
  d = calcCounterDigits(d, seconds(-0.5), 1);
  EXPECT_TRUE(d.needsDisplay) << "the sign and the frames changed";
  // Without a time a due redraw stays due, and nothing else changes.
  const CounterDigits none = calcCounterDigits(d, std::nullopt, 1);
  EXPECT_TRUE(none.needsDisplay);
  EXPECT_EQ(none.digits, d.digits);
}

TEST(LegacyCounterDigits, AViewGetsItsDigits) {
  CounterView view;
  view.setType(CounterView::kGreen);
  CounterDigits state;
  // 250 hours is held at the highest time, and the green type shows no frames, hence the 00 at the
  // end.
  setCounterViewTime(view, state, MovieTime{int64_t(250) * 3600, 1});
  EXPECT_EQ(view.digits(), (Digits{9, 9, 5, 9, 5, 9, 0, 0}));
  EXPECT_FALSE(view.negative());
  view.grab();  // draws with those digits' pictures
}

TEST(LegacyCounterJobs, OneJobPerTickAndTheSwitchesOnlyOnAir) {
  struct Case {
    bool program, level, scrubber;
    std::array<CounterJob, 4> jobs;
  };
  using J = CounterJob;
  // The jobs stand in tick order, task 0 to 3. On air, a switch that is off turns its own slot
  // into Nothing instead of closing the gap, so the other jobs keep their places in the cycle.
  const Case cases[] = {
      {false, false, false, {J::ElapsedCounter, J::AudioLevel, J::Scrubber, J::RemainingCounter}},
      {false, true, true, {J::ElapsedCounter, J::AudioLevel, J::Scrubber, J::RemainingCounter}},
      {true, true, true, {J::ElapsedCounter, J::AudioLevel, J::Scrubber, J::RemainingCounter}},
      {true, false, true, {J::ElapsedCounter, J::Nothing, J::Scrubber, J::RemainingCounter}},
      {true, true, false, {J::ElapsedCounter, J::AudioLevel, J::Nothing, J::RemainingCounter}},
      {true, false, false, {J::ElapsedCounter, J::Nothing, J::Nothing, J::RemainingCounter}},
  };
  for (const Case& c : cases)
    for (int task = 0; task < 4; ++task)
      EXPECT_EQ(counterJob(task, c.program, c.level, c.scrubber), c.jobs[task])
          << "task " << task << " program " << c.program << " level " << c.level << " scrubber " << c.scrubber;
}

// A layer whose timer jobs set the values the test gives (as a movie's
// layer does), or leave them alone (a layer without a movie, a scrubber
// just moved by the operator).
class CountingLayer : public CDKLayer {
 public:
  double elapsed = 0, remaining = 0;
  int levelRuns = 0, scrubberRuns = 0;
  int level = 0;
  double position = 0, maxPosition = 100;
  // When false, the timer jobs still count their runs but emit nothing, so the task gets no word
  // to copy the level or the position.
  bool sets = true;
  double elapsedTimeDouble() const override { return elapsed; }
  double remainingTimeDouble() const override { return remaining; }
  void audioLevelTimerFired() override {
    ++levelRuns;
    if (sets) emit keyChanged(QStringLiteral("audioLevel"));
  }
  void scrubberUpdateTimerFired() override {
    ++scrubberRuns;
    if (sets) emit keyChanged(QStringLiteral("scrubberPosition"));
  }
  int audioLevel() const override { return level; }
  double scrubberPosition() const override { return position; }
  double scrubberMaxPosition() const override { return maxPosition; }
};

// Real controls for both outputs around one task. The sources capture this and read the flags at
// each call, so a test can flip a flag between ticks; for the same reason a rig must stay where it
// was built.
struct TaskRig {
  SecondsCounterView previewElapsed, previewRemaining, programElapsed, programRemaining;
  LegacyLevelIndicator previewMeter, programMeter;
  DoubleSlider previewScrubber, programScrubber;
  CountingLayer preview, program;
  bool programMode = false, level = false, scrubber = false;
  // Declared last and so destroyed first, while the controls, layers and flags it refers to still
  // exist.
  std::unique_ptr<LegacyCounterTask> task;

  TaskRig() {
    LegacyCounterTask::Sources sources;
    sources.programMode = [this] { return programMode; };
    sources.enableAudioLevel = [this] { return level; };
    sources.enableScrubber = [this] { return scrubber; };
    sources.currentLayer = [this](bool onAir) -> CDKLayer* { return onAir ? &program : &preview; };
    // The four counters have the same type, so a swapped pair would compile: preview comes before
    // program, and elapsed before remaining.
    task = std::make_unique<LegacyCounterTask>(
        sources, LegacyCounterTask::Counters{&previewElapsed, &previewRemaining, &programElapsed, &programRemaining},
        Qt::green, Qt::red);
    task->setDisplays({&previewMeter, &programMeter, &previewScrubber, &programScrubber});
  }
  // Runs each of the four jobs once and ends back at task 0, so cycles can follow one another
  // without an offset.
  void cycle() {
    for (int i = 0; i < 4; ++i) task->tick();
  }
};

TEST(LegacyCounterTask, CountersStartAtZeroAndEachOutputMovesInTurn) {
  TaskRig rig;
  for (SecondsCounterView* v : {&rig.previewElapsed, &rig.previewRemaining, &rig.programElapsed, &rig.programRemaining})
    EXPECT_EQ(v->text(), QStringLiteral(" 00:00:00:00"));
  EXPECT_EQ(rig.task->currentDisplayTask(), 0);

  // 61.5 s is 1 min 1 s and 30 sixtieths, shown as 00:01:01:30. The first character of the text is
  // the sign, a space when the time is not negative.
  rig.preview.elapsed = 61.5;
  rig.preview.remaining = -2;
  for (int i = 0; i < 4; ++i) rig.task->tick();
  EXPECT_EQ(rig.previewElapsed.text(), QStringLiteral(" 00:01:01:30"));
  EXPECT_EQ(rig.previewRemaining.text(), QStringLiteral("-00:00:02:00"));
  EXPECT_EQ(rig.preview.levelRuns, 1) << "off air the switches do not matter";
  EXPECT_EQ(rig.preview.scrubberRuns, 1);
  EXPECT_EQ(rig.task->currentDisplayTask(), 0);

  // The cycle before ended at task 0, so the first tick on air is again the elapsed counter's.
  rig.programMode = true;
  rig.program.elapsed = 10;
  rig.program.remaining = 5;
  for (int i = 0; i < 4; ++i) rig.task->tick();
  EXPECT_EQ(rig.programElapsed.text(), QStringLiteral(" 00:00:10:00"));
  EXPECT_EQ(rig.programRemaining.text(), QStringLiteral(" 00:00:05:00"));
  // Both switches are still off, so these two slots pass without work while the counters on either
  // side of them move.
  EXPECT_EQ(rig.program.levelRuns, 0);
  EXPECT_EQ(rig.program.scrubberRuns, 0);
  EXPECT_EQ(rig.previewElapsed.text(), QStringLiteral(" 00:01:01:30")) << "the preview counters rest on air";
  rig.level = rig.scrubber = true;
  for (int i = 0; i < 4; ++i) rig.task->tick();
  EXPECT_EQ(rig.program.levelRuns, 1);
  EXPECT_EQ(rig.program.scrubberRuns, 1);
}

TEST(LegacyCounterTask, LevelsAndScrubbersShowTheirOutputsLayerAndTheSwitchesCountOnlyOnAir) {
  struct Case {
    bool programMode, level, scrubber;
    int previewLevel, programLevel;  // shown after one cycle
    double previewPosition, programPosition;
  };
  // The output that is not current keeps its 0 in each row. Off air the preview shows 30 and 12.5
  // whatever the switches say; on air each switch decides over its own control alone.
  const Case cases[] = {
      {false, false, false, 30, 0, 12.5, 0},
      {false, true, true, 30, 0, 12.5, 0},
      {true, false, false, 0, 0, 0, 0},
      {true, true, false, 0, 44, 0, 0},
      {true, false, true, 0, 0, 0, 3.25},
      {true, true, true, 0, 44, 0, 3.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "program " << c.programMode << " level " << c.level << " scrubber "
                                    << c.scrubber);
    // A new rig for each case, so a control at 0 is one that was left alone, not one holding a
    // value from an earlier case.
    TaskRig rig;
    rig.programMode = c.programMode;
    rig.level = c.level;
    rig.scrubber = c.scrubber;
    rig.preview.level = 30;
    rig.preview.position = 12.5;
    rig.preview.maxPosition = 200;
    rig.program.level = 44;
    rig.program.position = 3.25;
    rig.program.maxPosition = 10;
    rig.cycle();
    EXPECT_EQ(rig.previewMeter.value(), c.previewLevel);
    EXPECT_EQ(rig.programMeter.value(), c.programLevel);
    EXPECT_DOUBLE_EQ(rig.previewScrubber.doubleValue(), c.previewPosition);
    EXPECT_DOUBLE_EQ(rig.programScrubber.doubleValue(), c.programPosition);
    // The maximum is checked only where a position is expected, since a scrubber that gets no
    // update does not take over the layer's maximum either.
    if (c.previewPosition > 0) EXPECT_DOUBLE_EQ(rig.previewScrubber.doubleMaximum(), 200);
    if (c.programPosition > 0) EXPECT_DOUBLE_EQ(rig.programScrubber.doubleMaximum(), 10);
  }
}

TEST(LegacyCounterTask, AValueTheLayerLeavesAloneLeavesItsControlAlone) {
  TaskRig rig;
  rig.preview.level = 20;
  // The layer's default maximum of 100 leaves room for this 5 and for the 50 set by hand below.
  rig.preview.position = 5;
  rig.cycle();
  ASSERT_EQ(rig.previewMeter.value(), 20);
  // The operator moves the scrubber; the layer skips its next update.
  rig.previewScrubber.setDoubleValue(50);
  // The jobs go on running, but the new position 6 is not announced, so the scrubber stays at 50.
  rig.preview.sets = false;
  rig.preview.position = 6;
  rig.cycle();
  EXPECT_DOUBLE_EQ(rig.previewScrubber.doubleValue(), 50);
  // The cue changes off air: the preview's level shows 0 until the layer
  // sets one again.
  rig.task->clearPreviewAudioMeter();
  EXPECT_EQ(rig.previewMeter.value(), 0);
  // The layer's level is still 20, but without a signal the cleared meter must not pick it up
  // again.
  rig.cycle();
  EXPECT_EQ(rig.previewMeter.value(), 0);
  rig.preview.sets = true;
  // Both values are announced now: the meter returns to 20, and the scrubber gives up the
  // operator's 50 for the layer's 6.
  rig.cycle();
  EXPECT_EQ(rig.previewMeter.value(), 20);
  EXPECT_DOUBLE_EQ(rig.previewScrubber.doubleValue(), 6);
}

TEST(LegacyLevelIndicator, HeldBetween0And60AndDrawnDisabled) {
  LegacyLevelIndicator meter;
  meter.resize(200, 12);
  meter.setEnabled(false);
  // The last pair leaves the meter at 60, which the picture of the full bar below depends on.
  for (const auto& [given, held] : {std::pair{-5, 0}, {30, 30}, {61, 60}, {60, 60}}) {
    meter.setValue(given);
    EXPECT_EQ(meter.value(), held) << given;
  }
  // Full: the top of the bar is red, its start green, even disabled.
  const QImage full = meter.grab().toImage();
  // In a bar 200 wide and 12 high, x 195 lies near the top, x 5 near the start, and y 6 at half
  // height. The colours are checked against bounds, not exact values, which leaves room for
  // shading.
  EXPECT_GT(qRed(full.pixel(195, 6)), 200);
  EXPECT_LT(qGreen(full.pixel(195, 6)), 60);
  EXPECT_GT(qGreen(full.pixel(5, 6)), 150);
  meter.setValue(0);
  const QImage empty = meter.grab().toImage();
  EXPECT_LT(qGreen(empty.pixel(5, 6)), 100) << "an empty bar shows no level";
}

TEST(LegacyCounterTask, TheTimerTicksUntilStoppedAndNeverAfter) {
  TaskRig rig;
  rig.preview.elapsed = 3;
  rig.task->start();
  EXPECT_TRUE(rig.task->isRunning());
  // The level job is the second of four, so two runs take six ticks, more than a whole cycle, and
  // the elapsed counter has been written by then. The 30 s are only a ceiling for a slow machine;
  // the loop ends as soon as the second run is seen.
  QElapsedTimer waited;
  waited.start();
  while (rig.preview.levelRuns < 2 && waited.elapsed() < 30000) QTest::qWait(20);
  EXPECT_GE(rig.preview.levelRuns, 2);
  EXPECT_EQ(rig.previewElapsed.text(), QStringLiteral(" 00:00:03:00"));

  rig.task->stop();  // the document's clean-up
  EXPECT_FALSE(rig.task->isRunning());
  // Taken after the stop, so neither the refused start, the tick by hand nor 300 ms of event loop
  // may add to it.
  const int runs = rig.preview.levelRuns;
  rig.task->start();  // nothing starts it again once stopped
  EXPECT_FALSE(rig.task->isRunning());
  rig.task->tick();
  QTest::qWait(300);
  EXPECT_EQ(rig.preview.levelRuns, runs);
}

}  // namespace
}  // namespace cdk::legacy
