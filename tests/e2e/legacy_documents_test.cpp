// The real legacy program and Cuedeck Plus X on one show file: the legacy
// program opens a version-200 show with its log, moves the clip on air to
// the elapsed and remaining times its remote GE and GR commands give (read
// back over the remote and from the frame numbers screen 1 shows), saves it
// as version 200 with the log kept, and Cuedeck Plus X then opens that show
// and closes it without writing to it.
#include "platform/store/show_file.h"
#include "support/legacy_show.h"
#include "support/media_fixtures.h"
#include "support/program_output.h"
#include "support/program_runner.h"
#include "support/remote_client.h"
#include "support/remote_setup.h"
#include "support/store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using cdk::store::Entity;
using cdk::test::MediaFixtures;
using cdk::test::ProgramRunner;
using cdk::test::command;
using cdk::test::portFree;
using cdk::test::query;
using cdk::test::queryUntil;

namespace {

constexpr quint16 kPort = 4647;

// "hh:mm:ss:ff" (ff in sixtieths) as seconds; nothing for another reply.
std::optional<double> seconds(const QString& text) {
  const QStringList f = text.split(u':');
  if (f.size() != 4) return std::nullopt;
  bool ok[4];
  const double s = f[0].toInt(&ok[0]) * 3600.0 + f[1].toInt(&ok[1]) * 60.0 + f[2].toInt(&ok[2]) + f[3].toInt(&ok[3]) / 60.0;
  for (bool b : ok)
    if (!b) return std::nullopt;
  return s;
}

bool near(const QString& reply, double want) {
  const std::optional<double> s = seconds(reply);
  return s && *s > want - 0.3 && *s < want + 0.3;
}

// The picture inside the output's black bars: as wide as its band of
// colour along the bottom.
QImage picture(const QImage& output) {
  if (output.isNull()) return {};
  const int y = output.height() - 4;
  const auto lit = [&](int x) { return qGray(output.pixel(x, y)) > 24; };
  int left = 0, right = output.width() - 1;
  while (left < right && !lit(left)) ++left;
  while (right > left && !lit(right)) --right;
  return output.copy(left, 0, right - left + 1, output.height());
}

// The frame number screen 1 shows settles within frames of want (25 fps).
// The last number read, -1 when none could be read.
int frameOnScreen1(const ProgramRunner& program, const QString& window, int want, int frames = 8) {
  QElapsedTimer t;
  t.start();
  int number = -1;
  while (t.elapsed() < 30000) {
    number = cdk::test::readFrameNumber(picture(ProgramRunner::windowImage(program.display() + ".1", window.toULong())));
    if (number >= want - frames && number <= want + frames) return number;
    QTest::qWait(50);
  }
  return number;
}

// Quits the program: the clean show asks its confirm-close question, and
// Return is Okay.
bool quit(ProgramRunner& program) {
  program.process().terminate();
  const QString confirm = program.waitForWindow(QStringLiteral("Close Show"));
  if (confirm.isEmpty() || !program.pressKeys(confirm, QStringLiteral("Return"))) return false;
  return program.waitForExit(20) && program.process().exitCode() == 0;
}

}  // namespace

