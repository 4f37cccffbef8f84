/*
 * Plays generated movies and tones through a real player and identifies each picture by the number
 * drawn into it, so that seeks, steps and ranges are checked to the exact frame. The fixture
 * creates the player, waits until it has left the loading state and then polls for pictures while
 * the Qt event loop runs, since states, pictures and signals arrive there. Playing starts only
 * with setRate, so signal spies are connected before that call. Teardown of a player goes on after
 * its last reference is gone, so it has to be waited for before pipelines are counted.
 */
#include "platform/log/log.h"
#include "platform/media/media_player.h"
#include "support/media_fixtures.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace cdk::media {
namespace {

using test::MediaFixtures;
using test::MovieSpec;

// One second divided by 25 is 40 ms, so frame n is on screen from n * 40 ms up to, but not
// including, (n + 1) * 40 ms.
constexpr int64_t kFrameNs = 40000000;  // 25 fps
constexpr int kDeadlineMs = 20000;      // safety limit only

class MediaPlayerTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the variable is already set when the first
  // player is created.
  static void SetUpTestSuite() { qputenv("CDK_AUDIO_SINK", "fake"); }
  // The players are locals of the test bodies and are gone by now. Waiting here completes their
  // teardown while fixtures_, and so the media files, still exists.
  void TearDown() override { waitForPlayerTeardowns(); }

  QString movie(MovieSpec spec = {}) {
    const QString path = fixtures_.movie(spec);
    EXPECT_FALSE(path.isEmpty()) << fixtures_.lastError().toStdString();
    return path;
  }

  // Waits for the end of loading rather than for Ready, so a failed player is reported at once
  // instead of after the whole deadline. The checks are EXPECT because an ASSERT cannot be used in
  // a function that returns a value, so the caller gets the player even after a failure.
  static std::shared_ptr<MediaPlayer> ready(const PlayerSetup& setup) {
    auto p = MediaPlayer::create(setup);
    EXPECT_TRUE(QTest::qWaitFor([&] { return p->status() != MediaPlayer::Status::Loading; }, kDeadlineMs));
    EXPECT_EQ(p->status(), MediaPlayer::Status::Ready);
    return p;
  }

  // The number on the next picture that arrives (after any seek settled).
  static int nextFrameNumber(MediaPlayer& p) {
    // -2 means that no picture came before the deadline, while -1 means that one came but carried
    // no readable number.
    int number = -2;
    (void)QTest::qWaitFor(
        [&] {
          // A picture taken while a seek is pending could still belong to the old position.
          if (p.seekPending()) return false;
          if (auto f = p.takeFrame()) number = test::readFrameNumber(f->toImage());
          return number != -2;
        },
        kDeadlineMs);
    return number;
  }

  // Reads the picture the player rests on, where nextFrameNumber insists on a new one.
  static int settledFrameNumber(MediaPlayer& p) {
    (void)QTest::qWaitFor([&] { return !p.seekPending(); }, kDeadlineMs);
    // Keeps the event loop running a little longer, so that a picture arriving just after the seek
    // has settled is still seen.
    QTest::qWait(100);
    auto f = p.takeFrame();
    // When no new picture is waiting, the last one the player kept is the one on show.
    const VideoFrame last = f ? *f : p.lastFrame();
    return test::readFrameNumber(last.toImage());
  }

  MediaFixtures fixtures_;
};

TEST_F(MediaPlayerTest, RangePlaysFromTheStartFrameToTheStopFrameAndEnds) {
  PlayerSetup setup;
  setup.path = movie();
  setup.hasRange = true;
  // The start is included and the stop is not: frames 10 to 29 play, which is 20 frames or 800 ms.
  setup.startNs = 10 * kFrameNs;
  setup.stopNs = 30 * kFrameNs;
  auto p = ready(setup);
  EXPECT_EQ(nextFrameNumber(*p), 10);  // the prerolled picture is the start, never frame 0
  // Position and duration count from the start of the range, so frame 10 is at 0 and not at 400
  // ms.
  EXPECT_EQ(p->positionNs(), 0);
  EXPECT_EQ(p->durationNs(), 20 * kFrameNs);

  QSignalSpy ended(p.get(), &MediaPlayer::endOfStream);
  std::vector<int> seen;
  p->setRate(1);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Pictures may be skipped between two polls, so the checks below look at the order and the
        // two ends, not at a full list.
        if (auto f = p->takeFrame()) seen.push_back(test::readFrameNumber(f->toImage()));
        return ended.count() > 0;
      },
      kDeadlineMs));
  // The last picture can arrive between the take and the check of the signal above, so one more
  // take is needed before the end of the list is judged.
  if (auto f = p->takeFrame()) seen.push_back(test::readFrameNumber(f->toImage()));
  ASSERT_FALSE(seen.empty());
  EXPECT_GE(seen.front(), 10);
  EXPECT_EQ(seen.back(), 29);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_NEAR(double(p->positionNs()), double(20 * kFrameNs), double(kFrameNs));
}

