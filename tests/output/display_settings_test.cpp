// The display records, the aspect input, and the three sheets answered as
// an operator would: the display configuration (with its red row), the
// aspect sheet of an internal output and the program settings sheet, over
// fake screens and a fake mode source.
#include "output/display_settings.h"

#include "engine/fake_view_layer.h"
#include "output/incompatible_display_window.h"
#include "output/program_displays.h"
#include "platform/screens/fake_display_modes.h"
#include "platform/screens/fake_screens.h"
#include "platform/ui/sheet_runner.h"
#include "records/show.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <gtest/gtest.h>

#include <cmath>

namespace cdk {
namespace {

// --- the records

struct ModeTextCase {
  int width, height, depth;
  const char* resolution;
  const char* aspect;
  bool valid;
  const char* error;
  // Expected colorDepthIsMillions(), which holds at a depth of 32 but not at 24.
  bool millions;
};

// Validity depends on depth here: 16 passes and 15 is refused. The ratio is width over height to
// three decimals, so 1920 / 1080 reads 1.778, and a zero height leaves the text empty without
// making the mode invalid.
TEST(DisplayMode, TextsFromTheModeDescription) {
  const ModeTextCase cases[] = {
      {1920, 1080, 32, "1920 x 1080", "1.778", true, "", true},
      {1280, 720, 32, "1280 x 720", "1.778", true, "", true},
      {1024, 768, 16, "1024 x 768", "1.333", true, "", false},
      {1280, 1024, 24, "1280 x 1024", "1.250", true, "", false},
      {720, 576, 15, "720 x 576", "1.250", false, "Color Depth Too Low", false},
      {640, 480, 8, "640 x 480", "1.333", false, "Color Depth Too Low", false},
      {2560, 1080, 32, "2560 x 1080", "2.370", true, "", true},
      {1920, 0, 32, "1920 x 0", "", true, "", true},  // no height: no ratio made up
  };
  for (const ModeTextCase& c : cases) {
    SCOPED_TRACE(c.resolution);
    DisplayMode m;
    DisplayModeInfo info = fakeMode(7, c.width, c.height, 60, c.depth);
    info.interlaced = true;
    m.setModeDictionary(info);
    EXPECT_EQ(m.resolution(), QString::fromLatin1(c.resolution));
    EXPECT_EQ(m.aspectRatio(), QString::fromLatin1(c.aspect));
    EXPECT_EQ(m.isValid(), c.valid);
    EXPECT_EQ(m.error(), QString::fromLatin1(c.error));
    EXPECT_EQ(m.textColor(), c.valid ? QColor(Qt::black) : QColor(Qt::gray));
    EXPECT_EQ(m.colorDepthIsMillions(), c.millions);
    EXPECT_EQ(m.mode(), 7u);
    EXPECT_EQ(m.depth(), c.depth);
    EXPECT_TRUE(m.interlaced());
  }
}

TEST(Display, FilledFromTheScreenAndItsModes) {
  FakeScreenProvider screens({fakeScreen(1280, 720, 11), fakeScreen(1920, 1080, 12)});
  screens.install();
  // Screen 1 alone is marked as not accelerated, so the two quartzExtreme() checks below must give
  // different answers.
  screens.setAccelerated(1, false, "none");
  FakeModeSource modes;
  modes.install();
  // The current mode is 3 and the last argument is the vendor number. The mode numbers are
  // deliberately out of order so that any sorting inside Display would show.
  modes.setDisplay(12, {fakeMode(3, 1920, 1080), fakeMode(1, 800, 600), fakeMode(2, 1280, 720)}, 3, 0x4c2d);

  ScreenRecord r;
  r.number = 1;
  r.info = screens.screens()[1];
  Display d;
  d.setScreen(r);
  EXPECT_EQ(d.number(), 1);
  EXPECT_EQ(d.displayID(), 12u);
  EXPECT_FALSE(d.quartzExtreme());
  EXPECT_EQ(d.vendorNumber(), 0x4c2du);
  ASSERT_EQ(d.modes().size(), 3);
  // The output's own order, not sorted.
  EXPECT_EQ(d.modes()[0]->mode(), 3u);
  EXPECT_EQ(d.modes()[1]->mode(), 1u);
  EXPECT_EQ(d.modes()[2]->resolution(), QStringLiteral("1280 x 720"));

  r.number = 0;
  r.info = screens.screens()[0];
  // The same Display is filled a second time. Its three modes from display 12 must be dropped,
  // because display 11 was not given to the mode source.
  d.setScreen(r);
  EXPECT_TRUE(d.quartzExtreme());
  EXPECT_TRUE(d.modes().isEmpty()) << "a display the source does not know has no modes";
}

// The operator types width over height, but the result is height over width: 1.333 becomes about
// 0.750. Spaces around the number are accepted, trailing letters are not.
TEST(AspectInput, OnlyAFinitePositiveWidthOverHeight) {
  struct Case {
    const char* typed;
    float expected;  // 0: refused
  };
  const Case cases[] = {
      {"1.333", float(1 / 1.333)}, {"1.778", float(1 / 1.778)}, {" 2.35 ", float(1 / 2.35)},
      {"1", 1.0f},                 {"0.5", 2.0f},               {"0", 0},
      {"-1.778", 0},               {"", 0},                     {"abc", 0},
      {"1.7x", 0},                 {"inf", 0},                  {"nan", 0},
      {"1e-50", 0},  // its inverse is no float
      {"1,778", 0},  // numbers are read the same in every locale
  };
  for (const Case& c : cases) {
    const std::optional<float> a = aspectRatioFromTyped(QString::fromLatin1(c.typed));
    if (c.expected == 0) {
      EXPECT_FALSE(a) << c.typed;
    } else {
      // This has to be an assertion that stops the test, since the next line dereferences the
      // optional.
      ASSERT_TRUE(a) << c.typed;
      EXPECT_FLOAT_EQ(*a, c.expected) << c.typed;
    }
  }
}

// --- the sheets

class FakeHost : public DisplayHost {
 public:
  Show* show() const override { return show_.get(); }
  QWidget* previewVideoBox() const override { return nullptr; }
  QWidget* slaveVideoBox() const override { return nullptr; }
  bool programMode() const override { return false; }
  void clearCue() override {}
  void clearProgramSelection() override {}
  // Counting the calls lets a test tell one change from several, and from none.
  void markShowChanged() override { ++changes; }
  void forceTerminate() override {}

