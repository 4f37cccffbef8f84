#pragma once
// LegacyLayer: the legacy program's layer. It plays one roll as a
// LegacyMovie on the movie's own time line, confined to the roll's
// selection [markIn, max(markIn, markOut)] (seconds), so every elapsed time
// subtracts the in point and every remaining time is taken from the out
// point. It is a CDKLayer to the views and the document (the same
// operations), and shares the main program's picture path: the movie's
// frame slot, the texture upload and the filter chain.
//
// What differs from the main program's layer: the movie is opened from the
// roll's stored reference (movieRef, else its path) and pre-rolled, a rate
// set on a pre-rolled layer starts it at 1.0 (a rate of 0 stops it), a hard
// loop is the movie's own loop (no end is reported), the transition point
// is an absolute movie time and is reported at most once per loaded roll,
// and the one-band level is the meter's.
//
// Threads: as CDKLayer. The render thread reads the roll through a
// snapshot made on the main thread, never the roll itself.

#include "engine/cdk_layer.h"

#include <QMetaObject>

#include <atomic>
#include <memory>
#include <mutex>

namespace cdk {

namespace media {
class LegacyMovie;
}

class LegacyLayer : public CDKLayer {
  Q_OBJECT
 public:
  // How long opening a roll's movie may take (a dead mount gives up).
  static constexpr double kOpenTimeout = 5.0;

  explicit LegacyLayer(QObject* parent = nullptr);
  ~LegacyLayer() override;

  void setDelegate(CDKLayerDelegate* delegate) override;
  CDKLayerDelegate* delegate() const override;
  void setClock(const Clock* clock) override;

  void setRoll(std::shared_ptr<QVRRoll> roll) override;
  std::shared_ptr<QVRRoll> roll() const override;
  void setupVideo() override { setMovieSelectionToInOutPoints(); }
  void setFilters() override;

  bool renderImageForTime(double displayTime) override;
  LayerImage outputImage() const override;
  QImage outputImageCpu() const override;
  int prepareGLResources(int) override { return 0; }
  void releaseGLResources() override;

  // fromItem: the movie reached its stop (its end notice); false: the view
  // ends the clip (movieForceEnd): rate 0, muted, and reported once.
  void movieEnded(bool fromItem) override;
  void setFalseEndingToSecondsFromNow(float) override {}
  // The transition point as an absolute movie time: the out point plus the
  // signed duration.
  void setLayerNextTransitionStartTimeFromTransitionDuration(float duration) override;
  void setWillAutoTake(bool on) override { willAutoTake_.store(on); }
  bool willAutoTake() const override { return willAutoTake_.load(); }
  bool didAutoTake() const override { return didAutoTake_.load(); }
  MediaTime layerTransitionStartCMTime() const override;
  bool shouldFalseEnd() const override { return false; }
  MediaTime falseEndingCMTime() const override { return MediaTime::zero(); }
  bool movieDidEnd() const override { return movieDidEnd_.load(); }
  bool isFrozen() const override { return isFrozen_.load(); }
  void setIsFrozen(bool frozen) override;

  void setMovieRate(float rate) override;
  float movieRate() const override;
  void play() override;
  void clearRateBlockEnd() override { rateBlockEnd_.store(false); }
  bool rateBlockEnd() const override { return rateBlockEnd_.load(); }
  bool isPrerolled() const { return isPrerolled_.load(); }

  void gotoMarkIn() override;
  void gotoMarkOut() override;
  void goto10() override { gotoBeforeEnd(10); }
  void goto20() override { gotoBeforeEnd(20); }
  void goto30() override { gotoBeforeEnd(30); }
  void scrubberAction(double seconds) override;
  void stepMovieForward() override;
  void stepMovieBackward() override;
  double scrubberMaxPosition() const override { return scrubberMaxPosition_; }
  void setMarkIn() override;
  void setMarkOut() override;

