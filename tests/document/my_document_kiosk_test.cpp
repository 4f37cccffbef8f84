// The show document's full-screen interface and stress tests: the start-up
// in either way, the button and the menu command switching the real show
// window (its box, sheets, keys and title go with it), the universal
// controls colour, and the stress tests through the show's own operations,
// stopped when the show closes.
#include "document/close_sheets.h"
#include "document/my_document.h"
#include "document/qvr_window.h"
#include "output/show_window_controls.h"
#include "platform/document_framework/application.h"
#include "platform/log/log.h"
#include "platform/screens/window_manager.h"
#include "support/show_document_world.h"
#include "support/two_view_fake.h"

#include <QAction>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

using namespace cdk;

namespace {

// Runs a show document through its two ways of going full screen and through its stress tests.
// Each test gets its document from open(), which fixes what the window manager is said to support
// and the stored start-up setting before the document is created. The start-up setting, the button
// or a menu action then switches the mode, and the tests compare the preview window, the button
// and the delegate's menu item, which must agree. Output calls are read from the fake that the
// factory in SetUp installs, and time moves only when a test advances the world's scheduler.
class KioskDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.enter();
    Application::shared().setDelegate(&delegate);
    // The returned unique_ptr gives the fake away, so outputs is only a borrowed pointer to the
    // one created last.
    setDocumentOutputControlFactory([this](MyDocument&) {
      auto o = std::make_unique<test::TwoViewFake>();
      outputs = o.get();
      return o;
    });
  }
  void TearDown() override {
    world.leave();
    // Objects given to deleteLater() wait for a DeferredDelete event; the null receiver delivers
    // it to all of them here instead of leaving them for the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The application holds a pointer to a member of this fixture, so it has to let go before the
    // fixture is destroyed.
    Application::shared().setDelegate(nullptr);
    setWindowManagerCanFullScreenForTesting(std::nullopt);
    // QSettings outlives the fixture, so a value left here would reach tests that never set it.
    QSettings().remove("openWithFullscreenInterface");
  }
  // Returns null when no document opens, hence the ASSERT_TRUE after each call. The four clips
  // point to files that do not exist, since the tests need entries to select and take, not media.
  MyDocument* open(bool windowManagerCanFullScreen, bool fullScreenAtStart = false) {
    setWindowManagerCanFullScreenForTesting(windowManagerCanFullScreen);
    QSettings().setValue("openWithFullscreenInterface", fullScreenAtStart);
    auto* d = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
    if (d) {
      QStringList paths;
      for (int i = 0; i < 4; ++i) paths << QStringLiteral("/nonexistent/c%1.mov").arg(i);
      d->importFilenames(paths, 0);
      // Starts each test with no next clip selected, so an index found later comes from the test's
      // own action.
      d->nextRollController().clearSelection();
    }
    return d;
  }
  QPushButton* button(MyDocument* d) const { return d->windowControls()->fullscreenButton(); }

  test::ShowDocumentWorld world;
  test::MenuDelegate delegate;
  test::TwoViewFake* outputs = nullptr;
};