TEST_F(MediaPlayerTest, AccurateSeeksAndSingleStepsLandOnTheirFrames) {
  MovieSpec spec;
  spec.videoCodec = test::MediaFixtures::canMakeH264() ? test::VideoCodec::H264 : test::VideoCodec::Mjpeg;
  // With H264 this puts key frames 25 apart, so frame 17 can be reached only by decoding on from
  // an earlier one. In MJPEG each picture stands alone.
  spec.keyInterval = 25;
  PlayerSetup setup;
  setup.path = movie(spec);
  auto p = ready(setup);
  EXPECT_EQ(nextFrameNumber(*p), 0);

  struct Case {
    const char* what;
    std::function<void()> act;
    int frame;
  };
  // The cases run in order and each starts where the one before it stopped. The first target is
  // 680 ms plus a third of a frame, about 693 ms, which is still inside frame 17 (680 to 720 ms).
  // The seek to frame 25 puts the player on a key frame, so the step back to 24 has to cross it.
  const std::vector<Case> cases = {
      {"seek between key frames", [&] { p->seek(17 * kFrameNs + kFrameNs / 3); }, 17},
      {"step forward", [&] { p->stepForward(); }, 18},
      {"step forward again", [&] { p->stepForward(); }, 19},
      {"step backward", [&] { p->stepBackward(); }, 18},
      {"step back across a key frame", [&] { p->seek(25 * kFrameNs); }, 25},
      {"", [&] { p->stepBackward(); }, 24},
      {"seek to the last frame", [&] { p->seek(49 * kFrameNs); }, 49},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(settledFrameNumber(*p), c.frame) << c.what;
  }
}

// A layer uploads only a picture whose serial it has not uploaded yet: the
// pictures of a new player (a new roll, prerolled paused like the one
// before) must never carry a serial of the old one's, and within a player a
// later picture has a higher serial.
TEST_F(MediaPlayerTest, PicturesOfDifferentPlayersNeverShareASerial) {
  PlayerSetup setup;
  setup.path = movie();
  std::vector<uint64_t> serials;
  auto firstSerial = [&](MediaPlayer& p) {
    // 0 stands for no picture within the deadline; the count at the end of the test makes sure
    // that no wait ended that way.
    uint64_t serial = 0;
    (void)QTest::qWaitFor(
        [&] {
          if (p.seekPending()) return false;
          if (auto f = p.takeFrame()) serial = f->serial();
          return serial != 0;
        },
        kDeadlineMs);
    return serial;
  };
  auto first = ready(setup);
  serials.push_back(firstSerial(*first));
  first->stepForward();
  serials.push_back(firstSerial(*first));
  EXPECT_GT(serials[1], serials[0]) << "a later picture of one player";
  // The first player is still alive here, so the two exist side by side while their serials are
  // compared.
  auto second = ready(setup);
  serials.push_back(firstSerial(*second));
  EXPECT_NE(serials[2], serials[0]);
  EXPECT_NE(serials[2], serials[1]);
  EXPECT_EQ(std::count(serials.begin(), serials.end(), 0u), 0);
}

TEST_F(MediaPlayerTest, ScrubbingKeepsOnlyTheLatestTarget) {
  PlayerSetup setup;
  setup.path = movie();
  auto p = ready(setup);
  // The seeks are issued without running the event loop in between, so they pile up as in a fast
  // drag.
  for (int f = 1; f <= 30; ++f) p->seek(f * kFrameNs);
  // The position follows the newest target at once, before its picture has arrived.
  EXPECT_EQ(p->positionNs(), 30 * kFrameNs);
  EXPECT_EQ(settledFrameNumber(*p), 30);
}

