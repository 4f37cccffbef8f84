#include "records/qvr_roll.h"
#include "engine/cdk_layer.h"
#include "platform/log/log.h"
#include "platform/media/media_player.h"
#include "platform/time/clock.h"
#include "support/layer_view_fake.h"
#include "support/media_fixtures.h"

#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace cdk {
namespace {

using test::MediaFixtures;
using test::MovieSpec;

constexpr int kDeadlineMs = 20000;  // safety limit only

using FakeView = test::LayerViewFake;

MediaTime frames(int n, int fps = 25) { return MediaTime::make(n, fps); }

class CDKLayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qputenv("CDK_AUDIO_SINK", "fake"); }
  void SetUp() override {
    layer_ = std::make_unique<CDKLayer>();
    layer_->setDelegate(&view_);
    layer_->setOutputRect(QRectF(0, 0, 320, 240));
  }
  void TearDown() override {
    layer_->cleanUp();
    layer_.reset();
    QTest::qWait(1);
    media::waitForPlayerTeardowns();
  }

  QString movie(MovieSpec spec = {}) {
    const QString path = fixtures_.movie(spec);
    EXPECT_FALSE(path.isEmpty()) << fixtures_.lastError().toStdString();
    return path;
  }

  static std::shared_ptr<QVRRoll> roll(const QString& path, MediaTime in, MediaTime out, MediaTime duration,
                                       bool video = true, bool audio = true) {
    auto r = std::make_shared<QVRRoll>();
    r->setPath(path);
    r->setHasVideo(video);
    r->setHasAudio(audio);
    r->setAbsoluteDurationCMTime(duration);
    r->setMarkInCMTime(in);
    r->setMarkOutCMTime(out);
    return r;
  }

  void load(const std::shared_ptr<QVRRoll>& r) {
    layer_->setRoll(r);
    auto p = layer_->player();
    ASSERT_TRUE(p);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->status() != media::MediaPlayer::Status::Loading; }, kDeadlineMs));
    ASSERT_EQ(p->status(), media::MediaPlayer::Status::Ready);
  }

  // Runs the render loop (as the view's display link would) until done().
  bool renderUntil(const std::function<bool()>& done, std::vector<int>* seen = nullptr) {
    return test::renderLayerUntil(*layer_, done, kDeadlineMs, seen);
  }

  int frameOnScreen() {
    auto p = layer_->player();
    (void)QTest::qWaitFor([&] { return !p->seekPending(); }, kDeadlineMs);
    std::vector<int> seen;
    const double until = Clock::monotonic().now() + 0.2;
    renderUntil([&] { return Clock::monotonic().now() > until; }, &seen);
    return seen.empty() ? -2 : seen.back();
  }

  FakeView view_;
  ManualClock clock_{100};
  MediaFixtures fixtures_;
  std::unique_ptr<CDKLayer> layer_;
};

TEST_F(CDKLayerTest, ProgramLayerPlaysFromTheMarkInFrameToTheMarkOutFrameAndEndsOnce) {
  // Mark in at frame 13 (0.52 s), which rounding to 1/60 s would show as frame 12.
  load(roll(movie(), frames(13), frames(30), frames(50)));
  std::vector<int> seen;
  renderUntil([&] { return !seen.empty(); }, &seen);
  EXPECT_EQ(seen.front(), 13);
  EXPECT_EQ(layer_->layerAbsoluteCurrentCMTime().seconds(), 0);
  EXPECT_NEAR(layer_->layerElapsedCMTime().seconds(), -0.52, 1e-6);  // preview timing before the take
  EXPECT_EQ(layer_->scrubberMaxPosition(), 17 / 25.0);

  view_.programMode = true;  // the take
  layer_->setMovieRate(1);
  ASSERT_TRUE(renderUntil([&] { return view_.ends > 0; }, &seen));
  EXPECT_EQ(seen.back(), 29);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_TRUE(layer_->movieDidEnd());
  EXPECT_NEAR(layer_->layerElapsedCMTime().seconds(), 17 / 25.0, 0.05);
  EXPECT_NEAR(layer_->layerRemainingCMTime().seconds(), 0, 0.05);
  layer_->movieEnded(true);  // a second end is not reported again
  QTest::qWait(20);
  EXPECT_EQ(view_.ends, 1);
}

