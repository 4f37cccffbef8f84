// Poster frames read back by their frame number.
#include "platform/media/poster_grabber.h"

#include "platform/media/media_probe.h"
#include "support/media_fixtures.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace cdk;
using namespace cdk::media;
using namespace cdk::test;

namespace {

MovieSpec spec(int frames, QSize size = {320, 240}) {
  MovieSpec s;
  s.frames = frames;
  s.size = size;
  return s;
}

// The frame on screen at t nanoseconds at 25 fps.
int frameAt(int64_t ns) { return int(ns * 25 / 1000000000); }

// Linux keeps one directory per running thread under /proc/self/task, so counting them counts the
// threads of this process.
int threadCount() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

}  // namespace

TEST(PosterGrabber, PosterAtHalfTheDurationShowsThatFrame) {
  MediaFixtures fx;
  MovieSpec s = spec(50);
  // A colour of its own shows that the picture keeps its colours; JPEG compression shifts them a
  // little, hence the tolerance of 20 below.
  s.band = QColor(200, 40, 40);
  const QString path = fx.movie(s);
  ASSERT_FALSE(path.isEmpty()) << fx.lastError().toStdString();

  // As the import does it: half the probed duration, in its time scale.
  const ProbeResult probe = MediaProbe::shared().probe(path, 10);
  ASSERT_TRUE(probe.ok() && probe.duration.isNumeric());
  // Halves the value and keeps the time scale, so no rounding through seconds takes place. For 50
  // frames, or 2 s, this is 1 s.
  const MediaTime half = MediaTime::make(probe.duration.value / 2, probe.duration.timescale);
  const QImage poster = PosterGrabber::shared().grabFrame(path, half);
  ASSERT_FALSE(poster.isNull());
  EXPECT_EQ(poster.width(), 320);
  EXPECT_EQ(poster.height(), 240);
  // frameAt takes nanoseconds, so passing the bare value relies on the probe's time scale being
  // one billion per second. One second then gives 1000000000 * 25 / 1000000000 = frame 25.
  EXPECT_EQ(readFrameNumber(poster), frameAt(half.value));
  const QColor band = readBandColour(poster);
  EXPECT_NEAR(band.red(), 200, 20);
  EXPECT_NEAR(band.green(), 40, 20);
  EXPECT_NEAR(band.blue(), 40, 20);
}

TEST(PosterGrabber, SeeksAccuratelyToTheFrameOfTheTime) {
  MediaFixtures fx;
  const QString path = fx.movie(spec(50));
  ASSERT_FALSE(path.isEmpty()) << fx.lastError().toStdString();
  // The times lie on frame starts as well as inside frames: 0.02 is halfway through frame 0, 1.39
  // * 25 = 34.75 falls in frame 34, and 1.96 is the start of frame 49, the last.
  for (const double t : {0.0, 0.02, 0.52, 1.0, 1.39, 1.96}) {
    const QImage frame = PosterGrabber::shared().grabFrame(path, t);
    // The small addend keeps a product that lands just below a whole number from being cut down to
    // the frame before.
    EXPECT_EQ(readFrameNumber(frame), int(t * 25 + 1e-9)) << t;
  }
}

TEST(PosterGrabber, H264SeeksPastKeyFrames) {
  if (!MediaFixtures::canMakeH264()) GTEST_SKIP() << "x264enc is not installed";
  MediaFixtures fx;
  MovieSpec s = spec(50);
  s.videoCodec = VideoCodec::H264;
  s.keyInterval = 25;
  const QString path = fx.movie(s);
  ASSERT_FALSE(path.isEmpty()) << fx.lastError().toStdString();
  // With key frames 25 apart, 1.0 is frame 25 and can be decoded directly, while 0.6 (frame 15)
  // and 1.84 (frame 46) need decoding on from an earlier frame.
  for (const double t : {0.6, 1.0, 1.84})
    EXPECT_EQ(readFrameNumber(PosterGrabber::shared().grabFrame(path, t)), int(t * 25 + 1e-9)) << t;
}

