// A show document with its real outputs over headless views, in virtual
// time: the gotos and the program transport of the show window reach the
// program view's current layer only while their buttons allow it, and the
// freeze labels follow the program view.
// QPixmapCache::totalUsed(), which Qt builds in for its own tests.
#define Q_TEST_QPIXMAPCACHE
#include "document/show_output_bridge.h"

#include "document/clip_table_model.h"
#include "document/my_document.h"
#include "document/my_preview_table_view.h"
#include "document/qvr_window.h"
#include "output/double_slider.h"
#include "output/show_window_controls.h"
#include "engine/cdk_video_view.h"
#include "engine/fake_view_layer.h"
#include "output/incompatible_display_window.h"
#include "engine/program_status.h"
#include "platform/document_framework/application.h"
#include "platform/log/log.h"
#include "platform/media/media_probe.h"
#include "platform/screens/fake_display_modes.h"
#include "platform/screens/fake_screens.h"
#include "platform/time/virtual_scheduler.h"
#include "support/show_document_world.h"
#include "platform/ui/sheet_runner.h"

#include <QComboBox>
#include <QPixmapCache>
#include <functional>
#include <QHash>
#include <QPointer>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QWindow>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace cdk {
namespace {

// Records the gotos it is told.
class GotoLayer : public test::FakeViewLayer {
 public:
  std::vector<int> gotos;
  void goto10() override { gotos.push_back(10); }
  void goto20() override { gotos.push_back(20); }
  void goto30() override { gotos.push_back(30); }
};

class ShowOutputBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.enter();
    setDocumentOutputControlFactory([this](MyDocument& d) {
      ProgramDisplays::Options o;
      o.headlessViews = true;
      o.makeLayer = [] { return new GotoLayer; };
      o.runModal = [](IncompatibleDisplayWindow& w) { w.quit(); };
      auto out = std::make_unique<ShowOutputBridge>(d, std::move(o));
      outputs = out.get();
      return out;
    });
    doc = static_cast<MyDocument*>(documents.openUntitledDocumentAndDisplay());
    ASSERT_TRUE(doc);
    ASSERT_TRUE(outputs);
    doc->importFilenames({QStringLiteral("/nonexistent/a.mov"), QStringLiteral("/nonexistent/b.mov")}, 0);
    for (int i = 0; i < 2; ++i) doc->clipList().at(i)->setIsMissing(false);
  }
  void TearDown() override {
    world.leave();
  }

  CDKVideoView* program() const { return doc->programVideoView(); }
  GotoLayer* onAirLayer() const { return static_cast<GotoLayer*>(program()->currentLayer()); }

  // The program view's display-link steps for a while.
  void run(double seconds) {
    constexpr double kTick = 1.0 / 60;
    for (double t = 0; t < seconds; t += kTick) {
      scheduler.advance(kTick);
      std::array<CDKLayer*, 3> layers{program()->layerAt(0), program()->layerAt(1), program()->layerAt(2)};
      for (CDKLayer* l : layers) static_cast<GotoLayer*>(l)->hasNewImage = l->roll() != nullptr;
      CoreEffects fx = program()->core().tick(layers, scheduler.now(), scheduler.now(), scheduler.now() + kTick);
      TransitionCore::runRenderCommands(fx.render, layers);
      program()->runMainCalls(fx.main);
    }
  }

  void takeFirstClip() {
    doc->nextRollController().setSelectionIndex(0);
    doc->programStartKey();
    run(0.3);
    ASSERT_TRUE(doc->programMode());
    ASSERT_EQ(onAirLayer()->roll(), doc->clipList().at(0));
    outputs->updateShowControls();
  }

  ShowWindowControls& controls() const { return *doc->windowControls(); }

  void pressAlt(int key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::AltModifier, QString(QChar(key)));
    doc->keyDown(&e);
  }

  test::ShowDocumentWorld world;
  VirtualScheduler& scheduler = world.scheduler;
  DocumentController& documents = world.documents;
  ShowOutputBridge* outputs = nullptr;
  MyDocument* doc = nullptr;
};

