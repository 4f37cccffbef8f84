// The screen list from Qt under the two-screen X server, its display ids,
// the coalesced change notice and what "the same screens" means.
#include "platform/screens/fake_screens.h"
#include "platform/screens/qt_screen_provider.h"
#include "platform/screens/x11_screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace cdk {
namespace {

bool twoXScreens() {
  return QGuiApplication::platformName() == QLatin1String("xcb") && QGuiApplication::screens().size() == 2;
}

TEST(QtScreenProvider, ListsBothXScreensInOrderWithTheirOutputIds) {
  if (!twoXScreens()) GTEST_SKIP() << "needs the two-screen X server";
  QtScreenProvider provider;
  const QList<ScreenInfo> list = provider.screens();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].geometry, QRect(0, 0, 1280, 720));
  EXPECT_EQ(list[1].geometry, QRect(0, 0, 1920, 1080));
  for (const ScreenInfo& s : list) {
    EXPECT_EQ(s.depth, 24);
    EXPECT_GT(s.refreshRate, 0);
    EXPECT_EQ(s.name, QStringLiteral("screen"));
  }
  EXPECT_NE(list[0].displayId, list[1].displayId);

  // Each id is the XRandR output of that screen's own X screen, not the
  // index.
  const QList<x11::RandrOutput> outputs = x11::randrOutputs();
  ASSERT_EQ(outputs.size(), 2);
  EXPECT_EQ(outputs[0].xScreen, 0);
  EXPECT_EQ(outputs[1].xScreen, 1);
  EXPECT_EQ(list[0].displayId, outputs[0].id);
  EXPECT_EQ(list[1].displayId, outputs[1].id);
  EXPECT_GT(list[0].displayId, 1u);

  EXPECT_EQ(provider.qscreen(0), QGuiApplication::screens()[0]);
  EXPECT_EQ(provider.qscreen(1)->geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_EQ(provider.qscreen(2), nullptr);
  EXPECT_EQ(provider.qscreen(-1), nullptr);
  EXPECT_EQ(x11::xScreenOf(provider.qscreen(1)), 1);

  // Asking again gives the same answer (from the kept list).
  EXPECT_EQ(provider.screens(), list);
  EXPECT_EQ(provider.screens()[1].displayId, list[1].displayId);
}

TEST(QtScreenProvider, SameShapeOnTwoXScreensStillGetsTwoOutputs) {
  if (!twoXScreens()) GTEST_SKIP() << "needs the two-screen X server";
  // The same QScreen twice stands for two screens of one shape: the second
  // must not reuse the output the first took.
  QScreen* s1 = QGuiApplication::screens()[1];
  const QList<quint32> ids = displayIdsFor({s1, s1});
  ASSERT_EQ(ids.size(), 2);
  EXPECT_EQ(ids[0], x11::randrOutputs()[1].id);
  EXPECT_EQ(ids[1], 1u);  // nothing left: its index
}

TEST(QtScreenProvider, NoticeIsOnePerTurnOfTheEventLoop) {
  QtScreenProvider provider;
  QSignalSpy spy(&provider, &ScreenProvider::screenParametersChanged);
  const QList<QScreen*> list = QGuiApplication::screens();
  ASSERT_FALSE(list.isEmpty());
  QScreen* s = list.last();

  // A reconfiguration arrives as a burst of Qt signals.
  emit s->geometryChanged(s->geometry());
  emit s->refreshRateChanged(s->refreshRate());
  emit s->availableGeometryChanged(s->availableGeometry());
  emit qGuiApp->primaryScreenChanged(QGuiApplication::primaryScreen());
  emit list.first()->geometryChanged(list.first()->geometry());
  EXPECT_EQ(spy.count(), 0) << "the notice waits for the event loop";
  QCoreApplication::processEvents();
  EXPECT_EQ(spy.count(), 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(spy.count(), 1);

  // A later change is noticed again.
  emit qGuiApp->screenRemoved(s);
  emit s->refreshRateChanged(s->refreshRate());
  QCoreApplication::processEvents();
  EXPECT_EQ(spy.count(), 2);
}

TEST(ScreenProviderMain, DefaultsToQtAndTakesAnInstalledOne) {
  ScreenProvider& standard = ScreenProvider::main();
  EXPECT_NE(qobject_cast<QtScreenProvider*>(&standard), nullptr);
  EXPECT_EQ(&ScreenProvider::main(), &standard);
  {
    FakeScreenProvider fake({fakeScreen(800, 600, 7)});
    ScreenProvider::setMain(&fake);
    EXPECT_EQ(&ScreenProvider::main(), &fake);
    EXPECT_EQ(ScreenProvider::main().screens().value(0).displayId, 7u);
  }
  // A fake that goes away leaves the default behind, not a dangling one.
  EXPECT_EQ(&ScreenProvider::main(), &standard);
  FakeScreenProvider other;
  other.install();
  ScreenProvider::setMain(nullptr);
  EXPECT_EQ(&ScreenProvider::main(), &standard);
}

TEST(ScreenInfo, SameScreensCompareGeometryDepthAndRefreshOnly) {
  const ScreenInfo base = fakeScreen(1920, 1080, 89, 60, 24);
  struct Case {
    const char* what;
    ScreenInfo other;
    bool equal;
  };
  ScreenInfo renamed = base;
  renamed.name = QStringLiteral("HDMI-1");
  ScreenInfo otherId = base;
  otherId.displayId = 12;
  ScreenInfo moved = base;
  moved.geometry.moveTo(1920, 0);
  ScreenInfo nearRefresh = base;
  nearRefresh.refreshRate = 60.0 + 1e-12;
  const Case cases[] = {
      {"same", base, true},
      {"different name", renamed, true},
      {"different display id", otherId, true},
      {"refresh within rounding", nearRefresh, true},
      {"different size", fakeScreen(1280, 720, 89, 60, 24), false},
      {"different origin", moved, false},
      {"different depth", fakeScreen(1920, 1080, 89, 60, 16), false},
      {"different refresh", fakeScreen(1920, 1080, 89, 59.94, 24), false},
      {"refresh 0 vs 60", fakeScreen(1920, 1080, 89, 0, 24), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base == c.other, c.equal) << c.what;
    EXPECT_EQ(base != c.other, !c.equal) << c.what;
  }
  // Lists compare element by element, order included.
  const QList<ScreenInfo> two{fakeScreen(1280, 720, 60), base};
  EXPECT_EQ(two, (QList<ScreenInfo>{fakeScreen(1280, 720, 1), renamed}));
  EXPECT_NE(two, (QList<ScreenInfo>{base, fakeScreen(1280, 720, 60)}));
  EXPECT_NE(two, (QList<ScreenInfo>{fakeScreen(1280, 720, 60)}));
}

}  // namespace
}  // namespace cdk
