// The show window's operator controls as the document wires them: keys reach
// the document's commands, the time task fills counters, scrubbers and
// meters from the views' current layers, the meter checkbox mirrors its
// default, and the on-air parameters (steps, link change, lock).
#include "document/my_document.h"
#include "engine/cdk_layer.h"
#include "engine/cdk_video_view.h"
#include "output/audio_meter_view.h"
#include "output/double_slider.h"
#include "output/marks_view.h"
#include "output/show_window_controls.h"
#include "platform/document_framework/application.h"
#include "platform/log/log.h"
#include "platform/screens/fake_screens.h"
#include "platform/time/virtual_scheduler.h"
#include "support/show_document_world.h"
#include "support/two_view_fake.h"
#include "platform/ui/sheet_runner.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace cdk;

namespace {

// A layer with fixed readings and no media.
class StillLayer : public CDKLayer {
 public:
  // Tests write these fields directly and the overrides below hand them back unchanged, so the
  // next tick of the time task sees exactly these values.
  MediaTime elapsed, remaining, absolute;
  std::shared_ptr<QVRRoll> heldRoll;
  AudioLevels levels;
  // Keeps the rates in the order they were set, repeats included, so a test can check both how
  // many commands arrived and which.
  std::vector<float> rates;

  MediaTime layerElapsedCMTime() const override { return elapsed; }
  MediaTime layerRemainingCMTime() const override { return remaining; }
  MediaTime layerAbsoluteCurrentCMTime() const override { return absolute; }
  std::shared_ptr<QVRRoll> roll() const override { return heldRoll; }
  AudioLevels audioLevels() const override { return levels; }
  // Also stores the rate for movieRate(), since the meters depend on whether the layer is playing.
  void setMovieRate(float rate) override {
    rates.push_back(rate);
    rate_ = rate;
  }
  float movieRate() const override { return rate_; }

 private:
  float rate_ = 0;
};

// Two headless views whose layers are StillLayers.
class FakeOutputs : public test::TwoViewFake {
 public:
  // The maker ignores its arguments: whatever layer the fake asks for becomes a StillLayer, which
  // is what lets the two accessors below name that type.
  FakeOutputs() : TwoViewFake([](const QString&, int, QStringList*) { return new StillLayer; }) {}
  StillLayer* previewLayer() const { return previewLayerAs<StillLayer>(); }
  StillLayer* programLayer() const { return programLayerAs<StillLayer>(); }
};

// Opens a document with four numbered clips whose outputs are fakes. Tests send it keys, slider
// moves or commands, advance the virtual clock where the time task is needed, and then read the
// show, the window's controls and the fake layers. Each test starts off air, with no cue and a
// clean show.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.enter();
    // Must be set before the document is opened, because that is when the factory is called. The
    // document receives the object, and the test keeps a plain pointer to it.
    setDocumentOutputControlFactory([this](MyDocument&) {
      auto o = std::make_unique<FakeOutputs>();
      outputs = o.get();
      return o;
    });
    doc = static_cast<MyDocument*>(documents.openUntitledDocumentAndDisplay());
    ASSERT_TRUE(doc);
    ASSERT_TRUE(outputs);
    QStringList paths;
    // These files do not exist. A test that needs clips with media clears the missing flag itself.
    for (int i = 0; i < 4; ++i) paths << QStringLiteral("/nonexistent/c%1.mov").arg(i);
    doc->importFilenames(paths, 0);
    // Numbers 1, 12, 2, 12: the first 12 in running order is position 1.
    const char* numbers[] = {"1", "12", "2", "12"};
    for (int i = 0; i < 4; ++i) doc->clipList().at(i)->setNumber(QString::fromLatin1(numbers[i]));
    // The import and the numbering may leave a cue and a changed show behind, so both are reset
    // for the tests that check them.
    doc->nextRollController().clearSelection();
    doc->updateChangeCount(ChangeKind::Cleared);
  }
  void TearDown() override {
    world.leave();
  }

  // Hands the event straight to the document's keyDown, so focus and the widgets' own key handling
  // play no part.
  void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}, bool repeat = false) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text, repeat);
    doc->keyDown(&e);
  }
  // Position in the running order, or -1 when nothing is cued.
  int cue() const { return doc->nextRollController().selectionIndex(); }
  ShowWindowControls& controls() const { return *doc->windowControls(); }
  // Goes on air first and then selects the clip in the program's controller, which is separate
  // from the cue's controller read by cue().
  void onAir(int position) {
    doc->setProgramMode(true);
    doc->rollController().setSelectionIndex(position);
  }

  // Must stay above the two references, which are bound to its members in the order of
  // declaration.
  test::ShowDocumentWorld world;
  VirtualScheduler& scheduler = world.scheduler;
  DocumentController& documents = world.documents;
  // Points into the open document and is stale once that closes. Opening another document sets it
  // again through the factory.
  FakeOutputs* outputs = nullptr;
  MyDocument* doc = nullptr;
};

