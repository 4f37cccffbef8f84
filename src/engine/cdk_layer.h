#pragma once
// CDKLayer: one clip ("roll") playing inside a video view.
//
// A view owns three layers (current, next, loop). A layer builds one media
// player for its roll, hands the view's render thread the picture for each
// display time run through the filter chain (crop, colour, exposure, gamma,
// hue, geometry, fade alpha), keeps fades and the player's volume in step,
// reports the roll's transition point and its end, and answers the transport
// commands and time queries of counters, transitions and remotes.
//
// A player of the program view that fails (its file cut or written over on
// air, or one that cannot be played) writes a console line naming the clip;
// the layer then stands on its last picture with rate 0 and its times where
// the picture stopped, and its roll is marked missing once it leaves the
// layer.
//
// Time bases: on the program view ("programVideoView") the player plays only
// the roll's selection and its time 0 is the mark in; on any other view it
// plays the whole media and its times are media times.
//
// Threads: the layer is a main-thread object. The render thread of its view
// may call renderImageForTime(), outputImage(), prepareGLResources(),
// releaseGLResources(),
// layerRemainingTimeTimesRate(), movieRate(), setMovieRate(),
// setDissolveLevel(), setFalseEndingToSecondsFromNow(), setRoll(nullptr) and
// the time queries; those never wait for the main thread (what they must do
// there is posted). Everything else is main thread only. A render that is
// running while the main thread loads a roll publishes nothing; the new
// roll's first render is the next one.
//
// Every method is virtual so that views can be tested with a fake layer.

#include "platform/gl/filter_chain.h"
#include "platform/time/media_time.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace cdk {

class Clock;
class QVRRoll;
class CDKLayer;

namespace media {
class MediaPlayer;
}

// What a layer reads from and tells its view (CDKVideoView implements it).
class CDKLayerDelegate {
 public:
  virtual ~CDKLayerDelegate() = default;

  // Read on the main thread (viewName, when players are built) and on the
  // render thread (the others, during a render): answer from atomics or
  // constants.
  virtual QString viewName() const = 0;
  virtual bool showFades() const = 0;
  // Three-valued: never set (nullopt), NO, YES.
  virtual std::optional<bool> viewProgramMode() const = 0;
  virtual bool freezeTemp() const = 0;
  virtual bool isLooping() const = 0;

  // Called on the main thread, queued (never inside a layer call).
  virtual void transitionPointReachedInLayer(CDKLayer* layer) = 0;
  virtual void movieDidEndInLayer(CDKLayer* layer) = 0;
  // The document's updateShowControls (the view forwards it).
  virtual void updateShowControls() = 0;
};

// The filtered picture of a layer, for the view's composite: a GL_TEXTURE_2D
// of the render thread's context holding premultiplied RGBA over transparent
// black, outputRect's size, GL row order (row 0 is the bottom of the
// picture). texture 0: nothing to draw (empty or mute layer).
// direct: the layer's colour steps are at their reset values, so it ran no
// pass: the composite samples its decoded planes (texture is then 0).
struct LayerImage {
  unsigned texture = 0;
  QSize size;
  bool direct = false;
  gl::PlaneSource planes;
};

// The meters' record (decibels, -160 when cleared) and the player's volume.
struct AudioLevels {
  float leftPeak = -160, leftAverage = -160, rightPeak = -160, rightAverage = -160;
  float volume = 0;
};

class CDKLayer : public QObject {
  Q_OBJECT
 public:
  // The window outside which a movie without a new frame is not re-rendered.
  static constexpr double kFalseRenderInterval = 0.05;
  static constexpr double kFadeExponent = 0.65;

  explicit CDKLayer(QObject* parent = nullptr);
  ~CDKLayer() override;

  // ---- references
  // The owning view (not owned); null clears it.
  virtual void setDelegate(CDKLayerDelegate* delegate);
  virtual CDKLayerDelegate* delegate() const;
  // The monotonic clock for render bookkeeping (tests inject a manual one).
  virtual void setClock(const Clock* clock);

  // ---- loading
  // Loads or empties the layer (main thread; nullptr also from the render
  // thread, which empties the layer at once and hands the teardown to main).
  // Announced as keyChanged("roll").
  virtual void setRoll(std::shared_ptr<QVRRoll> roll);
  virtual std::shared_ptr<QVRRoll> roll() const;
  // Rebuilds the player for the current roll (after its marks changed).
  virtual void setupVideo();
  virtual void setFilters();

  // ---- rendering (render thread; the view's GL context is current)
  // Pulls the picture for the display time (seconds on the monotonic clock)
  // and, when it makes a new output picture, draws it through the filter
  // chain and answers true.
  virtual bool renderImageForTime(double displayTime);
  virtual LayerImage outputImage() const;
  // The output picture as premultiplied RGBA (the CPU reference of the same
  // chain; tests and read-back). Null when the layer shows nothing.
  virtual QImage outputImageCpu() const;
  // Makes the texture storage for the roll's pictures ahead of their upload
  // (at most maxTextures textures); answers how many it made. The size and
  // format come from the player's prerolled picture or the still.
  virtual int prepareGLResources(int maxTextures);
  // Frees the GL objects of the layer; call on the render thread before its
  // context goes.
  virtual void releaseGLResources();

