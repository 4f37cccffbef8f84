// Probing real files made at test time.
#include "platform/media/media_probe.h"

#include "support/media_fixtures.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace cdk::media;
using namespace cdk::test;

namespace {

// One row of the table: how to make a file and what the probe must report about it. The defaults
// describe a file without tracks, duration or size.
struct ProbeCase {
  const char* name;
  // Called inside the test with that test's own fixtures, so nothing is written while the table is
  // being registered.
  std::function<QString(MediaFixtures&)> make;
  ProbeStatus status;
  bool hasVideo = false;
  bool hasAudio = false;
  bool still = false;
  double seconds = -1;  // expected duration; < 0: none
  QSize size;           // expected picture size; empty: none
};

// GoogleTest finds this by argument lookup and prints the name of the row instead of its raw
// bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

MovieSpec spec(int frames, AudioCodec audio, Container container = Container::Mov) {
  MovieSpec s;
  s.frames = frames;
  s.audioCodec = audio;
  s.container = container;
  return s;
}

// A file that is not media: no tracks, no duration, no size.
ProbeCase refused(const char* name, std::function<QString(MediaFixtures&)> make, ProbeStatus status) {
  return ProbeCase{name, std::move(make), status, false, false, false, -1, QSize()};
}

// The empty class only ties the parameter type to the suite name that TEST_P and
// INSTANTIATE_TEST_SUITE_P share.
class ProbeTable : public ::testing::TestWithParam<ProbeCase> {};

}  // namespace

TEST_P(ProbeTable, ReportsWhatTheFileHolds) {
  const ProbeCase& c = GetParam();
  MediaFixtures fx;
  const QString path = c.make(fx);
  // An empty path means that the fixture could not be made. The row for an absent file still
  // passes, since its path is not empty even though nothing is there.
  ASSERT_FALSE(path.isEmpty()) << fx.lastError().toStdString();

  const ProbeResult r = MediaProbe::shared().probe(path, 10);
  // The statuses are compared as text so that a mismatch prints their names. One side is a
  // std::string, so the contents are compared and not two pointers.
  EXPECT_EQ(toString(r.status), std::string(toString(c.status))) << r.error.toStdString();
  EXPECT_EQ(r.hasVideo, c.hasVideo);
  EXPECT_EQ(r.hasAudio, c.hasAudio);
  EXPECT_EQ(r.isStillImage, c.still);
  if (c.seconds >= 0) {
    ASSERT_TRUE(r.duration.isNumeric());
    EXPECT_EQ(r.duration.timescale, kProbeTimescale);
    // The tolerance is the length of one frame, 0.04 s, as sound and picture need not end at the
    // same instant.
    EXPECT_NEAR(double(r.duration.value) / kProbeTimescale, c.seconds, 1.0 / 25);
  } else {
    // Stills and refused files must have an invalid duration, which is not the same as a duration
    // of zero.
    EXPECT_FALSE(r.duration.isValid());
  }
  // A default QSize is -1 x -1 and counts as empty, while a result without a picture holds 0 x 0,
  // so the expected value is mapped before comparing.
  EXPECT_EQ(QSize(r.width, r.height), c.size.isEmpty() ? QSize(0, 0) : c.size);
  if (c.hasVideo) {
    EXPECT_DOUBLE_EQ(r.frameRate, 25.0);
  }
  // The rate itself is left open, since the table does not state one; it just has to be filled in.
  if (c.hasAudio) {
    EXPECT_GT(r.audioSampleRate, 0);
  }
  if (r.ok()) {
    EXPECT_TRUE(r.error.isEmpty());
  }
}

