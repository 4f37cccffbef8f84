// The real program off air with a show of one red movie whose stored poster
// is blue: the clip is cued, Ctrl+\ takes the preview's picture as its
// poster, and the show saved with Ctrl+S holds a red poster.
#include "platform/time/media_time.h"
#include "support/media_fixtures.h"
#include "support/program_runner.h"
#include "support/program_show.h"
#include "support/window_colours.h"

#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

using namespace cdk;
using cdk::test::MediaFixtures;
using cdk::test::ProgramRunner;

namespace {

bool reddish(QRgb p) { return qRed(p) > 180 && qGreen(p) < 80 && qBlue(p) < 80; }

// The share of an image's pixels that are red, sampled (a frame of the
// test movies is red in its bottom quarter).
double redShare(const QImage& image, const QRect& area) { return cdk::test::sampledShare(image, area, reddish); }

}  // namespace

TEST(PosterFrame, SetPosterFrameTakesThePreviewsPictureIntoTheSavedShow) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  MediaFixtures media;
  ProgramRunner program;
  const QString path = test::smallSilentMovie(media, QStringLiteral("red"), QColor(255, 0, 0), 300);
  ASSERT_FALSE(path.isEmpty()) << media.lastError().toStdString();
  QImage blue(320, 240, QImage::Format_RGB32);
  blue.fill(QColor(0, 0, 255));
  const QString file = test::writeProgramShow(
      program.home(), "Poster",
      {test::storedCheckedRoll(0, QStringLiteral("Red"), QStringLiteral("1"), path, MediaTime::make(30 * 600, 600),
                               {{"posterImageData", test::posterData(blue)}})},
      {{"colorDepth", qint64(4)}, {"aspectRatio", 0.5625}});
  ASSERT_FALSE(file.isEmpty());
  auto savedPoster = [&file] {
    const QString hex = ProgramRunner::sqlite(file, "SELECT hex(posterImageData) FROM QVRRoll;");
    return QImage::fromData(QByteArray::fromHex(hex.toLatin1()), "PNG");
  };
  ASSERT_LT(redShare(savedPoster(), savedPoster().rect()), 0.01);

  const QString window = test::startOnShow(program, file);
  ASSERT_FALSE(window.isEmpty()) << program.stderrLines().join('\n').toStdString();
  ASSERT_TRUE(program.typeText(window, QStringLiteral("1")));
  // The typed number waits before it cues; the preview then plays the clip
  // (the top left of the window). Generous for a loaded machine.
  auto previewRed = [&] {
    const QImage shot = ProgramRunner::windowImage(program.display() + ".0", window.toULong());
    return redShare(shot, QRect(0, 0, shot.width() / 2, shot.height() * 38 / 100));
  };
  QElapsedTimer t;
  t.start();
  while (previewRed() < 0.01 && t.elapsed() < 30000) QThread::msleep(100);
  ASSERT_GE(previewRed(), 0.01) << "the preview plays the cued clip";

  ASSERT_TRUE(program.pressKeys(window, "ctrl+backslash"));
  ASSERT_TRUE(program.pressKeys(window, "ctrl+s"));
  QImage poster;
  t.restart();
  do {
    QThread::msleep(200);
    poster = savedPoster();
  } while (redShare(poster, poster.rect()) < 0.15 && t.elapsed() < 30000);
  EXPECT_GE(redShare(poster, poster.rect()), 0.15) << "the saved poster is the clip's red picture";
  EXPECT_EQ(poster.width(), 320) << "posters are kept 320 wide";
  EXPECT_EQ(program.quitWithoutSaving(), 0) << program.stderrLines().join('\n').toStdString();
}
