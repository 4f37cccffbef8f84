#include "platform/media/legacy_movie.h"
#include "support/media_fixtures.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace cdk::media {
namespace {

using test::MediaFixtures;
using test::MovieSpec;

constexpr int64_t kFrameNs = 40000000;  // 25 fps
constexpr int kDeadlineMs = 30000;      // safety limit only

class LegacyMovieTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qputenv("CDK_AUDIO_SINK", "fake"); }
  void TearDown() override { LegacyMovie::waitForTeardowns(); }

  // Opened and prerolled. A selection given here is in place before the
  // first seek, so no picture from before it can reach an observer (one set
  // after the preroll would race the first seek's picture at 0).
  std::shared_ptr<LegacyMovie> ready(MovieSpec spec = {}, int64_t inNs = -1, int64_t outNs = -1) {
    const QString path = fixtures_.movie(spec);
    EXPECT_FALSE(path.isEmpty()) << fixtures_.lastError().toStdString();
    auto m = LegacyMovie::open(path);
    EXPECT_TRUE(m);
    if (!m) return m;
    if (inNs >= 0) m->setSelection(inNs, outNs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m->status() != LegacyMovie::Status::Loading; }, kDeadlineMs));
    EXPECT_EQ(m->status(), LegacyMovie::Status::Ready);
    return m;
  }

  // The number on the next picture that arrives.
  static int nextFrameNumber(LegacyMovie& m) {
    int number = -2;
    (void)QTest::qWaitFor(
        [&] {
          if (auto f = m.takeFrame()) number = test::readFrameNumber(f->toImage());
          return number != -2;
        },
        kDeadlineMs);
    return number;
  }

  MediaFixtures fixtures_;
};

TEST_F(LegacyMovieTest, OpensOnlyReadableLocalRegularFiles) {
  EXPECT_FALSE(LegacyMovie::open(QString()));
  EXPECT_FALSE(LegacyMovie::open(QStringLiteral("relative/clip.mov")));
  EXPECT_FALSE(LegacyMovie::open(fixtures_.pathOf(QStringLiteral("absent.mov"))));
  EXPECT_FALSE(LegacyMovie::open(fixtures_.dir()));  // a folder
}

TEST_F(LegacyMovieTest, SynchronousOpenKnowsTheLengthAndPrerollsAtTheSelectionStart) {
  MovieSpec spec;
  spec.audioCodec = test::AudioCodec::None;  // the picture track alone sets the length
  const QString path = fixtures_.movie(spec);
  ASSERT_FALSE(path.isEmpty());
  auto m = LegacyMovie::open(path);
  ASSERT_TRUE(m);
  m->setSelection(10 * kFrameNs, 30 * kFrameNs);
  ASSERT_EQ(m->waitForPreroll(30), LegacyMovie::Status::Ready);
  EXPECT_EQ(m->durationNs(), 50 * kFrameNs);
  EXPECT_TRUE(m->hasVideo());
  // Times are absolute: the in point reads as itself, and its picture comes
  // first (never frame 0).
  EXPECT_EQ(nextFrameNumber(*m), 10);
  EXPECT_EQ(m->positionNs(), 10 * kFrameNs);
}

TEST_F(LegacyMovieTest, SelectionIsClampedToInAndAtLeastIn) {
  MovieSpec spec;
  spec.audioCodec = test::AudioCodec::None;
  auto m = ready(spec);
  ASSERT_TRUE(m);
  m->setSelection(20 * kFrameNs, 5 * kFrameNs);  // out before in
  EXPECT_EQ(m->selectionStartNs(), 20 * kFrameNs);
  EXPECT_EQ(m->selectionStopNs(), 20 * kFrameNs);
  m->setSelection(5 * kFrameNs, 500 * kFrameNs);  // past the end
  EXPECT_EQ(m->selectionStopNs(), 50 * kFrameNs);
  m->setSelection(5 * kFrameNs, -1);  // open: the media's end
  EXPECT_EQ(m->selectionStopNs(), 50 * kFrameNs);
}