TEST_F(CDKLayerTest, PreviewLayerPlaysTheWholeMediaInMediaTime) {
  view_.name = QStringLiteral("previewVideoView");
  view_.fades = false;
  load(roll(movie(), frames(10), frames(40), frames(50)));
  EXPECT_EQ(frameOnScreen(), 10);  // stands at the mark in
  EXPECT_EQ(test::readFrameNumber(layer_->currentImage()), 10);  // the poster of the playhead
  struct Case {
    const char* what;
    std::function<void()> act;
    int frame;
    double elapsed, remaining;  // preview timing: from the mark in, to the mark out
  };
  const std::vector<Case> cases = {
      {"goto mark out", [&] { layer_->gotoMarkOut(); }, 40, 1.2, 0},
      {"scrubber in media seconds", [&] { layer_->scrubberAction(0.2); }, 5, -0.2, 1.4},
      {"step forward", [&] { layer_->stepMovieForward(); }, 6, -0.16, 1.36},
      {"step backward", [&] { layer_->stepMovieBackward(); }, 5, -0.2, 1.4},
      {"goto mark in", [&] { layer_->gotoMarkIn(); }, 10, 0, 1.2},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(frameOnScreen(), c.frame) << c.what;
    EXPECT_NEAR(layer_->layerElapsedCMTime().seconds(), c.elapsed, 0.021) << c.what;
    EXPECT_NEAR(layer_->layerRemainingCMTime().seconds(), c.remaining, 0.021) << c.what;
  }
  // Ends of the media are not the preview's business.
  layer_->setMovieRate(1);
  (void)QTest::qWaitFor([&] { return layer_->layerAbsoluteCurrentCMTime().seconds() > 1.9; }, kDeadlineMs);
  QTest::qWait(200);
  EXPECT_EQ(view_.ends, 0);
}

TEST_F(CDKLayerTest, GotosOnTheProgramViewCountFromTheMarkIn) {
  MovieSpec spec;
  spec.size = QSize(64, 48);
  spec.fpsNum = 10;
  spec.frames = 260;  // 26 s
  spec.audioCodec = test::AudioCodec::None;
  const QString path = movie(spec);
  // Selection 1 s .. 26 s = 25 s: goto30 goes to the start, goto10 to 15 s after the mark in.
  load(roll(path, frames(10, 10), frames(260, 10), frames(260, 10), true, false));
  view_.programMode = true;
  layer_->setOutputRect(QRectF(0, 0, 64, 48));
  struct Case {
    const char* what;
    void (CDKLayer::*go)();
    int frame;
  };
  const Case cases[] = {
      {"goto10", &CDKLayer::goto10, 160},
      {"goto20", &CDKLayer::goto20, 60},
      {"goto30 on a 25 s selection", &CDKLayer::goto30, 10},
      {"goto mark out stands at the end", &CDKLayer::gotoMarkOut, 259},
      {"goto mark in is player time 0", &CDKLayer::gotoMarkIn, 10},
  };
  for (const Case& c : cases) {
    (layer_.get()->*c.go)();
    EXPECT_EQ(frameOnScreen(), c.frame) << c.what;
  }
  layer_->goto10();
  (void)frameOnScreen();
  EXPECT_NEAR(layer_->layerElapsedCMTime().seconds(), 15, 0.01);
  EXPECT_NEAR(layer_->layerRemainingCMTime().seconds(), 10, 0.01);
}

TEST_F(CDKLayerTest, ReverseRateGivesFallingFrames) {
  MovieSpec spec;
  spec.container = test::Container::Mkv;
  load(roll(movie(spec), frames(5), frames(45), frames(50)));
  view_.programMode = true;
  layer_->scrubberAction(1.0);  // frame 30
  EXPECT_EQ(frameOnScreen(), 30);
  std::vector<int> seen;
  layer_->setMovieRate(-1);
  ASSERT_TRUE(renderUntil([&] { return !seen.empty() && seen.back() == 5; }, &seen));
  // A loaded machine may drop most of the frames between; one between the
  // two ends still shows the clip playing backwards rather than jumping.
  EXPECT_GE(seen.size(), 3u);
  EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
  EXPECT_EQ(view_.ends, 0);  // reaching the start is not the end
}

