// The real program with a show of two generated clips, driven over the TCP
// remote: the file of the clip on air is cut short. The remote then reads a
// stopped rate and a time that stands, the program window keeps the clip's
// last picture, the console names the clip, and the other clip can be taken
// to air as usual.

#include "platform/time/media_time.h"
#include "support/media_fixtures.h"
#include "support/program_runner.h"
#include "support/program_show.h"
#include "support/remote_client.h"
#include "support/store.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

using namespace cdk;
using cdk::test::ProgramRunner;
using cdk::test::command;
using cdk::test::query;
using cdk::test::queryUntil;
using cdk::test::takeUntilOnAir;

namespace {

enum class Seen { Red, Blue, Black, Other };

// What most of a grid over the 1920x1080 output shows (the clips' bands).
Seen seen(const ProgramRunner& program, const QString& window) {
  QList<QPoint> grid;
  for (int y = 60; y < 1080; y += 120)
    for (int x = 60; x < 1920; x += 120) grid << QPoint(x, y);
  const QList<quint32> pixels = ProgramRunner::windowPixels(program.display() + ".1", window.toULong(), grid);
  int red = 0, blue = 0, black = 0;
  for (quint32 p : pixels) {
    const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    if (r > 180 && g < 70 && b < 70) ++red;
    if (b > 180 && r < 70 && g < 70) ++blue;
    if (r < 12 && g < 12 && b < 12) ++black;
  }
  if (pixels.isEmpty()) return Seen::Other;
  if (black == pixels.size()) return Seen::Black;
  if (red > blue) return Seen::Red;
  if (blue > red) return Seen::Blue;
  return Seen::Other;
}

bool waitForSeen(const ProgramRunner& program, const QString& window, Seen want, double seconds = 20) {
  return QTest::qWaitFor([&] { return seen(program, window) == want; }, int(seconds * 1000));
}

}  // namespace

TEST(MediaFaults, AClipWhoseFileIsCutOnAirStopsVisiblyAndTheNextTakeWorks) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  if (!test::portFree(test::kRemotePort)) GTEST_SKIP() << "port 4647 is in use";
  test::MediaFixtures media;
  test::MovieSpec spec;
  spec.frames = 750;  // 30 s: it stays on air whatever the machine's load
  spec.band = QColor(255, 0, 0);
  const QString red = media.movie(spec, "Red");
  ASSERT_FALSE(red.isEmpty()) << media.lastError().toStdString();
  spec.band = QColor(0, 0, 255);
  const QString blue = media.movie(spec, "Blue");
  ASSERT_FALSE(blue.isEmpty()) << media.lastError().toStdString();

  ProgramRunner program;
  const MediaTime length = MediaTime::make(spec.frames, spec.fpsNum);
  const QString name = test::uniqueShowName("Faults");
  const QString file = test::writeProgramShow(program.home(), name,
                                              {test::storedMovieRoll(0, "Red clip", "1", "1", red, length),
                                               test::storedMovieRoll(1, "Blue clip", "2", "2", blue, length)},
                                              {{"colorDepth", qint64(2)}});
  ASSERT_FALSE(file.isEmpty());

  QTcpSocket client;
  ASSERT_TRUE(test::startOnTcpRemote(program, file, client)) << program.stderrLines().join('\n').toStdString();
  const QString showName = query(client, "SF");
  if (showName != name && program.remotePortTakenAtStart()) GTEST_SKIP() << "port 4647 was taken by another program";
  ASSERT_EQ(showName, name);
  const QString output = program.waitForWindow("Cuedeck Plus X Program", 1);
  ASSERT_FALSE(output.isEmpty());

  command(client, "GO1");
  ASSERT_EQ(takeUntilOnAir(client, "Red clip"), "Red clip") << program.stderrLines().join('\n').toStdString();
  ASSERT_TRUE(waitForSeen(program, output, Seen::Red));
  EXPECT_EQ(query(client, "PS"), "1.00");
  // Well into the clip, so that the time that stands is not its start.
  const QString playing = queryUntil(client, "TE", [](const QString& r) { return r >= "00:00:01:00"; });
  ASSERT_GE(playing, "00:00:01:00");

  ASSERT_EQ(::truncate(QFile::encodeName(red).constData(), QFile(red).size() / 4), 0);
  EXPECT_EQ(queryUntil(client, "PS", [](const QString& r) { return r == "0.00"; }), "0.00");
  const QString stopped = query(client, "TE");
  QTest::qWait(1500);
  EXPECT_EQ(query(client, "TE"), stopped) << "the elapsed time stands";
  EXPECT_GE(stopped, playing);
  EXPECT_EQ(query(client, "GN"), "Red clip") << "the clip stays on air";
  EXPECT_EQ(seen(program, output), Seen::Red) << "its last picture stays";
  const QString line =
      QStringLiteral(" media error on the program: \"Red clip\": the file changed while it played (%1)").arg(red);
  EXPECT_TRUE(program.waitForLine(line)) << program.stderrLines().join('\n').toStdString();

  command(client, "GO2");
  ASSERT_EQ(takeUntilOnAir(client, "Blue clip"), "Blue clip") << program.stderrLines().join('\n').toStdString();
  EXPECT_TRUE(waitForSeen(program, output, Seen::Blue));
  EXPECT_EQ(queryUntil(client, "PS", [](const QString& r) { return r == "1.00"; }), "1.00");
  const QString blueStart = queryUntil(client, "TE", [](const QString& r) { return r >= "00:00:00:30"; });
  EXPECT_NE(queryUntil(client, "TE", [&](const QString& r) { return r > blueStart; }), blueStart)
      << "the next clip's time runs";
  EXPECT_EQ(program.quitWithoutSaving(), 0) << program.stderrLines().join('\n').toStdString();
}