  std::unique_ptr<Show> show_ = std::make_unique<Show>();
  int changes = 0;
};

// Options that let ProgramDisplays run without real views or a waiting operator: layers are fakes,
// and the incompatible display window is answered with quit() at once instead of blocking in a
// modal loop.
ProgramDisplays::Options headless() {
  ProgramDisplays::Options o;
  o.headlessViews = true;
  o.makeLayer = [] { return new test::FakeViewLayer; };
  o.runModal = [](IncompatibleDisplayWindow& w) { w.quit(); };
  return o;
}

// Screen 1's modes, in the output's order; 101 is current. Sorted by width
// they read 104, 103, 102, 105, 101.
QList<DisplayModeInfo> programScreenModes() {
  // The two 1280 x 720 entries differ in refresh rate, which tests both ties in the width order
  // and the preference for 60 Hz. Mode 104 has a depth of 8, too low to be valid, yet it is still
  // listed.
  return {fakeMode(101, 1920, 1080, 60), fakeMode(102, 1280, 720, 60), fakeMode(103, 1024, 768, 60),
          fakeMode(104, 640, 480, 60, 8), fakeMode(105, 1280, 720, 50)};
}

// Fixture for the sheet tests. A test calls build() or buildTwo() first, then answer() to say how
// the next sheet is handled, and then the settings call that opens the sheet. The call returns
// after the sheet has been answered, so results can be checked on the next line.
class Sheets : public ::testing::Test {
 protected:
  // The fake screens and modes are installed before ProgramDisplays is created, and stored
  // settings are cleared so that an earlier test cannot influence the result. Display 11 gets a
  // single mode, and display 12 the longer list, even when the given screen list leaves it out.
  void build(QList<ScreenInfo> list) {
    QSettings().clear();
    screens_.setScreens(list);
    screens_.install();
    modes_.install();
    modes_.setDisplay(11, {fakeMode(201, 1280, 720)}, 201);
    modes_.setDisplay(12, programScreenModes(), 101);
    // The show stores height over width, so 0.5625 is 16:9, matching both 1280 x 720 and 1920 x
    // 1080.
    host_.show_->setAspectRatio(0.5625f);
    displays_ = std::make_unique<ProgramDisplays>(host_, headless());
    // The settings object exists before setDisplaysFirstRun(), and the tests read its screen and
    // mode lists straight after build() with no further refresh.
    settings_ = std::make_unique<DisplaySettings>(*displays_, host_);
    displays_->createPreviewView();
    displays_->setDisplaysFirstRun();
    // Setting up may itself mark the show changed. Starting from zero here makes later counts
    // belong to the sheet alone.
    host_.changes = 0;
  }
  void buildTwo() { build({fakeScreen(1280, 720, 11), fakeScreen(1920, 1080, 12)}); }
  // The settings object refers to *displays_, so it is released first. Calling this twice is
  // harmless, as resetting an empty pointer does nothing, which lets a test call it between
  // builds.
  void TearDown() override {
    SheetRunner::clearResponder();
    settings_.reset();
    displays_.reset();
  }
  // Answers the next sheet with fn (which gets it as its class).
  template <class Sheet>
  void answer(std::function<void(Sheet*)> fn) {
    SheetRunner::Responder r;
    // fn is captured by value because the responder runs later, after answer() has returned. The
    // assertion leaves this lambda alone, so a sheet of another class is reported without fn being
    // called on a null pointer.
    r.onSheet = [fn](QDialog* d) {
      auto* sheet = qobject_cast<Sheet*>(d);
      ASSERT_NE(sheet, nullptr) << "another sheet began";
      fn(sheet);
    };
    SheetRunner::setResponder(r);
  }
  // Gives the first row showing the mode, or -1 if it is not listed. Call it when the row is
  // needed and don't store the result, because sorting moves the rows.
  int rowOfMode(quint32 mode) const {
    const QList<DisplayModePtr>& list = settings_->outputScreenModes();
    for (int i = 0; i < list.size(); ++i)
      if (list[i]->mode() == mode) return i;
    return -1;
  }

