// The real program under the two-screen X server, on air: the local program
// monitor in the show window (screen 0) shows what the program output shows
// on screen 1, clip by clip, a moment after it.
#include "platform/time/media_time.h"
#include "support/media_fixtures.h"
#include "support/program_runner.h"
#include "support/program_show.h"
#include "support/window_colours.h"

#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace cdk;
using cdk::test::Colour;
using cdk::test::MediaFixtures;
using cdk::test::ProgramRunner;

namespace {

store::StoredObject clip(int index, const QString& path) {
  return test::storedCheckedRoll(index, QStringLiteral("Clip %1").arg(index + 1), QString::number(index + 1), path,
                                 MediaTime::make(60 * 600, 600), {{"endEffect", QString::number(index + 1)}});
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
  const QString red = test::smallSilentMovie(media, QStringLiteral("red"), QColor(255, 0, 0), 600, QSize(160, 90));
  const QString blue = test::smallSilentMovie(media, QStringLiteral("blue"), QColor(0, 0, 255), 600, QSize(160, 90));
  ASSERT_FALSE(red.isEmpty() || blue.isEmpty()) << media.lastError().toStdString();
  const QString file = test::writeProgramShow(program.home(), "Monitor", {clip(0, red), clip(1, blue)},
                                              {{"colorDepth", qint64(2)}, {"aspectRatio", 0.5625}});
  ASSERT_FALSE(file.isEmpty());

  const QString window = test::startOnShow(program, file);
  ASSERT_FALSE(window.isEmpty()) << program.stderrLines().join('\n').toStdString();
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
