// The display set-up over a fake screen list: where the program output goes
// for 0, 1, 2, 2 (second unusable) and 3 screens, the aspect ratio rule, the
// four user defaults, and display changes (views without surfaces).
#include "output/program_displays.h"

#include "records/show.h"
#include "engine/fake_view_layer.h"
#include "output/incompatible_display_window.h"
#include "output/video_panel.h"
#include "platform/log/log.h"
#include "platform/screens/fake_screens.h"
#include "platform/screens/x11_screens.h"
#include "platform/time/virtual_scheduler.h"
#include "support/x_pointer.h"
#include "platform/ui/sheet_runner.h"

#include <QDialog>
#include <QPointer>
#include <QRegularExpression>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace cdk {
namespace {

class FakeHost : public DisplayHost {
 public:
  Show* show() const override { return show_.get(); }
  void layerDidSwap() override {
    ++swaps;
    programMode_ = false;  // nothing cued: the show goes off air
  }
  QWidget* previewVideoBox() const override { return nullptr; }
  QWidget* slaveVideoBox() const override { return nullptr; }
  bool programMode() const override { return programMode_; }
  void clearCue() override { ++cueClears; }
  void clearProgramSelection() override { ++programClears; }
  void markShowChanged() override { ++changes; }
  void forceTerminate() override { ++terminates; }
  void setDisplayModeTableHighlightRow() override { ++highlights; }
  void displayAspectChangedAlert() override { ++aspectAlerts; }
  bool windowFullScreen() const override { return fullScreen; }
  QWidget* mainWindow() const override { return main; }

