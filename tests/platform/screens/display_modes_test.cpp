// Display modes: the refresh rate from a mode's timings, the choice of the
// best mode for a size, and a real switch through XRandR on an X server of
// the test's own (switching the shared test server's screens would pull
// them from under the other tests).
#include "platform/screens/display_modes.h"
#include "platform/screens/fake_display_modes.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cmath>

namespace cdk {
namespace {

// One set of mode timings and the rate expected from them. The totals include blanking, which is
// why a 1920x1080 mode has 2200 by 1125.
struct RefreshCase {
  const char* what;
  double dotClock;
  unsigned hTotal, vTotal;
  bool interlaced, doubleScan;
  double hz;
};

// The rate is the dot clock divided by the product of the totals, doubled for interlaced modes and
// halved for double scan. 148,500,000 / (2200 * 1125) is 60; the interlaced row has half that
// clock, giving 30 frames and so 60 fields. 25,175,000 / (800 * 262) is about 120.11, halved to
// 60.05. A zero clock or total must give 0 and not a division by zero.
TEST(ModeRefreshRate, FromTheTimings) {
  const RefreshCase cases[] = {
      {"1080p60 (CEA timings)", 148'500'000, 2200, 1125, false, false, 60.0},
      {"1080p50", 148'500'000, 2640, 1125, false, false, 50.0},
      {"1080i: two fields per frame", 74'250'000, 2200, 1125, true, false, 60.0},
      {"double scan: each line twice", 25'175'000, 800, 262, false, true, 60.05},
      {"1024x768 at 60", 65'000'000, 1344, 806, false, false, 60.004},
      {"no horizontal total (Xvfb's own mode)", 0, 0, 0, false, false, 0},
      {"a clock but no vertical total", 65'000'000, 1344, 0, false, false, 0},
      {"no clock", 0, 1344, 806, false, false, 0},
  };
  for (const RefreshCase& c : cases)
    EXPECT_NEAR(modeRefreshRate(c.dotClock, c.hTotal, c.vTotal, c.interlaced, c.doubleScan), c.hz, 0.01) << c.what;
}

// A request to bestModeFor and the id of the mode it should pick. The ids in the list start at 1,
// which leaves 0 free for no mode.
struct BestCase {
  const char* what;
  int width, height;
  double refresh;
  int bpp;
  quint32 expected;  // 0: none
};

TEST(BestModeFor, PicksSizeThenRefreshThenDepth) {
  // Modes 6 and 7 differ in depth alone, and the shallow one comes first, so choosing 7 cannot be
  // an effect of list order.
  const QList<DisplayModeInfo> modes = {
      fakeMode(1, 1920, 1080, 60),  fakeMode(2, 1920, 1080, 50),  fakeMode(3, 1280, 720, 60),
      fakeMode(4, 1280, 720, 59.94), fakeMode(5, 1024, 768, 75), fakeMode(6, 800, 600, 60, 16),
      fakeMode(7, 800, 600, 60, 32), fakeMode(8, 2560, 1440, 30),
  };
  // Size decides first, then the distance in refresh rate: at 49 Hz, mode 2 is 1 Hz away and mode
  // 1 is 11. For 59.9 Hz, mode 4 is 0.04 away and mode 3 is 0.1. A request for 1300x700 rules out
  // 1280x720 as too narrow, so 1920x1080 is the smallest that covers it. Nothing covers 4000x3000,
  // so the largest mode is taken despite its 30 Hz.
  const BestCase cases[] = {
      {"exact size, exact refresh", 1920, 1080, 60, 32, 1},
      {"exact size, nearest refresh", 1920, 1080, 49, 32, 2},
      {"nearest refresh of the exact size", 1280, 720, 59.9, 32, 4},
      {"exact size wins over a closer refresh elsewhere", 1024, 768, 60, 32, 5},
      {"no such size: the smallest that covers it", 1100, 700, 60, 32, 3},
      {"covers only in one direction: a larger one", 1300, 700, 60, 32, 1},
      {"bigger than every mode: the largest", 4000, 3000, 60, 32, 8},
      {"a 16-bit twin is passed over for 32", 800, 600, 60, 32, 7},
      {"asking for 16 bits: the deeper twin still wins", 800, 600, 60, 16, 7},
      {"zero width", 0, 1080, 60, 32, 0},
      {"negative height", 1920, -1, 60, 32, 0},
  };
  for (const BestCase& c : cases) {
    const auto m = bestModeFor(modes, c.width, c.height, c.refresh, c.bpp);
    EXPECT_EQ(m ? m->mode : 0u, c.expected) << c.what;
  }
  // No modes gives an empty result, the same as a size that is not positive.
  EXPECT_FALSE(bestModeFor({}, 1920, 1080, 60, 32)) << "a display without modes";
  // Only shallow modes: they still count rather than nothing.
  const auto shallow = bestModeFor({fakeMode(9, 640, 480, 60, 8)}, 640, 480, 60, 32);
  ASSERT_TRUE(shallow);
  EXPECT_EQ(shallow->mode, 9u);
}

// An Xvfb of the test's own with one 1920x1080 screen; it picks a free
// display number itself and says which.
class OwnXServer {
 public:
  // Starts the server and waits for its display number. Whatever goes wrong, name_ stays empty,
  // and the tests take that as the sign to skip.
  OwnXServer() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return;
    process_.setProgram(xvfb);
    // With -displayfd 1 the server writes the number it chose to its standard output. -noreset
    // keeps it from resetting when its last client disconnects.
    process_.setArguments({"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"});
    // Keeps error messages out of the output that is parsed as a number.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start();
    if (!process_.waitForStarted(30000)) return;
    QByteArray out;
    // The number is complete only at the newline; stopping earlier could take 1 for 12. The loop
    // also ends if the server exits, or after 62 passes of up to about a second each.
    while (!out.contains('\n') && process_.state() == QProcess::Running) {
      process_.waitForReadyRead(1000);
      out += process_.readAllStandardOutput();
      if (timer_++ > 60) break;
    }
    bool ok = false;
    // Turns "12" and its newline into the name ":12". Empty or other output fails the conversion
    // and leaves the name empty.
    const int n = out.trimmed().toInt(&ok);
    if (ok) name_ = QStringLiteral(":%1").arg(n);
  }
  // Asks the server to end, and kills it if it has not done so in 30 seconds. The tests declare
  // the server before their RandrModeSource, so the clients are gone by the time this runs.
  ~OwnXServer() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(30000)) {
        process_.kill();
        process_.waitForFinished(30000);
      }
    }
  }
  const QString& name() const { return name_; }

 private:
  QProcess process_;
  QString name_;
  // Counts passes of the start-up loop, not time.
  int timer_ = 0;
};

