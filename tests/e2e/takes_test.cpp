// The real program under the two-screen X server: two generated clips, one
// red and one blue, are added to a new show and taken to air over the TCP
// remote (cue, take, next, take, End All); the program window's pixels show
// which clip is on air, and black once the show has ended.
#include "support/media_fixtures.h"
#include "support/program_runner.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using cdk::test::MediaFixtures;
using cdk::test::ProgramRunner;

namespace {

constexpr quint16 kPort = 4647;


enum class Seen { Red, Blue, Black, Other };

// What most of a grid over the output shows.
Seen seen(const QList<quint32>& pixels) {
  int red = 0, blue = 0, black = 0;
  for (quint32 p : pixels) {
    const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    if (r > 180 && g < 70 && b < 70) ++red;
    if (b > 180 && r < 70 && g < 70) ++blue;
    if (r < 12 && g < 12 && b < 12) ++black;
  }
  const int n = int(pixels.size());
  if (n == 0) return Seen::Other;
  if (black == n) return Seen::Black;
  if (red > blue && red > 0) return Seen::Red;
  if (blue > red && blue > 0) return Seen::Blue;
  return Seen::Other;
}

bool waitForSeen(const ProgramRunner& program, const QString& window, Seen want, double seconds = 10) {
  QList<QPoint> grid;
  for (int y = 60; y < 1080; y += 120)
    for (int x = 60; x < 1920; x += 120) grid << QPoint(x, y);
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < seconds * 1000) {
    if (seen(ProgramRunner::windowPixels(program.display() + ".1", window.toULong(), grid)) == want) return true;
    QThread::msleep(50);
  }
  return false;
}

bool send(QTcpSocket& s, const QByteArray& command) {
  s.write(command);
  return s.flush() || s.waitForBytesWritten(2000);
}

}  // namespace

TEST(Takes, CutBetweenTwoClipsThenEndAll) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  // Another program may hold the remote port for a while.
  if (!QTest::qWaitFor(
          [] {
            QTcpServer probe;
            return probe.listen(QHostAddress::AnyIPv4, kPort);
          },
          30000))
    GTEST_SKIP() << "port 4647 is in use";
  MediaFixtures media;
  cdk::test::MovieSpec spec;
  spec.frames = 500;  // 20 s: long enough to stay on air
  spec.band = QColor(255, 0, 0);
  ASSERT_FALSE(media.movie(spec, "A-red").isEmpty()) << media.lastError().toStdString();
  spec.band = QColor(0, 0, 255);
  ASSERT_FALSE(media.movie(spec, "B-blue").isEmpty()) << media.lastError().toStdString();

  ProgramRunner program;
  program.setDefault("remoteMode", "tcp");
  const QString show = program.startWithNewShow();
  ASSERT_FALSE(show.isEmpty()) << program.stderrLines().join('\n').toStdString();
  const QString sheet = program.waitForWindow("Remote Control");
  // Another program on this machine may have taken the port between the
  // probe and the program's own listen.
  if (sheet.isEmpty() && program.remotePortTakenAtStart())
    GTEST_SKIP() << "port 4647 was taken by another program";
  ASSERT_FALSE(sheet.isEmpty()) << program.stderrLines().join('\n').toStdString();
  ASSERT_TRUE(program.pressKeys(sheet, "Return"));
  ASSERT_TRUE(program.waitForWindowGone("Remote Control"));

  ASSERT_EQ(program.addClipsThroughPanel(show, media.dir(), {"A-red.mov", "B-blue.mov"}), "");

  const QString output = program.waitForWindow("Cuedeck Plus X Program", 1);
  ASSERT_FALSE(output.isEmpty());
  EXPECT_TRUE(waitForSeen(program, output, Seen::Black)) << "black before the first take";

  QTcpSocket client;
  ASSERT_TRUE(ProgramRunner::connectWhenListening(client, kPort));

  // The remote that answers is this program's: it lists the two clips.
  QByteArray names;
  ASSERT_TRUE(send(client, "AN"));
  const bool answered = QTest::qWaitFor(
      [&] {
        names += client.readAll();
        return names.size() >= 12;
      },
      10000);
  ASSERT_TRUE(answered);
  ASSERT_EQ(QString::fromUtf8(names), "A-red,B-blue");
  // The last clip added is cued: the blue one.
  QTest::qWait(1000);  // the media checks of the new clips
  ASSERT_TRUE(send(client, "TA"));
  EXPECT_TRUE(waitForSeen(program, output, Seen::Blue)) << program.stderrLines().join('\n').toStdString();
  // Next after the last clip on air wraps to the first: the red one.
  ASSERT_TRUE(send(client, "NX"));
  QTest::qWait(300);
  ASSERT_TRUE(send(client, "TA"));
  EXPECT_TRUE(waitForSeen(program, output, Seen::Red)) << program.stderrLines().join('\n').toStdString();
  // End All with the show's End All duration of 0: black at once.
  QTest::qWait(300);
  ASSERT_TRUE(send(client, "KL"));
  EXPECT_TRUE(waitForSeen(program, output, Seen::Black)) << program.stderrLines().join('\n').toStdString();
  EXPECT_EQ(program.quitWithoutSaving(), 0) << program.stderrLines().join('\n').toStdString();
}