  // ---- end and transition point
  // fromItem: the player item ended (an end notification); false: the view
  // or the false ending ends the clip (no notification).
  virtual void movieEnded(bool fromItem);
  virtual void setFalseEndingToSecondsFromNow(float seconds);
  virtual void setLayerNextTransitionStartTimeFromTransitionDuration(float duration);
  virtual void setWillAutoTake(bool on);
  virtual bool willAutoTake() const;
  virtual bool didAutoTake() const;
  virtual MediaTime layerTransitionStartCMTime() const;
  virtual bool shouldFalseEnd() const;
  virtual MediaTime falseEndingCMTime() const;
  virtual bool movieDidEnd() const;
  virtual bool isFrozen() const;
  virtual void setIsFrozen(bool frozen);

  // ---- rate
  // Both stamp the render time, so a movie just started is not drawn again
  // before its new pictures come; a still started is drawn at the next
  // refresh. play() does not start the player (the rate does).
  virtual void setMovieRate(float rate);
  virtual float movieRate() const;
  virtual void play();
  virtual void clearRateBlockEnd();
  virtual bool rateBlockEnd() const;

  // ---- seeking
  virtual void gotoMarkIn();
  virtual void gotoMarkOut();
  virtual void goto10();
  virtual void goto20();
  virtual void goto30();
  // The scrubber's value in seconds of player time.
  virtual void scrubberAction(double seconds);
  virtual void stepMovieForward();
  virtual void stepMovieBackward();
  virtual double scrubberMaxPosition() const;

  // ---- marks
  virtual void setMarkIn();
  virtual void setMarkOut();

  // ---- levels, picture and flags
  virtual void updateAudioGain();
  virtual void setDissolveLevel(float level);
  virtual float dissolveLevel() const;
  virtual float fadeLevel() const;
  virtual float audioGain() const;
  virtual void setMute(bool mute);
  virtual bool mute() const;
  virtual void setAllowLayerFadeIn(bool allow);
  virtual bool allowLayerFadeIn() const;
  virtual void setAllowLayerFadeOut(bool allow);
  virtual bool allowLayerFadeOut() const;
  virtual void setOutputRect(const QRectF& rect);
  virtual QRectF outputRect() const;
  virtual void setHardLoop(bool on);
  virtual bool hardLoop() const;
  virtual void setLinkAfterAbort(bool on);
  virtual bool linkAfterAbort() const;
  virtual void setPlaysSelectionOnly(bool on);
  virtual bool rollHasVideo() const;
  // The picture at the playhead (poster frames); null when none can be made.
  virtual QImage currentImage();
  virtual void setEnableMeterShadow(bool on);
  virtual bool enableMeterShadow() const;
  virtual AudioLevels audioLevels() const;
  virtual void cleanUp();

  // ---- time queries
  virtual MediaTime layerAbsoluteCurrentCMTime() const;
  virtual MediaTime layerElapsedCMTime() const;
  virtual MediaTime layerRemainingCMTime() const;
  virtual double layerRemainingTimeTimesRate() const;
  virtual double layerRemainingTime() const;
  virtual double elapsedTimeDouble() const;
  virtual double remainingTimeDouble() const;

  // ---- operations that do nothing here (the view and document send them)
  virtual void preroll() {}
  virtual void prerollInPlace() {}
  virtual void scrubberUpdateTimerFired() {}
  virtual void audioLevelTimerFired() {}
  // What those two keep, where a layer keeps them (the one-band level, 0 to
  // 60, and the scrubber's position in seconds), each announced by key
  // ("audioLevel", "scrubberPosition") whenever it is set.
  virtual int audioLevel() const { return 0; }
  virtual void setAudioLevel(int level) { (void)level; }
  virtual double scrubberPosition() const { return 0; }
  virtual void setMovieSelectionToInOutPoints() {}
  virtual void setMovieSelectionToSecondsFromNow(float) {}
  virtual void gotoRemainingTime(float) {}
  virtual void gotoElapsedTime(float) {}
  virtual void animationDidEnd() {}

  // The player (tests, benchmarks); null without a movie.
  std::shared_ptr<media::MediaPlayer> player() const;

 signals:
  // Key-value announcements: "roll", "mute", "allowLayerFadeIn",
  // "outputRect", "hardLoop", "scrubberMaxPosition", "isFrozen" (and
  // "audioLevel", "scrubberPosition" above).
  void keyChanged(const QString& key);

 private:
  struct State;
  std::unique_ptr<State> d_;
};

}  // namespace cdk
