// The legacy layer on real generated clips (frame numbers in their
// pictures): its selection on the movie's own time line, the transition
// point once per loaded roll, the pre-roll and rate rules, the end once, and
// a loaded roll starting from fresh times.
#include "legacy/legacy_layer.h"

#include "platform/media/legacy_movie.h"
#include "records/qvr_roll.h"
#include "support/layer_view_fake.h"
#include "support/media_fixtures.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace cdk {
namespace {

using test::MediaFixtures;
using test::MovieSpec;

constexpr int kDeadlineMs = 30000;  // safety limit only

class LegacyLayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qputenv("CDK_AUDIO_SINK", "fake"); }
  void SetUp() override {
    view_.programMode = true;  // the layer plays on the program view
    layer_ = std::make_unique<LegacyLayer>();
    layer_->setDelegate(&view_);
    layer_->setOutputRect(QRectF(0, 0, 320, 240));
  }
  void TearDown() override {
    layer_->cleanUp();
    layer_.reset();
    QTest::qWait(1);
    media::LegacyMovie::waitForTeardowns();
  }

  // A 2 s clip (frames 0..49) marked from in to out seconds.
  std::shared_ptr<QVRRoll> roll(double in, double out) {
    if (path_.isEmpty()) {
      MovieSpec spec;
      spec.audioCodec = test::AudioCodec::None;
      path_ = fixtures_.movie(spec);
      EXPECT_FALSE(path_.isEmpty()) << fixtures_.lastError().toStdString();
    }
    auto r = std::make_shared<QVRRoll>();
    r->setPath(path_);
    r->setHasVideo(true);
    r->setAbsoluteDuration(2.0);
    r->setMarkIn(in);
    r->setMarkOut(out);
    return r;
  }

  void load(const std::shared_ptr<QVRRoll>& r) {
    layer_->setRoll(r);
    auto m = layer_->movie();
    ASSERT_TRUE(m);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->status() != media::LegacyMovie::Status::Loading; }, kDeadlineMs));
    ASSERT_EQ(m->status(), media::LegacyMovie::Status::Ready);
  }

  // The render loop (as the view's display link runs it) until done().
  bool renderUntil(const std::function<bool()>& done, std::vector<int>* seen = nullptr) {
    return test::renderLayerUntil(*layer_, done, kDeadlineMs, seen, test::FrameReadings::Numbered);
  }

  MediaFixtures fixtures_;
  QString path_;
  test::LayerViewFake view_;
  std::unique_ptr<LegacyLayer> layer_;
};

TEST_F(LegacyLayerTest, PlaysItsSelectionInAbsoluteTimeAndEndsOnce) {
  load(roll(0.4, 1.2));  // frames 10..29
  std::vector<int> seen;
  layer_->setMovieRate(1);
  ASSERT_TRUE(renderUntil([&] { return view_.ends > 0; }, &seen));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 10);
  EXPECT_LE(seen.back(), 29);
  EXPECT_GE(seen.back(), 25);
  EXPECT_GE(layer_->layerAbsoluteCurrentCMTime().seconds(), 1.0) << "times are the movie's";
  EXPECT_NEAR(layer_->remainingTimeDouble(), 1.2 - layer_->layerAbsoluteCurrentCMTime().seconds(), 1e-3);
  // The view forcing the end again does not report it twice.
  layer_->movieEnded(false);
  QTest::qWait(100);
  EXPECT_EQ(view_.ends, 1);
}