TEST_F(ShowOutputBridgeTest, GotosReachTheClipOnAirOnlyWhileTheirButtonsAllowIt) {
  log::Capture capture;
  doc->goto10Button();
  doc->goto20Button();
  EXPECT_EQ(capture.playbackLines().count(QStringLiteral("   goto 10 Overridden")), 1) << "off air; 20 is silent";
  EXPECT_FALSE(doc->windowControls()->gotoButton(10)->isEnabled());

  takeFirstClip();
  for (int s : {10, 20, 30}) EXPECT_TRUE(doc->windowControls()->gotoButton(s)->isEnabled()) << s;
  pressAlt(Qt::Key_1);
  pressAlt(Qt::Key_2);
  pressAlt(Qt::Key_3);
  doc->windowControls()->gotoButton(20)->click();
  EXPECT_EQ(onAirLayer()->gotos, (std::vector<int>{10, 20, 30, 20})) << "Option-1/2/3 and the button";

  // Under a transition the gotos are refused even with the buttons as they
  // stand.
  program()->core().update([](TransitionState& s, CoreEffects&) { s.isTransitioningNext = true; });
  doc->goto10Button();
  doc->goto30Button();
  EXPECT_EQ(onAirLayer()->gotos.size(), 4u);
  EXPECT_EQ(capture.playbackLines().count(QStringLiteral("   goto 10 Overridden")), 2);
}

TEST_F(ShowOutputBridgeTest, ProgramTransportButtonsAndFreezeLabels) {
  EXPECT_FALSE(doc->windowControls()->pgmPlayButton()->isEnabled()) << "the program transport waits for the show to go on air";
  takeFirstClip();
  GotoLayer* layer = onAirLayer();
  EXPECT_DOUBLE_EQ(doc->programShuttleValue(), 1) << "the swap leaves the shuttle at play";
  layer->rates.clear();
  doc->windowControls()->pgmPlayPauseButton()->click();  // playing: the first press pauses
  doc->windowControls()->pgmPlayPauseButton()->click();
  doc->windowControls()->pgmPauseButton()->click();
  doc->windowControls()->pgmPlayButton()->click();
  doc->windowControls()->pgmStepForwardButton()->click();
  EXPECT_EQ(layer->rates, (std::vector<float>{0, 1, 0, 1, 0}));

  EXPECT_TRUE(doc->windowControls()->freezeLabel()->isHidden());
  EXPECT_TRUE(doc->windowControls()->frozenLabel()->isHidden());
  doc->windowControls()->freezeTempButton()->click();
  EXPECT_TRUE(program()->freezeTempSwitch());
  EXPECT_FALSE(doc->windowControls()->freezeLabel()->isHidden()) << "a freeze is armed, shown at once";
  EXPECT_TRUE(doc->windowControls()->frozenLabel()->isHidden());
  layer->frozen = true;
  outputs->updateShowControls();
  EXPECT_TRUE(doc->windowControls()->freezeLabel()->isHidden());
  EXPECT_FALSE(doc->windowControls()->frozenLabel()->isHidden()) << "the clip stands frozen";

  // A swap with nothing cued ends the program: its shuttle stands at stop
  // and the preview comes back.
  EXPECT_TRUE(outputs->previewVideoBox()->isHidden()) << "no preview on air";
  doc->setProgramShuttleValue(2);
  outputs->layerDidSwap();
  EXPECT_FALSE(doc->programMode());
  EXPECT_DOUBLE_EQ(doc->programShuttleValue(), 0);
  EXPECT_FALSE(outputs->previewVideoBox()->isHidden());
}

