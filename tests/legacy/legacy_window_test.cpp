// The legacy program's screens, tint and full-screen interface: the user
// defaults of a first start, the application's display rule, the tint on the
// windows it belongs to (real windows, shown), and the old-style full-screen
// switch with its grey windows and the monitor built anew each time.

#include "legacy/legacy_displays.h"
#include "legacy/legacy_full_screen.h"
#include "legacy/legacy_policies.h"
#include "legacy/legacy_show_window.h"
#include "legacy/legacy_tint.h"

#include "document/close_sheets.h"
#include "document/my_document.h"
#include "document/show_log_sheet.h"
#include "document/show_output_bridge.h"
#include "engine/fake_view_layer.h"
#include "output/incompatible_display_window.h"
#include "output/local_program_monitor.h"
#include "platform/document_framework/application.h"
#include "platform/screens/fake_screens.h"
#include "platform/screens/window_manager.h"
#include "platform/ui/file_panels.h"
#include "platform/ui/sheet_runner.h"
#include "platform/ui/window_tint.h"
#include "platform/screens/x11_screens.h"
#include "support/show_document_world.h"
#include "support/x_pointer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <gtest/gtest.h>

namespace cdk::legacy {
namespace {

// Reads the colour from the palette, so no test has to grab and compare pixels.
QColor windowColour(const QWidget& w) { return w.palette().color(QPalette::Window); }

// --- the user defaults of a first start ---

TEST(LegacyDefaults, AFirstStartOpensTheFullScreenInterfaceAndKeepsTheLogOff) {
  // An invalid QVariant stands for a key that was not there before. The rows check that
  // registering fills in only what is absent: a stored false for the full-screen setting must
  // survive, although the first-start value is true.
  struct Case {
    QVariant fullScreenBefore, loggingBefore;
    bool fullScreen, logging;
  };
  const Case cases[] = {
      {{}, {}, true, false},
      {false, true, false, true},
      {true, false, true, false},
  };
  for (const Case& c : cases) {
    QSettings s;
    s.remove("openWithFullscreenInterface");
    s.remove("programLoggingEnabled");
    if (c.fullScreenBefore.isValid()) s.setValue("openWithFullscreenInterface", c.fullScreenBefore);
    if (c.loggingBefore.isValid()) s.setValue("programLoggingEnabled", c.loggingBefore);
    registerLegacyDefaults();
    QSettings after;
    // contains() is checked apart from the value, because a key that is missing also reads as
    // false, and logging is expected to be false after a first start.
    EXPECT_TRUE(after.contains("openWithFullscreenInterface"));
    EXPECT_EQ(after.value("openWithFullscreenInterface").toBool(), c.fullScreen);
    EXPECT_TRUE(after.contains("programLoggingEnabled"));
    EXPECT_EQ(after.value("programLoggingEnabled").toBool(), c.logging);
  }
  // QSettings outlives the test, so both keys are taken out again for whatever runs next.
  QSettings().remove("openWithFullscreenInterface");
  QSettings().remove("programLoggingEnabled");
}

// --- the tint, on real windows as they show ---

class LegacyTintTest : public ::testing::Test {
 protected:
  // The alert and panel responders are cleared first, so that no answer left by another test
  // stands in for the real windows whose palettes are read here.
  void SetUp() override {
    SheetRunner::clearResponder();
    clearPanelResponder();
    setShowFilePolicy(legacyShowFilePolicy());
    installLegacyTint();
  }
  // The tint and the file policy belong to the whole process and must be put back. Left-over
  // message boxes are deleted too, since the tests find their alerts by going through all
  // top-level widgets.
  void TearDown() override {
    WindowTint::remove();
    setShowFilePolicy(ShowFilePolicy{});
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(w)) delete w;
  }
  // The alert begun without a parent, as shown.
  static QMessageBox* shownAlert(const QString& message) {
    // The call that begins the alert hands back no box, so it is looked up by its text. Visibility
    // is part of the match because a closed box with the same text may still exist. The result is
    // null when no such box is up, which callers check first.
    AlertSpec a;
    a.message = message;
    SheetRunner::beginAlert(a, nullptr);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->text() == message && box->isVisible()) return box;
    return nullptr;
  }
  // The palette colour of the panel runOpenPanel shows for these files.
  static QColor openPanelColour(const QStringList& extensions) {
    QColor seen;
    // runOpenPanel blocks in its own event loop. The timer is therefore queued beforehand and
    // fires inside that loop, where it reads the colour and rejects the panel so that the call can
    // return.
    QTimer::singleShot(0, [&] {
      if (auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        seen = windowColour(*panel);
        panel->reject();
      }
    });
    OpenPanelOptions o;
    o.allowedExtensions = extensions;
    runOpenPanel(o, nullptr);
    return seen;
  }
};

