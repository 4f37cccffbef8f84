// The real program on air with a show of two red movies, one with a green
// poster and one with a yellow one: while a clip plays on air the preview
// shows the poster of the clip cued, the other clip's and then its own.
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

// The share of an area's pixels close to a colour, sampled.
double share(const QImage& image, const QRect& area, QColor c) {
  return cdk::test::sampledShare(image, area, [c](QRgb p) {
    return std::abs(qRed(p) - c.red()) < 40 && std::abs(qGreen(p) - c.green()) < 40 &&
           std::abs(qBlue(p) - c.blue()) < 40;
  });
}

store::StoredObject clip(int index, const QString& path, const QImage& poster) {
  return test::storedCheckedRoll(index, QStringLiteral("Clip %1").arg(index + 1), QString::number(index + 1), path,
                                 MediaTime::make(60 * 600, 600), {{"posterImageData", test::posterData(poster)}});
}

}  // namespace

TEST(PosterOnAir, OnAirThePreviewShowsThePosterOfTheClipCuedOverItsSlate) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  MediaFixtures media;
  ProgramRunner program;
  const QString path = test::smallSilentMovie(media, QStringLiteral("red"), QColor(255, 0, 0), 600);
  ASSERT_FALSE(path.isEmpty()) << media.lastError().toStdString();
  const QColor green(0, 220, 0), yellow(240, 220, 0);
  auto solid = [](QColor c) {
    QImage i(320, 240, QImage::Format_RGB32);
    i.fill(c);
    return i;
  };
  const QString file =
      test::writeProgramShow(program.home(), "OnAir", {clip(0, path, solid(green)), clip(1, path, solid(yellow))},
                             {{"colorDepth", qint64(4)}, {"aspectRatio", 0.5625}});
  ASSERT_FALSE(file.isEmpty());

  const QString window = test::startOnShow(program, file);
  ASSERT_FALSE(window.isEmpty()) << program.stderrLines().join('\n').toStdString();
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