  std::unique_ptr<Show> show_ = std::make_unique<Show>();
  bool programMode_ = false;
  int swaps = 0, cueClears = 0, programClears = 0, changes = 0, terminates = 0, highlights = 0, aspectAlerts = 0;
  bool fullScreen = false;
  QWidget* main = nullptr;
};

void settle() {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 30) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

ProgramDisplays::Options headless(int* modalRuns = nullptr) {
  ProgramDisplays::Options o;
  o.headlessViews = true;
  o.makeLayer = [] { return new test::FakeViewLayer; };
  o.runModal = [modalRuns](IncompatibleDisplayWindow& w) {
    if (modalRuns) ++*modalRuns;
    w.quit();
  };
  return o;
}

// The test server's two screens as fakes, installed: the interface's and,
// beside it, the program output's.
class TwoScreens : public FakeScreenProvider {
 public:
  TwoScreens() : FakeScreenProvider({fakeScreen(1280, 720, 11), fakeScreen(1920, 1080, 12)}) { install(); }
};

TEST(ProgramDisplays, ScreenCases) {
  struct Case {
    const char* name;
    QList<ScreenInfo> screens;
    bool secondUsable;
    bool programView;
    bool external;
    bool panel;
    QRect panelFrame;
    float aspect;  // the show's afterwards (it starts at 0.75)
    int changes;
    bool incompatible;
  };
  const QList<ScreenInfo> two = {fakeScreen(1280, 720, 11), fakeScreen(1920, 1080, 12)};
  const Case cases[] = {
      {"no screen", {}, true, false, false, false, {}, 0.75f, 0, false},
      {"one screen: inside the main window", {fakeScreen(1280, 720, 11)}, true, true, false, false, {}, 0.75f, 0, false},
      {"two screens: a panel over the second", two, true, true, true, true, {0, 0, 1920, 1080}, 0.5625f, 1, false},
      {"two screens, the second without GL", two, false, false, false, false, {}, 0.75f, 0, true},
      {"three screens: the second carries the output",
       {fakeScreen(1280, 720, 11), fakeScreen(1024, 768, 12), fakeScreen(1920, 1080, 13)}, true, true, true, true,
       {0, 0, 1024, 768}, 0.75f, 0, false},
      {"two screens, the second of no size", {fakeScreen(1280, 720, 11), fakeScreen(0, 0, 12)}, true, true, true,
       true, {}, 0.75f, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScreenProvider screens(c.screens);
    screens.install();
    if (!c.secondUsable) screens.setAccelerated(1, false, "none");
    QSettings().clear();
    FakeHost host;
    host.show_->setAspectRatio(0.75f);
    int modalRuns = 0;
    ProgramDisplays d(host, headless(&modalRuns));
    d.createPreviewView();
    d.setDisplaysFirstRun();
    settle();

    ASSERT_NE(d.previewVideoView(), nullptr);
    EXPECT_EQ(d.programVideoView() != nullptr, c.programView);
    EXPECT_EQ(d.externalDisplayPresent(), c.external);
    EXPECT_EQ(d.outputScreenIsCompatible(), c.external);
    EXPECT_EQ(d.localProgram(), c.external);
    EXPECT_EQ(d.programWindow() != nullptr, c.panel);
    EXPECT_FALSE(std::isnan(host.show_->aspectRatio()));
    EXPECT_FLOAT_EQ(host.show_->aspectRatio(), c.aspect);
    EXPECT_EQ(host.changes, c.changes) << "the show is marked changed once when its aspect follows the screen";
    EXPECT_EQ(modalRuns, c.incompatible ? 1 : 0);
    EXPECT_EQ(host.terminates, c.incompatible ? 1 : 0);
    EXPECT_EQ(d.outputScreens().size(), c.screens.size());
    if (CDKVideoView* p = d.programVideoView()) {
      EXPECT_EQ(p->viewName(), "programVideoView");
      EXPECT_TRUE(p->showFades());
      EXPECT_EQ(p->hidesCursor(), c.external);
      EXPECT_EQ(p->delegate(), &host);
      EXPECT_NE(p->layerA(), nullptr);
      EXPECT_EQ(p->currentLayer(), p->layerA());
      EXPECT_EQ(d.currentView(), d.previewVideoView());
      EXPECT_EQ(d.enableVSync(), !c.external);
      // The external output is followed by a monitor that does not wait for
      // the refresh; the internal one needs none.
      LocalProgramMonitor* monitor = d.slaveOpenGLView();
      EXPECT_EQ(monitor != nullptr, c.external);
      EXPECT_EQ(p->slaveView(), monitor ? &monitor->target() : nullptr);
      if (monitor) {
        EXPECT_EQ(monitor->masterView(), p);
        EXPECT_EQ(monitor->swapInterval(), 0);
        EXPECT_FLOAT_EQ(monitor->heightFactor(), c.aspect);
      }
    }
    EXPECT_EQ(host.highlights, c.external ? 1 : 0) << "the mode table marks the output's mode";
    if (VideoPanel* panel = d.programWindow()) {
      EXPECT_EQ(panel->frame(), c.panelFrame);
      EXPECT_TRUE(panel->atShieldingLevel());
      EXPECT_TRUE(panel->isVisible());
      EXPECT_FALSE(panel->canBecomeKeyWindow());
      EXPECT_FALSE(panel->canBecomeMainWindow());
      EXPECT_FALSE(panel->hidesOnDeactivate());
      EXPECT_EQ(d.outputScreenSelection(), 1);
      EXPECT_EQ(d.interfaceScreenSelection(), 0);
      QSettings s;
      EXPECT_EQ(s.value("programSizeWidth").toDouble(), c.panelFrame.width());
      EXPECT_EQ(s.value("programSizeHeight").toDouble(), c.panelFrame.height());
      EXPECT_EQ(s.value("programOriginX").toDouble(), 0.0);
      EXPECT_EQ(s.value("programOriginY").toDouble(), 0.0);
    }
  }
}

TEST(ProgramDisplays, AShowOfTheScreensShapeIsNotMarkedChanged) {
  TwoScreens screens;
  FakeHost host;
  host.show_->setAspectRatio(0.5625f);
  ProgramDisplays d(host, headless());
  d.createPreviewView();
  d.setDisplaysFirstRun();
  EXPECT_EQ(host.changes, 0);
  EXPECT_FLOAT_EQ(d.previewVideoView()->heightFactor(), 0.5625f);
}

TEST(ProgramDisplays, DisplayChangeTakesTheShowOffAirAndRebuilds) {
  TwoScreens screens;
  FakeHost host;
  ProgramDisplays d(host, headless());
  d.createPreviewView();
  d.setDisplaysFirstRun();
  CDKVideoView* before = d.programVideoView();
  ASSERT_NE(before, nullptr);
  host.programMode_ = true;

  ASSERT_NE(d.slaveOpenGLView(), nullptr);
  QPointer<LocalProgramMonitor> firstMonitor = d.slaveOpenGLView();

  // Two screens to one: the program output moves into the main window.
  screens.setScreens({fakeScreen(1280, 720, 11)});
  d.displaysChangedNotification();
  EXPECT_TRUE(firstMonitor.isNull()) << "the monitor goes with the program view it followed";
  EXPECT_EQ(d.slaveOpenGLView(), nullptr);
  EXPECT_TRUE(d.enableVSync());
  EXPECT_EQ(host.swaps, 1) << "the show on air is ended through layerDidSwap";
  EXPECT_FALSE(host.programMode_);
  EXPECT_EQ(host.cueClears, 2) << "the cue is emptied before and after the test of the screen";
  EXPECT_EQ(host.programClears, 1);
  ASSERT_NE(d.programVideoView(), nullptr);
  EXPECT_EQ(d.programWindow(), nullptr);
  EXPECT_FALSE(d.externalDisplayPresent());
  EXPECT_EQ(d.previewVideoView()->mode(), gl::DisplayMode::Black) << "the preview goes to black";

  // One to two: a new panel on screen 1.
  screens.setScreens({fakeScreen(1280, 720, 11), fakeScreen(1920, 1080, 12)});
  d.displaysChangedNotification();
  EXPECT_NE(d.programWindow(), nullptr);
  EXPECT_TRUE(d.externalDisplayPresent());
  ASSERT_NE(d.slaveOpenGLView(), nullptr) << "a new monitor for the new program view";
  EXPECT_EQ(d.slaveOpenGLView()->masterView(), d.programVideoView());
  EXPECT_FALSE(d.enableVSync());
  EXPECT_EQ(host.swaps, 1) << "off air: nothing to end";

  // A change to an output screen without GL ends nothing more and keeps the
  // outputs.
  CDKVideoView* kept = d.programVideoView();
  screens.setAccelerated(1, false, "none");
  screens.notify();
  host.programMode_ = true;
  d.displaysChangedNotification();
  EXPECT_EQ(host.swaps, 2);
  EXPECT_EQ(d.programVideoView(), kept);
  EXPECT_NE(d.programWindow(), nullptr);
}

// A document that filters display changes itself acts only on a change of
// screen 1's frame or depth while two or more screens are present, and then
// leaves the preview's picture alone.
TEST(ProgramDisplays, FilteredDisplayChanges) {
  struct Case {
    const char* name;
    QList<ScreenInfo> after;
    bool accelerated;  // screen 1 after the change
    bool ended;        // the show on air was ended
    bool rebuilt;      // a new program view and panel
  };
  const ScreenInfo first = fakeScreen(1280, 720, 11);
  const Case cases[] = {
      {"two screens to one", {first}, true, false, false},
      {"the same screens again", {first, fakeScreen(1920, 1080, 12)}, true, false, false},
      {"screen 1 at another refresh rate", {first, fakeScreen(1920, 1080, 12, 50)}, true, false, false},
      {"screen 1 at another size", {first, fakeScreen(1280, 1024, 12)}, true, true, true},
      {"screen 1 at another depth", {first, fakeScreen(1920, 1080, 12, 60, 16)}, true, true, true},
      {"screen 0 changed, screen 1 kept", {fakeScreen(1024, 768, 11), fakeScreen(1920, 1080, 12)}, true, false, false},
      {"screen 1 resized but without GL", {first, fakeScreen(1280, 1024, 12)}, false, true, false},
      {"a third screen, screen 1 kept", {first, fakeScreen(1920, 1080, 12), fakeScreen(800, 600, 13)}, true, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScreenProvider screens({first, fakeScreen(1920, 1080, 12)});
    screens.install();
    FakeHost host;
    ProgramDisplays::Options o = headless();
    o.filtersDisplayChanges = true;
    ProgramDisplays d(host, o);
    d.createPreviewView();
    d.setDisplaysFirstRun();
    EXPECT_EQ(d.outputFrameAtBuild(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(d.outputDepthAtBuild(), 24);
    CDKVideoView* view = d.programVideoView();
    VideoPanel* panel = d.programWindow();
    LocalProgramMonitor* monitor = d.slaveOpenGLView();
    ASSERT_NE(panel, nullptr);
    host.programMode_ = true;
    host.cueClears = host.programClears = 0;

    screens.setScreens(c.after);
    if (!c.accelerated) screens.setAccelerated(1, false, "none");
    d.displaysChangedNotification();

    EXPECT_EQ(host.swaps, c.ended ? 1 : 0);
    EXPECT_EQ(host.programMode_, !c.ended);
    EXPECT_EQ(host.programClears, c.ended ? 1 : 0);
    EXPECT_EQ(host.cueClears, c.rebuilt ? 2 : (c.ended ? 1 : 0));
    if (c.rebuilt) {
      EXPECT_NE(d.programVideoView(), nullptr);
      EXPECT_NE(d.programWindow(), nullptr);
      EXPECT_EQ(d.programWindow()->frame(), c.after[1].geometry);
      EXPECT_EQ(d.outputFrameAtBuild(), c.after[1].geometry);
      EXPECT_EQ(d.outputDepthAtBuild(), c.after[1].depth);
      ASSERT_NE(d.slaveOpenGLView(), nullptr);
      EXPECT_EQ(d.slaveOpenGLView()->masterView(), d.programVideoView());
      EXPECT_NE(d.previewVideoView()->mode(), gl::DisplayMode::Black) << "the preview keeps its picture";
    } else {
      EXPECT_EQ(d.programVideoView(), view);
      EXPECT_EQ(d.programWindow(), panel);
      EXPECT_EQ(d.slaveOpenGLView(), monitor);
      EXPECT_TRUE(panel->isVisible());
    }
  }
}

// The show that takes the output screen's shape is marked changed and, 0.2 s
// after the program window was built, told so; a show already of that shape
// hears nothing. The program view leaves the pointer to the panel.
TEST(ProgramDisplays, TheAspectAlertComesAfterTheProgramWindowIsBuilt) {
  struct Case {
    float aspect;
    int changes;
    int alerts;
  };
  for (const Case& c : {Case{0.75f, 2, 1}, Case{0.5625f, 0, 0}}) {
    SCOPED_TRACE(c.aspect);
    VirtualScheduler scheduler;
    Scheduler::setMain(&scheduler);
    TwoScreens screens;
    FakeHost host;
    host.show_->setAspectRatio(c.aspect);
    ProgramDisplays::Options o = headless();
    o.warnsOfAspectChange = true;
    o.panelHidesCursor = true;
    ProgramDisplays d(host, o);
    d.createPreviewView();
    d.setDisplaysFirstRun();
    EXPECT_EQ(host.changes, c.changes);
    EXPECT_FLOAT_EQ(host.show_->aspectRatio(), 0.5625f);
    EXPECT_FLOAT_EQ(d.previewVideoView()->heightFactor(), 0.5625f);
    scheduler.advance(0.19);
    EXPECT_EQ(host.aspectAlerts, 0);
    scheduler.advance(0.02);
    EXPECT_EQ(host.aspectAlerts, c.alerts);
    ASSERT_NE(d.programWindow(), nullptr);
    EXPECT_TRUE(d.programWindow()->shouldHideCursor());
    EXPECT_FALSE(d.programVideoView()->hidesCursor());
    d.cleanUp();
    scheduler.runUntilIdle();
    Scheduler::setMain(nullptr);
  }
}

TEST(ProgramDisplays, InTheFullScreenInterfaceADisplayChangeFitsTheMainWindowToScreen0) {
  struct Case {
    const char* name;
    bool kiosk;
    bool outputUsable;
    QRect expected;
  };
  const QRect before(40, 30, 1100, 700);
  const Case cases[] = {
      {"full screen: the window takes screen 0's frame", true, true, QRect(0, 0, 1024, 768)},
      {"windowed: the window stays", false, true, before},
      {"an output screen without GL rebuilds nothing and moves nothing", true, false, before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoScreens screens;
    class FullScreenHost : public FakeHost {
     public:
      bool kiosk = false;
      QWidget* window = nullptr;
      bool kioskMode() const override { return kiosk; }
      QWidget* mainWindow() const override { return window; }
    } host;
    QWidget window;
    window.setGeometry(before);
    host.kiosk = c.kiosk;
    host.window = &window;
    ProgramDisplays d(host, headless());
    d.createPreviewView();
    d.setDisplaysFirstRun();
    // The interface screen changes size.
    screens.setScreens({fakeScreen(1024, 768, 11), fakeScreen(1920, 1080, 12)});
    if (!c.outputUsable) screens.setAccelerated(1, false, "none");
    d.displaysChangedNotification();
    EXPECT_EQ(window.geometry(), c.expected);
  }
}

TEST(ProgramDisplays, TheMonitorKeysAreAnnouncedAndReachTheMonitor) {
  TwoScreens screens;
  FakeHost host;
  ProgramDisplays d(host, headless());
  QStringList keys;
  QObject::connect(&d, &ProgramDisplays::keyChanged, [&keys](const QString& key) { keys << key; });
  d.createPreviewView();
  d.setDisplaysFirstRun();
  EXPECT_EQ(keys, (QStringList{"localProgram", "enableVSync"}));
  LocalProgramMonitor* monitor = d.slaveOpenGLView();
  ASSERT_NE(monitor, nullptr);
  d.setEnableVSync(true);
  EXPECT_EQ(monitor->swapInterval(), 1) << "a later setting reaches the monitor at once";
  EXPECT_EQ(d.programVideoView()->slaveView(), &monitor->target());

  keys.clear();
  d.setLocalProgram(false);
  EXPECT_EQ(keys, QStringList{"localProgram"});
  EXPECT_EQ(d.slaveOpenGLView(), nullptr);
  EXPECT_EQ(d.programVideoView()->slaveView(), nullptr) << "the program view draws into no monitor";
  d.setEnableVSync(false);  // no monitor: nothing to reach
  d.setLocalProgram(true);
  ASSERT_NE(d.slaveOpenGLView(), nullptr);
  EXPECT_EQ(d.programVideoView()->slaveView(), &d.slaveOpenGLView()->target());
}

TEST(ProgramDisplays, ASheetOnTheMainWindowComesLowerInTheOldFullScreenInterface) {
  FakeScreenProvider screens({fakeScreen(1280, 720, 11)});
  screens.install();
  QWidget main, other;
  FakeHost host;
  host.main = &main;
  ProgramDisplays d(host, headless());
  d.createPreviewView();
  struct Case {
    const char* name;
    QWidget* window;
    bool fullScreen;
    QRect placed;
  };
  const QRect proposed(100, 40, 300, 200);
  const Case cases[] = {
      {"main window, old full screen: 23 points lower", &main, true, {100, 63, 300, 200}},
      {"main window, windowed", &main, false, proposed},
      {"another window", &other, true, proposed},
      {"no window", nullptr, true, proposed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.fullScreen = c.fullScreen;
    EXPECT_EQ(d.windowWillPositionSheet(c.window, proposed), c.placed);
  }

  // The sheets the main window runs are placed so.
  host.fullScreen = true;
  QDialog sheet;
  sheet.setGeometry(proposed);
  QRect seen;
  SheetRunner::setResponder({.onSheet = [&seen](QDialog* s) { seen = s->geometry(); }});
  SheetRunner::runSheet(&sheet, &main);
  SheetRunner::clearResponder();
  EXPECT_EQ(seen.topLeft(), proposed.topLeft() + QPoint(0, 23));
  d.cleanUp();
  sheet.setGeometry(proposed);
  SheetRunner::setResponder({.onSheet = [&seen](QDialog* s) { seen = s->geometry(); }});
  SheetRunner::runSheet(&sheet, &main);
  SheetRunner::clearResponder();
  EXPECT_EQ(seen.topLeft(), proposed.topLeft()) << "a show cleaned up places nothing";
}

TEST(ProgramDisplays, CleanUpTearsDownOnceAndLaterCallsDoNothing) {
  TwoScreens screens;
  FakeHost host;
  ProgramDisplays d(host, headless());
  d.createPreviewView();
  d.setDisplaysFirstRun();
  d.cleanUp();
  EXPECT_EQ(d.programVideoView(), nullptr);
  EXPECT_EQ(d.previewVideoView(), nullptr);
  EXPECT_EQ(d.programWindow(), nullptr);
  d.displaysChangedNotification();
  d.setDisplaysFirstRun();
  settle();
  EXPECT_EQ(d.programVideoView(), nullptr);
  EXPECT_EQ(host.cueClears, 0);
}

}  // namespace
}  // namespace cdk

namespace cdk {
namespace {

// A window of its own with the preview's box and the local monitor's box in
// it, as the show window has them, and the host that hands both to the
// displays.
class BoxHost : public FakeHost {
 public:
  QWidget window;
  QWidget* const previewBox = box(QRect(0, 0, 320, 180));
  QWidget* const slaveBox = box(QRect(330, 0, 160, 90));
  QWidget* previewVideoBox() const override { return previewBox; }
  QWidget* slaveVideoBox() const override { return slaveBox; }

 private:
  QWidget* box(const QRect& geometry) {
    auto* b = new QWidget(&window);
    b->setGeometry(geometry);
    return b;
  }
};

// The X server's first screen alone, installed as the screens there are: the
// program output is built inside the window.
class FirstScreenOnly : public FakeScreenProvider {
 public:
  FirstScreenOnly() : FakeScreenProvider({fakeScreen(1280, 720, 11)}) {
    setQScreens({QGuiApplication::primaryScreen()});
    install();
  }
};

// Real views, with their render threads, over fake layers.
ProgramDisplays::Options fakeLayers() {
  ProgramDisplays::Options o;
  o.makeLayer = [] { return new test::FakeViewLayer; };
  return o;
}

// With real windows and render threads on the two-screen X server: the
// program output is rebuilt again and again while it runs.
TEST(ProgramDisplaysOnScreens, RebuildsWithRunningRenderThreads) {
  if (QGuiApplication::platformName() != QLatin1String("xcb") || QGuiApplication::screens().size() != 2)
    GTEST_SKIP() << "needs the two-screen X server";
  BoxHost boxHost;
  ProgramDisplays d(boxHost, fakeLayers());
  d.createPreviewView();
  d.setDisplaysFirstRun();
  boxHost.window.show();
  ASSERT_NE(d.programWindow(), nullptr);
  ASSERT_NE(d.programVideoView(), nullptr);
  EXPECT_TRUE(d.programVideoView()->displayLinkRunning());
  EXPECT_TRUE(d.previewVideoView()->displayLinkRunning());
  EXPECT_EQ(d.programWindow()->window()->screen(), QGuiApplication::screens().at(1));
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    boxHost.programMode_ = i % 2 == 0;
    d.programVideoView()->core().update([](TransitionState& s, CoreEffects&) { s.shouldSwapNextLayer = true; });
    settle();
    d.displaysChangedNotification();
    ASSERT_NE(d.programVideoView(), nullptr);
    EXPECT_TRUE(d.programVideoView()->displayLinkRunning());
    ASSERT_NE(d.slaveOpenGLView(), nullptr);
    EXPECT_EQ(d.slaveOpenGLView()->masterView(), d.programVideoView());
    EXPECT_EQ(d.slaveOpenGLView()->parentWidget(), boxHost.slaveBox);
  }
  EXPECT_EQ(d.previewVideoView()->mode(), gl::DisplayMode::Black);
  // The program on screen 1 draws into the monitor on screen 0.
  LocalProgramMonitor* monitor = d.slaveOpenGLView();
  QElapsedTimer t;
  t.start();
  while (monitor->framesShown() == 0 && t.elapsed() < 60000) settle();
  EXPECT_GT(monitor->framesShown(), 0u);
  d.cleanUp();
}

// The program panel hides the pointer wherever it is over the panel once the
// panel covers the output screen, and the pointer shows again when it leaves
// it (real pointer moves on the two-screen X server).
TEST(ProgramDisplaysOnScreens, ThePanelHidesThePointerOverAllOfItself) {
  if (QGuiApplication::platformName() != QLatin1String("xcb") || QGuiApplication::screens().size() != 2)
    GTEST_SKIP() << "needs the two-screen X server";
  test::XPointer pointer;
  if (!pointer.valid()) GTEST_SKIP() << "needs XFixes";
  FakeHost host;
  ProgramDisplays::Options o = fakeLayers();
  o.panelHidesCursor = true;
  ProgramDisplays d(host, o);
  d.createPreviewView();
  d.setDisplaysFirstRun();
  ASSERT_NE(d.programWindow(), nullptr);
  QWindow* panel = d.programWindow()->window();
  ASSERT_NE(panel, nullptr);
  const QRect frame = QGuiApplication::screens().at(1)->geometry();
  auto waitFor = [](const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000) settle();
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return panel->isExposed() && panel->geometry() == frame; }));
  EXPECT_FALSE(d.programVideoView()->hidesCursor()) << "the panel, not the view, hides it";
  // Its corners and its middle: the panel is wider than the 300 x 400 it was
  // made with.
  const QPoint inside[] = {{2, 2}, frame.center(), {frame.width() - 3, frame.height() - 3}, {frame.width() - 3, 2}};
  const int xScreenOfPanel = x11::xScreenOf(panel->screen());
  ASSERT_GE(xScreenOfPanel, 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (const QPoint& p : inside) {
      SCOPED_TRACE(p.x() * 10000 + p.y());
      pointer.moveTo(xScreenOfPanel, p);
      EXPECT_TRUE(waitFor([&] { return !pointer.shown(); })) << "hidden over the panel";
    }
    pointer.moveTo(x11::xScreenOf(QGuiApplication::screens().at(0)), QPoint(640, 360));
    EXPECT_TRUE(waitFor([&] { return pointer.shown(); })) << "shown again off the panel";
  }
  d.cleanUp();
}

// CDK_REFRESH_REPORT: the program output's refresh counts on the console,
// read from whichever program view is there (one rebuilt by a display change
// counts from nothing again), and nothing more once the outputs are gone.
// One screen and the window never shown: nothing of it covers the windows of
// tests running beside it on the same X server.
TEST(ProgramDisplaysOnScreens, TheRefreshReportFollowsTheProgramView) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the X server";
  FirstScreenOnly screens;
  qputenv("CDK_REFRESH_REPORT", "0.05");
  log::Capture console;
  BoxHost host;
  auto d = std::make_unique<ProgramDisplays>(host, fakeLayers());
  d->createPreviewView();
  d->setDisplaysFirstRun();
  qunsetenv("CDK_REFRESH_REPORT");
  ASSERT_NE(d->programVideoView(), nullptr);
  static const QRegularExpression line(
      QStringLiteral("^program output: (\\d+) refreshes, (\\d+) missed, (\\d+) drawn, [0-9.]+ s drawing, [0-9.]+ s swapping$"));
  // The refresh count of the latest report, or -1 before any.
  auto latest = [&] {
    const QStringList lines = console.consoleLines();
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
      if (const auto m = line.match(lines[i]); m.hasMatch()) return m.captured(1).toLongLong();
    return -1ll;
  };
  auto waitFor = [&](const std::function<bool(long long)>& done) {
    QElapsedTimer t;
    t.start();
    while (!done(latest()) && t.elapsed() < 60000) settle();
    return latest();
  };
  const long long first = waitFor([](long long n) { return n >= 120; });
  ASSERT_GE(first, 120) << "the program view's refreshes are reported";
  d->displaysChangedNotification();
  console.clear();
  const long long rebuilt = waitFor([](long long n) { return n >= 0; });
  EXPECT_GE(rebuilt, 0);
  EXPECT_LT(rebuilt, first) << "the rebuilt view is reported, not the one before";
  d->cleanUp();
  console.clear();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 300) settle();
  EXPECT_EQ(latest(), -1) << "no report once the outputs are gone";
  d.reset();
}

// One screen: a preview that a full-screen interface had put elsewhere is
// back in its own box once the program output is built inside the window.
TEST(ProgramDisplaysOnScreens, AnInternalProgramPutsThePreviewBackInItsBox) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the X server";
  FirstScreenOnly screens;
  QWidget elsewhere;
  BoxHost boxHost;
  ProgramDisplays d(boxHost, fakeLayers());
  d.createPreviewView();
  d.setDisplaysFirstRun();
  QWidget* preview = d.previewVideoView()->container();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->parentWidget(), boxHost.previewBox);
  d.previewVideoView()->embedIn(&elsewhere);
  ASSERT_EQ(preview->parentWidget(), &elsewhere);
  d.displaysChangedNotification();
  EXPECT_FALSE(d.externalDisplayPresent());
  EXPECT_EQ(d.previewVideoView()->container(), preview) << "the same output, moved";
  EXPECT_EQ(preview->parentWidget(), boxHost.previewBox);
  EXPECT_EQ(d.slaveOpenGLView(), nullptr);
  d.cleanUp();
}

}  // namespace
}  // namespace cdk
