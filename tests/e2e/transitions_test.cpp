// The real program under the two-screen X server, driven over the TCP remote,
// with generated clips whose pictures carry their frame number (a 4 x 4 grid
// of black and white blocks) over a band of the clip's colour. The program
// window's pixels show which clip is on air and which frame: the blend of a
// mix, the black of a delay, a looping clip coming back to its start after
// its loop delay, and the fade of End All.
#include "support/media_fixtures.h"
#include "support/program_output.h"
#include "support/program_runner.h"
#include "support/remote_client.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <tuple>

using cdk::test::Band;
using cdk::test::MediaFixtures;
using cdk::test::Output;
using cdk::test::ProgramRunner;
using cdk::test::makeBandMovie;
using cdk::test::nameOf;
using cdk::test::readOutput;
using cdk::test::portFree;
using cdk::test::watchOutput;

namespace {

constexpr quint16 kPort = 4647;

bool bandIs(const ProgramRunner& program, const QString& window, Band band, double seconds = 20) {
  return watchOutput(program, window, [band](const Output& o) { return o.band == band; }, {}, seconds);
}

// One remote command, then a pause, so that each arrives as its own chunk.
bool command(QTcpSocket& s, const QByteArray& text) {
  s.write(text);
  const bool ok = s.flush() || s.waitForBytesWritten(2000);
  QTest::qWait(250);
  return ok;
}

QByteArray query(QTcpSocket& s, const QByteArray& text, int atLeast) {
  s.readAll();
  s.write(text);
  s.flush();
  QByteArray reply;
  const bool answered = QTest::qWaitFor(
      [&] {
        reply += s.readAll();
        return reply.size() >= atLeast;
      },
      10000);
  return answered ? reply : QByteArray("<no answer: ") + reply + ">";
}

// The program with a new show holding the clips (added in this order through
// the Add Clips panel), its remote listening on TCP and a client connected.
class ShowOnRemote {
 public:
  bool start(const QStringList& files, const QString& names) {
    program.setDefault("remoteMode", "tcp");
    const QString show = program.startWithNewShow();
    if (show.isEmpty()) return fail("no show window");
    const QString sheet = program.waitForWindow("Remote Control");
    if (sheet.isEmpty() || !program.pressKeys(sheet, "Return")) return fail("the remote set-up sheet");
    if (!program.waitForWindowGone("Remote Control")) return fail("the remote set-up sheet stayed");
    const QString added = program.addClipsThroughPanel(show, media.dir(), files);
    if (!added.isEmpty()) return fail("adding the clips: " + added);
    output = program.waitForWindow("Cuedeck Plus X Program", 1);
    if (output.isEmpty()) return fail("no program window");
    if (!ProgramRunner::connectWhenListening(client, kPort)) return fail("the remote port");
    // The remote that answers is this program's: it lists the clips.
    if (QString::fromUtf8(query(client, "AN", names.size())) != names) return fail("the clip names");
    QTest::qWait(1000);  // the media checks of the new clips
    return true;
  }
  bool fail(const QString& what) {
    why = what + "\n" + program.stderrLines().join('\n');
    return false;
  }
  std::string log() { return program.stderrLines().join('\n').toStdString(); }
  // Another program on this machine held the remote port when this one
  // tried to open it. A connection lost later is a failure.
  bool portTaken() { return program.remotePortTakenAtStart(); }

  MediaFixtures media;
  ProgramRunner program;
  QTcpSocket client;
  QString output;
  QString why;
};

// A remote command. When it cannot be sent, the test skips if another
// program held the remote port from the start, and fails otherwise.
#define REMOTE(s, text)                                                                        \
  do {                                                                                         \
    if (!command((s).client, text)) {                                                          \
      if ((s).portTaken()) GTEST_SKIP() << "port 4647 was taken by another program";           \
      FAIL() << "remote command " << (text) << " not sent\n" << (s).log();                     \
    }                                                                                          \
  } while (0)

}  // namespace