TEST_F(CDKLayerTest, EndHandlingTable) {
  const QString path = movie();
  struct Case {
    const char* what;
    bool fromItem;
    std::optional<bool> programMode;
    bool freeze, looping, blockEnd, atZero;
    int ends;
    bool frozen;
  };
  const Case cases[] = {
      {"item end on air", true, true, false, false, false, false, 1, false},
      {"item end at time 0 is ignored", true, true, false, false, false, true, 0, false},
      {"nil end at time 0 still ends", false, true, false, false, false, true, 1, false},
      {"blocked by a stop", true, true, false, false, true, false, 0, false},
      {"nil end clears the block", false, true, false, false, true, false, 1, false},
      {"not on air", true, false, false, false, false, false, 0, false},
      {"program mode never set", true, std::nullopt, false, false, false, false, 0, false},
      {"temporary freeze holds the end", true, true, true, false, false, false, 0, true},
      {"freeze while looping ends", true, true, true, true, false, false, 1, false},
      {"freeze ignores a nil end", false, true, true, false, false, false, 1, false},
  };
  for (const Case& c : cases) {
    view_ = FakeView();
    view_.freeze = c.freeze;
    view_.looping = c.looping;
    load(roll(path, frames(0), frames(50), frames(50)));
    view_.programMode = c.programMode;
    if (!c.atZero) {
      layer_->scrubberAction(0.4);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !layer_->player()->seekPending(); }, kDeadlineMs));
    }
    layer_->clearRateBlockEnd();  // the scrub stopped the player
    if (c.blockEnd) layer_->setMovieRate(0);
    layer_->movieEnded(c.fromItem);
    QTest::qWait(20);
    EXPECT_EQ(view_.ends, c.ends) << c.what;
    EXPECT_EQ(layer_->isFrozen(), c.frozen) << c.what;
    EXPECT_EQ(view_.showControls, c.frozen ? 1 : 0) << c.what;
  }
  // A still always reports its end.
  auto still = std::make_shared<QVRRoll>();
  still->setPath(fixtures_.pngStill());
  still->setHasImage(true);
  view_ = FakeView();
  layer_->setRoll(still);
  layer_->movieEnded(true);
  QTest::qWait(20);
  EXPECT_EQ(view_.ends, 1);
}

TEST_F(CDKLayerTest, TransitionPointIsReportedOncePerRoll) {
  auto r = roll(movie(), frames(0), frames(30), frames(50));
  load(r);
  view_.programMode = true;
  layer_->setLayerNextTransitionStartTimeFromTransitionDuration(-0.6f);  // 1.2 s - 0.6 s
  EXPECT_NEAR(layer_->layerTransitionStartCMTime().seconds(), 0.6, 1e-9);
  layer_->setLayerNextTransitionStartTimeFromTransitionDuration(0);  // leaves it
  EXPECT_NEAR(layer_->layerTransitionStartCMTime().seconds(), 0.6, 1e-9);
  layer_->setWillAutoTake(true);
  layer_->setMovieRate(1);
  ASSERT_TRUE(renderUntil([&] { return view_.transitionPoints > 0; }));
  EXPECT_GE(layer_->layerAbsoluteCurrentCMTime().seconds(), 0.6);
  EXPECT_TRUE(layer_->didAutoTake());
  EXPECT_FALSE(layer_->willAutoTake());
  // Sought back before the point and armed again: not reported twice.
  layer_->gotoMarkIn();
  layer_->setWillAutoTake(true);
  ASSERT_TRUE(renderUntil([&] { return view_.ends > 0; }));
  EXPECT_EQ(view_.transitionPoints, 1);
  // A new roll re-arms it.
  load(r);
  layer_->setWillAutoTake(true);
  layer_->setMovieRate(1);
  ASSERT_TRUE(renderUntil([&] { return view_.transitionPoints > 1; }));
  EXPECT_EQ(view_.transitionPoints, 2);
}

TEST_F(CDKLayerTest, AMeteredClipWithoutSoundSaysItHasNoAudioTrack) {
  MovieSpec silent;
  silent.audioCodec = test::AudioCodec::None;
  const QString withSound = movie(), withoutSound = movie(silent);
  const QString line = QStringLiteral("Failed to get the audio track");
  const struct {
    bool metered, sound;
    bool reported;
  } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "metered " << c.metered << ", sound " << c.sound);
    log::Capture capture;
    layer_->setEnableMeterShadow(c.metered);
    load(roll(c.sound ? withSound : withoutSound, frames(0), frames(50), frames(50), true, c.sound));
    EXPECT_EQ(capture.hasConsole(line), c.reported) << capture.consoleLines().join('\n').toStdString();
  }
}

TEST_F(CDKLayerTest, FalseEndingEndsEarlyOnceAndNeverPastTheSelection) {
  auto r = roll(movie(), frames(0), frames(50), frames(50));
  load(r);
  view_.programMode = true;
  log::Capture capture;
  layer_->setMovieRate(1);
  ASSERT_TRUE(renderUntil([&] { return layer_->layerElapsedCMTime().seconds() > 0.3; }));
  layer_->setFalseEndingToSecondsFromNow(0.4f);
  EXPECT_TRUE(layer_->shouldFalseEnd());
  const double end = layer_->falseEndingCMTime().seconds();
  EXPECT_GT(end, 0.6);
  EXPECT_LT(end, 1.0);
  const double left = layer_->layerRemainingTimeTimesRate();
  EXPECT_GT(left, 0);
  EXPECT_LE(left, 0.41);  // to the false end, not to the end of the selection
  EXPECT_FALSE(capture.consoleLines().filter(QStringLiteral(" remaining longer than transition at ")).isEmpty());
  ASSERT_TRUE(renderUntil([&] { return view_.ends > 0; }));
  EXPECT_TRUE(capture.hasPlayback(QStringLiteral("    TimeBoundry new end Observed")));
  EXPECT_NEAR(layer_->layerAbsoluteCurrentCMTime().seconds(), end, 0.1);
  EXPECT_LT(layer_->layerAbsoluteCurrentCMTime().seconds(), 1.9);
  QTest::qWait(100);
  EXPECT_EQ(view_.ends, 1);

  // Asked for more than is left, at twice the speed: the end of the media
  // still ends it, once.
  load(r);
  view_.ends = 0;
  layer_->setMovieRate(2);
  layer_->setFalseEndingToSecondsFromNow(100);
  EXPECT_NEAR(layer_->falseEndingCMTime().seconds(), 2.0, 0.01);
  ASSERT_TRUE(renderUntil([&] { return view_.ends > 0; }));
  QTest::qWait(100);
  EXPECT_EQ(view_.ends, 1);
}