TEST_F(ShowOutputBridgeTest, TheStatusTextAndTheSlateFollowTheProgram) {
  QLabel* status = outputs->programStatusField();
  QWidget* slate = outputs->previewSlateBackground();
  ASSERT_TRUE(status);
  ASSERT_TRUE(slate);
  EXPECT_TRUE(slate->isAncestorOf(outputs->previewVideoBox())) << "the preview sits on its slate";
  const QColor before = slate->palette().color(QPalette::Window);
  auto slateColour = [slate] { return slate->palette().color(QPalette::Window); };

  doc->nextRollController().setSelectionIndex(0);
  EXPECT_EQ(status->text(), QStringLiteral("Cut")) << "off air, a clip cued";
  EXPECT_EQ(slateColour(), before) << "off air the slate keeps its colour";
  takeFirstClip();
  EXPECT_EQ(status->text(), QStringLiteral("Stop")) << "on air, nothing cued after the swap";

  struct Step {
    int cue;
    const char* text;
    QColor slate;
  };
  const Step steps[] = {{1, "RollThrough", slateBlue()}, {0, "RollThrough", slateRed()}, {1, "RollThrough", slateBlue()}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.cue);
    doc->nextRollController().setSelectionIndex(st.cue);
    EXPECT_EQ(status->text(), QString::fromLatin1(st.text));
    EXPECT_EQ(slateColour(), st.slate);
  }
  doc->nextRollController().clearSelection();
  EXPECT_EQ(status->text(), QStringLiteral("Stop"));
  doc->programAbort();
  EXPECT_EQ(status->text(), QStringLiteral("Ending All"));
}

// The slate changes colour at every cue on air. The widgets on it are drawn
// by the style from pictures it keeps by palette: a change of the slate must
// not give them a new palette each time, or the style's cache fills with
// pictures of palettes that are gone (a remote driving the cue for hours
// grew the program by megabytes).
TEST_F(ShowOutputBridgeTest, ChangesOfTheSlateColourLeaveTheStylesPicturesAsTheyWere) {
  QWidget* slate = outputs->previewSlateBackground();
  ASSERT_TRUE(slate);
  QPixmapCache::clear();
  auto paintAfterChanges = [&](int changes) {
    for (int i = 0; i < changes; ++i) {
      outputs->slateColourChanged(i % 2 ? slateRed() : slateBlue());
      slate->grab();
    }
    return QPixmapCache::totalUsed();
  };
  // totalUsed() counts whole MB: enough changes to fill more than one.
  const int settled = paintAfterChanges(4);
  EXPECT_EQ(paintAfterChanges(400), settled) << "MB kept by the style";
  EXPECT_EQ(slate->palette().color(QPalette::Window), slateRed()) << "the slate still shows its colour";
}

TEST_F(ShowOutputBridgeTest, AtItsSizeTheWindowShowsEightClipsBesideTheOutputsAndControls) {
  QStringList paths;
  for (int i = 0; i < 10; ++i) paths << QStringLiteral("/nonexistent/more%1.mov").arg(i);
  doc->importFilenames(paths, 2);
  // A tall poster and a wide one.
  doc->clipList().at(0)->setPosterImage(QImage(100, 400, QImage::Format_RGB32));
  doc->clipList().at(1)->setPosterImage(QImage(400, 100, QImage::Format_RGB32));
  QWidget* window = doc->previewWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 30000));
  EXPECT_LE(window->minimumSizeHint().width(), 1280);
  EXPECT_LE(window->minimumSizeHint().height(), 720);
  EXPECT_EQ(window->size(), QSize(1280, 720));

  MyPreviewTableView* table = doc->previewTable();
  QWidget* controls = doc->windowControls();
  auto inWindow = [window](QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
  const QRect tableRect = inWindow(table);
  for (QWidget* w : {outputs->previewVideoBox(), outputs->slaveVideoBox(), controls}) {
    const QRect r = inWindow(w);
    EXPECT_FALSE(r.intersects(tableRect)) << w->objectName().toStdString();
    EXPECT_TRUE(r.top() < tableRect.bottom() && tableRect.top() < r.bottom())
        << w->objectName().toStdString() << ": beside the running order";
  }
  EXPECT_GE(controls->height(), controls->minimumSizeHint().height()) << "the controls are not squeezed";
  const int column = ClipTableModel::NameColumn;
  for (int row = 0; row < 8; ++row)
    EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(table->model()->index(row, column))))
        << "row " << row << " shows whole";
  for (int row = 0; row < 2; ++row) {
    const QImage poster =
        table->model()->index(row, ClipTableModel::PosterColumn).data(Qt::DecorationRole).value<QImage>();
    EXPECT_LE(poster.height(), table->rowHeight(row)) << row;
    EXPECT_LE(poster.width(), table->columnWidth(ClipTableModel::PosterColumn)) << row;
  }
}