// The values after the status are video, audio, still, seconds and size. Durations follow from 25
// fps: 50 frames give 2.0 s, 30 give 1.2 s and 10 give 0.4 s. The fifo and /dev/zero must be
// turned down by their file type, since opening a fifo without a writer can block and the device
// has no end. The last argument turns the row name into the test name, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ProbeTable,
    ::testing::Values(
        ProbeCase{"MjpegAacMov", [](MediaFixtures& fx) { return fx.movie(spec(50, AudioCodec::Aac)); },
                  ProbeStatus::Ok, true, true, false, 2.0, {320, 240}},
        ProbeCase{"MjpegPcmMov", [](MediaFixtures& fx) { return fx.movie(spec(30, AudioCodec::Pcm)); },
                  ProbeStatus::Ok, true, true, false, 1.2, {320, 240}},
        ProbeCase{"SilentMov", [](MediaFixtures& fx) { return fx.movie(spec(25, AudioCodec::None)); },
                  ProbeStatus::Ok, true, false, false, 1.0, {320, 240}},
        ProbeCase{"MjpegPcmMkv",
                  [](MediaFixtures& fx) { return fx.movie(spec(50, AudioCodec::Pcm, Container::Mkv)); },
                  ProbeStatus::Ok, true, true, false, 2.0, {320, 240}},
        ProbeCase{"Wide",
                  [](MediaFixtures& fx) {
                    MovieSpec s = spec(10, AudioCodec::None);
                    s.size = {640, 360};
                    return fx.movie(s);
                  },
                  ProbeStatus::Ok, true, false, false, 0.4, {640, 360}},
        ProbeCase{"SoundOnlyMov",
                  [](MediaFixtures& fx) {
                    MovieSpec s = spec(50, AudioCodec::Aac);
                    // The frame count still sets the length without a picture: 50 frames at 25 fps
                    // give 2.0 s of sound.
                    s.video = false;
                    return fx.movie(s, "sound");
                  },
                  ProbeStatus::Ok, false, true, false, 2.0, {}},
        ProbeCase{"WavTone",
                  [](MediaFixtures& fx) {
                    ToneSpec t;
                    t.seconds = 1.5;
                    return fx.wavTone(t);
                  },
                  ProbeStatus::Ok, false, true, false, 1.5, {}},
        ProbeCase{"Png", [](MediaFixtures& fx) { return fx.pngStill({320, 240}); }, ProbeStatus::Ok, false,
                  false, true, -1, {320, 240}},
        ProbeCase{"Jpeg", [](MediaFixtures& fx) { return fx.jpegStill({200, 100}); }, ProbeStatus::Ok,
                  false, false, true, -1, {200, 100}},
        // Pictures are Qt's: read from the header, never decoded by GStreamer.
        ProbeCase{"HugePngHeader", [](MediaFixtures& fx) { return fx.hugePng({100000, 90000}); },
                  ProbeStatus::Ok, false, false, true, -1, {100000, 90000}},
        refused("TiffQtCannotRead",
                [](MediaFixtures& fx) { return fx.textFile("x.tif", QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(200, '\0')); },
                ProbeStatus::NotMedia),
        refused("TextFile", [](MediaFixtures& fx) { return fx.textFile(); }, ProbeStatus::NotMedia),
        refused("TextNamedMov", [](MediaFixtures& fx) { return fx.textFile("fake.mov"); },
                  ProbeStatus::NotMedia),
        refused("EmptyFile", [](MediaFixtures& fx) { return fx.emptyFile(); }, ProbeStatus::NotMedia),
        refused("Fifo", [](MediaFixtures& fx) { return fx.fifo(); }, ProbeStatus::NotRegularFile),
        refused("Directory", [](MediaFixtures& fx) { return fx.directory(); }, ProbeStatus::NotRegularFile),
        refused("Device", [](MediaFixtures&) { return QStringLiteral("/dev/zero"); },
                  ProbeStatus::NotRegularFile),
        refused("Absent", [](MediaFixtures& fx) { return fx.pathOf("absent.mov"); }, ProbeStatus::NotFound),
        refused("NotAUri", [](MediaFixtures&) { return QStringLiteral("relative/clip.mov"); },
                  ProbeStatus::NotLocalFile),
        refused("NulInPath",
                  [](MediaFixtures& fx) { return fx.movie(spec(5, AudioCodec::None)) + QChar(0) + "x"; },
                  ProbeStatus::NotLocalFile)),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

TEST(MediaProbe, H264MovieWhenTheEncoderExists) {
  if (!MediaFixtures::canMakeH264()) GTEST_SKIP() << "x264enc is not installed";
  MediaFixtures fx;
  MovieSpec s;
  s.videoCodec = VideoCodec::H264;
  // 25 frames at 25 fps make the one second expected below. The sound comes from the default of
  // the spec.
  s.frames = 25;
  const QString path = fx.movie(s, "h264");
  ASSERT_FALSE(path.isEmpty()) << fx.lastError().toStdString();
  const ProbeResult r = MediaProbe::shared().probe(path, 10);
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  EXPECT_TRUE(r.hasVideo);
  EXPECT_TRUE(r.hasAudio);
  EXPECT_NEAR(r.duration.seconds(), 1.0, 1.0 / 25);
}