TEST_F(CDKLayerTest, AMovieShowsNothingBeforeItsFirstFrameButSoundOnlyRollsKeepRendering) {
  ManualClock& clock = clock_;
  layer_->setClock(&clock);
  const QString path = movie();
  layer_->setRoll(roll(path, frames(0), frames(50), frames(50)));
  // The first request, then requests after the 0.05 s window: whenever one
  // reports a new image, that image is a real picture of the clip.
  EXPECT_FALSE(layer_->renderImageForTime(0));
  int reported = 0;
  for (int i = 0; i < 50 && reported < 3; ++i) {
    clock.advance(0.1);
    if (layer_->renderImageForTime(0)) {
      ++reported;
      EXPECT_EQ(test::readFrameNumber(layer_->outputImageCpu()), 0) << "render " << i;
    }
    QTest::qWait(10);
  }
  EXPECT_GT(reported, 0);
  // Sound only: the mute picture, rendered every 0.05 s.
  MovieSpec sound;
  sound.video = false;
  load(roll(movie(sound), frames(0), frames(50), frames(50), false, true));
  EXPECT_TRUE(layer_->mute());
  (void)layer_->renderImageForTime(0);
  clock.advance(0.01);
  EXPECT_FALSE(layer_->renderImageForTime(0));
  clock.advance(0.06);
  EXPECT_TRUE(layer_->renderImageForTime(0));
  EXPECT_EQ(layer_->outputImage().texture, 0u);
  EXPECT_TRUE(layer_->outputImageCpu().isNull());
}

// A still is drawn at the first refresh once it is loaded and once it is
// started (a cut plays it, and starting stamps the render time), and
// otherwise at most once a 0.05 s window, so that its fade-in moves on.
TEST_F(CDKLayerTest, StillIsDrawnAtTheFirstRefreshAfterItsLoadOrStartThenOnceAWindow) {
  ManualClock& clock = clock_;
  layer_->setClock(&clock);
  auto still = std::make_shared<QVRRoll>();
  still->setPath(fixtures_.pngStill(QSize(320, 240), 77));
  still->setHasImage(true);
  constexpr double kRefresh = 1 / 60.0;
  struct Case {
    const char* what;
    std::function<void()> start;  // between the load and the first refresh
  };
  const Case cases[] = {
      {"loaded", [] {}},
      {"cut by play", [&] { layer_->play(); }},
      {"cut by rate 1", [&] { layer_->setMovieRate(1); }},
  };
  for (const Case& c : cases) {
    layer_->setRoll(still);
    EXPECT_FALSE(layer_->mute()) << c.what;
    c.start();
    clock.advance(kRefresh);
    EXPECT_TRUE(layer_->renderImageForTime(0)) << c.what;
    EXPECT_EQ(test::readFrameNumber(layer_->outputImageCpu()), 77) << c.what;
    clock.advance(kRefresh);
    EXPECT_FALSE(layer_->renderImageForTime(0)) << c.what << ": inside the window";
    layer_->play();  // started again inside the window: drawn at once
    clock.advance(kRefresh);
    EXPECT_TRUE(layer_->renderImageForTime(0)) << c.what << ": started again";
    clock.advance(kRefresh);
    EXPECT_FALSE(layer_->renderImageForTime(0)) << c.what;
    clock.advance(0.06);
    EXPECT_TRUE(layer_->renderImageForTime(0)) << c.what << ": past the window";
  }
}