TEST_F(LegacyLayerTest, TheTransitionPointFiresOncePerLoadedRoll) {
  load(roll(0, 1.6));
  layer_->setLayerNextTransitionStartTimeFromTransitionDuration(-1.0f);  // at 0.6 s
  EXPECT_NEAR(layer_->layerTransitionStartCMTime().seconds(), 0.6, 1e-3);
  layer_->setWillAutoTake(true);
  layer_->setMovieRate(1);
  ASSERT_TRUE(renderUntil([&] { return view_.transitionPoints > 0; }));
  EXPECT_GE(layer_->layerAbsoluteCurrentCMTime().seconds(), 0.6);
  EXPECT_TRUE(layer_->didAutoTake());
  EXPECT_FALSE(layer_->willAutoTake());
  // Armed again on the same roll: it has fired for this load.
  layer_->setWillAutoTake(true);
  ASSERT_TRUE(renderUntil([&] { return view_.ends > 0; }));
  EXPECT_EQ(view_.transitionPoints, 1);

  // A new load fires again.
  load(roll(0, 1.6));
  layer_->setLayerNextTransitionStartTimeFromTransitionDuration(-1.0f);
  layer_->setWillAutoTake(true);
  layer_->setMovieRate(1);
  ASSERT_TRUE(renderUntil([&] { return view_.transitionPoints > 1; }));
  EXPECT_EQ(view_.transitionPoints, 2);
}

TEST_F(LegacyLayerTest, APreRolledLayerStartsAtOneAndRateZeroStopsIt) {
  load(roll(0.4, 1.6));
  layer_->preroll();
  EXPECT_TRUE(layer_->isPrerolled());
  layer_->setMovieRate(2.5f);
  EXPECT_FALSE(layer_->isPrerolled());
  EXPECT_EQ(layer_->movieRate(), 1.0f) << "a pre-rolled layer starts at 1.0";
  EXPECT_FALSE(layer_->mute());

  layer_->preroll();
  layer_->setMovieRate(0);
  EXPECT_EQ(layer_->movieRate(), 0.0f) << "rate 0 on a pre-rolled layer stops it";
  EXPECT_FALSE(layer_->isPrerolled());
  EXPECT_TRUE(layer_->rateBlockEnd());

  layer_->setMovieRate(0.5f);  // not pre-rolled: as asked
  EXPECT_EQ(layer_->movieRate(), 0.5f);
}

TEST_F(LegacyLayerTest, ALoadedRollStartsFromFreshTimes) {
  load(roll(0, 1.0));
  layer_->setMovieRate(1);
  ASSERT_TRUE(renderUntil([&] { return layer_->elapsedTimeDouble() > 0.3; }));
  layer_->setLayerNextTransitionStartTimeFromTransitionDuration(-0.2f);
  layer_->setRoll(roll(1.0, 2.0));
  EXPECT_EQ(layer_->elapsedTimeDouble(), 0);
  EXPECT_EQ(layer_->remainingTimeDouble(), 0);
  EXPECT_EQ(layer_->layerRemainingTimeTimesRate(), 0);
  EXPECT_EQ(layer_->layerAbsoluteCurrentCMTime().seconds(), 0);
  EXPECT_EQ(layer_->layerTransitionStartCMTime().seconds(), 0);
  EXPECT_FALSE(layer_->didAutoTake());
}

TEST_F(LegacyLayerTest, GotosStayInTheSelection) {
  struct Case {
    const char* what;
    std::function<void(LegacyLayer&)> go;
    int frame;
  };
  const Case cases[] = {
      {"mark in", [](LegacyLayer& l) { l.gotoMarkIn(); }, 10},
      {"mark out: the last picture before it", [](LegacyLayer& l) { l.gotoMarkOut(); }, 39},
      {"10 s before the end of a shorter selection: the in point", [](LegacyLayer& l) { l.goto10(); }, 10},
      {"0.4 s elapsed", [](LegacyLayer& l) { l.gotoElapsedTime(0.4f); }, 20},
      {"0.4 s remaining", [](LegacyLayer& l) { l.gotoRemainingTime(0.4f); }, 30},
  };
  load(roll(0.4, 1.6));
  for (const Case& c : cases) {
    c.go(*layer_);
    int frame = -2;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          if (auto f = layer_->movie()->takeFrame()) frame = test::readFrameNumber(f->toImage());
          return frame == c.frame;
        },
        kDeadlineMs))
        << c.what << ": frame " << frame;
  }
}

}  // namespace
}  // namespace cdk