// On air the preview box holds the cued clip's poster, fitted into the box
// with its shape kept, over the slate: red when the cue is the clip on air,
// blue for another. Its counters tell the cued clip.
TEST_F(ShowOutputBridgeTest, OnAirThePreviewShowsTheCuedClipsPosterOverItsSlate) {
  auto solid = [](QColor c) {
    QImage i(320, 320, QImage::Format_RGB32);  // square, so the 16:9 box has bars left and right
    i.fill(c);
    return i;
  };
  const QColor yellow(230, 200, 20), green(20, 200, 60);
  doc->clipList().at(0)->setPosterImage(solid(yellow));
  doc->clipList().at(1)->setPosterImage(solid(green));
  doc->clipList().at(0)->setSelectionDurationCMTime(MediaTime::make(90, 1));
  doc->clipList().at(1)->setSelectionDurationCMTime(MediaTime::make(150, 2));
  QWidget* window = doc->previewWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 30000));
  QWidget* slate = outputs->previewSlateBackground();
  QWidget* box = outputs->previewVideoBox();
  ASSERT_TRUE(slate && box && box->parentWidget() == slate);
  controls().previewRemainingCounter()->setText(QStringLiteral("00:00:42:00"));  // the last clip's length

  EXPECT_FALSE(doc->currentViewDisplaysPoster()) << "off air the preview plays the cue";
  takeFirstClip();
  EXPECT_TRUE(doc->valueForKey("previewDisplaysPosterTemp").toBool()) << "set at the on-air swap";
  EXPECT_TRUE(doc->currentViewDisplaysPoster()) << "and copied for the window";

  // The colour at the centre of the box and in the bar at its left.
  auto pixels = [&] {
    const QImage shot = slate->grab().toImage();
    const QRect r = box->geometry();
    return std::pair{QColor(shot.pixel(r.center())), QColor(shot.pixel(r.left() + 4, r.center().y()))};
  };
  auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 && std::abs(a.blue() - b.blue()) < 8;
  };
  scheduler.advance(0.1);
  EXPECT_EQ(controls().previewRemainingCounter()->text(), "") << "nothing cued";

  struct Case {
    int cue;
    QColor poster, slate;
    const char* remaining;
  };
  const Case cases[] = {{1, green, slateBlue(), "00:01:15:00"}, {0, yellow, slateRed(), "00:01:30:00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cue);
    doc->nextRollController().setSelectionIndex(c.cue);
    const auto [centre, bar] = pixels();
    EXPECT_TRUE(near(centre, c.poster)) << centre.name().toStdString();
    EXPECT_TRUE(near(bar, c.slate)) << bar.name().toStdString();
    scheduler.advance(0.1);
    EXPECT_EQ(controls().previewElapsedCounter()->text(), "00:00:00:00");
    EXPECT_EQ(controls().previewRemainingCounter()->text(), c.remaining);
  }
  // A new poster of the cued clip shows at once.
  doc->clipList().at(0)->setPosterImage(solid(green));
  EXPECT_TRUE(near(pixels().first, green));
}

// The slate's pop-up stores what the preview shows in the cued clip; at the
// end of the program the poster display takes the show's setting again.
TEST_F(ShowOutputBridgeTest, TheSlatePopUpStoresItsChoiceInTheCueAndTheEndOfTheProgramResetsThePoster) {
  QComboBox* pop = outputs->previewSlateVideoPop();
  ASSERT_TRUE(pop);
  doc->nextRollController().setSelectionIndex(1);
  pop->setCurrentIndex(1);
  emit pop->activated(1);
  EXPECT_EQ(doc->clipList().at(1)->previewDisplaysPoster(), 1);
  doc->nextRollController().setSelectionIndex(0);
  EXPECT_EQ(pop->currentIndex(), 0) << "the pop-up shows the new cue's choice";
  doc->nextRollController().setSelectionIndex(1);
  EXPECT_EQ(pop->currentIndex(), 1);

  takeFirstClip();
  ASSERT_TRUE(doc->valueForKey("previewDisplaysPosterTemp").toBool());
  // The clip on air ends with nothing cued: the program ends.
  outputs->layerDidSwap();
  EXPECT_FALSE(doc->programMode());
  EXPECT_FALSE(doc->valueForKey("previewDisplaysPosterTemp").toBool());
  EXPECT_FALSE(outputs->previewPosterView()->isVisible()) << "off air the preview box plays the cue";
}