  // The fakes and the host are declared before the objects that use them, so they are destroyed
  // after them.
  FakeScreenProvider screens_;
  FakeModeSource modes_;
  FakeHost host_;
  std::unique_ptr<ProgramDisplays> displays_;
  std::unique_ptr<DisplaySettings> settings_;
};

TEST_F(Sheets, AnExternalOutputListsItsScreenModesByWidthWithTheCurrentOneRed) {
  buildTwo();
  ASSERT_TRUE(displays_->externalDisplayPresent());
  ASSERT_EQ(settings_->outputScreens().size(), 2);
  // The external screen is preselected: index 1 in the list, display 12.
  EXPECT_EQ(settings_->outputScreenSelection(), 1);
  ASSERT_TRUE(settings_->currentOutputScreen());
  EXPECT_EQ(settings_->currentOutputScreen()->displayID(), 12u);
  QList<quint32> order;
  for (const DisplayModePtr& m : settings_->outputScreenModes()) order << m->mode();
  EXPECT_EQ(order, (QList<quint32>{104, 103, 102, 105, 101})) << "by width, equal widths in the output's order";
  EXPECT_EQ(settings_->highlightRedRow(), 4);
  ASSERT_TRUE(settings_->currentOutputScreenMode());
  EXPECT_EQ(settings_->currentOutputScreenMode()->mode(), 101u);

  // Sorted the other way the current mode moves, and the red row with it.
  settings_->sortModes(DisplayModeTableModel::ResolutionColumn, Qt::DescendingOrder);
  EXPECT_EQ(settings_->outputScreenModes().first()->mode(), 101u);
  EXPECT_EQ(settings_->highlightRedRow(), 0);
  // Four modes run at 60 Hz, so the test does not fix their order among themselves and looks up
  // the row of mode 101 instead of naming a number.
  settings_->sortModes(DisplayModeTableModel::RefreshColumn, Qt::AscendingOrder);
  EXPECT_EQ(settings_->outputScreenModes().first()->mode(), 105u) << "50 Hz first";
  EXPECT_EQ(settings_->highlightRedRow(), rowOfMode(101));
}

TEST_F(Sheets, OkaySwitchesToTheSelectedModeAndRecordsTheResolution) {
  buildTwo();
  bool openedBlank = false;
  std::optional<int> redAtOpen;
  answer<DisplayConfigurationWindow>([&](DisplayConfigurationWindow* w) {
    // Both sides are checked, the selection index held by the settings and the selection in the
    // table itself. A preselected row would let a plain OK switch the screen.
    openedBlank = settings_->outputScreenModeSelection() < 0 && !w->modeTable()->selectionModel()->hasSelection();
    redAtOpen = w->modeTable()->highlightRedRow();
    w->modeTable()->selectRow(rowOfMode(102));
    w->okay();
  });
  // With an external display present this call opens the display configuration sheet; with an
  // internal output the same call opens the aspect sheet.
  settings_->overrideAspectRatio();
  EXPECT_TRUE(openedBlank) << "the sheet opens with no mode chosen";
  EXPECT_EQ(redAtOpen, 4);
  // An entry is the display id followed by the requested mode number.
  EXPECT_EQ(modes_.switches(), QStringList{"12 102"});
  EXPECT_EQ(settings_->highlightRedRow(), rowOfMode(102)) << "the switched-to mode is red";
  EXPECT_EQ(settings_->displayModeTable()->highlightRedRow(), rowOfMode(102));
  EXPECT_EQ(settings_->currentOutputScreenMode()->mode(), 102u);
  EXPECT_EQ(host_.show_->horzontalResolution(), 1280);
  EXPECT_EQ(host_.show_->verticalResolution(), 720);
  EXPECT_EQ(host_.changes, 1) << "the recorded resolution marks the show changed";
  EXPECT_FLOAT_EQ(host_.show_->aspectRatio(), 0.5625f) << "the aspect follows the screen-change notice, not the sheet";

  // The same mode again: nothing new to record.
  answer<DisplayConfigurationWindow>([&](DisplayConfigurationWindow* w) {
    w->modeTable()->selectRow(rowOfMode(102));
    w->okay();
  });
  settings_->overrideAspectRatio();
  // The show already holds 1280 x 720, so the count stays at the 1 left by the first round.
  EXPECT_EQ(host_.changes, 1);
}

TEST_F(Sheets, OkayWithNoModeOrCancelChangesNothing) {
  buildTwo();
  struct Case {
    const char* what;
    std::function<void(DisplayConfigurationWindow*)> act;
  };
  const Case cases[] = {
      {"OK with no mode selected", [](DisplayConfigurationWindow* w) { w->okay(); }},
      {"Cancel after choosing", [this](DisplayConfigurationWindow* w) {
         w->modeTable()->selectRow(rowOfMode(103));
         w->cancel();
       }},
      {"the sheet ended some other way", [this](DisplayConfigurationWindow* w) {
         // A row is selected but neither okay() nor cancel() is called, so a selection alone must
         // not be taken as consent.
         w->modeTable()->selectRow(rowOfMode(103));
       }},
  };
  // The cases share one build. None may change anything, so a change leaking out of one case would
  // also fail the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer<DisplayConfigurationWindow>(c.act);
    settings_->overrideAspectRatio();
    EXPECT_TRUE(modes_.switches().isEmpty());
    EXPECT_EQ(host_.changes, 0);
    // Zero is what the show holds before a resolution has been recorded.
    EXPECT_EQ(host_.show_->verticalResolution(), 0);
    EXPECT_EQ(settings_->highlightRedRow(), 4);
    EXPECT_EQ(settings_->currentOutputScreenMode()->mode(), 101u);
  }
}

TEST_F(Sheets, ARefusedSwitchIsReportedAndTheRedRowStaysOnTheRealMode) {
  buildTwo();
  // The fake still logs a refused request, so switches() shows that it was attempted even though
  // the current mode stays 101.
  modes_.refuseSwitches(12);
  answer<DisplayConfigurationWindow>([&](DisplayConfigurationWindow* w) {
    w->modeTable()->selectRow(rowOfMode(103));
    w->okay();
  });
  settings_->overrideAspectRatio();
  EXPECT_EQ(modes_.switches(), QStringList{"12 103"});
  const QList<AlertSpec> alerts = SheetRunner::recordedAlerts();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0].message, QStringLiteral("The display mode could not be changed."));
  EXPECT_TRUE(alerts[0].informativeText.contains(QStringLiteral("1024 x 768"))) << alerts[0].informativeText.toStdString();
  EXPECT_EQ(settings_->highlightRedRow(), 4) << "still the mode the screen shows";
  EXPECT_EQ(settings_->currentOutputScreenMode()->mode(), 101u);
  // The show records what the screen really is.
  EXPECT_EQ(host_.show_->horzontalResolution(), 1920);
  // What gets recorded is read from the screen after the attempt. Taking it from the selected row
  // would store 1024 x 768, a size the screen does not have.
  EXPECT_EQ(host_.show_->verticalResolution(), 1080);
}