TEST(MediaProbe, NameWithUriCharactersIsProbedAsItself) {
  MediaFixtures fx;
  // In a URI # starts the fragment, ? starts the query and %41 stands for the letter A. A path
  // pasted in without escaping would therefore name a different file, and the probe would not find
  // this one.
  const QString path = fx.movie(spec(10, AudioCodec::None), QStringLiteral("take #1?x=%41 \u00e9.mov"));
  ASSERT_FALSE(path.isEmpty()) << fx.lastError().toStdString();
  const ProbeResult r = MediaProbe::shared().probe(path, 10);
  EXPECT_TRUE(r.ok()) << r.error.toStdString();
  EXPECT_TRUE(r.hasVideo);
}

TEST(MediaProbe, AsyncResultArrivesOnTheMainThread) {
  MediaFixtures fx;
  const QString movie = fx.movie(spec(10, AudioCodec::Pcm));
  const QString fifo = fx.fifo();
  ASSERT_FALSE(movie.isEmpty());
  QObject receiver;
  int delivered = 0;
  ProbeResult movieResult, fifoResult;
  bool onMainThread = true;
  auto collect = [&](ProbeResult* into) {
    // into is captured by value because it is a parameter that ends when collect returns, while
    // the callback runs later. The other captures are locals of the test, which outlive both
    // deliveries.
    return [&, into](ProbeResult r) {
      // Once one delivery has come on another thread the flag stays false, whatever the next one
      // does.
      onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
      *into = std::move(r);
      ++delivered;
    };
  };
  MediaProbe::shared().probeAsync(movie, 10, &receiver, collect(&movieResult));
  // A refused file must be delivered in the same way as a good one.
  MediaProbe::shared().probeAsync(fifo, 10, &receiver, collect(&fifoResult));
  EXPECT_EQ(delivered, 0);  // never inside the call
  // The wait runs the event loop that the deliveries need. It counts them, so either may come
  // first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == 2; }, 60000));
  EXPECT_TRUE(onMainThread);
  EXPECT_TRUE(movieResult.ok()) << movieResult.error.toStdString();
  EXPECT_TRUE(movieResult.hasVideo);
  EXPECT_EQ(fifoResult.status, ProbeStatus::NotRegularFile);
  // One more round of events gives a repeated delivery the chance to show up.
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered, 2);  // once each
}

TEST(MediaProbe, AsyncResultIsDroppedWhenTheReceiverIsGone) {
  MediaFixtures fx;
  const QString movie = fx.movie(spec(10, AudioCodec::None));
  ASSERT_FALSE(movie.isEmpty());
  bool goneCalled = false, keptCalled = false;
  // Held by pointer so that it can be destroyed while its probe is still on the way.
  auto gone = std::make_unique<QObject>();
  QObject kept;
  MediaProbe::shared().probeAsync(movie, 10, gone.get(), [&](ProbeResult) { goneCalled = true; });
  // The control: its callback shows that results do get delivered, so the silence of the other one
  // means something.
  MediaProbe::shared().probeAsync(movie, 10, &kept, [&](ProbeResult) { keptCalled = true; });
  // The event loop has not run since the probes were started, so no queued result can have been
  // delivered before the receiver goes.
  gone.reset();
  ASSERT_TRUE(MediaProbe::waitForAsyncProbes(60));
  // Both results are now queued for the main thread; run them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return keptCalled; }, 60000));
  // The first result may still be queued when the second has arrived. Emptying the queue makes the
  // check below final.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(goneCalled);
}

TEST(MediaProbe, InstalledProbeIsTheSharedOne) {
  // Overrides probe alone, so the asynchronous call further down shows that probeAsync goes
  // through the installed object too.
  struct Fake : MediaProbe {
    ProbeResult probe(const QString&, double) override {
      ProbeResult r;
      r.status = ProbeStatus::Ok;
      r.hasAudio = true;
      return r;
    }
  } fake;
  // Installed by address, and fake is a local, so it has to be taken out again before the test
  // returns. The checks up to that point are EXPECT, which do not leave the function early.
  MediaProbe::setShared(&fake);
  EXPECT_TRUE(MediaProbe::shared().probe("/nowhere", 1).hasAudio);
  bool called = false;
  QObject receiver;
  MediaProbe::shared().probeAsync("/nowhere", 1, &receiver, [&](ProbeResult r) { called = r.hasAudio; });
  // Waiting for the result also keeps fake installed and alive until the asynchronous probe has
  // used it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return called; }, 60000));
  MediaProbe::setShared(nullptr);
  // With nullptr the built-in probe is back, and it finds nothing at this path.
  EXPECT_FALSE(MediaProbe::shared().probe("/nowhere", 1).ok());
}
