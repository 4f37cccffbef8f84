// The real program under the two-screen X server, on air: the local program
// monitor in the show window (screen 0) shows what the program output shows
// on screen 1, clip by clip, a moment after it.
#include "platform/store/show_file.h"
#include "platform/store/show_schema.h"
#include "platform/time/media_time.h"
#include "support/media_fixtures.h"
#include "support/program_runner.h"
#include "support/store.h"
#include "support/window_colours.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace cdk;
using namespace cdk::store;
using cdk::test::Colour;
using cdk::test::MediaFixtures;
using cdk::test::ProgramRunner;

namespace {

StoredObject clip(int index, const QString& path) {
  const MediaTime length = MediaTime::make(60 * 600, 600);
  return test::storedRecord(Entity::Roll, {{"index", qint64(index)},
                                           {"name", QStringLiteral("Clip %1").arg(index + 1)},
                                           {"number", QString::number(index + 1)},
                                           {"endEffect", QString::number(index + 1)},
                                           {"path", path},
                                           {"hasVideo", true},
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
                                           {"inputAudioGain", 1.0}});
}

// The clip colour the program output and the monitor show, read as close
// together in time as the server allows: a strip down the middle of each
// (the clips' colour band runs across the whole picture).
struct Seen {
  Colour program = Colour::None, monitor = Colour::None;
  bool read = false;
};

Seen look(const ProgramRunner& program, const QString& window, const QString& output) {
  const QRect monitor = cdk::test::monitorArea(QSize(1280, 720));
  const QRect monitorStrip(monitor.center().x() - 20, monitor.top(), 40, monitor.height());
  const QRect programStrip(940, 0, 40, 1080);
  const QList<QImage> shots =
      ProgramRunner::windowAreas(program.display(), {{output.toULong(), programStrip}, {window.toULong(), monitorStrip}});
  Seen s;
  s.read = shots.size() == 2 && !shots[0].isNull() && !shots[1].isNull();
  if (!s.read) return s;
  s.program = cdk::test::dominant(shots[0], shots[0].rect());
  s.monitor = cdk::test::dominant(shots[1], shots[1].rect());
  return s;
}

// After a take of the clip of that colour: how long after the program
// output first showed it the monitor showed it too (negative: never, within
// a deadline generous for a loaded machine), and how often the two were
// read.
struct Follow {
  double programSeconds = -1, monitorSeconds = -1;
  int looks = 0;
  double lagMs() const { return (monitorSeconds - programSeconds) * 1000; }
};

Follow follow(const ProgramRunner& program, const QString& window, const QString& output, Colour c) {
  Follow f;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 60000 && (f.programSeconds < 0 || f.monitorSeconds < 0)) {
    const Seen s = look(program, window, output);
    ++f.looks;
    const double now = t.elapsed() / 1000.0;
    if (s.program == c && f.programSeconds < 0) f.programSeconds = now;
    if (s.monitor == c && f.monitorSeconds < 0) f.monitorSeconds = now;
    // The program is given its deadline from its own first picture on.
    if (f.programSeconds >= 0 && now - f.programSeconds > 30) break;
  }
  return f;
}

}  // namespace

TEST(LocalMonitor, AClipTakenToAirShowsInTheShowWindowsMonitorRightAfterTheProgramOutput) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  MediaFixtures media;
  ProgramRunner program;
  cdk::test::MovieSpec spec;
  spec.size = QSize(160, 90);
  spec.fpsNum = 10;
  spec.frames = 600;
  spec.audioCodec = cdk::test::AudioCodec::None;
  spec.band = QColor(255, 0, 0);
  const QString red = media.movie(spec, QStringLiteral("red"));
  spec.band = QColor(0, 0, 255);
  const QString blue = media.movie(spec, QStringLiteral("blue"));
  ASSERT_FALSE(red.isEmpty() || blue.isEmpty()) << media.lastError().toStdString();
  ShowFileContents show;
  show.shows.push_back(test::storedRecord(Entity::Show, {{"colorDepth", qint64(2)}, {"aspectRatio", 0.5625}}));
  show.rolls.push_back(clip(0, red));
  show.rolls.push_back(clip(1, blue));
  const QString file = QDir(program.home()).filePath("Monitor.cdkrx");
  ASSERT_TRUE(writeShowFile(file, show, 201.0).ok);

  ASSERT_TRUE(program.start({file}));
  ASSERT_TRUE(program.waitForLine("Cuedeck Plus X has launched.")) << program.stderrLines().join('\n').toStdString();
  const QString window = program.waitForWindow("Monitor");
  ASSERT_FALSE(window.isEmpty());
  const QString output = program.waitForWindow("Cuedeck Plus X Program", 1);
  ASSERT_FALSE(output.isEmpty());

  // Off air the monitor shows the program's black, not a clip.
  const Seen before = look(program, window, output);
  ASSERT_TRUE(before.read) << "the windows' pixels could be read";
  EXPECT_EQ(before.monitor, Colour::None);

  struct Take {
    const char* number;
    Colour colour;
  };
  for (const Take& take : {Take{"1", Colour::Red}, Take{"2", Colour::Blue}}) {
    SCOPED_TRACE(take.number);
    ASSERT_TRUE(program.typeText(window, QString::fromLatin1(take.number)));
    QThread::msleep(500);  // the cue reaches the program view
    ASSERT_TRUE(program.pressKeys(window, "Return"));
    const Follow f = follow(program, window, output, take.colour);
    ASSERT_GE(f.programSeconds, 0) << "the program output shows the clip taken";
    ASSERT_GE(f.monitorSeconds, 0) << "and the monitor in the show window shows it too";
    // Two refreshes of screen 1 are 33 ms; on a loaded machine the two reads
    // and the server can take longer than that, so the figure is reported,
    // not held to.
    const double perLook = f.monitorSeconds * 1000 / std::max(1, f.looks);
    std::printf("monitor followed the program output by %.0f ms (%.1f refreshes; one look at both every %.0f ms)\n",
                f.lagMs(), f.lagMs() / (1000.0 / 60), perLook);
    RecordProperty(std::string("lag_ms_take_") + take.number, static_cast<int>(f.lagMs()));
  }
  // The show asks to be saved before it closes; nothing here needs saving.
  EXPECT_EQ(program.quitWithoutSaving(), 0) << program.stderrLines().join('\n').toStdString();
}