// A missing cue shows the page that says so; any other cue the page of the
// selector's segment.
TEST_F(ShowOutputBridgeTest, AMissingCueShowsTheFileMissingPage) {
  doc->importFilenames({QStringLiteral("/nonexistent/gone.mov")}, 2);
  doc->clipList().at(2)->setIsMissing(true);
  QStackedWidget* tabs = doc->tabView();
  ASSERT_TRUE(tabs);
  const struct {
    int cue;
    const char* page;
  } cases[] = {{2, "File Missing"}, {0, "Clip"}, {2, "File Missing"}, {-1, "Clip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cue);
    if (c.cue < 0)
      doc->nextRollController().clearSelection();
    else
      doc->nextRollController().setSelectionIndex(c.cue);
    EXPECT_EQ(tabs->currentWidget()->objectName(), QString::fromLatin1(c.page));
  }
  doc->nextRollController().setSelectionIndex(2);
  EXPECT_TRUE(tabs->currentWidget()->findChild<QLabel*>(QStringLiteral("fileMissingLabel"))->text().contains("File Missing"));
}

// Off air a new cue plays from its start with the preview shuttle at stop;
// the zoom button is off from the first take to the end of the program.
TEST_F(ShowOutputBridgeTest, TheShuttleStopsForANewCueAndTheZoomButtonIsOffOnAir) {
  QVRWindow* window = doc->previewWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 30000));
  auto zoomHint = [window] { return bool(window->windowHandle()->flags() & Qt::WindowMaximizeButtonHint); };
  EXPECT_TRUE(window->zoomEnabled());
  EXPECT_TRUE(zoomHint());
  doc->nextRollController().setSelectionIndex(0);
  doc->shuttleMoved(false, 2);
  ASSERT_DOUBLE_EQ(doc->previewShuttleValue(), 2);
  doc->nextRollController().setSelectionIndex(1);
  EXPECT_DOUBLE_EQ(doc->previewShuttleValue(), 0);
  EXPECT_DOUBLE_EQ(controls().previewShuttleSlider()->doubleValue(), 0);

  takeFirstClip();
  EXPECT_FALSE(window->zoomEnabled());
  EXPECT_FALSE(zoomHint());
  EXPECT_TRUE(window->isVisible()) << "the window stays up while its hint changes";
  outputs->layerDidSwap();  // nothing cued: the program ends
  ASSERT_FALSE(doc->programMode());
  EXPECT_TRUE(window->zoomEnabled());
  EXPECT_TRUE(zoomHint());
}

// On air with nothing cued the table shows the row on air; clearing the cue
// from the interface acts only on air.
TEST_F(ShowOutputBridgeTest, WithNothingCuedOnAirTheTableShowsTheClipOnAirAndSelectNoRollClearsOnlyOnAir) {
  QStringList paths;
  for (int i = 0; i < 30; ++i) paths << QStringLiteral("/nonexistent/more%1.mov").arg(i);
  doc->importFilenames(paths, 2);
  for (int i = 0; i < doc->clipList().count(); ++i) doc->clipList().at(i)->setIsMissing(false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(doc->previewWindow(), 30000));
  MyPreviewTableView* table = doc->previewTable();
  auto rowShown = [table](int row) {
    return table->viewport()->rect().intersects(table->visualRect(table->model()->index(row, ClipTableModel::NameColumn)));
  };

  doc->nextRollController().setSelectionIndex(1);
  doc->performControlAction(QStringLiteral("selectNoRoll:"));
  EXPECT_EQ(doc->nextRollController().selectionIndex(), 1) << "off air the cue stays";

  doc->nextRollController().setSelectionIndex(25);
  doc->programStartKey();
  run(0.3);
  ASSERT_TRUE(doc->programMode());
  doc->nextRollController().setSelectionIndex(0);
  ASSERT_TRUE(rowShown(0));
  ASSERT_FALSE(rowShown(25));
  doc->performControlAction(QStringLiteral("selectNoRoll:"));
  EXPECT_EQ(doc->cuedRoll(), nullptr) << "on air the cue is cleared";
  EXPECT_TRUE(rowShown(25)) << "and the table shows the clip on air";
}