TEST_F(LegacyTintTest, TheProgramsAlertsSheetsAndPanelsWearItOthersDoNot) {
  // The colour itself is fixed once, just below; the later checks compare with legacyTint() only.
  const QColor tint = legacyTint();
  EXPECT_EQ(tint, QColor::fromRgbF(0.563f, 0.55f, 0.56f, 1.0f));
  struct AlertCase {
    QString message;
    bool tinted;
  };
  // These alerts differ in nothing but their text, so the text alone must decide which of them is
  // tinted.
  const AlertCase alerts[] = {
      {QString::fromLatin1(MyDocument::kNewerVersionMessage), true},
      {QString::fromLatin1(MyDocument::kCanNotReadMessage), true},
      {QString::fromLatin1(MainLogWindow::kDeleteQuestion), true},
      {QStringLiteral("Aspect ratio has changed!"), true},
      {QStringLiteral("Capsulo should be closed while running Cuedeck."), false},
  };
  for (const AlertCase& c : alerts) {
    SCOPED_TRACE(qPrintable(c.message));
    QMessageBox* box = shownAlert(c.message);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(windowColour(*box) == tint, c.tinted);
    box->close();
  }

  SaveChangesWindow saveChanges;
  ConfirmClose confirmClose;
  MainLogWindow log;
  IncompatibleDisplayWindow incompatible;
  // A plain dialog whose name is not among the tinted ones, to show that the tint does not go to
  // every dialog that appears.
  QDialog other;
  other.setObjectName(QStringLiteral("RelocationWindow"));
  for (QDialog* d : std::initializer_list<QDialog*>{&saveChanges, &confirmClose, &log, &incompatible, &other}) {
    SCOPED_TRACE(qPrintable(d->objectName()));
    // The colour is read after show(), because the tint is put on a window as it appears and not
    // when it is built.
    d->show();
    EXPECT_EQ(windowColour(*d) == tint, d != &other);
    d->hide();
  }

  // Both panels come from the same call and differ only in the file types they allow, so the types
  // decide the tint.
  EXPECT_EQ(openPanelColour({QStringLiteral("cdkq")}), tint) << "the show open panel";
  EXPECT_NE(openPanelColour({QStringLiteral("mov"), QStringLiteral("png")}), tint) << "the import panel";
}

TEST_F(LegacyTintTest, ACallSitesOwnColourWinsAndRemovingTheTintLeavesNewWindowsPlain) {
  AlertSpec own;
  // This text is one that gets the tint by itself, as the test before shows. Only so does the
  // green prove that a colour given by the caller takes precedence.
  own.message = QString::fromLatin1(MyDocument::kCanNotReadMessage);
  own.tint = Qt::darkGreen;
  SheetRunner::beginAlert(own, nullptr);
  QMessageBox* box = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(windowColour(*box), QColor(Qt::darkGreen));
  box->close();

  // From here on a window that normally wears the tint must come up plain, which is why the dialog
  // is built and shown only after the removal.
  WindowTint::remove();
  ConfirmClose later;
  later.show();
  EXPECT_NE(windowColour(later), legacyTint());
}

