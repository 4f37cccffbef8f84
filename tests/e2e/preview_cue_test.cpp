// The real program off air with a show of three generated movies, each with
// its own colour, and a still with a long fade-in: the clips are cued by
// their numbers in a changing order, the still between them, and after each
// cue the preview output shows the clip just cued (the still at full
// strength, since the preview shows no fades), never the one before.
#include "platform/store/show_file.h"
#include "platform/store/show_schema.h"
#include "platform/time/media_time.h"
#include "support/media_fixtures.h"
#include "support/program_runner.h"
#include "support/window_colours.h"
#include "support/store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

#include <map>
#include <ostream>

using namespace cdk;
using namespace cdk::store;
using cdk::test::MediaFixtures;
using cdk::test::ProgramRunner;
using cdk::test::Colour;
using cdk::test::dominant;
using cdk::test::previewArea;

namespace {

StoredObject roll(int index, const QString& number, const QString& path, bool still, const MediaTime& length) {
  QList<QPair<const char*, QVariant>> values = {{"index", qint64(index)},
                                                {"name", QStringLiteral("Clip %1").arg(number)},
                                                {"number", number},
                                                {"endEffect", QString::number(index + 1)},
                                                {"path", path},
                                                {"hasVideo", !still},
                                                {"hasImage", still},
                                                {"freeze", still},
                                                {"isValid", true},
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
                                                {"inputAudioGain", 1.0}};
  // Far longer than the test: drawn with its fade it would stay dark.
  if (still) values.append({"fadeInDuration", 60.0});
  return test::storedRecord(Entity::Roll, values);
}

}  // namespace

TEST(PreviewCue, ThePreviewShowsEachClipAsItIsCuedInAnyOrder) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  MediaFixtures media;
  ProgramRunner program;
  ShowFileContents show;
  show.shows.push_back(test::storedRecord(Entity::Show, {{"colorDepth", qint64(4)}, {"aspectRatio", 0.5625}}));
  const MediaTime length = MediaTime::make(30 * 600, 600);
  const QColor colours[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
  for (int i = 0; i < 3; ++i) {
    cdk::test::MovieSpec spec;
    spec.size = QSize(160, 120);
    spec.fpsNum = 10;
    spec.frames = 300;
    spec.audioCodec = cdk::test::AudioCodec::None;
    spec.band = colours[i];
    const QString path = media.movie(spec, QStringLiteral("clip%1").arg(i + 1));
    ASSERT_FALSE(path.isEmpty()) << media.lastError().toStdString();
    show.rolls.push_back(roll(i, QString::number(i + 1), path, false, length));
  }
  const QString still = media.pngStill({160, 120}, 4, QColor(255, 255, 0), QStringLiteral("still4.png"));
  ASSERT_FALSE(still.isEmpty()) << media.lastError().toStdString();
  show.rolls.push_back(roll(3, QStringLiteral("4"), still, true, length));
  const QString file = QDir(program.home()).filePath("Cues.cdkrx");
  ASSERT_TRUE(writeShowFile(file, show, 201.0).ok);

  ASSERT_TRUE(program.start({file}));
  ASSERT_TRUE(program.waitForLine("Cuedeck Plus X has launched.")) << program.stderrLines().join('\n').toStdString();
  const QString window = program.waitForWindow("Cues");
  ASSERT_FALSE(window.isEmpty());
  auto previewColour = [&] {
    const QImage shot = ProgramRunner::windowImage(program.display() + ".0", window.toULong());
    return dominant(shot, previewArea(shot));
  };

  struct Cue {
    const char* number;
    Colour shows;
  };
  const Cue cues[] = {{"1", Colour::Red},   {"3", Colour::Blue},   {"2", Colour::Green}, {"4", Colour::Yellow},
                      {"2", Colour::Green}, {"1", Colour::Red},    {"4", Colour::Yellow}, {"3", Colour::Blue}};
  Colour before = Colour::None;
  for (const Cue& cue : cues) {
    ASSERT_TRUE(program.typeText(window, QString::fromLatin1(cue.number)));
    // The typed number waits before it cues; then the new clip's picture
    // comes with the next refreshes. Generous for a loaded machine.
    QElapsedTimer t;
    t.start();
    Colour seen = previewColour();
    while (seen != cue.shows && t.elapsed() < 20000) {
      QThread::msleep(100);
      seen = previewColour();
    }
    EXPECT_EQ(seen, cue.shows) << "clip " << cue.number << " cued after the " << testing::PrintToString(before)
                               << " one";
    before = cue.shows;
  }
  EXPECT_EQ(program.quitWithoutSaving(), 0) << program.stderrLines().join('\n').toStdString();
}