// The take button of a row cues that row and takes it a moment later; a
// row whose clip cannot be taken is cued and the take refused.
TEST_F(ShowOutputBridgeTest, TheRowTakeButtonCuesItsRowAndTakes) {
  doc->importFilenames({QStringLiteral("/nonexistent/gone.mov")}, 2);
  doc->clipList().at(2)->setIsMissing(true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(doc->previewWindow(), 30000));
  MyPreviewTableView* table = doc->previewTable();
  auto clickTake = [&](int row) {
    const QModelIndex i = table->model()->index(row, ClipTableModel::TakeColumn);
    table->scrollTo(i);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(i).center());
  };
  EXPECT_EQ(table->model()->index(0, ClipTableModel::TakeColumn).data().toString(), "Take");

  clickTake(2);
  EXPECT_EQ(doc->nextRollController().selectionIndex(), 2) << "the row is cued without the cue guard";
  scheduler.advance(0.1);
  run(0.3);
  EXPECT_FALSE(doc->programMode()) << "a missing clip is not taken";

  clickTake(1);
  EXPECT_EQ(doc->nextRollController().selectionIndex(), 1);
  EXPECT_FALSE(doc->programMode()) << "the take comes a moment later";
  scheduler.advance(0.1);
  run(0.3);
  EXPECT_TRUE(doc->programMode());
  EXPECT_EQ(onAirLayer()->roll(), doc->clipList().at(1));
}

// The program view's status pictures show in the show window's controls: on
// air the end picture, and each temporary switch's picture while it is armed.
TEST_F(ShowOutputBridgeTest, TheProgramsStatusPicturesShowWhileTheirSwitchesAreArmed) {
  ShowWindowControls& c = controls();
  auto shown = [&c](const char* key) {
    QLabel* l = c.statusImageLabel(QString::fromLatin1(key));
    return l && !l->isHidden() && !l->pixmap().isNull() ? c.statusImageName(QString::fromLatin1(key)) : QString();
  };
  EXPECT_EQ(shown("endDurationImage"), "") << "off air";
  takeFirstClip();
  EXPECT_EQ(shown("endDurationImage"), "CutEndImage");
  EXPECT_EQ(shown("linkDurationImage"), "CutEndImage") << "on air, nothing pending";

  struct Case {
    const char* what;
    std::function<void()> toggle;
    const char* key;
    const char* image;
  };
  const Case cases[] = {
      {"loop", [this] { doc->toggleLoopTemp(); }, "loopTempImage", "CDKGreenImage"},
      {"freeze", [this] { doc->toggleFreezeTemp(); }, "freezeTempImage", "CDKGreenImage"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    outputs->updateShowControls();
    k.toggle();
    scheduler.advance(0.1);
    EXPECT_EQ(shown(k.key), QString::fromLatin1(k.image)) << "armed";
    outputs->updateShowControls();
    k.toggle();
    scheduler.advance(0.1);
    EXPECT_EQ(shown(k.key), "") << "released";
  }
  doc->nextRollController().setSelectionIndex(1);
  scheduler.advance(0.1);
  EXPECT_EQ(shown("takeDurationImage"), "LinkCutImage") << "a clip cued on air, taken by a cut";
}

}  // namespace
}  // namespace cdk

