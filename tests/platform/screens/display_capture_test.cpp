// Display capture on the two-screen X server: the black shield over screen 1,
// read back from the screen, and what happens when it is released, asked
// twice or loses its screen.
#include "platform/screens/fake_screens.h"
#include "platform/screens/qt_screen_provider.h"
#include "platform/screens/shield_window.h"
#include "platform/screens/x11_display_capture.h"
#include "platform/screens/x11_screens.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace cdk {
namespace {

// A plain white window that fills a screen, so that black read back from
// the screen can only come from the shield.
class Backdrop : public QWidget {
 public:
  explicit Backdrop(QScreen* screen)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setScreen(screen);
    setGeometry(screen->geometry());
  }
};

QList<QPoint> samplePoints(const QRect& r) {
  return {r.topLeft(), r.topRight(), r.center(), r.bottomLeft(), r.bottomRight(), r.topLeft() + QPoint(7, 400)};
}

// Whether the screen shows that window, in that colour, at every sample
// point. Waits for the X server and Qt to paint, and for windows of other
// test programs sharing the X server to go away.
::testing::AssertionResult screenShows(QScreen* screen, QWidget* window, QRgb colour) {
  const int xScreen = x11::xScreenOf(screen);
  QString last;
  const bool ok = QTest::qWaitFor(
      [&] {
        const QImage img = screen->grabWindow(0).toImage();
        if (img.size() != screen->geometry().size()) {
          last = QStringLiteral("grab of %1x%2").arg(img.width()).arg(img.height());
          return false;
        }
        for (const QPoint& p : samplePoints(img.rect())) {
          if (x11::topmostWindowAt(xScreen, p) != window->winId()) {
            last = QStringLiteral("another window on top at %1,%2").arg(p.x()).arg(p.y());
            return false;
          }
          if ((img.pixel(p) & 0xffffff) != (colour & 0xffffff)) {
            last = QStringLiteral("%1 at %2,%3").arg(img.pixel(p), 6, 16).arg(p.x()).arg(p.y());
            return false;
          }
        }
        return true;
      },
      10000);
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << last.toStdString();
}

QList<ShieldWindow*> shields() {
  QList<ShieldWindow*> out;
  const QWidgetList tops = QApplication::topLevelWidgets();
  for (QWidget* w : tops)
    if (auto* s = qobject_cast<ShieldWindow*>(w); s && s->isVisible()) out.append(s);
  return out;
}

class X11DisplayCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || QGuiApplication::screens().size() != 2)
      GTEST_SKIP() << "needs the two-screen X server";
    screen1 = provider.qscreen(1);
    id1 = provider.screens()[1].displayId;
  }
  QtScreenProvider provider;
  QScreen* screen1 = nullptr;
  quint32 id1 = 0;
};

