// The real program with a show file and TCP/IP remote control remembered:
// the show answers over port 4647 as it opens, and a movie clip is cued,
// taken, followed on air and ended over it.

#include "platform/time/media_time.h"
#include "support/media_fixtures.h"
#include "support/program_runner.h"
#include "support/program_show.h"
#include "support/remote_client.h"
#include "support/store.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace cdk;
using cdk::test::ProgramRunner;
using cdk::test::portFree;
using cdk::test::command;
using cdk::test::query;
using cdk::test::queryUntil;

namespace {

constexpr quint16 kPort = test::kRemotePort;

// Sends one command and waits for its reply (empty when none came in time).
QString ask(QTcpSocket& s, const QByteArray& command, int expectedBytes) {
  s.write(command);
  s.flush();
  QByteArray got;
  const bool complete = QTest::qWaitFor(
      [&] {
        got += s.readAll();
        return got.size() >= expectedBytes;
      },
      10000);
  (void)complete;  // the caller compares what came
  return QString::fromUtf8(got);
}

// "hh:mm:ss:ff" (sixtieths) as seconds; -1 when it is no time text.
double seconds(const QString& time) {
  static const QRegularExpression form(QStringLiteral("^(\\d+):(\\d\\d):(\\d\\d):(\\d\\d)$"));
  const auto m = form.match(time);
  if (!m.hasMatch()) return -1;
  return m.captured(1).toInt() * 3600.0 + m.captured(2).toInt() * 60.0 + m.captured(3).toInt() +
         m.captured(4).toInt() / 60.0;
}

}  // namespace

TEST(RemoteTcp, ARememberedTcpModeAnswersAsTheShowOpens) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  if (!portFree(kPort)) GTEST_SKIP() << "port 4647 is in use";
  ProgramRunner program;
  const QString still = test::saveCard(program.home());
  ASSERT_FALSE(still.isEmpty());

  std::vector<store::StoredObject> rolls;
  const char* names[] = {"Opening Card", "Walk, on"};
  for (int i = 0; i < 2; ++i)
    rolls.push_back(test::storedStillRoll(i, QString::fromUtf8(names[i]), QString::number(i + 1), still,
                                          {{"endEffect", QString::number(11 + i)}}));
  const QString name = test::uniqueShowName("Gala");
  const QString file = test::writeProgramShow(program.home(), name, rolls, {{"colorDepth", qint64(12)}});
  ASSERT_FALSE(file.isEmpty());

  QTcpSocket client;
  ASSERT_TRUE(test::startOnTcpRemote(program, file, client)) << program.stderrLines().join('\n').toStdString();

  const QString showName = ask(client, "SF", int(name.size()));
  if (showName != name && program.remotePortTakenAtStart()) GTEST_SKIP() << "port 4647 was taken by another program";
  ASSERT_EQ(showName, name);
  EXPECT_EQ(ask(client, "AN", 21), "Opening Card,Walk. on");
  EXPECT_EQ(ask(client, "ID", 33), "<>11,Opening Card,12,Walk. on,<>");
  // Cue by number, then ask for the cue; nothing is on air.
  client.write("GO2");
  client.flush();
  QTest::qWait(300);
  EXPECT_EQ(ask(client, "VN", 8), "Walk, on");
  EXPECT_EQ(ask(client, "VU", 1), "2");
  EXPECT_EQ(ask(client, "GN", 3), "N/A");

  // The restored mode shows its set-up sheet over the show window; Return is
  // its Done.
  const QString sheet = program.waitForWindow("Remote Control");
  ASSERT_FALSE(sheet.isEmpty());
  ASSERT_TRUE(program.pressKeys(sheet, "Return"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return program.windowsNamed("Remote Control").isEmpty(); }, 10000));

  // Done marks the show edited, so quitting asks to save it; Return saves.
  const QString window = program.waitForWindow(name);
  ASSERT_FALSE(window.isEmpty());
  ASSERT_TRUE(program.pressKeys(window, "ctrl+q"));
  const QString confirm = program.waitForWindow("Save Changes");
  ASSERT_FALSE(confirm.isEmpty());
  ASSERT_TRUE(program.pressKeys(confirm, "Return"));
  ASSERT_TRUE(program.waitForExit(20));
  EXPECT_EQ(program.process().exitCode(), 0);
}

