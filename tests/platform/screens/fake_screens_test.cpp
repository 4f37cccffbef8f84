// The fakes other tests drive the display rule with.
#include "platform/screens/fake_screens.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace cdk {
namespace {

// The notice goes out within setScreens itself, so the spy reads 1 with no turn of the event loop.
// notify() sends it again without touching the list: the count goes to 2 and there are still two
// screens.
TEST(FakeScreenProvider, SetScreensReplacesTheListAndNotifiesAtOnce) {
  FakeScreenProvider screens({fakeScreen(1280, 720, 60)});
  QSignalSpy spy(&screens, &ScreenProvider::screenParametersChanged);
  ASSERT_EQ(screens.screens().size(), 1);
  screens.setScreens({fakeScreen(1280, 720, 60), fakeScreen(1920, 1080, 89)});
  EXPECT_EQ(spy.count(), 1);
  ASSERT_EQ(screens.screens().size(), 2);
  EXPECT_EQ(screens.screens()[1].displayId, 89u);
  screens.notify();
  EXPECT_EQ(spy.count(), 2);
  EXPECT_EQ(screens.screens().size(), 2);
  EXPECT_EQ(screens.qscreen(1), nullptr);

  QString renderer;
  EXPECT_TRUE(screens.openGLAccelerated(1, &renderer));
  EXPECT_EQ(renderer, QStringLiteral("fake"));
  // Acceleration is set per screen: index 1 now answers false while index 0 keeps its true. An
  // index past the end, here 2 with two screens, also answers false.
  screens.setAccelerated(1, false, QString());
  EXPECT_FALSE(screens.openGLAccelerated(1));
  EXPECT_TRUE(screens.openGLAccelerated(0));
  EXPECT_FALSE(screens.openGLAccelerated(2)) << "no such screen";
}

TEST(FakeDisplayCapture, RecordsCallsInOrderAndTracksWhatIsCaptured) {
  FakeDisplayCapture capture;
  capture.capture(1, 89);
  capture.capture(1, 89);
  // The set holds screen indexes, not display ids, so two captures of screen 1 leave the single
  // entry 1, while the log keeps both calls.
  EXPECT_EQ(capture.capturedScreens(), QSet<int>{1});
  capture.releaseAll();
  EXPECT_TRUE(capture.capturedScreens().isEmpty());
  capture.capture(0, 60);
  EXPECT_EQ(capture.log(), (QStringList{"capture 1 89", "capture 1 89", "releaseAll", "capture 0 60"}));
  ASSERT_EQ(capture.calls().size(), 4);
  EXPECT_EQ(capture.calls()[2].kind, FakeDisplayCapture::Call::ReleaseAll);
  EXPECT_EQ(capture.calls()[3], (FakeDisplayCapture::Call{FakeDisplayCapture::Call::Capture, 0, 60}));
  EXPECT_EQ(capture.shieldWindow(1), nullptr);
  capture.clearCalls();
  EXPECT_TRUE(capture.log().isEmpty());
}

}  // namespace
}  // namespace cdk