namespace cdk {
namespace {

// The background checks of an opened show's clips wait until the test
// answers them, one file at a time.
class HeldChecks : public media::MediaProbe {
 public:
  HeldChecks() { media::MediaProbe::setShared(this); }
  ~HeldChecks() override { media::MediaProbe::setShared(nullptr); }
  void probeAsync(const QString& path, double, const QObject* receiver, Callback callback) override {
    held.insert(path, {QPointer<const QObject>(receiver), std::move(callback)});
  }
  void answer(const QString& path) {
    const Held h = held.take(path);
    media::ProbeResult movie;
    movie.status = media::ProbeStatus::Ok;
    movie.duration = MediaTime::make(10 * 600, 600);
    movie.hasVideo = movie.hasAudio = true;
    movie.width = 1920;
    movie.height = 1080;
    movie.path = path;
    if (h.receiver && h.callback) h.callback(movie);
  }
  struct Held {
    QPointer<const QObject> receiver;
    Callback callback;
  };
  QHash<QString, Held> held;
};

// A clip is cued and taken as soon as its own media check has answered; the
// checks of the other clips, still running, hold nothing up. A clip still
// being checked can be cued, but not taken.
TEST_F(ShowOutputBridgeTest, AClipIsTakenOnceItsOwnCheckAnsweredWhileTheOthersAreStillChecked) {
  doc->importFilenames({QStringLiteral("/nonexistent/c.mov"), QStringLiteral("/nonexistent/d.mov")}, 2);
  QStringList paths;
  for (int i = 0; i < 4; ++i) {
    doc->clipList().at(i)->setNumber(QString::number(i + 1));
    paths << doc->clipList().at(i)->path();
  }
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("four.cdkrx"));
  QString error;
  ASSERT_TRUE(doc->writeSafelyToPath(file, &error)) << error.toStdString();
  doc->close();
  outputs = nullptr;
  HeldChecks checks;
  doc = static_cast<MyDocument*>(documents.openDocumentWithContentsOfPath(file, true));
  ASSERT_TRUE(doc);
  ASSERT_TRUE(outputs);
  ASSERT_EQ(checks.held.size(), 4);

  EXPECT_TRUE(doc->selectFirstRollWithNumberString(QStringLiteral("1"))) << "a clip being checked can be cued";
  doc->programStartKey();
  scheduler.advance(0.1);
  run(0.3);
  EXPECT_FALSE(doc->programMode()) << "but not taken";

  checks.answer(paths[2]);
  ASSERT_FALSE(doc->clipList().at(2)->isMissing());
  EXPECT_TRUE(doc->clipList().at(0)->isMissing());
  EXPECT_TRUE(doc->selectFirstRollWithNumberString(QStringLiteral("3")));
  doc->programStartKey();
  scheduler.advance(0.1);
  run(0.3);
  ASSERT_TRUE(doc->programMode());
  EXPECT_EQ(onAirLayer()->roll(), doc->clipList().at(2));
  EXPECT_EQ(checks.held.size(), 3) << "the other checks are still out";
}

TEST_F(ShowOutputBridgeTest, TheOutputDisplayCommandSwitchesTheProgramScreenAndMarksTheShow) {
  FakeModeSource modes;
  modes.install();
  modes.setDisplay(2, {fakeMode(21, 1920, 1080), fakeMode(22, 1280, 720)}, 21);
  // The records follow the next build of the outputs.
  doc->displaysChangedNotification();
  doc->updateChangeCount(ChangeKind::Cleared);
  ASSERT_TRUE(outputs->displays().externalDisplayPresent());
  ASSERT_TRUE(doc->validateMenuItem(QStringLiteral("overrideAspectRatio:"), QStringLiteral("Output Display…")));

  SheetRunner::Responder r;
  r.onSheet = [](QDialog* d) {
    auto* w = qobject_cast<DisplayConfigurationWindow*>(d);
    ASSERT_NE(w, nullptr);
    w->modeTable()->selectRow(0);  // 1280 x 720, the narrowest
    w->okay();
  };
  SheetRunner::setResponder(r);
  EXPECT_TRUE(doc->handleAction(QStringLiteral("overrideAspectRatio:")));
  SheetRunner::clearResponder();
  EXPECT_EQ(modes.switches(), QStringList{"2 22"});
  EXPECT_EQ(doc->show()->horzontalResolution(), 1280);
  EXPECT_EQ(doc->show()->verticalResolution(), 720);
  EXPECT_TRUE(doc->documentDirty());
  EXPECT_EQ(outputs->displaySettings().highlightRedRow(), 0);
}

}  // namespace
}  // namespace cdk