TEST(RemoteTcp, AMovieIsCuedTakenFollowedAndEndedOverTheRemote) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  if (!portFree(kPort)) GTEST_SKIP() << "port 4647 is in use";
  cdk::test::MediaFixtures media;
  cdk::test::MovieSpec spec;
  spec.frames = 250;  // 10 s at 25 fps
  const QString movie = media.movie(spec, "Walk-in");
  ASSERT_FALSE(movie.isEmpty()) << media.lastError().toStdString();

  ProgramRunner program;
  // The movie is the second clip, numbered 7; the first is a still.
  const QString still = test::saveCard(program.home());
  ASSERT_FALSE(still.isEmpty());
  const MediaTime length = MediaTime::make(spec.frames, spec.fpsNum);
  const QString name = test::uniqueShowName("Matinee");
  const QString file = test::writeProgramShow(
      program.home(), name,
      {test::storedStillRoll(0, QStringLiteral("Opening Card"), QStringLiteral("1"), still,
                             {{"endEffect", QStringLiteral("1")}}),
       test::storedMovieRoll(1, QStringLiteral("Walk in"), QStringLiteral("7"), QStringLiteral("2"), movie, length)},
      {{"colorDepth", qint64(2)}});
  ASSERT_FALSE(file.isEmpty());

  QTcpSocket client;
  ASSERT_TRUE(test::startOnTcpRemote(program, file, client)) << program.stderrLines().join('\n').toStdString();

  const QString showName = query(client, "SF");
  if (showName != name && program.remotePortTakenAtStart()) GTEST_SKIP() << "port 4647 was taken by another program";
  ASSERT_EQ(showName, name);
  command(client, "GO7");
  EXPECT_EQ(query(client, "VN"), "Walk in");
  EXPECT_EQ(query(client, "GN"), "N/A");

  // The take waits for the clip's media check; a Take that comes before it
  // is refused, so it is sent again until the clip is on air.
  QString onAir;
  QElapsedTimer t;
  t.start();
  while (onAir != "Walk in" && t.elapsed() < 20000) {
    command(client, "TA");
    onAir = queryUntil(client, "GN", [](const QString& r) { return r == "Walk in"; }, 2);
  }
  ASSERT_EQ(onAir, "Walk in") << program.stderrLines().join('\n').toStdString();
  EXPECT_EQ(query(client, "GU"), "7");

  // The remaining time counts down from the clip's length.
  const QString first = queryUntil(client, "TR", [](const QString& r) { return seconds(r) > 0; });
  const double a = seconds(first);
  ASSERT_GT(a, 0) << first.toStdString();
  EXPECT_LE(a, spec.seconds());
  const QString later = queryUntil(client, "TR", [a](const QString& r) { return seconds(r) >= 0 && seconds(r) < a; });
  const double b = seconds(later);
  EXPECT_GE(b, 0) << later.toStdString();
  EXPECT_LT(b, a) << first.toStdString() << " then " << later.toStdString();
  EXPECT_EQ(query(client, "PS"), "1.00");

  // End All (the show's End All duration is 0): nothing is on air any more.
  command(client, "KL");
  EXPECT_EQ(queryUntil(client, "GN", [](const QString& r) { return r == "N/A"; }, 10), "N/A");
  EXPECT_EQ(query(client, "TR"), "N/A");
  EXPECT_EQ(program.quitWithoutSaving(), 0) << program.stderrLines().join('\n').toStdString();
}

// The remote tests skip when another program held the port before the
// program started, and only then: the program must say so in its line.
TEST(RemoteTcp, APortHeldByAnotherProgramIsReportedAsTheProgramStarts) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  if (!portFree(kPort)) GTEST_SKIP() << "port 4647 is in use";
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, kPort));
  ProgramRunner program;
  program.setDefault("remoteMode", "tcp");
  ASSERT_FALSE(program.startWithNewShow().isEmpty()) << program.stderrLines().join('\n').toStdString();
  EXPECT_TRUE(program.waitForLine("invalid port")) << program.stderrLines().join('\n').toStdString();
  EXPECT_TRUE(program.remotePortTakenAtStart());
}
