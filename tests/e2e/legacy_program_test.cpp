// The real legacy program under the two-screen X server: a show of
// generated clips whose pictures carry their frame number (a 4 x 4 grid of
// black and white blocks) over a band of the clip's colour opens, and its
// program window on screen 1 shows a cut, a mix and a hard loop, read from
// its pixels.
#include "support/legacy_show.h"
#include "support/media_fixtures.h"
#include "support/program_output.h"
#include "support/program_runner.h"
#include "support/remote_client.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using cdk::test::Band;
using cdk::test::MediaFixtures;
using cdk::test::Output;
using cdk::test::ProgramRunner;
using cdk::test::command;
using cdk::test::makeBandMovie;
using cdk::test::portFree;
using cdk::test::query;
using cdk::test::queryUntil;
using cdk::test::storedLegacyRoll;
using cdk::test::takeUntilOnAir;
using cdk::test::watchOutput;

namespace {

constexpr quint16 kPort = 4647;

// Screen 1 can be read while the program's picture is half copied to it
// (on software GL the swap reaches the X server in strips, and on a loaded
// machine the copy can stall between them for several readings): rows of
// blocks from a newer frame over rows of an older one. Such a reading is
// made of whole rows of two frames shown around it. Counts the readings of
// frames outside [lo, hi] read twice in a row that are not such a mix of
// two frames the loop showed between the valid readings before and after.
std::pair<int, std::string> framesOutsideTheLoop(const std::vector<int>& readings, int lo, int hi) {
  auto inLoop = [&](int n) { return n >= lo && n <= hi; };
  auto shownBetween = [&](int from, int to) {
    std::vector<int> frames;
    if (from < 0 || to < 0) {
      for (int f = lo; f <= hi; ++f) frames.push_back(f);
    } else if (from <= to) {
      for (int f = from; f <= to; ++f) frames.push_back(f);
    } else {
      for (int f = from; f <= hi; ++f) frames.push_back(f);
      for (int f = lo; f <= to; ++f) frames.push_back(f);
    }
    return frames;
  };
  auto isTear = [](int n, const std::vector<int>& frames) {
    for (int rows = 1; rows < 4; ++rows) {  // the grid has four rows of four bits
      const int top = (1 << (4 * rows)) - 1;
      for (int a : frames)
        for (int b : frames)
          if (n == ((a & top) | (b & ~top))) return true;
    }
    return false;
  };
  int outside = 0;
  std::string seen;
  for (size_t i = 1; i < readings.size(); ++i) {
    const int n = readings[i];
    if (inLoop(n) || readings[i - 1] != n) continue;
    int before = -1, after = -1;
    for (size_t j = i; j-- > 0;)
      if (inLoop(readings[j])) {
        before = readings[j];
        break;
      }
    for (size_t j = i + 1; j < readings.size(); ++j)
      if (inLoop(readings[j])) {
        after = readings[j];
        break;
      }
    if (isTear(n, shownBetween(before, after))) continue;
    ++outside;
    seen += std::to_string(n) + " (between " + std::to_string(before) + " and " + std::to_string(after) + ") ";
  }
  return {outside, seen};
}

// Starts the legacy program on its show with the TCP remote chosen,
// connects client and checks that the show is the one named; gives the
// program window's id. Empty when it failed (a failure is recorded) or
// when port 4647 was another program's (*portTaken; nothing recorded).
QString startOnRemote(ProgramRunner& program, const QString& file, const QString& name, QTcpSocket& client,
                      bool* portTaken) {
  *portTaken = false;
  const auto log = [&] { return program.stderrLines().join('\n').toStdString(); };
  if (!cdk::test::startLegacyOnRemote(program, file)) {
    ADD_FAILURE() << "the program did not start on the remote: " << log();
    return {};
  }
  if (!ProgramRunner::connectWhenListening(client, kPort)) {
    ADD_FAILURE() << "no connection to the remote";
    return {};
  }
  const QString showName = query(client, "SF");
  if (showName != name && program.stderrLines().contains("invalid port")) {
    *portTaken = true;
    return {};
  }
  EXPECT_EQ(showName, name) << "the show opened";
  if (showName != name) return {};
  const QString output = program.waitForWindow("Cuedeck Plus Program", 1);
  EXPECT_FALSE(output.isEmpty()) << log();
  return output;
}

}  // namespace