// A still's fade-in is measured from its first render and, as a movie's,
// drawn only on a view that shows fades by a layer allowed to fade in: the
// still cued on the preview stands at full strength.
TEST_F(CDKLayerTest, StillFadesInOnlyWhereFadesAreShownAndAllowed) {
  ManualClock& clock = clock_;
  layer_->setClock(&clock);
  auto still = std::make_shared<QVRRoll>();
  still->setPath(fixtures_.pngStill(QSize(320, 240), 77));
  still->setHasImage(true);
  still->setFadeInDuration(2);
  const double half = std::pow(0.5, 0.65);
  struct Case {
    const char* what;
    bool showFades, allowFadeIn;
    double atStart, atOneSecond;  // alpha at the first render and 1 s later
  };
  const Case cases[] = {
      {"program view, fade allowed", true, true, 0, half},
      {"preview view", false, true, 1, 1},
      {"program view, fade not allowed", true, false, 1, 1},
  };
  for (const Case& c : cases) {
    view_.fades = c.showFades;
    layer_->setRoll(still);
    layer_->setAllowLayerFadeIn(c.allowFadeIn);
    ASSERT_TRUE(layer_->renderImageForTime(0)) << c.what;
    EXPECT_NEAR(layer_->fadeLevel(), c.atStart, 1e-6) << c.what;
    clock.advance(1.0);
    ASSERT_TRUE(layer_->renderImageForTime(0)) << c.what;
    EXPECT_NEAR(layer_->fadeLevel(), c.atOneSecond, 1e-6) << c.what;
    const QImage out = layer_->outputImageCpu();
    ASSERT_FALSE(out.isNull()) << c.what;
    EXPECT_NEAR(out.pixelColor(300, 230).alphaF(), c.atOneSecond, 0.01) << c.what;
  }
}

// A clock whose first reading on another thread than the test's waits until
// the test lets it go: a render is held in its middle.
class HeldClock : public Clock {
 public:
  explicit HeldClock(std::thread::id main) : main_(main) {}
  double now() const override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() != main_ && !held_) {
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    return now_;
  }
  // False when no render came to be held in time (a safety limit only).
  bool waitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kDeadlineMs), [&] { return held_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  void advance(double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += seconds;
  }

 private:
  const std::thread::id main_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable bool held_ = false;
  bool released_ = false;
  double now_ = 100;
};

// A render of the previous roll that is still running when a new roll is
// loaded publishes nothing: not its picture, not its times, and it does not
// use up the new roll's first render (from which a still's fade counts).
TEST_F(CDKLayerTest, ARenderRunningAcrossALoadPublishesNothingIntoTheNewRoll) {
  HeldClock clock(std::this_thread::get_id());
  layer_->setClock(&clock);
  struct Restore {
    CDKLayer* layer;
    ~Restore() { layer->setClock(nullptr); }
  } restore{layer_.get()};
  load(roll(movie(), frames(12), frames(50), frames(50)));
  auto player = layer_->player();
  // The prerolled picture waits in the player's slot.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !player->pictureFormat().size.isEmpty() && !player->seekPending(); },
                              kDeadlineMs));
  player.reset();

  auto still = std::make_shared<QVRRoll>();
  still->setPath(fixtures_.pngStill(QSize(320, 240), 77));
  still->setHasImage(true);
  still->setFadeInDuration(2);

  bool published = true;
  std::thread render([&] { published = layer_->renderImageForTime(0); });
  const bool held = clock.waitUntilHeld();
  if (held) layer_->setRoll(still);  // while the movie's render is held
  clock.release();
  render.join();
  ASSERT_TRUE(held) << "the render never read the clock";
  EXPECT_FALSE(published);
  EXPECT_TRUE(layer_->outputImageCpu().isNull()) << "the movie's picture was published into the still";
  EXPECT_EQ(layer_->fadeLevel(), 0) << "the movie's fade was published into the still";

  clock.advance(1.0);
  ASSERT_TRUE(layer_->renderImageForTime(0));
  EXPECT_EQ(layer_->fadeLevel(), 0) << "the still's fade-in starts at its own first render";
  clock.advance(2.5);
  ASSERT_TRUE(layer_->renderImageForTime(0));
  EXPECT_EQ(layer_->fadeLevel(), 1);
  EXPECT_EQ(test::readFrameNumber(layer_->outputImageCpu()), 77);
}

TEST_F(CDKLayerTest, MarksTakenOnTheProgramViewAddTheMarkInThePlayerWasBuiltWith) {
  auto r = roll(movie(), frames(10), frames(45), frames(50));
  load(r);
  view_.programMode = true;
  layer_->scrubberAction(0.2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !layer_->player()->seekPending(); }, kDeadlineMs));
  layer_->setMarkIn();
  EXPECT_NEAR(r->markInCMTime().seconds(), 0.6, 1e-6);  // 0.4 + 0.2, not 0.6 + 0.2
  layer_->setMarkOut();
  EXPECT_NEAR(r->markOutCMTime().seconds(), 0.6, 1e-6);
  EXPECT_NEAR(r->selectionDurationCMTime().seconds(), 0, 1e-6);

  // On the preview the playhead is the media time itself.
  view_ = FakeView();
  view_.name = QStringLiteral("previewVideoView");
  r->setMarkInCMTime(frames(5));
  r->setMarkOutCMTime(frames(45));
  load(r);
  layer_->scrubberAction(1.0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !layer_->player()->seekPending(); }, kDeadlineMs));
  layer_->setMarkOut();
  EXPECT_NEAR(r->markOutCMTime().seconds(), 1.0, 1e-6);
}

