// The real program on air with a show of two red movies, one with a green
// poster and one with a yellow one: while a clip plays on air the preview
// shows the poster of the clip cued, the other clip's and then its own.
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

// The share of an area's pixels close to a colour, sampled.
double share(const QImage& image, const QRect& area, QColor c) {
  const QRect r = area.intersected(image.rect());
  int near = 0, all = 0;
  for (int y = r.top(); y <= r.bottom(); y += 2)
    for (int x = r.left(); x <= r.right(); x += 2, ++all) {
      const QRgb p = image.pixel(x, y);
      near += std::abs(qRed(p) - c.red()) < 40 && std::abs(qGreen(p) - c.green()) < 40 &&
              std::abs(qBlue(p) - c.blue()) < 40;
    }
  return all ? double(near) / all : 0;
}

QByteArray png(const QImage& image) {
  QByteArray out;
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  image.save(&b, "PNG");
  return out;
}



StoredObject clip(int index, const QString& path, const QImage& poster) {
  const MediaTime length = MediaTime::make(60 * 600, 600);
  return test::storedRecord(Entity::Roll, {{"index", qint64(index)},
                                           {"name", QStringLiteral("Clip %1").arg(index + 1)},
                                           {"number", QString::number(index + 1)},
                                           {"path", path},
                                           {"hasVideo", true},
                                           {"isValid", true},
                                           {"posterImageData", png(poster)},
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
                                           {"inputAudioGain", 1.0}});
}

}  // namespace

TEST(PosterOnAir, OnAirThePreviewShowsThePosterOfTheClipCuedOverItsSlate) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  MediaFixtures media;
  ProgramRunner program;
  cdk::test::MovieSpec spec;
  spec.size = QSize(160, 120);
  spec.fpsNum = 10;
  spec.frames = 600;
  spec.audioCodec = cdk::test::AudioCodec::None;
  spec.band = QColor(255, 0, 0);
  const QString path = media.movie(spec, QStringLiteral("red"));
  ASSERT_FALSE(path.isEmpty()) << media.lastError().toStdString();
  const QColor green(0, 220, 0), yellow(240, 220, 0);
  auto solid = [](QColor c) {
    QImage i(320, 240, QImage::Format_RGB32);
    i.fill(c);
    return i;
  };
  ShowFileContents show;
  show.shows.push_back(test::storedRecord(Entity::Show, {{"colorDepth", qint64(4)}, {"aspectRatio", 0.5625}}));
  show.rolls.push_back(clip(0, path, solid(green)));
  show.rolls.push_back(clip(1, path, solid(yellow)));
  const QString file = QDir(program.home()).filePath("OnAir.cdkrx");
  ASSERT_TRUE(writeShowFile(file, show, 201.0).ok);

  ASSERT_TRUE(program.start({file}));
  ASSERT_TRUE(program.waitForLine("Cuedeck Plus X has launched.")) << program.stderrLines().join('\n').toStdString();
  const QString window = program.waitForWindow("OnAir");
  ASSERT_FALSE(window.isEmpty());
  // The preview: the top left of the window, above the controls.
  auto previewShare = [&](QColor c) {
    const QImage shot = ProgramRunner::windowImage(program.display() + ".0", window.toULong());
    return share(shot, QRect(0, 0, shot.width() / 2, shot.height() * 38 / 100), c);
  };
  // Generous for a loaded machine.
  auto waitFor = [&](QColor c, double atLeast) {
    QElapsedTimer t;
    t.start();
    while (previewShare(c) < atLeast && t.elapsed() < 30000) QThread::msleep(100);
    return previewShare(c);
  };
  ASSERT_TRUE(program.typeText(window, QStringLiteral("1")));
  ASSERT_GE(waitFor(QColor(255, 0, 0), 0.01), 0.01) << "off air the preview plays the cue";
  ASSERT_TRUE(program.pressKeys(window, "Return"));
  ASSERT_TRUE(program.waitForWindow("Cuedeck Plus X Program", 1).size() > 0);

  struct Cue {
    const char* number;
    QColor poster, slate;
  };
  const Cue cues[] = {{"2", yellow, QColor::fromRgbF(0.1f, 0.32f, 0.68f)}, {"1", green, QColor::fromRgbF(0.7f, 0, 0)}};
  for (const Cue& c : cues) {
    SCOPED_TRACE(c.number);
    ASSERT_TRUE(program.typeText(window, QString::fromLatin1(c.number)));
    EXPECT_GE(waitFor(c.poster, 0.2), 0.2) << "the cued clip's poster";
    EXPECT_GE(waitFor(c.slate, 0.05), 0.05) << "over its slate";
  }
  EXPECT_EQ(program.quitWithoutSaving(), 0) << program.stderrLines().join('\n').toStdString();
}
