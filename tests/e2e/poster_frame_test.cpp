// The real program off air with a show of one red movie whose stored poster
// is blue: the clip is cued, Ctrl+\ takes the preview's picture as its
// poster, and the show saved with Ctrl+S holds a red poster.
#include "platform/store/show_file.h"
#include "platform/store/show_schema.h"
#include "platform/time/media_time.h"
#include "support/media_fixtures.h"
#include "support/program_runner.h"
#include "support/store.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

using namespace cdk;
using namespace cdk::store;
using cdk::test::MediaFixtures;
using cdk::test::ProgramRunner;

namespace {

bool reddish(QRgb p) { return qRed(p) > 180 && qGreen(p) < 80 && qBlue(p) < 80; }

// The share of an image's pixels that are red, sampled (a frame of the
// test movies is red in its bottom quarter).
double redShare(const QImage& image, const QRect& area) {
  const QRect r = area.intersected(image.rect());
  int red = 0, all = 0;
  for (int y = r.top(); y <= r.bottom(); y += 2)
    for (int x = r.left(); x <= r.right(); x += 2, ++all) red += reddish(image.pixel(x, y));
  return all ? double(red) / all : 0;
}

QByteArray png(const QImage& image) {
  QByteArray out;
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  image.save(&b, "PNG");
  return out;
}

}  // namespace

TEST(PosterFrame, SetPosterFrameTakesThePreviewsPictureIntoTheSavedShow) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  MediaFixtures media;
  ProgramRunner program;
  cdk::test::MovieSpec spec;
  spec.size = QSize(160, 120);
  spec.fpsNum = 10;
  spec.frames = 300;
  spec.audioCodec = cdk::test::AudioCodec::None;
  spec.band = QColor(255, 0, 0);
  const QString path = media.movie(spec, QStringLiteral("red"));
  ASSERT_FALSE(path.isEmpty()) << media.lastError().toStdString();
  QImage blue(320, 240, QImage::Format_RGB32);
  blue.fill(QColor(0, 0, 255));
  const MediaTime length = MediaTime::make(30 * 600, 600);
  ShowFileContents show;
  show.shows.push_back(test::storedRecord(Entity::Show, {{"colorDepth", qint64(4)}, {"aspectRatio", 0.5625}}));
  show.rolls.push_back(test::storedRecord(
      Entity::Roll, {{"index", qint64(0)},
                     {"name", QStringLiteral("Red")},
                     {"number", QStringLiteral("1")},
                     {"path", path},
                     {"hasVideo", true},
                     {"isValid", true},
                     {"posterImageData", png(blue)},
                     {"markInCMTime", QVariant::fromValue(MediaTime::make(0, 600))},
                     {"markOutCMTime", QVariant::fromValue(length)},
                     {"absoluteDurationCMTime", QVariant::fromValue(length)},
                     {"selectionDurationCMTime", QVariant::fromValue(length)},
                     {"inputScale", 1.0},
                     {"inputAspectRatio", 1.0},
                     {"inputCropTop", 1.0},
                     {"inputCropRight", 1.0},
                     {"inputSaturation", 1.0},
                     {"inputGamma", 1.0},
                     {"inputAudioGain", 1.0}}));
  const QString file = QDir(program.home()).filePath("Poster.cdkrx");
  ASSERT_TRUE(writeShowFile(file, show, 201.0).ok);
  auto savedPoster = [&file] {
    const QString hex = ProgramRunner::sqlite(file, "SELECT hex(posterImageData) FROM QVRRoll;");
    return QImage::fromData(QByteArray::fromHex(hex.toLatin1()), "PNG");
  };
  ASSERT_LT(redShare(savedPoster(), savedPoster().rect()), 0.01);

  ASSERT_TRUE(program.start({file}));
  ASSERT_TRUE(program.waitForLine("Cuedeck Plus X has launched.")) << program.stderrLines().join('\n').toStdString();
  const QString window = program.waitForWindow("Poster");
  ASSERT_FALSE(window.isEmpty());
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