TEST_F(CDKLayerTest, AnEmptySelectionEndsAtOnce) {
  view_.programMode = true;
  layer_->setRoll(roll(movie(), frames(20), frames(20), frames(50)));
  layer_->setMovieRate(1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return view_.ends == 1; }, kDeadlineMs));
}

TEST_F(CDKLayerTest, RateStopBlocksTheEndUntilTheNextRoll) {
  auto r = roll(movie(), frames(0), frames(50), frames(50));
  load(r);
  layer_->setMovieRate(2);
  EXPECT_FALSE(layer_->rateBlockEnd());
  EXPECT_EQ(layer_->movieRate(), 2);
  layer_->setMovieRate(0);
  EXPECT_TRUE(layer_->rateBlockEnd());
  EXPECT_EQ(layer_->movieRate(), 0);
  EXPECT_EQ(layer_->layerRemainingTimeTimesRate(), 0);  // paused
  load(r);
  EXPECT_FALSE(layer_->rateBlockEnd());
}

TEST_F(CDKLayerTest, VolumeIsFadeTimesDissolveTimesGain) {
  auto r = roll(movie(), frames(0), frames(50), frames(50));
  r->setInputAudioGain(1.5f);  // amplifies: 2
  load(r);
  view_.fades = false;
  renderUntil([&] { return layer_->fadeLevel() == 1; });
  layer_->setDissolveLevel(0.25f);
  auto p = layer_->player();
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::fabs(p->volume() - 0.5) < 1e-6; }, kDeadlineMs));
  EXPECT_FLOAT_EQ(layer_->audioLevels().volume, 0.5f);
}

TEST_F(CDKLayerTest, EmptyLayerRendersNothingAndTheRenderThreadMayEmptyIt) {
  EXPECT_FALSE(layer_->renderImageForTime(0));
  EXPECT_TRUE(layer_->mute());
  load(roll(movie(), frames(0), frames(50), frames(50)));
  renderUntil([&] { return !layer_->outputImageCpu().isNull(); });
  std::thread renderThread([&] { layer_->setRoll(nullptr); });
  renderThread.join();
  EXPECT_FALSE(layer_->renderImageForTime(0));  // at once
  EXPECT_TRUE(layer_->outputImageCpu().isNull());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !layer_->roll(); }, kDeadlineMs));  // the rest on main
  EXPECT_FALSE(layer_->player());

  // A roll loaded on the main thread before the emptying reaches it stays.
  std::thread again([&] { layer_->setRoll(nullptr); });
  again.join();
  auto next = roll(movie(), frames(0), frames(50), frames(50));
  layer_->setRoll(next);
  QTest::qWait(50);
  EXPECT_EQ(layer_->roll(), next);
  EXPECT_TRUE(layer_->player());
}

// A GL 3.3 context current on this thread for as long as it lives.
struct CurrentContext {
  CurrentContext() {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    surface.setFormat(format);
    surface.create();
    context.setFormat(format);
    ok = context.create() && context.makeCurrent(&surface);
  }
  ~CurrentContext() {
    if (ok) context.doneCurrent();
  }
  QOffscreenSurface surface;
  QOpenGLContext context;
  bool ok = false;
};