TEST_F(KioskDocumentTest, TheStartUpOpensTheInterfaceAsTheDefaultAsksInEitherWay) {
  // older is the opposite of windowManagerCanFullScreen. With atStart set, exactly one of
  // borderless and platformFullScreen is expected; without it, neither is.
  struct Case {
    const char* name;
    bool windowManagerCanFullScreen, atStart;
    bool older, borderless, platformFullScreen;
  };
  const Case cases[] = {
      {"window manager, windowed", true, false, false, false, false},
      {"window manager, full screen: the platform's", true, true, false, false, true},
      {"bare X server, windowed", false, false, true, false, false},
      {"bare X server, full screen: the borderless window", false, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MyDocument* d = open(c.windowManagerCanFullScreen, c.atStart);
    ASSERT_TRUE(d);
    QVRWindow* w = d->previewWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(d->kioskMode(), c.atStart);
    EXPECT_EQ(d->useOlderFullscreenFunctionality(), c.older);
    EXPECT_EQ(d->windowFullScreen(), c.borderless);
    EXPECT_EQ(bool(w->windowFlags() & Qt::FramelessWindowHint), c.borderless);
    EXPECT_EQ(bool(w->windowState() & Qt::WindowFullScreen), c.platformFullScreen);
    // Only the windowed size is fixed; a full-screen window takes its size from the screen.
    if (!c.atStart) EXPECT_EQ(w->size(), QSize(1280, 720));
    EXPECT_EQ(button(d)->isChecked(), c.atStart);
    EXPECT_EQ(delegate.item.isChecked(), c.atStart);
    EXPECT_EQ(w->masterBox(), d->masterBox());
    d->close();
    // Deletes what this round's close deferred, so the next case does not run beside old windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(KioskDocumentTest, TheButtonAndTheMenuRebuildTheShowWindowTheOldWay) {
  MyDocument* d = open(false);
  ASSERT_TRUE(d);
  int keys = 0;
  QObject::connect(d, &MyDocument::keyDownReceived, d, [&keys] { ++keys; });
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // A QPointer turns null when its window is destroyed, which is what the deletion checks below
    // rely on; a raw pointer would just dangle.
    QPointer<QVRWindow> titled = d->previewWindow();
    QTest::mouseClick(button(d), Qt::LeftButton);
    QPointer<QVRWindow> full = d->previewWindow();
    ASSERT_NE(full, titled);
    EXPECT_TRUE(d->kioskMode());
    EXPECT_TRUE(full->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(full->windowTitle(), d->showName());
    EXPECT_TRUE(full->isVisible());
    EXPECT_FALSE(titled->isVisible());
    EXPECT_TRUE(button(d)->isChecked());
    EXPECT_TRUE(delegate.item.isChecked());
    // window() returns the top-level ancestor, so this proves that the box itself moved into the
    // new window.
    EXPECT_EQ(d->masterBox()->window(), full.data());
    EXPECT_EQ(d->saveChangesWindow()->parentWidget(), full.data()) << "the close questions go with the show";
    EXPECT_EQ(d->confirmCloseWindow()->parentWidget(), full.data());
    QTest::keyClick(full, Qt::Key_Down);
    // Each round presses Down once in either window: the count is 1 then 2 in round 0, and 3 then
    // 4 in round 1.
    EXPECT_EQ(keys, 2 * round + 1) << "the keys reach the show's key map";
    // Until this runs the replaced window is hidden but still alive, so the checks on titled above
    // must come first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(titled, nullptr) << "the replaced window is deleted";

    // The menu command goes back.
    ASSERT_TRUE(d->validateMenuItem("toggleFullScreen:", "Full Screen"));
    ASSERT_TRUE(d->handleAction("toggleFullScreen:"));
    QVRWindow* back = d->previewWindow();
    // full has not been deleted yet, so this compares two live windows, not a pointer with null.
    ASSERT_NE(back, full);
    EXPECT_FALSE(d->kioskMode());
    EXPECT_FALSE(back->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(back->size(), QSize(1280, 720));
    EXPECT_EQ(back->windowTitle(), "Untitled");
    EXPECT_FALSE(button(d)->isChecked());
    EXPECT_FALSE(delegate.item.isChecked());
    QTest::keyClick(back, Qt::Key_Down);
    EXPECT_EQ(keys, 2 * round + 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(full, nullptr);
  }
  // On air the menu item is off.
  d->setProgramMode(true);
  EXPECT_FALSE(d->validateMenuItem("toggleFullScreen:", "Full Screen"));
  d->setProgramMode(false);
}

// Here only the window state changes, so one raw pointer stays valid through both switches.
TEST_F(KioskDocumentTest, ThePlatformWayKeepsItsWindow) {
  MyDocument* d = open(true);
  ASSERT_TRUE(d);
  QVRWindow* w = d->previewWindow();
  QTest::mouseClick(button(d), Qt::LeftButton);
  EXPECT_EQ(d->previewWindow(), w);
  EXPECT_TRUE(w->windowState() & Qt::WindowFullScreen);
  EXPECT_TRUE(d->kioskMode());
  // windowFullScreen() reports the borderless window only, so it stays false although kioskMode()
  // is true.
  EXPECT_FALSE(d->windowFullScreen());
  EXPECT_TRUE(button(d)->isChecked());
  EXPECT_TRUE(delegate.item.isChecked());
  d->handleAction("toggleFullScreen:");
  EXPECT_EQ(d->previewWindow(), w);
  EXPECT_FALSE(w->windowState() & Qt::WindowFullScreen);
  EXPECT_FALSE(delegate.item.isChecked());
}

TEST_F(KioskDocumentTest, UniversalControlsSegmentsZeroAndOneColourTheTextBlue) {
  MyDocument* d = open(false);
  ASSERT_TRUE(d);
  const QColor blue = QColor::fromRgbF(0.0f, 0.478f, 1.0f);
  const QColor start = d->programPreviewTextColor();
  d->universalControlsSelectorChanged(2);
  EXPECT_EQ(d->programPreviewTextColor(), start) << "segment 2 changes nothing";
  d->universalControlsSelectorChanged(1);
  EXPECT_EQ(d->programPreviewTextColor(), blue);
  d->universalControlsSelectorChanged(2);
  EXPECT_EQ(d->programPreviewTextColor(), blue);
  d->universalControlsSelectorChanged(0);
  EXPECT_EQ(d->valueForKey("programPreviewTextColor").value<QColor>(), blue);
}

TEST_F(KioskDocumentTest, StressTestsGoThroughTheShowsOperationsAndStopWhenTheShowCloses) {
  MyDocument* d = open(false);
  ASSERT_TRUE(d);
  // Two sources with the same seed give the same numbers, so reference can predict what the
  // document draws.
  d->setStressRandomSource(seededRandomSource(21));
  RandomSource reference = seededRandomSource(21);
  log::Capture capture;

  // From the test menu: a random End All stores its duration in the show
  // and asks for End All.
  ASSERT_TRUE(d->validateAction("testRandomEnds"));
  ASSERT_TRUE(d->handleAction("testRandomEnds"));
  // The order of the draws matters: first the wait, 0 to 59, then the duration, 0 to 4. Draws of
  // 125 and 13 would give "Aborting 3, waiting 5.000000".
  const std::uint32_t w = reference() % 60, duration = reference() % 5;
  EXPECT_EQ(capture.consoleLines(), QStringList{QString::asprintf("Aborting %d, waiting %f", int(duration), double(w))});
  EXPECT_EQ(d->show()->abortDuration(), float(duration));
  EXPECT_EQ(outputs->calls, QStringList{"end all"});

  // A random selection cues the clip it names and takes.
  outputs->calls.clear();
  capture.clear();
  ASSERT_TRUE(d->handleAction("testRandomSelection"));
  ASSERT_EQ(capture.consoleLines().size(), 1);
  const QString line = capture.consoleLines().first();
  ASSERT_TRUE(line.startsWith("Selecting Index ")) << line.toStdString();
  // Field 2 of the line, split at spaces, is the index with one character after it: "3," is
  // chopped to "3" and read as 3.
  EXPECT_EQ(d->nextRollController().selectionIndex(), line.section(' ', 2, 2).chopped(1).toInt());
  EXPECT_TRUE(outputs->calls.contains("take"));

  // The full-screen switch of the stress test rebuilds the real window.
  QVRWindow* before = d->previewWindow();
  ASSERT_TRUE(d->handleAction("testRandomKiosk"));
  EXPECT_TRUE(d->kioskMode());
  EXPECT_NE(d->previewWindow(), before);

  for (const QString& name : {"testRandomTakes", "testRandomTens", "test20SecTens"}) ASSERT_TRUE(d->handleAction(name));
  world.scheduler.advance(300);
  // Six stress tests have been started by now, and after 300 on the virtual clock six runs are
  // still pending, so they go on until something stops them.
  EXPECT_EQ(d->stressTests().pendingRuns(), 6);
  EXPECT_TRUE(outputs->calls.contains("goto 10"));

  d->close();
  EXPECT_EQ(d->stressTests().pendingRuns(), 0);
  // Emptied after the close, so that anything captured from here on could only come from a run
  // that survived it.
  capture.clear();
  world.scheduler.advance(3600);
  EXPECT_TRUE(capture.consoleLines().isEmpty()) << "nothing runs after the close";
  EXPECT_TRUE(capture.playbackLines().isEmpty());
}

TEST_F(KioskDocumentTest, TheTestWindowComesToTheFront) {
  MyDocument* d = open(false);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->testWindow(), nullptr);
  ASSERT_TRUE(d->handleAction("openTestWindow"));
  ASSERT_NE(d->testWindow(), nullptr);
  EXPECT_TRUE(d->testWindow()->isVisible());
}

}  // namespace