// The rows form a chain: each reads its value, presses the key and reads again, and many start
// from what the row before left. Reordering them, or taking one out, breaks the before values that
// follow.
TEST_F(ControlsTest, KeysReachTheDocumentsCommands) {
  struct Case {
    const char* what;
    int key;
    Qt::KeyboardModifiers mods;
    std::function<double()> read;  // what the command changes
    double before, after;
  };
  Show* s = doc->show();
  // A start of 1 leaves room on both sides, so one step of 0.5 up to 1.5 and one back to 1 both
  // show.
  s->setTakeDuration(1);
  s->setLinkDuration(1);
  s->setLoopDuration(1);
  s->setAbortDuration(1);
  s->setAbortDurationOnTake(1);
  const Case cases[] = {
      {"Option-' take plus", Qt::Key_Apostrophe, Qt::AltModifier, [s] { return s->takeDuration(); }, 1, 1.5},
      {"Option-; take minus", Qt::Key_Semicolon, Qt::AltModifier, [s] { return s->takeDuration(); }, 1.5, 1},
      {"Option-S link plus", Qt::Key_S, Qt::AltModifier, [s] { return s->linkDuration(); }, 1, 1.5},
      {"Option-Shift-A link minus", Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier, [s] { return s->linkDuration(); }, 1.5, 1},
      {"Option-H loop plus", Qt::Key_H, Qt::AltModifier, [s] { return s->loopDuration(); }, 1, 1.5},
      {"Option-G loop minus", Qt::Key_G, Qt::AltModifier, [s] { return s->loopDuration(); }, 1.5, 1},
      {"Option-F fade on take plus", Qt::Key_F, Qt::AltModifier, [s] { return s->abortDurationOnTake(); }, 1, 1.5},
      {"Option-D fade on take minus", Qt::Key_D, Qt::AltModifier, [s] { return s->abortDurationOnTake(); }, 1.5, 1},
      {"Option-K End All plus", Qt::Key_K, Qt::AltModifier, [s] { return s->abortDuration(); }, 1, 1.5},
      {"Option-Command-J counts as Option: End All minus", Qt::Key_J, Qt::AltModifier | Qt::ControlModifier,
       [s] { return s->abortDuration(); }, 1.5, 1},
      {"Down cues the next clip", Qt::Key_Down, Qt::NoModifier, [this] { return double(cue()); }, -1, 0},
      {"keypad + cues the next clip", Qt::Key_Plus, Qt::KeypadModifier, [this] { return double(cue()); }, 0, 1},
      {"Up cues the previous clip", Qt::Key_Up, Qt::NoModifier, [this] { return double(cue()); }, 1, 0},
      {"Left clears the preview", Qt::Key_Left, Qt::NoModifier, [this] { return double(cue()); }, 0, -1},
      {"Option-Up fast forward needs a cue", Qt::Key_Up, Qt::AltModifier,
       [this] { return doc->previewShuttleValue(); }, 0, 1},
      {"Option-Down fast reverse", Qt::Key_Down, Qt::AltModifier, [this] { return doc->previewShuttleValue(); }, 1, 0},
      {"Option-Space toggles play with a cue", Qt::Key_Space, Qt::AltModifier,
       [this] { return doc->previewShuttleValue(); }, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The wording of the row's label triggers this set-up, so keep "needs a cue" in it. The row
    // before has cleared the preview, and the shuttle rows need a clip cued and a shuttle at 0.
    if (QString(c.what).contains("needs a cue")) {
      doc->nextRollController().setSelectionIndex(2);
      doc->stopPreview();
    }
    EXPECT_DOUBLE_EQ(c.read(), c.before);
    press(c.key, c.mods);
    EXPECT_DOUBLE_EQ(c.read(), c.after);
  }
  // The shuttle's values reached the preview's current layer as rates.
  EXPECT_EQ(outputs->previewLayer()->rates, (std::vector<float>{0, 1, 0, 1}));
}

TEST_F(ControlsTest, TypedNumberCuesAfterTheWaitOrAtOnceOnReturn) {
  press(Qt::Key_1, Qt::NoModifier, "1");
  press(Qt::Key_2, Qt::NoModifier, "2");
  // The wait is 1.5 s from the last key: at 1.4 s nothing is cued yet, and the further 0.1 s
  // completes it.
  scheduler.advance(1.4);
  EXPECT_EQ(cue(), -1) << "the wait restarts with each key";
  scheduler.advance(0.1);
  EXPECT_EQ(cue(), 1) << "the first clip numbered 12, in running order";

  doc->nextRollController().clearSelection();
  press(Qt::Key_1, Qt::NoModifier, "1");
  // Had the 1 been kept, the number would read 12 and cue position 1. With it forgotten, the 2
  // alone cues position 2.
  press(Qt::Key_Backspace);  // Delete forgets the number
  press(Qt::Key_2, Qt::NoModifier, "2");
  press(Qt::Key_Return);
  EXPECT_EQ(cue(), 2) << "Return cues at once";
  press(Qt::Key_Return);
  EXPECT_EQ(cue(), 2) << "Return with nothing typed cues nothing";
  // Runs well past the wait to show that Return left no timer behind that could cue again.
  scheduler.advance(2);
  EXPECT_EQ(cue(), 2);

  // A number still waiting when the show is cleaned up is never cued.
  doc->nextRollController().clearSelection();
  press(Qt::Key_1, Qt::NoModifier, "1");
  doc->cleanUp();
  // Passes the time at which the number would have been cued. Nothing may be left in the scheduler
  // that could still call into the cleaned-up document.
  scheduler.advance(2);
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  EXPECT_FALSE(doc->keyHandler().typedNumber().isWaiting());
}

TEST_F(ControlsTest, TimeTaskFillsCountersScrubbersAndMetersFromTheLayers) {
  StillLayer* pvw = outputs->previewLayer();
  StillLayer* pgm = outputs->programLayer();
  pvw->heldRoll = doc->clipList().at(0);
  // 3725.5 s is 1 h, 2 min and 5.5 s. The last field of the counter counts sixtieths of a second,
  // so the half second shows as 30, and the quarter second of the remaining time as 15.
  pvw->elapsed = MediaTime::make(3725 * 600 + 300, 600);  // 3725.5 s
  pvw->remaining = MediaTime::make(-150, 600);            // -0.25 s
  // Differs from the elapsed time on purpose: the preview scrubber must show this 12, while the
  // counter shows the elapsed time.
  pvw->absolute = MediaTime::make(12, 1);
  pvw->levels = {-6, -12, -200, -200, 1};
  // The meters show levels only while the layer is playing.
  pvw->setMovieRate(1);
  // Clips with media (a missing one leaves the maxima as they were).
  doc->clipList().at(0)->setIsMissing(false);
  doc->clipList().at(1)->setIsMissing(false);
  // This duration becomes the maximum of the preview scrubber, checked below as 60.
  doc->clipList().at(0)->setAbsoluteDurationCMTime(MediaTime::make(60, 1));
  doc->nextRollController().setSelectionIndex(0);

  // A step of 0.1 s lets the time task run once.
  scheduler.advance(0.1);
  EXPECT_EQ(controls().previewElapsedCounter()->text(), "01:02:05:30");
  EXPECT_EQ(controls().previewRemainingCounter()->text(), "-00:00:00:15");
  EXPECT_DOUBLE_EQ(controls().previewScrubber()->doubleMaximum(), 60);
  EXPECT_DOUBLE_EQ(controls().previewScrubber()->doubleValue(), 12);
  EXPECT_FLOAT_EQ(controls().previewAudioMeters()->currentLevels().leftPeak, -6);
  EXPECT_FLOAT_EQ(controls().previewAudioMeters()->currentLevels().volume, 1);
  EXPECT_TRUE(controls().programElapsedCounter()->text().isEmpty()) << "off air the program counters stay";

  // The operator scrubs: the next tick leaves the slider alone, the one after
  // it follows the layer again.
  controls().previewScrubber()->setDoubleValue(30);
  // Tells the document that the operator moved the slider. The layer still reports 12, so without
  // the skipped tick the slider would jump back under the operator's hand.
  doc->scrubberAction(30);
  scheduler.advance(0.1);
  EXPECT_DOUBLE_EQ(controls().previewScrubber()->doubleValue(), 30);
  scheduler.advance(0.1);
  EXPECT_DOUBLE_EQ(controls().previewScrubber()->doubleValue(), 12);

  // On air the program side follows its layer; a layer without a clip gives
  // invalid times and so empty counters.
  pgm->elapsed = MediaTime::make(5999, 100);  // 59.99 s
  pgm->remaining = MediaTime::invalid();
  // Longer than the 59.99 s elapsed, so the program scrubber has room for that value.
  doc->clipList().at(1)->setSelectionDurationCMTime(MediaTime::make(120, 1));
  onAir(1);
  scheduler.advance(0.1);
  EXPECT_EQ(controls().programElapsedCounter()->text(), "00:00:59:59");
  EXPECT_EQ(controls().programRemainingCounter()->text(), "");
  // Unlike the preview scrubber, this one shows the elapsed time: the program layer's absolute
  // time was never set here.
  EXPECT_DOUBLE_EQ(controls().programScrubber()->doubleValue(), 59.99);
  EXPECT_TRUE(controls().programMarksView()->state().showGreen);
  EXPECT_FLOAT_EQ(controls().programMarksView()->state().redPosition, 1);
}

// The checkbox writes enableMeter, and the same value must end up in the enableScrubber default
// and in the program view's layers. The show keeps a switch of its own under the same key
// enableScrubber, and the two can differ, as the first checks show.
TEST_F(ControlsTest, MeterCheckboxMirrorsEnableMeterIntoScrubberAndLayers) {
  QSettings s;
  EXPECT_FALSE(controls().enableMeterCheckbox()->isChecked());
  EXPECT_FALSE(s.value("enableScrubber").toBool()) << "the default NO was mirrored at load";
  EXPECT_TRUE(doc->valueForKey("enableScrubber").toBool()) << "the show's own switch is on from the start";
  EXPECT_FALSE(doc->valueForKey("enableAudioLevel").toBool()) << "from its default, NO";
  controls().enableMeterCheckbox()->click();
  EXPECT_TRUE(s.value("enableMeter").toBool());
  EXPECT_TRUE(s.value("enableScrubber").toBool());
  // All three layers of the program view must follow, not just the current one, since another may
  // come on air next.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(outputs->program->layerAt(i)->enableMeterShadow());
  controls().enableMeterCheckbox()->click();
  EXPECT_FALSE(s.value("enableScrubber").toBool());
  EXPECT_FALSE(outputs->program->layerA()->enableMeterShadow());
}

// A link or loop change marks the show only in some states of the ignore flags, and the two work
// in opposite ways: a loop change marks while the loop is ignored, a link change while it is not.
TEST_F(ControlsTest, DurationChangesMarkTheShowAsTheIgnoreFlagsSay) {
  Show* s = doc->show();
  CDKVideoView* pv = outputs->program.get();
  struct Case {
    const char* what;
    bool ignoreLink, ignoreLoop;
    std::function<void()> change;
    bool marks;
  };
  const Case cases[] = {
      {"loop, rolls' loop used", false, false, [s] { s->setLoopDuration(2); }, false},
      {"loop, rolls' loop ignored", false, true, [s] { s->setLoopDuration(2.5); }, true},
      {"link equal to the view's copy", false, false, [s, pv] { s->setLinkDuration(pv->viewLinkDuration()); }, false},
      {"link different", false, false, [s, pv] { s->setLinkDuration(pv->viewLinkDuration() + 1); }, true},
      {"link while ignored", true, false, [s, pv] { s->setLinkDuration(pv->viewLinkDuration() + 1); }, false},
      {"take different", true, true, [s, pv] { s->setTakeDuration(pv->viewTakeDuration() + 1); }, true},
      {"End All", false, false, [s] { s->setAbortDuration(3); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s->setIgnoreLinkDuration(c.ignoreLink);
    s->setIgnoreLoopDuration(c.ignoreLoop);
    // Cleared after the flags are set, so that only the change itself can mark the show.
    doc->updateChangeCount(ChangeKind::Cleared);
    c.change();
    EXPECT_EQ(doc->documentDirty(), c.marks);
  }
  // The End All row did not mark the show, yet its value must still have reached the view.
  EXPECT_FLOAT_EQ(pv->viewAbortDuration(), 3) << "the view follows the show";
  // From 4.5 the first step reaches 5, the bound, and the second must leave it there.
  s->setTakeDuration(4.5);
  doc->takePlus();
  doc->takePlus();
  EXPECT_FLOAT_EQ(s->takeDuration(), 5) << "steps stop at the bound";
}

TEST_F(ControlsTest, LinkTickedOnTheClipOnAirCuesTheNextAndArmsTheLink) {
  doc->show()->setIgnoreLinkDuration(false);
  // The clip's own transition is what the link duration must become below.
  doc->clipList().at(3)->setTransitionDuration(-2);
  doc->clipList().at(3)->setLink(true);
  onAir(3);
  doc->updateChangeCount(ChangeKind::Cleared);
  log::Capture capture;
  // The clip's link flag is already set. This call is the notice that makes the document act on
  // it.
  doc->linkChanged(3);
  EXPECT_EQ(capture.consoleLines(), QStringList{"link Changed    ***************************"});
  EXPECT_EQ(cue(), 0) << "after the last clip comes the first";
  EXPECT_FLOAT_EQ(doc->show()->linkDuration(), -2);
  EXPECT_TRUE(outputs->program->isLinking());
  EXPECT_TRUE(doc->documentDirty());

  // Unticking undoes both effects: the cue is cleared and the link is no longer armed.
  doc->clipList().at(3)->setLink(false);
  doc->linkChanged(3);
  EXPECT_EQ(cue(), -1);
  EXPECT_FALSE(outputs->program->isLinking());

  doc->nextRollController().setSelectionIndex(1);
  // Clip 3 is still on air, so neither the cue at 1 nor the link may be touched.
  doc->linkChanged(2);  // not the clip on air: only a change of the show
  EXPECT_EQ(cue(), 1);

  doc->setShouldLockProgramControls(true);
  EXPECT_FALSE(doc->programControlsUnlock()) << "on air the lock applies at once";
  // Puts the shuttle at 0 first, so that any effect of the fast forward would show.
  doc->stopProgram();
  doc->fastForwardProgram();
  EXPECT_DOUBLE_EQ(doc->programShuttleValue(), 0) << "locked program controls do not shuttle";
}

// The same shuttle command is tried locked and unlocked, so the 0 in the first half is shown to
// come from the lock and not from a shuttle that cannot move.
TEST_F(ControlsTest, TheLockCommandStopsTheProgramShuttleStepsUntilUnlocked) {
  EXPECT_TRUE(doc->programControlsUnlock()) << "a new show starts unlocked";
  // These commands must be offered off air, with nothing cued.
  for (const char* action : {"toggleLock:", "overrideAspectRatio:", "openProgramSettingsSheet:"})
    EXPECT_TRUE(doc->validateAction(QString::fromLatin1(action))) << action;
  onAir(1);
  EXPECT_TRUE(doc->handleAction(QStringLiteral("toggleLock:")));
  EXPECT_FALSE(doc->programControlsUnlock());
  doc->stopProgram();
  doc->fastForwardProgram();
  EXPECT_DOUBLE_EQ(doc->programShuttleValue(), 0) << "locked";
  doc->handleAction(QStringLiteral("toggleLock:"));
  EXPECT_TRUE(doc->programControlsUnlock());
  doc->fastForwardProgram();
  EXPECT_GT(doc->programShuttleValue(), 0) << "unlocked again";
}

TEST_F(ControlsTest, ShowControlsGateTheTemporaryTogglesAndTheMeters) {
  onAir(0);
  CDKVideoView* pv = outputs->program.get();
  // As created, the switches for the temporary buttons are off, so the three toggles that follow
  // must do nothing.
  ShowControls c;
  doc->applyShowControls(c);
  doc->toggleLoopTemp();
  doc->toggleLinkTemp();
  doc->toggleFreezeTemp();
  EXPECT_FALSE(pv->isLooping() || pv->isLinking() || pv->freezeTempSwitch()) << "disabled buttons: no toggles";
  // The same toggles are sent again with the buttons enabled, which shows that the gate alone held
  // them back.
  c.loopTemp = c.linkTemp = c.freezeTemp = true;
  c.programMetersVisible = true;
  c.meterCheckboxEnabled = false;
  doc->applyShowControls(c);
  doc->toggleLoopTemp();
  doc->toggleLinkTemp();
  doc->toggleFreezeTemp();
  EXPECT_TRUE(pv->isLooping());
  EXPECT_TRUE(pv->isLinking());
  EXPECT_TRUE(pv->freezeTempSwitch());
  // isVisibleTo asks whether the meters would show if the box did, so the result does not depend
  // on the window being on screen.
  EXPECT_TRUE(controls().programAudioMeters()->isVisibleTo(doc->masterBox()));
  EXPECT_FALSE(controls().previewAudioMeters()->isVisibleTo(doc->masterBox()));
  EXPECT_FALSE(controls().enableMeterCheckbox()->isEnabled()) << "the meter checkbox is for off air";
}

}  // namespace

// Covers both directions: a change in the show moves the slider and the text, and a move of the
// slider changes the show, the program view's copy and the dirty state.
TEST_F(ControlsTest, DurationSlidersAndTextsFollowTheShowAndSetIt) {
  Show* s = doc->show();
  // A negative duration stands for a mix: the slider keeps the sign, while the text drops it and
  // says Mix. A positive one reads as plain seconds and zero as Off.
  s->setTakeDuration(-1.5f);
  doc->killPlus();  // Option-K from 0
  EXPECT_EQ(controls().durationText("take")->text(), "Mix 1.5 s");
  EXPECT_DOUBLE_EQ(controls().durationSlider("take")->doubleValue(), -1.5);
  EXPECT_EQ(controls().durationText("endAll")->text(), "0.5 s");
  EXPECT_EQ(controls().durationText("fadeOnTake")->text(), "Off");

  // One step of the operator's slider is 0.5 s, stored through the show's
  // setter: the program view's copy follows and the take marks the show.
  doc->updateChangeCount(ChangeKind::Cleared);
  // One step up goes from -1.5 to -1.0, which is a shorter mix, so the text falls from 1.5 s to
  // 1.0 s.
  controls().durationSlider("take")->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_FLOAT_EQ(s->takeDuration(), -1.0f);
  EXPECT_FLOAT_EQ(outputs->program->viewTakeDuration(), -1.0f);
  EXPECT_TRUE(doc->documentDirty());
  EXPECT_EQ(controls().durationText("take")->text(), "Mix 1.0 s");
  controls().durationSlider("link")->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_FLOAT_EQ(s->linkDuration(), 5.0f);

  // The take and fade-on-take texts stand out on air with a clip cued (the
  // fade only while the link is no mix), and not once the cue is gone.
  s->setLinkDuration(0);
  auto bold = [this](const char* which) { return controls().durationText(which)->font().bold(); };
  EXPECT_FALSE(bold("take"));
  onAir(0);
  // On air alone is not enough: the texts turn bold once there is also a cue.
  doc->nextRollController().setSelectionIndex(1);
  EXPECT_TRUE(bold("take"));
  EXPECT_TRUE(bold("fadeOnTake"));
  // A negative link is a mix, which takes the emphasis from the fade text although the cue is
  // still there.
  s->setLinkDuration(-1);
  EXPECT_FALSE(bold("fadeOnTake"));
  doc->nextRollController().clearSelection();
  EXPECT_FALSE(bold("take"));
}

TEST_F(ControlsTest, AShuttleTheOperatorMovesPlaysAtThePlaceItMovesTo) {
  struct Case {
    QAbstractSlider::SliderAction action;
    float rate;
  };
  const Case cases[] = {{QAbstractSlider::SliderToMaximum, 9}, {QAbstractSlider::SliderToMinimum, -9}};
  for (const Case& c : cases) {
    // Earlier rates are dropped, so the comparisons below also prove that one move sends exactly
    // one rate.
    outputs->previewLayer()->rates.clear();
    outputs->programLayer()->rates.clear();
    // triggerAction moves the slider the way an operator does, through the slider's own action
    // handling, rather than by setting the shuttle value in the document.
    controls().previewShuttleSlider()->triggerAction(c.action);
    controls().programShuttleSlider()->triggerAction(c.action);
    EXPECT_EQ(outputs->previewLayer()->rates, std::vector<float>{c.rate});
    EXPECT_EQ(outputs->programLayer()->rates, std::vector<float>{c.rate});
    EXPECT_DOUBLE_EQ(doc->previewShuttleValue(), controls().previewShuttleSlider()->doubleValue());
  }
}

TEST_F(ControlsTest, CueByNumberOrClipIdEndsWithTheShowControlsComputedAgain) {
  // The clip's endEffect value is what selectClipById looks for.
  const QString id = doc->clipList().at(2)->endEffect();
  struct Case {
    const char* what;
    std::function<bool()> cue;
    bool found;
    int cueAfter;
  };
  // The rows build on each other: a search that finds nothing must leave the cue of the row
  // before, so 1 stays after "9*" and 2 after the unknown id.
  const Case cases[] = {
      {"number found", [this] { return doc->selectFirstRollWithNumberString("12"); }, true, 1},
      {"number not found", [this] { return doc->selectFirstRollWithNumberString("9*"); }, false, 1},
      {"clip id found", [this, id] { return doc->selectClipById(id); }, true, 2},
      {"clip id not found", [this] { return doc->selectClipById("no such id"); }, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = outputs->showControlsUpdates;
    EXPECT_EQ(c.cue(), c.found);
    EXPECT_EQ(cue(), c.cueAfter);
    // Compared as greater, not as one more, since a cue that changes may cause several updates.
    EXPECT_GT(outputs->showControlsUpdates, before) << "the Take button follows the cue, or its absence";
  }
  // A cue the guard refuses changes nothing, the controls included.
  outputs->cueMayChangeNow = false;
  const int before = outputs->showControlsUpdates;
  EXPECT_FALSE(doc->selectFirstRollWithNumberString("1"));
  EXPECT_FALSE(doc->selectClipById(id));
  EXPECT_EQ(outputs->showControlsUpdates, before);
}

TEST_F(ControlsTest, AReopenedShowsLoopAndLinkDurationsReachTheProgramView) {
  QTemporaryDir dir;
  const QString path = dir.filePath("loops.cdkrx");
  doc->show()->setLoopDuration(-2);
  doc->show()->setLinkDuration(1.5f);
  QString error;
  ASSERT_TRUE(doc->writeSafelyToPath(path, &error)) << error.toStdString();
  // The file is complete before the document closes, so the values checked below can come only
  // from reading it back.
  doc->close();
  // Cleared so that the check after reopening proves the factory was called again, rather than
  // finding the old pointer. From here on doc still names the closed document and must not be
  // used.
  outputs = nullptr;
  ASSERT_TRUE(documents.openDocumentWithContentsOfPath(path, true));
  ASSERT_TRUE(outputs);
  EXPECT_FLOAT_EQ(outputs->program->viewLoopDuration(), -2) << "a temporary loop mixes over 2 s";
  // The minus sign of the duration must survive saving and loading, because it is what makes the
  // loop a mix.
  EXPECT_TRUE(outputs->program->loopIsMix());
  EXPECT_FLOAT_EQ(outputs->program->viewLinkDuration(), 1.5f);
}

TEST_F(ControlsTest, MetersShowLevelsOnlyWhileTheirClipPlaysAndIsMetered) {
  StillLayer* pvw = outputs->previewLayer();
  StillLayer* pgm = outputs->programLayer();
  // Both layers hold the same clip and the same levels throughout, so just the rates and the
  // checkbox can make the shown peaks differ.
  for (StillLayer* l : {pvw, pgm}) {
    l->heldRoll = doc->clipList().at(0);
    l->levels = {-6, -12, -20, -24, 1};
  }
  struct Case {
    const char* what;
    float previewRate, programRate;
    bool metersTicked;
    float previewPeak, programPeak;  // left peaks shown
  };
  // A meter at rest reads -160. The checkbox affects the program meter alone, and a rate of -1,
  // reverse play, counts as playing. The show stays off air in all rows.
  const Case cases[] = {
      {"both play, Meters ticked", 1, 1, true, -6, -6},
      {"playback stopped", 0, 0, true, -160, -160},
      {"Meters unticked: the program meter rests", 1, 1, false, -6, -160},
      {"ticked again", 1, -1, true, -6, -6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pvw->setMovieRate(c.previewRate);
    pgm->setMovieRate(c.programRate);
    // A click toggles the box, so it is sent only when the state differs from the one the row
    // wants.
    if (controls().enableMeterCheckbox()->isChecked() != c.metersTicked) controls().enableMeterCheckbox()->click();
    scheduler.advance(0.1);
    EXPECT_FLOAT_EQ(controls().previewAudioMeters()->currentLevels().leftPeak, c.previewPeak);
    EXPECT_FLOAT_EQ(controls().programAudioMeters()->currentLevels().leftPeak, c.programPeak);
  }
}

TEST_F(ControlsTest, GotoMarkInPreviewEndsWithTheShowControlsComputedAgain) {
  doc->nextRollController().setSelectionIndex(0);
  // Named here because Case keeps references to them, so they must live as long as the table.
  const std::function<void()> markIn = [this] { doc->gotoMarkInPreview(); };
  const std::function<void()> markOut = [this] { doc->gotoMarkOutPreview(); };
  struct Case {
    const char* what;
    const std::function<void()>& go;
    bool onAir;
    int updates;
  };
  const Case cases[] = {
      {"mark in", markIn, false, 1},
      {"mark out", markOut, false, 1},
      {"mark in on air: refused", markIn, true, 0},
      {"mark out on air: refused", markOut, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc->setProgramMode(c.onAir);
    // Read after setProgramMode, whose own updates would otherwise be counted with those of the
    // jump.
    const int before = outputs->showControlsUpdates;
    c.go();
    // Exactly one update when the jump is made and none when it is refused on air, so a second
    // computation would fail as well.
    EXPECT_EQ(outputs->showControlsUpdates - before, c.updates);
  }
}