// The output texture of a layer's pass as an upright picture.
QImage readTexture(unsigned texture, QSize size) {
  QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
  GLuint fbo = 0;
  f->glGenFramebuffers(1, &fbo);
  f->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  QImage image(size, QImage::Format_RGBA8888_Premultiplied);
  if (f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    f->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
  else
    image = QImage();
  f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
  f->glDeleteFramebuffers(1, &fbo);
  return image.mirrored();
}

// A layer standing paused that loads one roll after another draws each new
// roll's first picture (at its mark in) on its first refresh that has one,
// never the picture of the roll before, a still's included.
TEST_F(CDKLayerTest, APausedLayerDrawsEachNewRollsFirstPictureNotThePreviousOne) {
  CurrentContext gl;
  if (!gl.ok) GTEST_SKIP() << "no GL 3.3 context";
  view_.name = QStringLiteral("previewVideoView");
  view_.fades = false;
  struct Clip {
    const char* what;
    QColor band;
    bool still;
    int markIn;  // frames; the number on the picture expected
  };
  const Clip clips[] = {
      {"red movie", QColor(255, 0, 0), false, 0},   {"blue movie", QColor(0, 0, 255), false, 13},
      {"green still", QColor(0, 255, 0), true, 7},   {"red movie again", QColor(255, 0, 0), false, 0},
      {"blue movie again", QColor(0, 0, 255), false, 13},
  };
  std::map<int, QString> made;  // by colour
  for (const Clip& c : clips) {
    std::shared_ptr<QVRRoll> r;
    if (c.still) {
      r = std::make_shared<QVRRoll>();
      r->setPath(fixtures_.pngStill(QSize(320, 240), c.markIn, c.band));
      r->setHasImage(true);
      layer_->setRoll(r);
    } else {
      QString& path = made[int(c.band.rgb())];
      if (path.isEmpty()) {
        MovieSpec spec;
        spec.band = c.band;
        spec.audioCodec = test::AudioCodec::None;
        path = fixtures_.movie(spec, QStringLiteral("band%1").arg(c.band.rgb(), 0, 16));
        ASSERT_FALSE(path.isEmpty()) << fixtures_.lastError().toStdString();
      }
      r = roll(path, frames(c.markIn), frames(50), frames(50), true, false);
    }
    r->setInputGamma(1.4f);  // a colour value: the layer's own pass draws it
    if (!c.still) load(r);
    ASSERT_TRUE(QTest::qWaitFor([&] { return layer_->renderImageForTime(0); }, kDeadlineMs)) << c.what;
    const LayerImage image = layer_->outputImage();
    ASSERT_NE(image.texture, 0u) << c.what;
    const QImage shown = readTexture(image.texture, image.size);
    ASSERT_FALSE(shown.isNull()) << c.what;
    const QColor band = test::readBandColour(shown);
    EXPECT_NEAR(band.red(), c.band.red(), 40) << c.what;
    EXPECT_NEAR(band.green(), c.band.green(), 40) << c.what;
    EXPECT_NEAR(band.blue(), c.band.blue(), 40) << c.what;
    EXPECT_EQ(test::readFrameNumber(shown), c.markIn) << c.what;
  }
  layer_->releaseGLResources();
}

// At the reset colour values a layer runs no pass of its own: it hands the
// composite its decoded planes. A colour value set on the roll brings the
// pass back at the next render.
TEST_F(CDKLayerTest, ResetColourValuesHandOverThePlanesAndASetValueRunsThePass) {
  CurrentContext gl;
  if (!gl.ok) GTEST_SKIP() << "no GL 3.3 context";
  ManualClock& clock = clock_;
  layer_->setClock(&clock);
  const auto r = roll(movie(), frames(0), frames(50), frames(50));
  load(r);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        clock.advance(0.1);
        return layer_->renderImageForTime(0);
      },
      kDeadlineMs));
  LayerImage image = layer_->outputImage();
  EXPECT_TRUE(image.direct);
  EXPECT_EQ(image.texture, 0u);
  EXPECT_NE(image.planes.planes[0], 0u);
  EXPECT_EQ(image.planes.outputSize, QSize(320, 240));

  r->setInputGamma(1.4f);
  clock.advance(0.1);  // past the window: the standing picture is drawn again
  ASSERT_TRUE(layer_->renderImageForTime(0));
  image = layer_->outputImage();
  EXPECT_FALSE(image.direct);
  EXPECT_NE(image.texture, 0u);

  r->setInputGamma(1.0f);
  clock.advance(0.1);
  ASSERT_TRUE(layer_->renderImageForTime(0));
  EXPECT_TRUE(layer_->outputImage().direct);
  layer_->releaseGLResources();
}

// The texture storage of a roll's pictures is made ahead of their upload,
// within the budget given, from the prerolled picture's size (before the
// layer has taken any picture); then nothing is left to make.
TEST_F(CDKLayerTest, MakesTextureStorageAheadFromThePrerolledPicture) {
  CurrentContext gl;
  if (!gl.ok) GTEST_SKIP() << "no GL 3.3 context";
  EXPECT_EQ(layer_->prepareGLResources(8), 0) << "no roll, nothing known";
  MovieSpec spec;
  spec.size = QSize(96, 64);
  load(roll(movie(spec), frames(0), frames(50), frames(50)));
  auto player = layer_->player();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !player->pictureFormat().size.isEmpty(); }, kDeadlineMs));
  EXPECT_EQ(player->pictureFormat().size, spec.size);
  EXPECT_FALSE(player->pictureFormat().yuv);
  EXPECT_EQ(layer_->prepareGLResources(1), 1);
  EXPECT_EQ(layer_->prepareGLResources(1), 1) << "one picture in each of the two texture sets";
  EXPECT_EQ(layer_->prepareGLResources(8), 0);
  // The picture then goes into that storage and draws.
  ASSERT_TRUE(QTest::qWaitFor([&] { return layer_->renderImageForTime(0); }, kDeadlineMs));
  EXPECT_TRUE(layer_->outputImage().direct);
  EXPECT_EQ(layer_->prepareGLResources(8), 0);
  layer_->releaseGLResources();
}

}  // namespace
}  // namespace cdk