// Adds a mode, switches to it, tries switches that must be refused, then goes back and removes the
// mode. The steps build on each other, so the ones that later lines depend on are asserts.
TEST(RandrModeSource, SwitchesAScreenToAnAddedModeAndBack) {
  OwnXServer server;
  if (server.name().isEmpty()) GTEST_SKIP() << "no Xvfb to start";
  RandrModeSource randr(server.name());
  ASSERT_TRUE(randr.valid());
  const QList<quint32> outputs = randr.connectedOutputs();
  ASSERT_EQ(outputs.size(), 1);
  const quint32 out = outputs.first();

  const auto original = randr.currentMode(out);
  ASSERT_TRUE(original);
  EXPECT_EQ(original->width, 1920);
  EXPECT_EQ(original->height, 1080);
  EXPECT_EQ(original->bitsPerPixel, 32) << "a 24-bit root is stored 32 bits per pixel";
  EXPECT_EQ(randr.pixelSize(out), QSize(1920, 1080));
  EXPECT_EQ(randr.vendorNumber(out), 0u) << "Xvfb's output has no EDID";

  // Returns the id of the new mode, or 0 if it could not be added.
  const quint32 added = randr.addMode(out, 1280, 720, 50, QStringLiteral("cdk-test-720p50"));
  ASSERT_NE(added, 0u);
  const QList<DisplayModeInfo> modes = randr.modes(out);
  ASSERT_EQ(modes.size(), 2);
  EXPECT_EQ(modes[0].mode, original->mode) << "the output's own order";
  EXPECT_EQ(modes[1].mode, added);
  EXPECT_EQ(modes[1].name, QStringLiteral("cdk-test-720p50"));
  EXPECT_EQ(modes[1].width, 1280);
  EXPECT_EQ(modes[1].height, 720);
  EXPECT_NEAR(modes[1].refreshRate, 50.0, 0.01);
  EXPECT_FALSE(modes[1].interlaced);
  EXPECT_EQ(modes[1].bitsPerPixel, 32);

  ASSERT_TRUE(randr.switchToMode(out, added));
  ASSERT_TRUE(randr.currentMode(out));
  EXPECT_EQ(randr.currentMode(out)->mode, added);
  EXPECT_EQ(randr.pixelSize(out), QSize(1280, 720));
  {
    // Another client (another program) sees the new mode: the server keeps it.
    RandrModeSource other(server.name());
    ASSERT_TRUE(other.currentMode(out));
    EXPECT_EQ(other.currentMode(out)->mode, added);
    EXPECT_EQ(other.pixelSize(out), QSize(1280, 720));
  }

  // Refusals leave the display as it is.
  EXPECT_FALSE(randr.switchToMode(out, added + 1000)) << "a mode the output does not list";
  // Adding 1000 makes an id that this server, with its single output, does not list.
  EXPECT_FALSE(randr.switchToMode(out + 1000, added)) << "no such display";
  EXPECT_FALSE(randr.switchToMode(0, added));
  // Checked after the three refusals: the display must still be in the added mode, not back in the
  // original one.
  EXPECT_EQ(randr.currentMode(out)->mode, added);

  // Back to the screen's own mode, growing the root again.
  ASSERT_TRUE(randr.switchToMode(out, original->mode));
  EXPECT_EQ(randr.currentMode(out)->mode, original->mode);
  EXPECT_EQ(randr.pixelSize(out), QSize(1920, 1080));
  // Removed after the switch back, so that the output is no longer using the mode being deleted.
  randr.removeMode(out, added);
  EXPECT_EQ(randr.modes(out).size(), 1);
}