TEST_F(MediaPlayerTest, ReversePlayGivesFallingFramesDownToTheStart) {
  MovieSpec spec;
  spec.container = test::Container::Mkv;
  PlayerSetup setup;
  setup.path = movie(spec);
  setup.hasRange = true;
  setup.startNs = 5 * kFrameNs;
  setup.stopNs = 45 * kFrameNs;
  // Counted from the start of the range: 5 + 20 gives frame 25 of the file.
  setup.initialNs = 20 * kFrameNs;
  auto p = ready(setup);
  EXPECT_EQ(nextFrameNumber(*p), 25);

  QSignalSpy start(p.get(), &MediaPlayer::reachedStart);
  QSignalSpy ended(p.get(), &MediaPlayer::endOfStream);
  std::vector<int> seen;
  p->setRate(-1);
  // The picture of the start has to be available by the time reachedStart is seen, as no further
  // take follows this wait.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (auto f = p->takeFrame()) seen.push_back(test::readFrameNumber(f->toImage()));
        return start.count() > 0;
      },
      kDeadlineMs));
  // From 25 down to 5 there are 21 frames; at least five must be seen, which leaves room for
  // skipped ones.
  ASSERT_GE(seen.size(), 5u);
  // Sorted when read from the back means falling, or equal, from the front.
  EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
  EXPECT_LE(seen.front(), 25);
  EXPECT_EQ(seen.back(), 5);
  // Arriving at the start is its own event: it does not count as the end of the stream, and the
  // player stops itself at rate 0.
  EXPECT_EQ(ended.count(), 0);
  EXPECT_EQ(p->rate(), 0);
}

TEST_F(MediaPlayerTest, AReverseTheMediaCannotDoLeavesThePlayerPausedAndUsable) {
  const QString wav = fixtures_.wavTone();
  ASSERT_FALSE(wav.isEmpty());
  PlayerSetup setup;
  setup.path = wav;
  auto p = ready(setup);
  log::Capture capture;
  // Moves one second in first, so that there is sound behind the position and the stop cannot be
  // taken for having reached the start.
  p->seek(1000000000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p->seekPending(); }, kDeadlineMs));
  p->setRate(-1);
  // The refusal may come back through the event loop, so the rate is judged after a wait and not
  // right after setRate.
  QTest::qWait(300);
  EXPECT_EQ(p->rate(), 0);
  EXPECT_FALSE(capture.consoleLines().filter(QStringLiteral("cannot play backwards")).isEmpty());
  EXPECT_EQ(p->status(), MediaPlayer::Status::Ready);
  p->seek(500000000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p->seekPending(); }, kDeadlineMs));
  // The seek after the refusal must land within 50 ms of half a second, and normal play must then
  // still run to the end.
  EXPECT_NEAR(double(p->positionNs()), 5e8, 5e7);
  QSignalSpy ended(p.get(), &MediaPlayer::endOfStream);
  p->setRate(1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; }, kDeadlineMs));
}

TEST_F(MediaPlayerTest, LevelsAreMeasuredBeforeTheVolume) {
  // A 0.5 sine reads -6.02 dB peak and 20 log10(0.5 * 2/pi) average on each
  // channel it has; a mono clip's right channel reads silence (-200 dB).
  for (const int channels : {2, 1}) {
    SCOPED_TRACE(channels);
    test::ToneSpec tone;
    tone.amplitude = 0.5;
    tone.channels = channels;
    PlayerSetup setup;
    setup.path = fixtures_.wavTone(tone, QStringLiteral("tone%1.wav").arg(channels));
    auto p = ready(setup);
    // A volume of 0.1 is -20 dB. Levels taken after the volume would peak near -26 dB, well
    // outside the tolerance around -6 dB.
    p->setVolume(0.1);
    p->setRate(1);
    // -100 lies between silence at -200 and the tone at about -6, so passing it shows that a first
    // measurement of the tone has come in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->levels().leftPeak > -100; }, kDeadlineMs));
    QTest::qWait(200);
    const PlayerLevels l = p->levels();
    EXPECT_NEAR(l.leftPeak, -6.0, 0.5);
    // 0.5 * 2 / pi is about 0.318, which gives about -9.9 dB.
    EXPECT_NEAR(l.leftAverage, 20 * std::log10(0.5 * 2 / M_PI), 0.5);  // mean |sin| = 2/pi
    EXPECT_NEAR(l.rightPeak, channels == 2 ? -6.0 : -200.0, 0.5);
  }
}