TEST(PosterGrabber, ScalesToTheWidthKeepingTheAspect) {
  MediaFixtures fx;
  const QString path = fx.movie(spec(10, {640, 360}), "wide");
  ASSERT_FALSE(path.isEmpty()) << fx.lastError().toStdString();
  const QImage poster = PosterGrabber::shared().grabFrame(path, 0.2);
  // The default width is 320, so 640 x 360 is halved in both directions.
  EXPECT_EQ(poster.size(), QSize(320, 180));
  EXPECT_EQ(readFrameNumber(poster), 5);
  // A width of 0 keeps the size of the movie.
  EXPECT_EQ(PosterGrabber::shared().grabFrame(path, 0.2, 0).size(), QSize(640, 360));
  EXPECT_EQ(PosterGrabber::shared().grabFrame(path, 0.2, 160).size(), QSize(160, 90));
}

TEST(PosterGrabber, AnamorphicPictureKeepsItsDisplayAspect) {
  MediaFixtures fx;
  MovieSpec s = spec(10, {720, 576});
  s.pixelAspect = {64, 45};  // 16:9 picture in 720 x 576 pixels
  s.container = Container::Mkv;  // the MOV muxer drops the aspect of MJPEG
  const QString path = fx.movie(s, "anamorphic");
  ASSERT_FALSE(path.isEmpty()) << fx.lastError().toStdString();
  const ProbeResult probe = MediaProbe::shared().probe(path, 10);
  EXPECT_NEAR(probe.pixelAspectRatio, 64.0 / 45.0, 1e-6);
  const QImage poster = PosterGrabber::shared().grabFrame(path, 0.1);
  // 720 pixels * 64 / 45 are 1024 wide on display, and 1024 x 576 scaled to a width of 320 is 180
  // high. Ignoring the pixel aspect would give 256.
  EXPECT_EQ(poster.size(), QSize(320, 180));
  EXPECT_EQ(readFrameNumber(poster), 2);
}

TEST(PosterGrabber, NoPosterWithoutAPicture) {
  MediaFixtures fx;
  MovieSpec sound = spec(25);
  sound.video = false;
  const QString movie = fx.movie(spec(25));
  ASSERT_FALSE(movie.isEmpty()) << fx.lastError().toStdString();
  const QString cases[] = {
      fx.wavTone(),
      fx.movie(sound, "sound"),
      fx.pngStill(),
      fx.jpegStill(),
      fx.textFile(),
      fx.emptyFile(),
      fx.fifo(),
      fx.directory(),
      fx.pathOf("absent.mov"),
      QStringLiteral("relative.mov"),
  };
  for (const QString& path : cases) {
    // An empty path would also give no poster, so a fixture that failed must stop the test instead
    // of passing as a refusal.
    ASSERT_FALSE(path.isEmpty()) << fx.lastError().toStdString();
    EXPECT_TRUE(PosterGrabber::shared().grabFrame(path, 0.5).isNull()) << path.toStdString();
  }
  // Times that are not within the movie.
  EXPECT_TRUE(PosterGrabber::shared().grabFrame(movie, 30.0).isNull());
  // The movie is 1 s long. A time outside it, or one that is not a number, must give no picture
  // instead of being moved to the nearest frame.
  EXPECT_TRUE(PosterGrabber::shared().grabFrame(movie, -1.0).isNull());
  EXPECT_TRUE(PosterGrabber::shared().grabFrame(movie, MediaTime::invalid()).isNull());
  EXPECT_TRUE(PosterGrabber::shared().grabFrame(movie, MediaTime::positiveInfinity()).isNull());
  // 300 / 600 is half a second. This grab from the same movie shows that the refusals above come
  // from the times and not from the file.
  EXPECT_FALSE(PosterGrabber::shared().grabFrame(movie, MediaTime::make(300, 600)).isNull());
}

TEST(PosterGrabber, EveryGrabTearsItsDecoderDown) {
  MediaFixtures fx;
  const QString path = fx.movie(spec(25));
  ASSERT_FALSE(path.isEmpty()) << fx.lastError().toStdString();
  ASSERT_FALSE(PosterGrabber::shared().grabFrame(path, 0.5).isNull());  // warm up GStreamer's pools
  const int before = threadCount();
  // Steps through frames 0 to 19, all within the 25 of the movie, so each grab really decodes a
  // picture.
  for (int i = 0; i < 20; ++i) ASSERT_FALSE(PosterGrabber::shared().grabFrame(path, 0.04 * i).isNull());
  // GStreamer keeps a few idle pool threads; a leak would leave some per grab.
  EXPECT_LE(threadCount(), before + 4);
}