TEST_F(LegacyMovieTest, PlayingWithoutLoopEndsOnceAtTheStop) {
  auto m = ready({}, 10 * kFrameNs, 20 * kFrameNs);
  ASSERT_TRUE(m);
  QSignalSpy ended(m.get(), &LegacyMovie::reachedEnd);
  std::mutex lock;
  std::vector<int64_t> seen;
  m->setFrameObserver([&](int64_t stream, int64_t) {
    std::lock_guard<std::mutex> l(lock);
    seen.push_back(stream);
  });
  m->setRate(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; }, kDeadlineMs));
  QTest::qWait(300);
  m->setFrameObserver(nullptr);
  EXPECT_EQ(ended.count(), 1);
  EXPECT_TRUE(m->ended());
  EXPECT_EQ(m->rate(), 0);
  std::lock_guard<std::mutex> l(lock);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 10 * kFrameNs);
  EXPECT_EQ(seen.back(), 19 * kFrameNs);
}

// A hard loop repeats the selection by itself: every picture of it, in
// order, with a running time that goes on without a jump across the
// repeat, and no end reported.
class LegacyMovieLoopTest : public LegacyMovieTest, public ::testing::WithParamInterface<test::AudioCodec> {};

TEST_P(LegacyMovieLoopTest, HardLoopRepeatsTheSelectionWithContinuousTimestamps) {
  MovieSpec spec;
  spec.audioCodec = GetParam();
  auto m = ready(spec, 10 * kFrameNs, 20 * kFrameNs);
  ASSERT_TRUE(m);
  struct Seen {
    int64_t stream, running;
  };
  std::mutex lock;
  std::vector<Seen> seen;
  m->setFrameObserver([&](int64_t stream, int64_t running) {
    std::lock_guard<std::mutex> l(lock);
    seen.push_back({stream, running});
  });
  m->setLoops(true);
  QSignalSpy ended(m.get(), &LegacyMovie::reachedEnd);
  QSignalSpy looped(m.get(), &LegacyMovie::looped);
  m->setRate(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return looped.count() >= 4; }, kDeadlineMs));
  m->setRate(0);
  m->setFrameObserver(nullptr);
  EXPECT_EQ(ended.count(), 0);
  EXPECT_FALSE(m->ended());

  std::lock_guard<std::mutex> l(lock);
  // From the first picture played (the prerolled one has running time 0 of
  // the first segment too).
  ASSERT_GE(seen.size(), 30u);
  int wraps = 0;
  for (size_t i = 1; i < seen.size(); ++i) {
    const Seen& a = seen[i - 1];
    const Seen& b = seen[i];
    if (b.running == a.running && b.stream == a.stream) continue;  // the preroll picture again when playing
    EXPECT_EQ(b.running - a.running, kFrameNs) << "picture " << i;
    EXPECT_GE(b.stream, 10 * kFrameNs);
    EXPECT_LT(b.stream, 20 * kFrameNs);
    if (b.stream < a.stream) {
      ++wraps;
      EXPECT_EQ(a.stream, 19 * kFrameNs);
      EXPECT_EQ(b.stream, 10 * kFrameNs);
    } else {
      EXPECT_EQ(b.stream - a.stream, kFrameNs) << "picture " << i;
    }
  }
  EXPECT_GE(wraps, 2);
}

// Without sound, and with sound whose packets do not fall on the pictures'.
INSTANTIATE_TEST_SUITE_P(Sound, LegacyMovieLoopTest,
                         ::testing::Values(test::AudioCodec::None, test::AudioCodec::Pcm, test::AudioCodec::Aac));

TEST_F(LegacyMovieTest, SeeksStayInsideTheSelection) {
  // Each seek below is sent once the picture of the one before has come, so
  // the next picture is its own.
  auto m = ready({}, 10 * kFrameNs, 30 * kFrameNs);
  ASSERT_TRUE(m);
  (void)nextFrameNumber(*m);
  m->seek(2 * kFrameNs);
  EXPECT_EQ(nextFrameNumber(*m), 10);
  m->seek(40 * kFrameNs);
  EXPECT_EQ(nextFrameNumber(*m), 29);  // the last picture before the stop
  m->seek(25 * kFrameNs);
  EXPECT_EQ(nextFrameNumber(*m), 25);
  ASSERT_TRUE(QTest::qWaitFor([&] { return m->positionNs() == 25 * kFrameNs; }, kDeadlineMs));
}

TEST_F(LegacyMovieTest, OneBandLevelFollowsTheSound) {
  MovieSpec spec;
  spec.toneAmplitude = 0.5;
  auto m = ready(spec);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->hasAudio());
  m->setRate(1);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        (void)m->takeFrame();
        return m->monoLevel() > 0.3f;
      },
      kDeadlineMs));
  EXPECT_LE(m->monoLevel(), 0.6f);
}

}  // namespace
}  // namespace cdk::media