// Further windows a part of the program brings are tinted by name or text.
TEST_F(LegacyTintTest, MoreWindowsJoinByNameAndAlertText) {
  // Both lists are extended before the windows show, as that is the moment when names and texts
  // are looked up.
  tintWindowsNamed({QStringLiteral("setupRemoteWindow")});
  tintAlertsWithText({QStringLiteral("Unable to create Listening Port")});
  QDialog sheet;
  sheet.setObjectName(QStringLiteral("setupRemoteWindow"));
  sheet.show();
  EXPECT_EQ(windowColour(sheet), legacyTint());
  QMessageBox* box = shownAlert(QStringLiteral("Unable to create Listening Port"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(windowColour(*box), legacyTint());
  box->close();
}

// --- the old-style full-screen interface ---

class LegacyFullScreenTest : public ::testing::Test {
 protected:
  // Puts a whole document world in place, with fake layers and views that need no real output. The
  // policies, the delegate and the factory must be set before a test opens its document, because
  // opening it builds the window and the outputs.
  void SetUp() override {
    world.enter();
    Application::shared().setDelegate(&delegate);
    setShowWindowPolicy(legacyShowWindowPolicy());
    // Fixes the answer to whether the window manager can do full screen, so that the result does
    // not depend on the desktop the tests run on.
    setWindowManagerCanFullScreenForTesting(false);
    setDocumentOutputControlFactory([this](MyDocument& d) {
      ProgramDisplays::Options o;
      o.headlessViews = true;
      o.makeLayer = [] { return new test::FakeViewLayer; };
      // Answers the incompatible-display window at once; shown modally it would wait for a user.
      o.runModal = [](IncompatibleDisplayWindow& w) { w.quit(); };
      o.filtersDisplayChanges = o.warnsOfAspectChange = o.panelHidesCursor = true;
      auto out = std::make_unique<ShowOutputBridge>(d, std::move(o));
      // Ownership goes out with the returned pointer. This plain copy is only for looking at the
      // displays and is valid no longer than the bridge itself.
      outputs = out.get();
      return out;
    });
  }
  void TearDown() override {
    world.leave();
    // Objects given to deleteLater() go only when their events are delivered, and no event loop
    // runs here. They are sent by hand while the delegate and the window policy are still set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Application::shared().setDelegate(nullptr);
    setShowWindowPolicy(ShowWindowPolicy{});
    setWindowManagerCanFullScreenForTesting(std::nullopt);
    QSettings().remove("openWithFullscreenInterface");
  }

  test::ShowDocumentWorld world;
  // The application holds only the address of this member, so TearDown has to take it back before
  // the fixture is destroyed.
  test::MenuDelegate delegate;
  ShowOutputBridge* outputs = nullptr;
};

// Every switch builds a grey window (borderless over the screen, or titled
// at 1280 x 720) and a new monitor inside it that follows the program view.
TEST_F(LegacyFullScreenTest, EachSwitchBuildsAGreyWindowWithTheMonitorInIt) {
  // Stored before the document opens, so the first window is already full screen and the loop
  // below needs no switch in its first pass.
  QSettings().setValue("openWithFullscreenInterface", true);
  auto* d = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
  ASSERT_NE(d, nullptr);
  ASSERT_NE(outputs, nullptr);
  ASSERT_TRUE(outputs->displays().externalDisplayPresent());
  // Becomes null by itself when the monitor is destroyed. In the first pass it is null from the
  // start, so the check below holds there too.
  QPointer<LocalProgramMonitor> previous;
  // Even passes expect full screen and odd ones a titled window. Five passes make four switches,
  // two in each direction.
  for (int i = 0; i < 5; ++i) {
    const bool fullScreen = i % 2 == 0;
    SCOPED_TRACE(fullScreen ? "full screen" : "windowed");
    if (i > 0) d->toggleKiosk();
    // Without this the window and monitor that were just replaced could still be waiting for their
    // deferred deletion, and previous would not be null yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget* window = d->mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(d->kioskMode(), fullScreen);
    EXPECT_EQ(d->windowFullScreen(), fullScreen);
    EXPECT_EQ(bool(window->windowFlags() & Qt::FramelessWindowHint), fullScreen);
    EXPECT_EQ(windowColour(*window), fullScreenWindowGrey());
    if (!fullScreen) {
      EXPECT_EQ(window->size(), QSize(1280, 720));
    }
    LocalProgramMonitor* monitor = outputs->displays().slaveOpenGLView();
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(previous.isNull()) << "the monitor of the window before has gone";
    EXPECT_EQ(monitor->window(), window) << "the new monitor sits in the new window";
    EXPECT_EQ(monitor->masterView(), outputs->displays().programVideoView());
    previous = monitor;
  }
}

// With real outputs on the two-screen X server: after every switch the new
// monitor in the new window draws the program output.
TEST_F(LegacyFullScreenTest, OnTheScreensTheMonitorDrawsTheProgramAfterEverySwitch) {
  if (QGuiApplication::platformName() != QLatin1String("xcb") || QGuiApplication::screens().size() != 2)
    GTEST_SKIP() << "needs the two-screen X server";
  // The fake screen list takes its sizes from the two real screens and is then tied to them, so
  // the program's idea of the displays matches where windows really open.
  const QList<QScreen*> real = QGuiApplication::screens();
  world.screens.setScreens({fakeScreen(real[0]->geometry().width(), real[0]->geometry().height(), 1),
                            fakeScreen(real[1]->geometry().width(), real[1]->geometry().height(), 2)});
  world.screens.setQScreens(real);
  // Replaces the factory from SetUp. headlessViews is left out here, because this test needs views
  // that really draw.
  setDocumentOutputControlFactory([this](MyDocument& d) {
    ProgramDisplays::Options o;
    o.makeLayer = [] { return new test::FakeViewLayer; };
    o.filtersDisplayChanges = o.warnsOfAspectChange = o.panelHidesCursor = true;
    auto out = std::make_unique<ShowOutputBridge>(d, std::move(o));
    outputs = out.get();
    return out;
  });
  QSettings().setValue("openWithFullscreenInterface", true);
  auto* d = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
  ASSERT_NE(d, nullptr);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // As above, the first window comes from opening the document, so only the later passes switch.
    if (i > 0) d->toggleKiosk();
    LocalProgramMonitor* monitor = outputs->displays().slaveOpenGLView();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->window(), d->mainWindow());
    QElapsedTimer t;
    t.start();
    // Frames arrive through the event loop, so events are processed while waiting. The wait ends
    // with the first frame, and after 60 s at the latest, when the check below fails instead of
    // hanging.
    while (monitor->framesShown() == 0 && t.elapsed() < 60000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(2);
    }
    EXPECT_GT(monitor->framesShown(), 0u) << "the new monitor draws the program";
  }
  d->close();
}