// This test repeats the steps of build() with its own mode list, in which 101 appears twice. By
// width, mode 102 is row 0 and the two 101 rows are 1 and 2, so the last match wins.
TEST_F(Sheets, OfTwoRowsOfTheCurrentModeTheLaterIsRed) {
  QSettings().clear();
  screens_.setScreens({fakeScreen(1280, 720, 11), fakeScreen(1920, 1080, 12)});
  screens_.install();
  modes_.install();
  modes_.setDisplay(12, {fakeMode(101, 1920, 1080), fakeMode(102, 1280, 720), fakeMode(101, 1920, 1080)}, 101);
  displays_ = std::make_unique<ProgramDisplays>(host_, headless());
  settings_ = std::make_unique<DisplaySettings>(*displays_, host_);
  displays_->createPreviewView();
  displays_->setDisplaysFirstRun();
  EXPECT_EQ(settings_->highlightRedRow(), 2);
}

TEST_F(Sheets, TheRedRowIsPaintedRed) {
  buildTwo();
  DisplayConfigurationWindow* w = settings_->displayConfigurationWindow();
  w->resize(600, 500);
  // The window is painted without being shown, so polishing and layout have to be triggered by
  // hand. The table is resized after that, or activating the layout could replace the size.
  w->ensurePolished();
  w->layout()->activate();
  DisplayModeConfigTable* table = w->modeTable();
  table->resize(560, 300);
  ASSERT_EQ(table->highlightRedRow(), 4);
  // The viewport is grabbed, not the whole table, because rowViewportPosition() counts from the
  // top of the viewport and leaves out the header.
  const QImage shot = table->viewport()->grab().toImage();
  const int redY = table->rowViewportPosition(4) + table->rowHeight(4) / 2;
  const int otherY = table->rowViewportPosition(1) + table->rowHeight(1) / 2;
  // Guards the pixel reads below, which need the red row to lie inside the image.
  ASSERT_LT(redY, shot.height());
  // Far right of the row, past the text.
  const QColor red = shot.pixelColor(shot.width() - 3, redY);
  const QColor other = shot.pixelColor(shot.width() - 3, otherY);
  const QColor want = DisplayModeConfigTable::highlightColor();
  // A small tolerance per channel allows for rounding when the colour is painted.
  EXPECT_NEAR(red.red(), want.red(), 3);
  EXPECT_NEAR(red.green(), want.green(), 3);
  EXPECT_NEAR(red.blue(), want.blue(), 3);
  EXPECT_EQ(other, QColor(Qt::white));
}

