// The real program off air with a show of three generated movies, each with
// its own colour, and a still with a long fade-in: the clips are cued by
// their numbers in a changing order, the still between them, and after each
// cue the preview output shows the clip just cued (the still at full
// strength, since the preview shows no fades), never the one before.
#include "platform/time/media_time.h"
#include "support/media_fixtures.h"
#include "support/program_runner.h"
#include "support/program_show.h"
#include "support/window_colours.h"

#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <vector>

using namespace cdk;
using cdk::test::MediaFixtures;
using cdk::test::ProgramRunner;
using cdk::test::Colour;
using cdk::test::dominant;
using cdk::test::previewArea;

namespace {

store::StoredObject roll(int index, const QString& number, const QString& path, bool still, const MediaTime& length) {
  QList<QPair<const char*, QVariant>> values = {
      {"endEffect", QString::number(index + 1)}, {"hasVideo", !still}, {"hasImage", still}, {"freeze", still}};
  // Far longer than the test: drawn with its fade it would stay dark.
  if (still) values.append({"fadeInDuration", 60.0});
  return test::storedCheckedRoll(index, QStringLiteral("Clip %1").arg(number), number, path, length, values);
}

}  // namespace

TEST(PreviewCue, ThePreviewShowsEachClipAsItIsCuedInAnyOrder) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  MediaFixtures media;
  ProgramRunner program;
  std::vector<store::StoredObject> rolls;
  const MediaTime length = MediaTime::make(30 * 600, 600);
  const QColor colours[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
  for (int i = 0; i < 3; ++i) {
    const QString path = test::smallSilentMovie(media, QStringLiteral("clip%1").arg(i + 1), colours[i], 300);
    ASSERT_FALSE(path.isEmpty()) << media.lastError().toStdString();
    rolls.push_back(roll(i, QString::number(i + 1), path, false, length));
  }
  const QString still = media.pngStill({160, 120}, 4, QColor(255, 255, 0), QStringLiteral("still4.png"));
  ASSERT_FALSE(still.isEmpty()) << media.lastError().toStdString();
  rolls.push_back(roll(3, QStringLiteral("4"), still, true, length));
  const QString file =
      test::writeProgramShow(program.home(), "Cues", rolls, {{"colorDepth", qint64(4)}, {"aspectRatio", 0.5625}});
  ASSERT_FALSE(file.isEmpty());

  const QString window = test::startOnShow(program, file);
  ASSERT_FALSE(window.isEmpty()) << program.stderrLines().join('\n').toStdString();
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