// Accepts a refusal at either step: addMode may return 0, or switchToMode may fail. In both cases
// the display must keep its mode and size.
TEST(RandrModeSource, AModeBiggerThanTheScreenCanGrowIsRefused) {
  OwnXServer server;
  if (server.name().isEmpty()) GTEST_SKIP() << "no Xvfb to start";
  RandrModeSource randr(server.name());
  ASSERT_TRUE(randr.valid());
  ASSERT_EQ(randr.connectedOutputs().size(), 1);
  const quint32 out = randr.connectedOutputs().first();
  const quint32 original = randr.currentMode(out)->mode;
  // Xvfb's root never grows past its start size: the server refuses the
  // mode for the output already, or the switch to it.
  const quint32 huge = randr.addMode(out, 2560, 1440, 60, QStringLiteral("cdk-test-1440p"));
  if (huge) {
    EXPECT_FALSE(randr.switchToMode(out, huge));
  }
  EXPECT_EQ(randr.currentMode(out)->mode, original);
  EXPECT_EQ(randr.pixelSize(out), QSize(1920, 1080));
  // There is something to clean up only if the server took the mode.
  if (huge) randr.removeMode(out, huge);
}

// A source that could not connect must still answer: lists come back empty, the current mode is
// absent and a switch fails. The id 1 stands for no real output or mode here.
TEST(RandrModeSource, WithoutAnXServerThereIsNothing) {
  RandrModeSource none(QStringLiteral(":nonexistent"));
  EXPECT_FALSE(none.valid());
  EXPECT_TRUE(none.connectedOutputs().isEmpty());
  EXPECT_TRUE(none.modes(1).isEmpty());
  EXPECT_FALSE(none.currentMode(1));
  EXPECT_FALSE(none.switchToMode(1, 1));
}

// Uses the default display and calls nothing but queries, because other tests share those screens.
TEST(RandrModeSource, ReadsTheSharedServersScreensWithoutChangingThem) {
  RandrModeSource randr;
  if (!randr.valid()) GTEST_SKIP() << "not on X11";
  for (quint32 out : randr.connectedOutputs()) {
    const auto current = randr.currentMode(out);
    ASSERT_TRUE(current);
    EXPECT_EQ(randr.pixelSize(out), QSize(current->width, current->height));
    bool listed = false;
    // Matches by id, and stays true once a match is found.
    for (const DisplayModeInfo& m : randr.modes(out)) listed = listed || m.mode == current->mode;
    EXPECT_TRUE(listed) << "the current mode is one of the output's";
  }
}

}  // namespace
}  // namespace cdk