TEST_F(Sheets, AspectSheetOfAnInternalOutput) {
  struct Case {
    const char* what;
    const char* typed;  // null: left as shown
    bool cancel;
    // Height over width, the form the show stores, while the typed value is width over height.
    float expected;     // 0: unchanged
  };
  // The field shows a rounded 1.778, whose inverse is about 0.56243 and not 0.5625. Pressing OK on
  // the untouched text must not count as a change, and neither must 1.77777777, which is the same
  // ratio within rounding.
  const Case cases[] = {
      {"4:3", "1.333", false, float(1 / 1.333)},
      {"left as shown (1.778, rounded)", nullptr, false, 0},
      {"the same ratio typed more exactly", "1.77777777", false, 0},
      {"2.39:1", "2.39", false, float(1 / 2.39)},
      {"cancelled", "1.333", true, 0},
      {"zero", "0", false, 0},
      {"negative", "-1.5", false, 0},
      {"not a number", "wide", false, 0},
      {"infinite", "inf", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets a fresh build, since a ratio accepted by one case would otherwise be the
    // starting value of the next. A single screen means there is no external display.
    build({fakeScreen(1280, 720, 11)});
    ASSERT_FALSE(displays_->externalDisplayPresent());
    QString shown;
    bool okEnabled = true;
    answer<MonitorAspectWindow>([&](MonitorAspectWindow* w) {
      shown = w->aspectTextField()->text();
      if (c.typed) w->aspectTextField()->setText(QString::fromLatin1(c.typed));
      // Read after the text is set and before the sheet closes. okay() is called below even when
      // the button is off, so the refusal must also hold without the button's help.
      okEnabled = w->okButton()->isEnabled();
      if (c.cancel)
        w->cancel();
      else
        w->okay();
    });
    settings_->overrideAspectRatio();
    EXPECT_EQ(shown, QStringLiteral("1.778"));
    const float want = c.expected == 0 ? 0.5625f : c.expected;
    EXPECT_FLOAT_EQ(host_.show_->aspectRatio(), want);
    EXPECT_EQ(host_.changes, c.expected == 0 ? 0 : 1);
    // An accepted ratio must reach both the preview and the program view, and a refused one must
    // leave both at 0.5625.
    EXPECT_FLOAT_EQ(displays_->previewVideoView()->heightFactor(), want);
    EXPECT_FLOAT_EQ(displays_->programVideoView()->heightFactor(), want);
    if (!c.cancel && c.typed && !aspectRatioFromTyped(QString::fromLatin1(c.typed))) {
      EXPECT_FALSE(okEnabled) << "OK is off for a ratio that cannot be used";
    }
    // Releases the old objects, settings first, before the next build() replaces them. Without it,
    // build() would destroy the displays while the old settings still referred to them.
    TearDown();
  }
}

TEST_F(Sheets, ProgramSettingsSwitchScreenOneToItsBestModeAt60) {
  buildTwo();
  QString shownW, shownH;
  answer<ProgramSetupWindow>([&](ProgramSetupWindow* w) {
    shownW = w->widthField()->text();
    shownH = w->heightField()->text();
    w->widthField()->setText("1280");
    w->heightField()->setText("720");
    EXPECT_TRUE(w->setButton()->isEnabled());
    w->setToResolution();
    // No mode measures 1100 x 700. 1024 x 768 is too narrow, and 1280 x 720 is the smallest that
    // covers both sides, so mode 102 is asked for again.
    w->widthField()->setText("1100");
    w->heightField()->setText("700");
    w->setToResolution();  // no such size: the smallest that covers it
    w->widthField()->setText("0");
    EXPECT_FALSE(w->setButton()->isEnabled());
    w->setToResolution();  // refused: no size
    w->done();
  });
  settings_->openProgramSettingsSheet();
  EXPECT_EQ(shownW, QStringLiteral("1920")) << "the sheet starts at screen 1's size";
  EXPECT_EQ(shownH, QStringLiteral("1080"));
  // Two entries for three calls: the zero width sends no request, while asking for the mode
  // already in use still does.
  EXPECT_EQ(modes_.switches(), (QStringList{"12 102", "12 102"})) << "1280 x 720 at 60, not at 50";
  EXPECT_TRUE(SheetRunner::recordedAlerts().isEmpty());

  modes_.refuseSwitches(12);
  // 1024 x 768 matches mode 103 exactly, so the alert comes from the refused switch and not from a
  // failed search.
  answer<ProgramSetupWindow>([&](ProgramSetupWindow* w) {
    w->widthField()->setText("1024");
    w->heightField()->setText("768");
    w->setToResolution();
    w->done();
  });
  settings_->openProgramSettingsSheet();
  ASSERT_EQ(SheetRunner::recordedAlerts().size(), 1);
  EXPECT_EQ(SheetRunner::recordedAlerts()[0].message, QStringLiteral("The display mode could not be changed."));
}

TEST_F(Sheets, ProgramSettingsWithoutAScreenOneSwitchNothing) {
  build({fakeScreen(1280, 720, 11)});
  bool setEnabled = true;
  QString status;
  answer<ProgramSetupWindow>([&](ProgramSetupWindow* w) {
    w->widthField()->setText("1280");
    w->heightField()->setText("720");
    setEnabled = w->setButton()->isEnabled();
    status = w->statusField()->text();
    // Called although the button is off, to show that the sheet itself sends no request without a
    // second screen.
    w->setToResolution();
    w->done();
  });
  settings_->openProgramSettingsSheet();
  EXPECT_FALSE(setEnabled);
  EXPECT_FALSE(status.isEmpty());
  // The same must hold when the settings object is asked directly, without a sheet in between.
  settings_->setToResolution(1280, 720);
  EXPECT_TRUE(modes_.switches().isEmpty());
}

TEST(DisplaySettingsOnX, TheScreensOwnModesWithTheCurrentOneMarked) {
  // The real screen list and XRandR of the two-screen test server, read
  // only: the display ids the screens carry find their outputs' modes.
  if (QGuiApplication::platformName() != QLatin1String("xcb") || QGuiApplication::screens().size() != 2)
    GTEST_SKIP() << "needs the two-screen X server";
  QSettings().clear();
  FakeHost host;
  ProgramDisplays displays(host, headless());
  // Declared after displays and therefore destroyed before it, the same order as in the fixture.
  DisplaySettings settings(displays, host);
  displays.createPreviewView();
  displays.setDisplaysFirstRun();
  ASSERT_TRUE(displays.externalDisplayPresent());
  ASSERT_EQ(settings.outputScreens().size(), 2);
  for (const DisplayPtr& d : settings.outputScreens()) EXPECT_FALSE(d->modes().isEmpty()) << d->number();
  ASSERT_TRUE(settings.highlightRedRow());
  ASSERT_TRUE(settings.currentOutputScreenMode());
  // Qt gives screen geometry in device-independent pixels, so comparing it with the mode's size
  // relies on the test server running at a scale factor of one.
  const QSize screen1 = QGuiApplication::screens()[1]->geometry().size();
  EXPECT_EQ(settings.currentOutputScreenMode()->width(), screen1.width());
  EXPECT_EQ(settings.currentOutputScreenMode()->height(), screen1.height());
  EXPECT_EQ(settings.currentOutputScreenMode()->depth(), 32);
  displays.cleanUp();
}

TEST_F(Sheets, TheAspectChangedAlert) {
  buildTwo();
  // With an empty responder the alert is recorded instead of waiting for an operator.
  SheetRunner::setResponder({});
  settings_->displayAspectChangedAlert();
  ASSERT_EQ(SheetRunner::recordedAlerts().size(), 1);
  const AlertSpec a = SheetRunner::recordedAlerts()[0];
  EXPECT_EQ(a.message, QStringLiteral("Aspect ratio has changed!"));
  EXPECT_EQ(a.informativeText, QStringLiteral("Check geometry settings or reset display settings."));
  EXPECT_EQ(a.buttons, QStringList{"Okay"});
}

}  // namespace
}  // namespace cdk