TEST(Transitions, MixBlendsTheTwoClipsAndDelayShowsBlackBetweenThem) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  if (!portFree(kPort)) GTEST_SKIP() << "port 4647 is in use";
  ShowOnRemote s;
  // 10 s, 10 s and 4 s: each stays on air for as long as the test needs it.
  for (auto [name, colour, frames] : {std::tuple{"A-red", QColor(255, 0, 0), 250},
                                      std::tuple{"B-blue", QColor(0, 0, 255), 250},
                                      std::tuple{"C-green", QColor(0, 255, 0), 100}})
    ASSERT_FALSE(makeBandMovie(s.media, name, colour, frames).isEmpty()) << s.media.lastError().toStdString();
  const bool started = s.start({"A-red.mov", "B-blue.mov", "C-green.mov"}, "A-red,B-blue,C-green");
  if (!started && s.portTaken()) GTEST_SKIP() << "port 4647 was taken by another program";
  ASSERT_TRUE(started) << s.why.toStdString();
  ASSERT_TRUE(bandIs(s.program, s.output, Band::Black)) << "black before the first take";

  // The first clip to air (a cut out of black).
  REMOTE(s, "TO");
  REMOTE(s, "TA");
  ASSERT_TRUE(bandIs(s.program, s.output, Band::Red)) << s.log();

  // Take duration -2: a mix of 2 s into the next clip. Both clips show at
  // once on the way, never black.
  for (int i = 0; i < 4; ++i) REMOTE(s, "T-");
  REMOTE(s, "NX");
  QTest::qWait(500);
  REMOTE(s, "TA");
  int blends = 0, blacks = 0;
  EXPECT_TRUE(watchOutput(
      s.program, s.output, [](const Output& o) { return o.band == Band::Blue && o.number >= 0; },
      [&](const Output& o) {
        blends += o.band == Band::Blend;
        blacks += o.band == Band::Black;
      }))
      << s.log();
  EXPECT_GT(blends, 0) << "the mix showed both clips at once";
  EXPECT_EQ(blacks, 0) << "a mix never goes through black";
  // The clip taken plays on.
  int firstSeen = -1;
  EXPECT_TRUE(watchOutput(s.program, s.output, [&](const Output& o) {
    if (o.band != Band::Blue || o.number < 0) return false;
    if (firstSeen < 0) firstSeen = o.number;
    return o.number > firstSeen + 5;
  })) << "the blue clip plays on after the mix";

  // Take duration +2: the clip on air ends, black for 2 s, then the next
  // clip; no blend on the way.
  for (int i = 0; i < 8; ++i) REMOTE(s, "T+");
  REMOTE(s, "NX");
  QTest::qWait(500);
  REMOTE(s, "TA");
  bool blackSeen = false;
  int mixed = 0;
  EXPECT_TRUE(watchOutput(
      s.program, s.output, [](const Output& o) { return o.band == Band::Green; },
      [&](const Output& o) {
        blackSeen = blackSeen || o.band == Band::Black;
        mixed += o.band == Band::Blend || o.band == Band::Other;
      }))
      << s.log();
  EXPECT_TRUE(blackSeen) << "the delay shows black between the clips";
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(s.program.quitWithoutSaving(), 0) << s.program.stderrLines().join('\n').toStdString();
}

TEST(Transitions, ADelayLoopBringsTheClipBackToItsStartThenEndAllFadesItOut) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  if (!portFree(kPort)) GTEST_SKIP() << "port 4647 is in use";
  ShowOnRemote s;
  ASSERT_FALSE(makeBandMovie(s.media, "Loop-red", QColor(255, 0, 0), 75).isEmpty()) << s.media.lastError().toStdString();
  const bool started = s.start({"Loop-red.mov"}, "Loop-red");
  if (!started && s.portTaken()) GTEST_SKIP() << "port 4647 was taken by another program";
  ASSERT_TRUE(started) << s.why.toStdString();

  // Loop duration +1: black for 1 s at the end of each pass; End All
  // duration 1 s.
  for (int i = 0; i < 2; ++i) REMOTE(s, "L+");
  for (int i = 0; i < 2; ++i) REMOTE(s, "K+");
  REMOTE(s, "TA");
  ASSERT_TRUE(bandIs(s.program, s.output, Band::Red)) << s.log();
  QTest::qWait(500);  // the clip's own loop setting is applied after the swap
  REMOTE(s, "SL");
  EXPECT_EQ(query(s.client, "LS", 3), "YES");

  // Two passes: the end of the clip, black, then its first frames again.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(testing::Message() << "pass " << pass);
    int highest = -1;
    EXPECT_TRUE(watchOutput(
        s.program, s.output, [](const Output& o) { return o.band == Band::Black; },
        [&](const Output& o) {
          if (o.band == Band::Red) highest = std::max(highest, o.number);
        }))
        << s.log();
    EXPECT_GE(highest, 50) << "the clip played on towards its end before the loop";
    Output back;
    EXPECT_TRUE(watchOutput(s.program, s.output, [&](const Output& o) {
      back = o;
      return o.band != Band::Black;
    })) << s.log();
    EXPECT_EQ(back.band, Band::Red) << nameOf(back.band);
    EXPECT_GE(back.number, 0);
    EXPECT_LE(back.number, 15) << "the clip came back at its start";
  }

  // Loop off, then End All over 1 s while the clip plays: it dims on its
  // way to black, and the show ends.
  REMOTE(s, "EL");
  EXPECT_EQ(query(s.client, "LS", 2), "NO");
  REMOTE(s, "KL");
  int dims = 0;
  EXPECT_TRUE(watchOutput(
      s.program, s.output, [](const Output& o) { return o.band == Band::Black; },
      [&](const Output& o) { dims += o.band == Band::Dim; }))
      << s.log();
  EXPECT_GT(dims, 0) << "End All faded the clip out";
  // Off air, the clip stays out of the program window.
  QTest::qWait(1500);
  EXPECT_EQ(readOutput(s.program, s.output).band, Band::Black);
  EXPECT_EQ(s.program.quitWithoutSaving(), 0) << s.program.stderrLines().join('\n').toStdString();
}