TEST(LegacyProgram, AShowOpensAndACutAMixAndAHardLoopReachTheProgramScreen) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  if (!portFree(kPort)) GTEST_SKIP() << "port 4647 is in use";
  MediaFixtures media;
  const QString red = makeBandMovie(media, "L-red", QColor(255, 0, 0), 250);    // 10 s
  const QString blue = makeBandMovie(media, "L-blue", QColor(0, 0, 255), 250);  // 10 s
  const QString green = makeBandMovie(media, "L-green", QColor(0, 255, 0), 75); // 3 s
  ASSERT_FALSE(red.isEmpty() || blue.isEmpty() || green.isEmpty()) << media.lastError().toStdString();

  ProgramRunner program(QStringLiteral(CDK_PROGRAM_LEGACY));
  const QString name = QStringLiteral("Legacy-%1").arg(QCoreApplication::applicationPid());
  const QString file = cdk::test::writeLegacyShow(program.home(), name,
                                                  {storedLegacyRoll(0, "Red clip", red, 0, 10, 10),
                                                   storedLegacyRoll(1, "Blue clip", blue, 0, 10, 10),
                                                   // Only the second second of the green clip: frames 25 to 49.
                                                   storedLegacyRoll(2, "Green clip", green, 1, 2, 3)});
  ASSERT_FALSE(file.isEmpty());

  QTcpSocket client;
  bool portTaken = false;
  const QString output = startOnRemote(program, file, name, client, &portTaken);
  if (portTaken) GTEST_SKIP() << "port 4647 was taken by another program";
  ASSERT_FALSE(output.isEmpty());
  auto log = [&] { return program.stderrLines().join('\n').toStdString(); };
  EXPECT_TRUE(watchOutput(program, output, [](const Output& o) { return o.band == Band::Black; })) << "black before a take";

  // A cut out of black: the red clip plays from its start.
  command(client, "GO1");
  ASSERT_EQ(takeUntilOnAir(client, "Red clip"), "Red clip") << log();
  int firstRed = -1;
  EXPECT_TRUE(watchOutput(program, output, [&](const Output& o) {
    if (o.band != Band::Red || o.number < 0) return false;
    if (firstRed < 0) firstRed = o.number;
    return o.number > firstRed + 5;
  })) << "the red clip plays on screen 1\n"
      << log();
  EXPECT_LE(firstRed, 40) << "it started near its in point";

  // Take duration -2: a timed mix of 2 s into the blue clip, never black.
  for (int i = 0; i < 4; ++i) command(client, "T-");
  command(client, "NX");
  QTest::qWait(500);
  command(client, "TA");
  int blends = 0, blacks = 0;
  EXPECT_TRUE(watchOutput(
      program, output, [](const Output& o) { return o.band == Band::Blue && o.number >= 0; },
      [&](const Output& o) {
        blends += o.band == Band::Blend;
        blacks += o.band == Band::Black;
      }))
      << log();
  EXPECT_GT(blends, 0) << "the mix showed both clips at once";
  EXPECT_EQ(blacks, 0) << "a mix never goes through black";
  EXPECT_EQ(queryUntil(client, "GN", [](const QString& r) { return r == "Blue clip"; }), "Blue clip");

  // Back to cuts; the green clip's selection loops by itself (loop
  // duration 0): its frames 25..49 come round again and again, never black.
  for (int i = 0; i < 4; ++i) command(client, "T+");
  command(client, "NX");
  QTest::qWait(500);
  ASSERT_EQ(takeUntilOnAir(client, "Green clip"), "Green clip") << log();
  // The clip's own loop setting (off) is applied 0.1 s after it went to air;
  // the loop switch comes after that.
  QTest::qWait(400);
  command(client, "SL");
  EXPECT_EQ(queryUntil(client, "LS", [](const QString& r) { return r == "YES"; }), "YES");
  ASSERT_TRUE(watchOutput(program, output, [](const Output& o) { return o.band == Band::Green; })) << log();
  int wraps = 0, greenBlacks = 0, last = -1;
  std::vector<int> readings;
  EXPECT_TRUE(watchOutput(
      program, output, [&](const Output&) { return wraps >= 3; },
      [&](const Output& o) {
        greenBlacks += o.band == Band::Black;
        if (o.band != Band::Green || o.number < 0) return;
        readings.push_back(o.number);
        if (last >= 40 && o.number <= 34) ++wraps;
        last = o.number;
      },
      40))
      << "the selection repeats\n"
      << log();
  EXPECT_EQ(greenBlacks, 0) << "a hard loop shows no black";
  const auto [outside, outsideSeen] = framesOutsideTheLoop(readings, 25, 49);
  // A frame outside the selection read twice in a row, and not made of the
  // rows of two frames shown around it, is a fault; one is let pass for a
  // copy torn in a way that model does not know.
  std::string all;
  for (int n : readings) all += std::to_string(n) + " ";
  EXPECT_LE(outside, 1) << "only the selection's frames show: " << outsideSeen << "\nreadings: " << all;
  EXPECT_EQ(query(client, "GN"), "Green clip") << "no end: the clip stays on air";
  EXPECT_EQ(program.quitWithoutSaving(), 0) << log();
}

