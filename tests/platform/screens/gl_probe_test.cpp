// The OpenGL probe under the two-screen X server with software GL.
#include "platform/log/log.h"
#include "platform/screens/gl_probe.h"
#include "platform/screens/qt_screen_provider.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QScreen>
#include <gtest/gtest.h>

namespace cdk {
namespace {

class GlProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here returns before the cache is cleared, and googletest then leaves the test body
    // out. Where the test does run, the cleared cache makes it probe afresh, whatever an earlier
    // test asked.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || QGuiApplication::screens().size() != 2)
      GTEST_SKIP() << "needs the two-screen X server";
    clearOpenGLProbeCache();
  }
};

TEST_F(GlProbeTest, BothScreensAreUsableAndTheRendererIsLoggedOnce) {
  // Has to start before the first probe, since a screen's line is logged once and its answer is
  // kept afterwards.
  log::Capture logged;
  for (int i = 0; i < 2; ++i) {
    QScreen* s = QGuiApplication::screens()[i];
    QString renderer;
    EXPECT_TRUE(openGLAcceleratedScreen(s, &renderer)) << "screen " << i;
    EXPECT_FALSE(renderer.isEmpty()) << "screen " << i;
  }
  const QStringList lines = logged.consoleLines();
  ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Display 1280x720 OpenGL "))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Display 1920x1080 OpenGL "))) << lines[1].toStdString();

  // Asked again: the kept answer, nothing more logged.
  QString again;
  EXPECT_TRUE(openGLAcceleratedScreen(QGuiApplication::screens()[1], &again));
  EXPECT_TRUE(lines[1].endsWith(again));
  EXPECT_EQ(logged.consoleLines().size(), 2);

  // Through the provider, by index.
  QtScreenProvider provider;
  EXPECT_TRUE(provider.openGLAccelerated(1));
  EXPECT_FALSE(provider.openGLAccelerated(2));
  EXPECT_FALSE(openGLAcceleratedScreen(nullptr));
}

TEST_F(GlProbeTest, LeavesTheCallersContextCurrent) {
  QScreen* s = QGuiApplication::screens()[0];
  QOpenGLContext ctx;
  ctx.setScreen(s);
  ASSERT_TRUE(ctx.create());
  QOffscreenSurface surface(s);
  // The surface takes the format the created context really got, so that makeCurrent can pair the
  // two.
  surface.setFormat(ctx.format());
  surface.create();
  ASSERT_TRUE(ctx.makeCurrent(&surface));
  log::Capture quiet;
  // Probes the other screen while ctx is current on the first. SetUp cleared the cache, so this is
  // a real probe, which has to put back both the context and its surface; a kept answer would
  // prove nothing.
  EXPECT_TRUE(openGLAcceleratedScreen(QGuiApplication::screens()[1]));
  EXPECT_EQ(QOpenGLContext::currentContext(), &ctx);
  EXPECT_EQ(ctx.surface(), &surface);
  ctx.doneCurrent();
}

}  // namespace
}  // namespace cdk