TEST(LegacyDocuments, ALegacyShowKeepsItsVersionAndLogAndTheGotosLandWhereTheySay) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  if (!portFree(kPort)) GTEST_SKIP() << "port 4647 is in use";
  MediaFixtures media;
  const QString red = cdk::test::makeBandMovie(media, QStringLiteral("D-red"), QColor(255, 0, 0), 250);  // 10 s
  ASSERT_FALSE(red.isEmpty()) << media.lastError().toStdString();

  ProgramRunner legacy(QStringLiteral(CDK_PROGRAM_LEGACY));
  const QString name = QStringLiteral("LegacyDoc-%1").arg(QCoreApplication::applicationPid());
  const QString file = cdk::test::writeLegacyShow(
      legacy.home(), name, {cdk::test::storedLegacyRoll(0, "Red clip", red, 0, 10, 10)},
      {cdk::test::storedRecord(Entity::LogEntry, {{"name", QStringLiteral("Earlier run")},
                                                  {"number", QStringLiteral("1")},
                                                  {"duration", 30.0},
                                                  {"trt", 60.0},
                                                  {"completed", 0.5}})});
  ASSERT_FALSE(file.isEmpty());

  auto log = [&] { return legacy.stderrLines().join('\n').toStdString(); };
  ASSERT_TRUE(cdk::test::startLegacyOnRemote(legacy, file)) << log();
  const QString output = legacy.waitForWindow(QStringLiteral("Cuedeck Plus Program"), 1);
  ASSERT_FALSE(output.isEmpty()) << log();
  {
    QTcpSocket client;
    ASSERT_TRUE(ProgramRunner::connectWhenListening(client, kPort));
    const QString showName = query(client, "SF");
    if (showName != name && legacy.stderrLines().contains("invalid port"))
      GTEST_SKIP() << "port 4647 was taken by another program";
    ASSERT_EQ(showName, name) << "the legacy program opens a version-200 show";
    EXPECT_EQ(query(client, "ID"), "<HeaderInfoHere>1,Red clip,<FooterInfoHere>");

    command(client, "GO1");
    command(client, "TA");
    ASSERT_EQ(queryUntil(client, "GN", [](const QString& r) { return r == "Red clip"; }), "Red clip") << log();
    EXPECT_EQ(query(client, "GD"), "00:00:10:00") << "the clip's length in seconds";
    command(client, "PA");  // hold still, so the times read are where the gotos put the clip
    command(client, "GE00:00:05:00\r\n");
    EXPECT_TRUE(near(queryUntil(client, "TE", [](const QString& r) { return near(r, 5); }), 5)) << log();
    // The clip is at 5 s on screen too: frame 125 of 25 a second.
    EXPECT_NEAR(frameOnScreen1(legacy, output, 125), 125, 8) << log();
    command(client, "GR00:00:02:00");
    EXPECT_TRUE(near(queryUntil(client, "TR", [](const QString& r) { return near(r, 2); }), 2)) << log();
    EXPECT_TRUE(near(query(client, "TE"), 8));
    EXPECT_NEAR(frameOnScreen1(legacy, output, 200), 200, 8) << "2 s before the end of 10 s\n" << log();
    command(client, "GR1:2:3");  // not four fields: nothing moves
    QTest::qWait(300);
    EXPECT_TRUE(near(query(client, "TR"), 2));
    EXPECT_NEAR(frameOnScreen1(legacy, output, 200), 200, 8);

    command(client, "SA");
    EXPECT_EQ(queryUntil(client, "SF", [&](const QString&) {
                return cdk::store::readShowFile(file).contents.rolls.size() == 1 &&
                       cdk::store::readStoreVersion(file).version == 200.0;
              }),
              name);
    // Off air again, so that quitting asks only the confirm-close question.
    command(client, "KL");
    EXPECT_EQ(queryUntil(client, "GN", [](const QString& r) { return r == "N/A"; }), "N/A");
  }
  EXPECT_TRUE(quit(legacy)) << log();
  legacy.terminate();
  const cdk::store::ReadResult saved = cdk::store::readShowFile(file);
  EXPECT_DOUBLE_EQ(cdk::store::readStoreVersion(file).version, 200.0) << "the legacy program saves version 200";
  ASSERT_EQ(saved.contents.logEntries.size(), 1u) << "the log entries are kept";

  // Cuedeck Plus X opens the legacy program's show and, closed unsaved,
  // leaves it as it was.
  if (!portFree(kPort)) GTEST_SKIP() << "port 4647 is in use";
  const QByteArray before = cdk::test::fileDigest(file);
  ProgramRunner x;
  x.setDefault("remoteMode", "tcp");
  ASSERT_TRUE(x.start({file}));
  {
    QTcpSocket client;
    ASSERT_TRUE(ProgramRunner::connectWhenListening(client, kPort));
    EXPECT_EQ(query(client, "SF"), name) << "Cuedeck Plus X opens version 200";
  }
  EXPECT_TRUE(quit(x)) << x.stderrLines().join('\n').toStdString();
  x.terminate();
  EXPECT_EQ(cdk::test::fileDigest(file), before);
}