// End All pressed in the middle of a 4 s mix is carried out at once: from
// then on the incoming clip is never seen again, the clip on air fades to
// black over the End All duration and the program ends.
TEST(LegacyProgram, EndAllDuringAMixFadesToBlackWithoutTheIncomingClip) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  if (!portFree(kPort)) GTEST_SKIP() << "port 4647 is in use";
  MediaFixtures media;
  const QString red = makeBandMovie(media, "E-red", QColor(255, 0, 0), 250);    // 10 s
  const QString blue = makeBandMovie(media, "E-blue", QColor(0, 0, 255), 250);  // 10 s
  ASSERT_FALSE(red.isEmpty() || blue.isEmpty()) << media.lastError().toStdString();

  ProgramRunner program(QStringLiteral(CDK_PROGRAM_LEGACY));
  const QString name = QStringLiteral("LegacyEnd-%1").arg(QCoreApplication::applicationPid());
  const QString file = cdk::test::writeLegacyShow(
      program.home(), name,
      {storedLegacyRoll(0, "Red clip", red, 0, 10, 10), storedLegacyRoll(1, "Blue clip", blue, 0, 10, 10)}, {},
      {{"takeDuration", -4.0}, {"abortDuration", 1.5}});
  ASSERT_FALSE(file.isEmpty());

  QTcpSocket client;
  bool portTaken = false;
  const QString output = startOnRemote(program, file, name, client, &portTaken);
  if (portTaken) GTEST_SKIP() << "port 4647 was taken by another program";
  ASSERT_FALSE(output.isEmpty());
  auto log = [&] { return program.stderrLines().join('\n').toStdString(); };

  // The red clip on air out of black (a first take with nothing on air cuts).
  command(client, "GO1");
  ASSERT_EQ(takeUntilOnAir(client, "Red clip"), "Red clip") << log();
  ASSERT_TRUE(watchOutput(program, output, [](const Output& o) { return o.band == Band::Red; })) << log();

  // The mix into the blue clip starts...
  command(client, "NX");
  QTest::qWait(500);
  command(client, "TA");
  ASSERT_TRUE(watchOutput(program, output, [](const Output& o) { return o.band == Band::Blend; }, {}, 10))
      << "the mix shows both clips\n"
      << log();
  // ...and End All comes in the middle of it.
  command(client, "KL");
  QElapsedTimer since;
  since.start();
  int incoming = 0;
  std::string seen;
  const bool black = watchOutput(
      program, output, [](const Output& o) { return o.band == Band::Black; },
      [&](const Output& o) {
        // A reading in the first refreshes after the command may still show
        // the mix the program was drawing when it came.
        if (since.elapsed() < 200) return;
        if (o.band == Band::Blue || o.band == Band::Blend) {
          ++incoming;
          seen += cdk::test::nameOf(o.band) + std::string(" ");
        }
      },
      10);
  EXPECT_TRUE(black) << "the show faded to black\n" << log();
  EXPECT_LT(since.elapsed(), 1500 + 3000) << "within the End All duration, give or take a loaded machine";
  EXPECT_EQ(incoming, 0) << "the incoming clip showed after End All: " << seen;
  QTest::qWait(1000);
  const Output after = cdk::test::readOutput(program, output);
  EXPECT_EQ(after.band, Band::Black) << "and stays black: " << cdk::test::nameOf(after.band);
  EXPECT_NE(queryUntil(client, "GN", [](const QString& r) { return r != "Red clip"; }), "Blue clip")
      << "the incoming clip never went to air";
  EXPECT_FALSE(program.stderrLines().contains("  Abort Overidden")) << log();
  EXPECT_EQ(program.quitWithoutSaving(), 0) << log();
}