// Selectors 0 and 2 share the blue, and 1 gives the red. The colours are compared as exact values,
// so a change of shade in the program has to be made here as well.
TEST_F(LegacyFullScreenTest, TheUniversalControlsColourTheirTextsBlueOrRed) {
  auto* d = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
  ASSERT_NE(d, nullptr);
  d->universalControlsSelectorChanged(0);
  EXPECT_EQ(d->programPreviewTextColor(), QColor::fromRgbF(0.101f, 0.317f, 0.678f, 1.0f));
  d->universalControlsSelectorChanged(2);
  EXPECT_EQ(d->programPreviewTextColor(), QColor::fromRgbF(0.101f, 0.317f, 0.678f, 1.0f));
  d->universalControlsSelectorChanged(1);
  EXPECT_EQ(d->programPreviewTextColor(), QColor::fromRgbF(0.659f, 0.039f, 0.031f, 1.0f));
}

// The full-screen window keeps the pointer on its screen: a pointer that
// went over its edge onto the other screen comes back 10 points inside
// that edge; moves inside it, or onto a window over it, stay where they are.
TEST(LegacyFullScreenPointer, APointerThatLeavesComesBackInsideTheEdgeItCrossed) {
  if (QGuiApplication::platformName() != QLatin1String("xcb") || QGuiApplication::screens().size() != 2)
    GTEST_SKIP() << "needs the two-screen X server";
  test::XPointer pointer;
  if (!pointer.valid()) GTEST_SKIP() << "needs XFixes";
  QScreen* screen = QGuiApplication::screens().at(0);
  // The two screens are separate X screens, each with its own coordinates. A place is therefore a
  // screen number together with a position, and a position alone would be ambiguous.
  const int own = x11::xScreenOf(screen);
  const int other = x11::xScreenOf(QGuiApplication::screens().at(1));
  ASSERT_GE(own, 0);
  ASSERT_GE(other, 0);
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window.setScreen(screen);
  window.setGeometry(screen->geometry());
  // Set up before the window shows, so the pointer is watched from the moment the window appears.
  keepPointerInside(&window);
  window.show();
  auto settle = [] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  };
  // Keeps events running until the condition holds or 20 s have passed. The condition is asked
  // once more at the end, so one that comes true in the last round still counts.
  auto waitFor = [&](const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000) settle();
    return done();
  };
  // Builds a condition for waitFor that wants the exact screen and point. If the place can't be
  // read, it counts as not there.
  auto at = [&](int xScreen, QPoint p) {
    return [&pointer, xScreen, p] {
      const auto place = pointer.place();
      return place && place->xScreen == xScreen && place->pos == p;
    };
  };
  ASSERT_TRUE(waitFor([&] { return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed(); }));
  const QSize size = screen->geometry().size();
  // The lower-numbered screen is taken to lie on the left. If the window is there, the pointer
  // leaves by the right edge and returns 10 points inside it, at 1910 on a screen 1920 wide;
  // otherwise it returns at 10 from the left edge.
  const int right = own < other ? size.width() - 10 : 10;
  // Two heights show that only the horizontal position is corrected and that the pointer keeps the
  // height at which it left.
  for (int y : {300, 40}) {
    SCOPED_TRACE(y);
    pointer.moveTo(own, QPoint(size.width() / 2, y));
    // The window must have noticed the pointer inside it before the pointer is moved away, or
    // there would be no leaving to react to.
    ASSERT_TRUE(waitFor([&] { return window.underMouse(); }));
    pointer.moveTo(other, QPoint(0, y));
    EXPECT_TRUE(waitFor(at(own, QPoint(right, y)))) << "back inside the edge toward the other screen";
  }
  // A window of the show's own over it: the pointer may go there.
  QWidget sheet(&window, Qt::Dialog);
  sheet.setGeometry(QRect(screen->geometry().center(), QSize(200, 100)));
  sheet.show();
  ASSERT_TRUE(waitFor([&] { return sheet.windowHandle() && sheet.windowHandle()->isExposed(); }));
  const QPoint overSheet = sheet.geometry().center();
  pointer.moveTo(own, overSheet);
  // That nothing happens can't be waited for, so events run for 50 rounds, at least 100 ms, to
  // give a wrong correction time to show before the place is checked.
  for (int i = 0; i < 50; ++i) settle();
  EXPECT_TRUE(at(own, overSheet)());
  // Takes the pointer off the sheet again before the sheet and the window are destroyed.
  pointer.moveTo(own, QPoint(size.width() / 2, 300));
}

}  // namespace
}  // namespace cdk::legacy
