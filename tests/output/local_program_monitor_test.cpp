// The local program monitor: its letterbox in the monitor box (and the
// slate's, by the same rule), the disabled picture without a program view,
// and, with real windows and render threads, the program view's pictures in
// the monitor, its swap interval, and monitors swapped and deleted while the
// program draws and posts to them.
#include "output/local_program_monitor.h"

#include "engine/cdk_video_view.h"
#include "engine/fake_view_layer.h"
#include "output/slate_view.h"
#include "platform/gl/display_link.h"
#include "platform/ui/resource_registry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace cdk {
namespace {

using test::FakeViewLayer;

void processEventsFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

// Software GL on a busy machine: only a hung render thread runs into this.
bool waitFor(const std::function<bool()>& done, int ms = 60000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

bool near(const QColor& a, const QColor& b, int tolerance = 8) {
  return a.isValid() && std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

CDKVideoView::Options headlessView() {
  CDKVideoView::Options o;
  o.headless = true;
  return o;
}

TEST(LocalProgramMonitor, LetterboxesItselfInItsBoxByTheOutputsShapeAsTheSlateDoes) {
  struct Case {
    const char* name;
    QSize box;
    float factor;
    QRect frame;
  };
  const Case cases[] = {
      {"a wide output in a square box: full width, centred", {320, 320}, 0.5625f, {0, 70, 320, 180}},
      {"the output's shape exactly", {320, 180}, 0.5625f, {0, 0, 320, 180}},
      {"an output taller than the box: full height, centred", {320, 180}, 0.75f, {40, 0, 240, 180}},
      {"a portrait output is shown whole", {320, 180}, 1920.0f / 1080.0f, {109, 0, 101, 180}},
      {"a factor the rule cannot divide by: the whole box", {320, 180}, 0.0f, {0, 0, 320, 180}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget box;
    box.resize(c.box);
    LocalProgramMonitor monitor(QRect(QPoint(0, 0), c.box), {.headless = true}, &box);
    SlateView slate(&box);
    box.show();  // a hidden box holds its resize events back
    EXPECT_FALSE(monitor.forceHeight());
    monitor.setHeightFactor(c.factor);
    slate.setHeightFactor(c.factor);
    EXPECT_TRUE(monitor.forceHeight());
    EXPECT_TRUE(slate.forceHeight());
    EXPECT_EQ(monitor.geometry(), c.frame);
    EXPECT_EQ(slate.geometry(), c.frame);

    // The box grows to twice its size: the letterbox follows.
    box.resize(c.box * 2);
    const QRect twice(c.frame.topLeft() * 2, c.frame.size() * 2);
    EXPECT_NEAR(monitor.geometry().width(), twice.width(), 1);
    EXPECT_NEAR(monitor.geometry().height(), twice.height(), 1);
    EXPECT_NEAR(monitor.geometry().x(), twice.x(), 1);
    EXPECT_NEAR(monitor.geometry().y(), twice.y(), 1);
    EXPECT_EQ(slate.geometry(), monitor.geometry());
  }
}

TEST(LocalProgramMonitor, WithoutAProgramViewShowsTheDisabledPictureStretchedOverIt) {
  QWidget box;
  box.resize(200, 150);
  LocalProgramMonitor monitor(QRect(0, 0, 200, 150), {.headless = true}, &box);
  EXPECT_TRUE(monitor.showsDisabledPicture());
  const QImage shown = monitor.grab().toImage();
  const QImage picture = namedImage(QStringLiteral("LocalProgramDisabled"), QSize(200, 150));
  ASSERT_FALSE(picture.isNull());
  ASSERT_EQ(shown.size(), picture.size());
  int differing = 0;
  for (int y = 0; y < 150; y += 5)
    for (int x = 0; x < 200; x += 5)
      differing += !near(shown.pixelColor(x, y), picture.pixelColor(x, y), 24);
  EXPECT_LT(differing, 30 * 40 / 20) << "the picture covers the whole monitor";

  // A program view to follow: no disabled picture. Another monitor taking
  // the view, or the view going, leaves the monitor without one again.
  auto view = std::make_unique<CDKVideoView>(QRect(0, 0, 160, 90), headlessView());
  view->setViewName(CDKVideoView::kProgramName);
  monitor.setMasterView(view.get());
  EXPECT_EQ(monitor.masterView(), view.get());
  EXPECT_EQ(view->slaveView(), &monitor.target());
  EXPECT_FALSE(monitor.showsDisabledPicture());

  LocalProgramMonitor other(QRect(0, 0, 200, 150), {.headless = true}, &box);
  other.setMasterView(view.get());
  EXPECT_EQ(view->slaveView(), &other.target());
  EXPECT_EQ(monitor.masterView(), nullptr);
  EXPECT_TRUE(monitor.showsDisabledPicture());

  view.reset();
  EXPECT_EQ(other.masterView(), nullptr);
  EXPECT_TRUE(other.showsDisabledPicture());
}

TEST(LocalProgramMonitor, GoingDetachesItFromItsProgramView) {
  CDKVideoView view(QRect(0, 0, 160, 90), headlessView());
  auto monitor = std::make_unique<LocalProgramMonitor>(QRect(0, 0, 160, 90), LocalProgramMonitor::Options{.headless = true});
  monitor->setMasterView(&view);
  ASSERT_EQ(view.slaveView(), &monitor->target());
  monitor.reset();
  EXPECT_EQ(view.slaveView(), nullptr) << "the program view draws into no monitor that is gone";
}

// ---- with the render thread on the two-screen X server

bool hasXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// The program view on the second screen when there is one (as the program
// puts it: its context cannot share with the monitor's), drawing its fake
// layers.
struct ProgramOnScreen {
  FakeViewLayer* a = new FakeViewLayer;
  FakeViewLayer* b = new FakeViewLayer;
  FakeViewLayer* c = new FakeViewLayer;
  std::unique_ptr<CDKVideoView> view;

  explicit ProgramOnScreen(QColor colour = QColor(0, 0, 255), bool everyRefresh = false) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* screen = screens.value(screens.size() > 1 ? 1 : 0);
    view = std::make_unique<CDKVideoView>(QRect(0, 0, 160, 90));
    view->setViewName(CDKVideoView::kProgramName);
    view->setScreen(screen);
    view->createOpenGLContext();
    view->surface()->setFlags(Qt::Window | Qt::FramelessWindowHint);
    view->surface()->setGeometry(QRect(screen->geometry().topLeft(), QSize(160, 90)));
    view->surface()->show();
    a->colour = colour;
    a->hasNewImage = everyRefresh;
    view->setLayerA(a);
    view->setLayerB(b);
    view->setLayerC(c);
    view->turnOnDisplayLink();
  }
  ~ProgramOnScreen() { view->cleanUp(); }
};

// The monitor box, a window of its own on the first screen.
struct MonitorBox {
  QWidget window;
  QWidget* box;
  explicit MonitorBox(QSize size = QSize(320, 180)) : box(new QWidget(&window)) {
    window.setScreen(QGuiApplication::screens().first());
    window.resize(size);
    box->setGeometry(QRect(QPoint(0, 0), size));
    window.show();
  }
};

// The centre of what the X server shows in the monitor's window.
QColor monitorCentre(const LocalProgramMonitor& monitor) {
  gl::RenderSurface* s = monitor.surface();
  if (!s || !s->screen()) return {};
  const QImage image = s->screen()->grabWindow(s->winId()).toImage();
  return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(LocalProgramMonitorOnScreens, ShowsWhatTheProgramViewDraws) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  ProgramOnScreen program(QColor(0, 0, 255), true);
  ASSERT_TRUE(program.view->displayLinkRunning());
  MonitorBox box(QSize(320, 320));
  LocalProgramMonitor monitor(QRect(0, 0, 320, 320), box.box);
  monitor.setHeightFactor(0.5625f);
  monitor.show();
  monitor.setMasterView(program.view.get());
  EXPECT_EQ(monitor.geometry(), QRect(0, 70, 320, 180)) << "letterboxed in its box";

  struct Case {
    const char* name;
    gl::DisplayMode mode;
    QColor shown;
  };
  const Case cases[] = {
      {"the composite of the layers", gl::DisplayMode::Composite, QColor(0, 0, 255)},
      {"cleared to red", gl::DisplayMode::ClearRed, QColor(255, 0, 0)},
      {"cleared to green", gl::DisplayMode::ClearGreen, QColor(0, 255, 0)},
      {"black", gl::DisplayMode::Black, QColor(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program.view->core().setMode(c.mode);
    program.view->core().forceDraw();
    EXPECT_TRUE(waitFor([&] { return near(monitorCentre(monitor), c.shown); }))
        << "the monitor shows " << monitorCentre(monitor).name().toStdString();
  }
  EXPECT_GE(monitor.framesShown(), 4u);
}

TEST(LocalProgramMonitorOnScreens, VerticalSyncChangesOnlyTheMonitorsSwapInterval) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  // A still program: the new interval reaches the monitor's window with the
  // last picture drawn again, not with a new frame.
  ProgramOnScreen program(QColor(255, 0, 0));
  MonitorBox box;
  LocalProgramMonitor monitor(QRect(0, 0, 320, 180), box.box);
  monitor.show();
  monitor.setMasterView(program.view.get());
  // A draw the program makes before its window is on screen is not posted.
  ASSERT_TRUE(waitFor([&] {
    program.view->core().forceDraw();
    return monitor.framesShown() > 0;
  }));
  EXPECT_EQ(monitor.swapInterval(), 0) << "a new monitor does not wait for the refresh";
  EXPECT_EQ(monitor.target().appliedSwapInterval.load(), 0);
  const int programInterval = program.view->surface()->format().swapInterval();
  for (bool on : {true, false, true}) {
    SCOPED_TRACE(on);
    monitor.setEnableVSync(on);
    EXPECT_EQ(monitor.swapInterval(), on ? 1 : 0);
    EXPECT_TRUE(waitFor([&] { return monitor.target().appliedSwapInterval.load() == (on ? 1 : 0); }))
        << "handed to the monitor's window";
    EXPECT_EQ(program.view->surface()->format().swapInterval(), programInterval) << "the program output's stays";
  }
}

TEST(LocalProgramMonitorOnScreens, MonitorsAreSwappedAndDeletedWhileTheProgramDraws) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  // A program view that draws on every refresh.
  ProgramOnScreen program(QColor(0, 255, 0), true);
  MonitorBox box;
  CDKVideoView* view = program.view.get();
  auto kept = std::make_unique<LocalProgramMonitor>(QRect(0, 0, 320, 180), box.box);
  kept->show();
  kept->setMasterView(view);
  ASSERT_TRUE(waitFor([&] { return kept->framesShown() > 0; })) << "the program draws into its monitor";

  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    auto monitor = std::make_unique<LocalProgramMonitor>(QRect(0, 0, 320, 180), box.box);
    monitor->show();
    monitor->setMasterView(view);
    EXPECT_EQ(kept->masterView(), nullptr) << "one monitor at a time";
    switch (i % 4) {
      case 0:
        // Gone at once, perhaps while the render thread draws into it.
        monitor.reset();
        break;
      case 1: {
        // Detached once shown: the program posts it nothing afterwards.
        waitFor([&] { return monitor->framesShown() > 0; }, 5000);
        monitor->setMasterView(nullptr);
        const quint64 posted = monitor->target().posted();
        processEventsFor(50);
        EXPECT_EQ(monitor->target().posted(), posted);
        EXPECT_TRUE(monitor->showsDisabledPicture());
        break;
      }
      case 2:
        // The view taken back by the first monitor while this one is drawn.
        processEventsFor(5);
        kept->setMasterView(view);
        EXPECT_EQ(monitor->masterView(), nullptr);
        break;
      default:
        processEventsFor(2);
        break;
    }
    monitor.reset();
  }
  kept->setMasterView(view);
  const quint64 before = kept->framesShown();
  EXPECT_TRUE(waitFor([&] { return kept->framesShown() > before + 2; })) << "and it still draws";
  kept.reset();
  EXPECT_EQ(view->slaveView(), nullptr);
}

}  // namespace
}  // namespace cdk