  void updateAudioGain() override;
  void setDissolveLevel(float level) override;
  float dissolveLevel() const override { return dissolveLevel_.load(); }
  float fadeLevel() const override { return fadeLevel_.load(); }
  float audioGain() const override { return audioGain_.load(); }
  void setMute(bool mute) override;
  bool mute() const override { return mute_.load(); }
  void setAllowLayerFadeIn(bool allow) override;
  bool allowLayerFadeIn() const override { return allowFadeIn_.load(); }
  void setAllowLayerFadeOut(bool allow) override { allowFadeOut_.store(allow); }
  bool allowLayerFadeOut() const override { return allowFadeOut_.load(); }
  void setOutputRect(const QRectF& rect) override;
  QRectF outputRect() const override;
  void setHardLoop(bool on) override;
  bool hardLoop() const override { return hardLoop_.load(); }
  void setLinkAfterAbort(bool on) override { linkAfterAbort_.store(on); }
  bool linkAfterAbort() const override { return linkAfterAbort_.load(); }
  void setPlaysSelectionOnly(bool) override {}  // the movie always plays its selection
  bool rollHasVideo() const override { return rollHasVideo_.load(); }
  QImage currentImage() override;
  AudioLevels audioLevels() const override;
  void cleanUp() override;

  MediaTime layerAbsoluteCurrentCMTime() const override;
  MediaTime layerElapsedCMTime() const override;
  MediaTime layerRemainingCMTime() const override;
  double layerRemainingTimeTimesRate() const override;
  double layerRemainingTime() const override { return layerRemainingTime_.load(); }
  double elapsedTimeDouble() const override { return elapsedTimeDouble_.load(); }
  double remainingTimeDouble() const override { return remainingTimeDouble_.load(); }

  void preroll() override;
  void prerollInPlace() override;
  void scrubberUpdateTimerFired() override;
  void audioLevelTimerFired() override;
  void setMovieSelectionToInOutPoints() override;
  void gotoRemainingTime(float seconds) override;
  void gotoElapsedTime(float seconds) override;

  // The meter's level, 0 to 60 in steps of 2 (audioLevelTimerFired).
  int audioLevel() const override { return audioLevel_; }
  void setAudioLevel(int level) override;
  double scrubberPosition() const override { return scrubberPosition_; }
  // The movie (tests); null without one.
  std::shared_ptr<media::LegacyMovie> movie() const;

  struct Snapshot;

 private:
  void gotoBeforeEnd(int seconds);
  void seekAbsolute(double seconds);
  void postToDelegate(void (CDKLayerDelegate::*call)(CDKLayer*));
  std::shared_ptr<const Snapshot> snap() const;
  double now() const;

  std::atomic<CDKLayerDelegate*> delegate_{nullptr};
  std::atomic<const Clock*> clock_;

  // Main thread.
  std::shared_ptr<QVRRoll> roll_;
  QMetaObject::Connection rollConnection_;
  QMetaObject::Connection movieConnections_[2];
  double scrubberMaxPosition_ = 0;
  double scrubberPosition_ = 0;
  bool skipScrubberUpdate_ = false;
  int audioLevel_ = 0;

  // Shared with the render thread.
  mutable std::mutex mutex_;  // snapshot, movie, output rect
  std::shared_ptr<const Snapshot> snapshot_;
  std::shared_ptr<media::LegacyMovie> movie_;
  QRectF outputRect_;
  std::atomic<uint64_t> loadGeneration_{0};
  std::atomic<bool> hasRoll_{false};
  std::atomic<bool> mute_{true}, needsDisplay_{false}, hardLoop_{false}, willAutoTake_{false}, didAutoTake_{false};
  std::atomic<bool> movieDidEnd_{false}, rateBlockEnd_{false}, isFrozen_{false}, isPrerolled_{false};
  std::atomic<bool> linkAfterAbort_{false}, allowFadeIn_{true}, allowFadeOut_{true}, rollHasVideo_{false};
  std::atomic<float> fadeLevel_{1}, oldFadeLevel_{1}, dissolveLevel_{1}, oldDissolveLevel_{1}, audioGain_{1};
  std::atomic<double> transitionStart_{0};
  std::atomic<double> currentAbsoluteTime_{0}, layerRemainingTime_{0}, elapsedTimeDouble_{0},
      remainingTimeDouble_{0};
  std::atomic<double> lastRenderTime_{-1};

  // Render thread.
  struct Render;
  std::unique_ptr<Render> render_;
};

}  // namespace cdk