TEST_F(X11DisplayCaptureTest, BlackShieldCoversScreenOneUntilReleased) {
  Backdrop backdrop(screen1);
  backdrop.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
  ASSERT_TRUE(screenShows(screen1, &backdrop, qRgb(255, 255, 255)));

  X11DisplayCapture capture(&provider);
  capture.capture(1, id1);
  EXPECT_EQ(capture.capturedScreens(), QSet<int>{1});
  EXPECT_EQ(capture.capturedDisplayId(1), id1);
  EXPECT_TRUE(capture.screenSaverSuspended());
  EXPECT_EQ(capture.shieldWindow(0), nullptr);

  QPointer<QWidget> shield = capture.shieldWindow(1);
  ASSERT_TRUE(shield);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shield.data()));
  EXPECT_EQ(shield->windowHandle()->screen(), screen1);
  EXPECT_EQ(shield->geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_EQ(shield->cursor().shape(), Qt::BlankCursor);
  EXPECT_TRUE(shield->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(shield->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_FALSE(shield->isActiveWindow());

  // What the X server holds: a viewable override-redirect window exactly
  // over X screen 1.
  const x11::WindowInfo info = x11::windowInfo(shield->winId());
  ASSERT_TRUE(info.valid);
  EXPECT_EQ(info.xScreen, 1);
  EXPECT_EQ(info.geometry, QRect(0, 0, 1920, 1080));
  EXPECT_TRUE(info.viewable);
  EXPECT_TRUE(info.overrideRedirect);

  EXPECT_TRUE(screenShows(screen1, shield.data(), qRgb(0, 0, 0)));

  capture.releaseAll();
  EXPECT_TRUE(capture.capturedScreens().isEmpty());
  EXPECT_FALSE(capture.screenSaverSuspended());
  EXPECT_FALSE(shield) << "the shield is deleted";
  EXPECT_TRUE(shields().isEmpty());
  EXPECT_TRUE(screenShows(screen1, &backdrop, qRgb(255, 255, 255)));

  capture.releaseAll();  // releasing with nothing captured is harmless
  EXPECT_TRUE(capture.capturedScreens().isEmpty());
}

TEST_F(X11DisplayCaptureTest, CapturingTwiceKeepsOneShield) {
  X11DisplayCapture capture(&provider);
  capture.capture(1, id1);
  QWidget* first = capture.shieldWindow(1);
  ASSERT_NE(first, nullptr);
  capture.capture(1, id1);
  EXPECT_EQ(capture.shieldWindow(1), first);
  EXPECT_EQ(shields().size(), 1);
  EXPECT_EQ(capture.capturedScreens(), QSet<int>{1});

  // A screen that does not exist is not captured and leaves the rest alone.
  capture.capture(2, 1234);
  EXPECT_EQ(capture.capturedScreens(), QSet<int>{1});
  EXPECT_EQ(shields().size(), 1);
  capture.releaseAll();
  EXPECT_TRUE(shields().isEmpty());
}

TEST_F(X11DisplayCaptureTest, ShieldGoesAwayWithItsScreen) {
  // Qt moves the windows of a vanished screen onto another: a shield that
  // followed would black out the interface.
  X11DisplayCapture capture(&provider);
  capture.capture(1, id1);
  QPointer<QWidget> shield = capture.shieldWindow(1);
  ASSERT_TRUE(shield);
  emit qGuiApp->screenRemoved(QGuiApplication::screens()[0]);
  EXPECT_TRUE(shield) << "another screen's removal leaves it";
  emit qGuiApp->screenRemoved(screen1);
  EXPECT_FALSE(shield);
  EXPECT_TRUE(capture.capturedScreens().isEmpty());
  EXPECT_FALSE(capture.screenSaverSuspended());
}

TEST_F(X11DisplayCaptureTest, DestroyingTheCaptureReleasesEverything) {
  QPointer<QWidget> shield;
  {
    X11DisplayCapture capture(&provider);
    capture.capture(1, id1);
    shield = capture.shieldWindow(1);
    ASSERT_TRUE(shield);
  }
  EXPECT_FALSE(shield);
}

TEST_F(X11DisplayCaptureTest, ShieldDoesNotCountAsTheLastWindow) {
  // The start panel comes back when the last window closes; a shield on
  // screen 1 must not hold that back.
  X11DisplayCapture capture(&provider);
  capture.capture(1, id1);
  QWidget window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QGuiApplication::setQuitOnLastWindowClosed(false);  // as the program does
  int notices = 0;
  bool shieldShownThen = false;
  QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, [&] {
    ++notices;
    shieldShownThen = capture.shieldWindow(1) && capture.shieldWindow(1)->isVisible();
    QCoreApplication::exit(0);
  });
  QTimer::singleShot(0, &window, [&] { window.close(); });
  QTimer failSafe;  // ends the loop if the notice never comes
  failSafe.setSingleShot(true);
  QObject::connect(&failSafe, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
  failSafe.start(20000);
  QApplication::exec();
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(shieldShownThen);
  capture.releaseAll();
}

TEST_F(X11DisplayCaptureTest, DefaultCaptureIsX11AndTakesAFake) {
  DisplayCapture& standard = DisplayCapture::main();
  EXPECT_NE(dynamic_cast<X11DisplayCapture*>(&standard), nullptr);
  {
    FakeDisplayCapture fake;
    fake.install();
    EXPECT_EQ(&DisplayCapture::main(), &fake);
  }
  EXPECT_EQ(&DisplayCapture::main(), &standard);
}

TEST_F(X11DisplayCaptureTest, ShieldForARectReplacesThePreviousOne) {
  const QRect left(0, 0, 960, 1080);
  QPointer<ShieldWindow> first = createShieldWindowForRect(left, screen1);
  ASSERT_TRUE(first);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(first.data()));
  EXPECT_EQ(first->geometry(), left);
  EXPECT_EQ(x11::windowInfo(first->winId()).xScreen, 1);
  EXPECT_EQ(x11::windowInfo(first->winId()).geometry, left);

  const QRect right(960, 0, 960, 1080);
  QPointer<ShieldWindow> second = createShieldWindowForRect(right, screen1, first);
  ASSERT_TRUE(second);
  EXPECT_FALSE(first && first->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(second.data()));
  EXPECT_EQ(second->geometry(), right);
  EXPECT_EQ(shields().size(), 1);
  delete second.data();
}

}  // namespace
}  // namespace cdk