TEST_F(MediaPlayerTest, FastPlayAndTheBoundaryReport) {
  PlayerSetup setup;
  setup.path = movie();
  auto p = ready(setup);
  QSignalSpy boundary(p.get(), &MediaPlayer::boundaryReached);
  QSignalSpy ended(p.get(), &MediaPlayer::endOfStream);
  p->setBoundary(20 * kFrameNs);
  p->setRate(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return boundary.count() > 0; }, kDeadlineMs));
  // The position has moved on by the time the signal is handled, and at double speed it moves
  // faster, so it is at or past 800 ms rather than equal to it.
  EXPECT_GE(p->positionNs(), 20 * kFrameNs);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; }, kDeadlineMs));
  // Judged only after the end of the stream, so a second report during the rest of the movie would
  // be counted.
  EXPECT_EQ(boundary.count(), 1);
}

TEST_F(MediaPlayerTest, AFileThatIsNotMediaFails) {
  PlayerSetup setup;
  setup.path = fixtures_.textFile();
  // Created directly, because ready() expects the player to become Ready.
  auto p = MediaPlayer::create(setup);
  EXPECT_TRUE(QTest::qWaitFor([&] { return p->status() == MediaPlayer::Status::Failed; }, kDeadlineMs));
  p->setRate(1);  // harmless
  p->seek(0);
  EXPECT_FALSE(p->takeFrame());
}

}  // namespace
}  // namespace cdk::media

namespace cdk::media {
namespace {

TEST_F(MediaPlayerTest, SoundOnlyMoviePlaysToItsEnd) {
  MovieSpec spec;
  spec.video = false;
  PlayerSetup setup;
  setup.path = movie(spec);
  // Neither the file nor the setup has a picture here, so the player must get ready and reach its
  // end on the sound alone.
  setup.video = false;
  auto p = ready(setup);
  EXPECT_TRUE(p->hasAudio());
  EXPECT_FALSE(p->hasVideo());
  QSignalSpy ended(p.get(), &MediaPlayer::endOfStream);
  p->setRate(1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; }, kDeadlineMs));
}

}  // namespace
}  // namespace cdk::media

namespace cdk::media {
namespace {

// Cue changes build and tear down players all show long: each one torn
// down must free its whole pipeline, whatever it was doing when it went.
TEST_F(MediaPlayerTest, ATornDownPlayerFreesItsPipeline) {
  struct Case {
    const char* name;
    bool wait;   // torn down once ready (else while still loading)
    bool play;   // played for a moment first
    bool frame;  // a picture taken and kept by the player
  };
  const Case cases[] = {
      {"while loading", false, false, false},
      {"ready", true, false, false},
      {"after a picture", true, false, true},
      {"playing", true, true, true},
  };
  PlayerSetup setup;
  setup.path = movie();
  // Teardowns left over from earlier would still be in the count and make the baseline too high.
  waitForPlayerTeardowns();
  const int before = livePlayerPipelines();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 5; ++i) {
      auto p = c.wait ? ready(setup) : MediaPlayer::create(setup);
      // The pipeline exists as soon as create returns, so even the case that does not wait has one
      // to free.
      EXPECT_EQ(livePlayerPipelines(), before + 1);
      if (c.frame) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return p->takeFrame().has_value(); }, kDeadlineMs));
      }
      if (c.play) {
        p->setRate(1);
        // 60 ms is one and a half frames, so the player is dropped in the middle of playing.
        QTest::qWait(60);
      }
      // p holds the last reference, so this destroys the player.
      p.reset();
      waitForPlayerTeardowns();
      // Messages already posted to the gone player are dropped on the main thread.
      EXPECT_TRUE(QTest::qWaitFor([&] { return livePlayerPipelines() == before; }, kDeadlineMs))
          << livePlayerPipelines() - before << " pipelines still alive";
    }
  }
}

// A player that fails and rebuilds its pipeline frees the ones it gave up.
TEST_F(MediaPlayerTest, APlayerThatFailsFreesItsPipeline) {
  waitForPlayerTeardowns();
  const int before = livePlayerPipelines();
  PlayerSetup setup;
  setup.path = fixtures_.textFile();
  auto p = MediaPlayer::create(setup);
  EXPECT_TRUE(QTest::qWaitFor([&] { return p->status() == MediaPlayer::Status::Failed; }, kDeadlineMs));
  waitForPlayerTeardowns();
  // p is still alive here, so the count can fall back only because the failed player gave up its
  // pipeline itself, not because it was destroyed.
  EXPECT_TRUE(QTest::qWaitFor([&] { return livePlayerPipelines() == before; }, kDeadlineMs));
}

}  // namespace
}  // namespace cdk::media