namespace cdk {
namespace {

// The file of a clip playing is cut short. The picture and the times stand
// where the pictures stopped, the rate reads 0 and the clip does not end; on
// the program the operator is told, and the clip is marked missing once it
// leaves the layer, which plays the next clip as usual.
TEST_F(CDKLayerTest, AClipWhoseFileIsCutWhilePlayingStandsStillAndIsReported) {
  struct Case {
    const char* view;
    bool reported;
  };
  const Case cases[] = {{"programVideoView", true}, {"previewVideoView", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    view_.name = QLatin1String(c.view);
    view_.programMode = true;
    view_.ends = 0;
    MovieSpec spec;
    spec.frames = 250;
    const QString path = fixtures_.movie(spec, QStringLiteral("cut%1").arg(n++));
    ASSERT_FALSE(path.isEmpty());
    auto r = roll(path, frames(0), frames(250), frames(250));
    r->setName(QStringLiteral("Walk in"));
    load(r);
    layer_->setMovieRate(1);
    ASSERT_TRUE(renderUntil([&] { return layer_->elapsedTimeDouble() > 1.0; }));

    log::Capture capture;
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), QFile(path).size() / 4), 0);
    auto p = layer_->player();
    ASSERT_TRUE(renderUntil([&] { return p->status() == media::MediaPlayer::Status::Failed; }));
    std::vector<int> seen;
    const double until = Clock::monotonic().now() + 0.3;
    renderUntil([&] { return Clock::monotonic().now() > until; }, &seen);
    ASSERT_FALSE(seen.empty());
    const int shown = seen.back();
    // About a second in (the picture may be a frame or so behind on a busy
    // machine), never back at the start.
    EXPECT_GE(shown, 20) << "the picture stays";
    EXPECT_EQ(seen.size(), 1u) << "and does not change";
    EXPECT_NEAR(layer_->elapsedTimeDouble(), shown / 25.0, 1e-6);
    layer_->setMovieRate(1);  // asked to play again: it cannot
    EXPECT_EQ(layer_->movieRate(), 0);
    QTest::qWait(300);
    (void)layer_->renderImageForTime(Clock::monotonic().now());
    EXPECT_NEAR(layer_->elapsedTimeDouble(), shown / 25.0, 1e-6);
    EXPECT_EQ(view_.ends, 0);
    const QString line =
        QStringLiteral(" media error on the program: \"Walk in\": the file changed while it played (%1)").arg(path);
    EXPECT_EQ(capture.hasConsole(line), c.reported) << capture.consoleLines().join('\n').toStdString();
    EXPECT_FALSE(r->isMissing()) << "not while it is on air";
    // Loaded again (as the loop layer reloads the clip on air), it has not
    // left; its new player cannot play the cut file either.
    layer_->setRoll(r);
    EXPECT_FALSE(r->isMissing());
    if (auto again = layer_->player()) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return again->status() == media::MediaPlayer::Status::Failed; }, kDeadlineMs))
          << "status " << int(again->status()) << ", the layer's player " << (layer_->player() == again ? "still" : "changed")
          << "; " << capture.consoleLines().join('\n').toStdString();
    }

    load(roll(movie(), frames(0), frames(50), frames(50)));
    EXPECT_EQ(r->isMissing(), c.reported);
    layer_->setMovieRate(1);
    std::vector<int> next;
    ASSERT_TRUE(renderUntil([&] { return !next.empty() && next.back() >= 5; }, &next));
    EXPECT_EQ(layer_->movieRate(), 1);
  }
}

}  // namespace
}  // namespace cdk

namespace cdk {
namespace {

// The loop layer reloads the clip on air for its next pass: a file that went
// away meanwhile cannot be played, and the operator is told at once rather
// than at the loop point.
TEST_F(CDKLayerTest, AProgramClipWhoseFileWentAwayIsReportedWhenLoaded) {
  const QString path = movie();
  ASSERT_TRUE(QFile::remove(path));
  auto r = roll(path, frames(0), frames(50), frames(50));
  r->setName(QStringLiteral("Loop"));
  log::Capture capture;
  layer_->setRoll(r);
  auto p = layer_->player();
  ASSERT_TRUE(p);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p->status() == media::MediaPlayer::Status::Failed; }, kDeadlineMs));
  QTest::qWait(50);
  EXPECT_TRUE(capture.hasConsole(
      QStringLiteral(" media error on the program: \"Loop\": the file cannot be played (%1)").arg(path)))
      << capture.consoleLines().join('\n').toStdString();
  EXPECT_EQ(layer_->movieRate(), 0);
  EXPECT_FALSE(r->isMissing());
  layer_->setRoll(nullptr);
  EXPECT_TRUE(r->isMissing());
}

}  // namespace
}  // namespace cdk
