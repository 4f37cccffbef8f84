#pragma once
// CDKVideoView: one video output, the preview ("previewVideoView") or the
// program ("programVideoView").
//
// The view owns three layers (layerA, layerB, layerC) in the roles current,
// next and loop, a render surface (a QWindow, embedded in a box of the main
// window or shown as the program panel on the second screen) and its display
// link. Its TransitionCore holds the whole take: every take, link, End All,
// delay, loop step, switch and layer report is an event of the core, and the
// view only gathers what the core needs to know (its durations, the clip on
// air), applies the effects the core returns (layer calls, its timers,
// notices) and keeps the status images and code. On every refresh the render
// thread (cdk_video_view_render.cpp) runs the core's tick, pulls pictures
// from the layers that matter and draws the composite (loop -> next ->
// master over black); the main thread hears of swaps and ends through calls
// queued by it.

#include "engine/cdk_layer.h"
#include "engine/loop_link_setup.h"
#include "engine/transition_core.h"
#include "platform/time/scheduler.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QScreen;


namespace cdk {

class Clock;
class Show;

struct VideoViewRenderState;

namespace gl {
class DisplayLink;
struct FrameTiming;
struct MonitorTarget;
class RenderSurface;
}  // namespace gl

// What the view needs of its document.
class VideoViewDelegate {
 public:
  virtual ~VideoViewDelegate() = default;
  virtual Show* show() const = 0;
  // After a next-layer swap of the program view.
  virtual void layerDidSwap() {}
  virtual void updateShowControls() {}
  // 0.1 s after looping was switched on the view, with who switched it.
  virtual void loopTempChanged(LoopLinkSetup::LoopChangeOrigin origin) { (void)origin; }
};

class CDKVideoView : public QObject, public CDKLayerDelegate {
  Q_OBJECT
 public:
  static constexpr const char* kPreviewName = "previewVideoView";
  static constexpr const char* kProgramName = "programVideoView";

  struct Options {
    // No surface and no render thread: the view's logic only (tests of the
    // role rule and the display set-up).
    bool headless = false;
    const Clock* clock = nullptr;      // monotonic; null: the process's
    const Clock* wallClock = nullptr;  // for takes at a date; null: the process's
  };

  // initWithFrame:
  explicit CDKVideoView(const QRect& frame, Options options, QObject* parent = nullptr);
  explicit CDKVideoView(const QRect& frame, QObject* parent = nullptr) : CDKVideoView(frame, Options{}, parent) {}
  ~CDKVideoView() override;  // cleanUp when it has not run

  // ---- identity
  void setDelegate(VideoViewDelegate* delegate);  // copies four show durations
  VideoViewDelegate* delegate() const { return delegate_; }
  void setViewName(const QString& name);
  QString viewName() const override { return viewName_; }
  bool isProgramView() const { return viewName_ == QLatin1String(kProgramName); }
  void setDisplayID(quint32 id) { displayID_ = id; }
  quint32 displayID() const { return displayID_; }
  const QRect& viewFrame() const { return viewFrame_; }

  // ---- surface and display link
  // The screen the surface is made for (before createOpenGLContext).
  void setScreen(QScreen* screen) { screen_ = screen; }
  QScreen* screen() const { return screen_; }
  // Makes the surface and the display link for it (prepareGL); the mode
  // becomes the composite.
  // The share argument is kept for the callers' sake: contexts on different
  // X screens cannot share, so the monitor gets read-back copies instead.
  void createOpenGLContext();
  // Makes the surface (on screen, when given) without a display link yet.
  void createSurface(QScreen* screen);
  void createOpenGLContextWithShare(void* sharedContext) {
    (void)sharedContext;
    createOpenGLContext();
  }
  gl::RenderSurface* surface() const;
  // Embeds the surface in box (letterboxed when a height factor was set,
  // else filling it); the container follows the box's size. A view embedded
  // elsewhere moves into box.
  void embedIn(QWidget* box);
  QWidget* container() const { return container_.data(); }
  void turnOnDisplayLink();
  void turnOffDisplayLink();
  bool displayLinkRunning() const;
  gl::DisplayLink* displayLink() const { return link_.get(); }
  QString rendererName() const;

  // ---- layers (the view owns them)
  void setLayerA(CDKLayer* layer) { setLayer(0, layer); }
  void setLayerB(CDKLayer* layer) { setLayer(1, layer); }
  void setLayerC(CDKLayer* layer) { setLayer(2, layer); }
  CDKLayer* layerA() const { return layers_[0]; }
  CDKLayer* layerB() const { return layers_[1]; }
  CDKLayer* layerC() const { return layers_[2]; }
  CDKLayer* layerAt(int index) const { return index >= 0 && index < 3 ? layers_[index] : nullptr; }
  CDKLayer* currentLayer() const;
  CDKLayer* nextLayer() const;
  CDKLayer* loopLayer() const;
  // The roles as indices; by default A current, B next, C loop.
  void setRoles(const LayerRoles& roles);
  TransitionCore& core() { return core_; }

  // ---- geometry
  void setHeightFactor(float factor);
  float heightFactor() const { return heightFactor_; }
  bool forceHeight() const { return forceHeight_; }
  void setForceHeight(bool on) { forceHeight_ = on; }
  // Letterboxes the view in its box by the stored factor (nothing shown for
  // a factor or box it cannot divide by).
  void setHeight();
  void globalFrameDidChange();
  void setBackingScaleFactor();
  double backingScaleFactor() const { return backingScaleFactor_; }
  // The monitor's size in pixels; an empty size stops the copies.
  void setSlaveTextureSize(const QSize& pixels);
  // The latest copy of the program frame for the monitor (any thread).
  QImage monitorFrame() const;
  // The local monitor the render thread posts a copy of each frame to, at
  // the monitor's size, one refresh after the frame (null: none). Swapped under the lock the render
  // thread holds while it posts: once this returns, the old monitor is no
  // longer touched and may go. Main thread.
  void setSlaveView(gl::MonitorTarget* monitor);
  gl::MonitorTarget* slaveView() const;
  // The monitor attached has only now a size to be drawn at: the view draws
  // once more, so the monitor need not wait for a new frame (a still output
  // makes none). Main thread.
  void monitorNeedsFrame();

  // ---- drawing
  gl::DisplayMode mode() const;
  void setDisplayModeToBlack();
  bool showFades() const override { return showFades_.load(); }
  void setShowFades(bool on) { showFades_.store(on); }
  bool hidesCursor() const { return hidesCursor_; }
  void setHidesCursor(bool on);
  // Frames drawn so far (any thread).
  quint64 framesDrawn() const { return framesDrawn_.load(); }
  // Told on the render thread after every refresh, with whether a frame was
  // drawn (its monitor copy, when a monitor size is set, is then
  // monitorFrame()). Set while the display link is stopped; benchmarks and
  // tests watch the output refresh by refresh with it.
  using RefreshObserver = std::function<void(const gl::FrameTiming&, bool drew)>;
  void setRefreshObserver(RefreshObserver observer) { refreshObserver_ = std::move(observer); }

  // ---- durations and program mode
  void setViewTakeDuration(float v);
  void setViewLinkDuration(float v);
  void setViewLoopDuration(float v);
  void setViewFadeOnTakeDuration(float v);
  void setViewAbortDuration(float v);
  void setViewProgramMode(bool on);
  float viewTakeDuration() const { return viewTakeDuration_; }
  float viewLinkDuration() const { return viewLinkDuration_; }
  float viewLoopDuration() const { return viewLoopDuration_; }
  float viewFadeOnTakeDuration() const { return viewFadeOnTakeDuration_; }
  float viewAbortDuration() const { return viewAbortDuration_; }
  std::optional<bool> viewProgramMode() const override { return core_.switches().programMode; }
  bool loopIsCut() const { return loopIsCut_; }
  bool loopIsMix() const { return loopIsMix_; }
  bool loopIsDelay() const { return loopIsDelay_; }

  // ---- switches the layers read (set by the document, by key); the core
  // owns them, these read its published copy
  // What the clip on air is told: a freeze is armed. Not while a mix into
  // the next clip runs (the mix's outgoing clip must end, never stand).
  bool freezeTemp() const override { return core_.switches().freezeOnAir; }
  // The switch as the document set it.
  bool freezeTempSwitch() const { return core_.switches().freeze; }
  bool isLooping() const override { return core_.switches().looping; }
  bool isLinking() const { return core_.switches().linking; }
  void setIsLooping(bool on, LoopLinkSetup::LoopChangeOrigin origin = LoopLinkSetup::LoopChangeOrigin::Operator);
  void setIsLinking(bool on);
  void setFreezeTemp(bool on);

  // ---- takes, links, loops and End All
  // Takes the cued clip: a cut, a mix or a delay by the take duration, with
  // a fade of the clip on air first where set.
  void take();
  // The same, but with nothing on air the cut waits for the wall-clock date
  // (seconds); with a clip on air it is a take at once.
  void takeAtDate(double wallSeconds);
  // Cues a clip in the next layer (null: nothing cued).
  void setNextRoll(std::shared_ptr<QVRRoll> roll);
  // End All: the clip on air fades out over the show's End All duration.
  void abortProgram();
  // The cut itself, at once: the swap is armed and the next layer started.
  void startNextTransitionAsCut();
  // The cut a take starts a moment later is still to run.
  bool cutPending() const { return core_.state().timerArmed(CoreTimer::Cut); }
  // A delay (next or loop) shows black until its timer fires.
  bool waitingOnTimer() const { return core_.state().waitingOnTimer; }
  bool loopDelayRunning() const { return core_.state().timerArmed(CoreTimer::LoopDelay); }
  bool transitionPointPassed() const { return core_.state().transitionPointPassed; }
  TransitionType transitionType() const { return core_.state().transitionType; }

  // ---- roles and status
  // The role rule over the current roles (which layers may fade, loop hard,
  // report their transition point), then the document's
  // updateShowControls.
  void setLayers();
  void setLayersForRoles(const LayerRoles& roles);
  void takeAsPreview();
  void clearPreview();
  QImage currentMovieImage() const;
  void updateTakeDurationImage();
  void updateAbortDurationImage();
  void updateLinkTempImage();
  void setLinkTransitionImageNumber(int code);
  int linkTransitionImageNumber() const { return linkTransitionImageNumber_; }
  // Status image names (empty: none); the pictures by namedImage().
  QString takeDurationImage() const { return takeDurationImage_; }
  QString linkDurationImage() const { return linkDurationImage_; }
  QString endDurationImage() const { return endDurationImage_; }
  QString linkTempImage() const { return linkTempImage_; }
  QString loopTempImage() const { return loopTempImage_; }
  QString freezeTempImage() const { return freezeTempImage_; }

  // ---- transition steps
  // A link into the cued clip by the link duration.
  void link();
  // The black of a delay by the transition duration, then a cut.
  void setUpDelay();
  // Stops the display link and empties the three layers.
  void clearView();

  // ---- forwards to the current and next layers
  void nextPreRoll();
  void currentPreRollInPlace();
  void setCurrentMovieRate(float rate);
  void currentStepForward();
  void currentStepBackward();
  void currentGotoMarkIn();
  void currentGotoMarkOut();
  void currentSetMarkIn();
  void currentSetMarkOut();
  void updateNextInOut();

  // ---- CDKLayerDelegate (queued reports of the layers)
  void transitionPointReachedInLayer(CDKLayer* layer) override;
  void movieDidEndInLayer(CDKLayer* layer) override;
  void updateShowControls() override;

  // Tear-down: display link stopped and joined (both buffers cleared to
  // black on the way out), layers cleaned up and let go, surface destroyed.
  // Runs once.
  void cleanUp();
  bool cleanedUp() const { return cleanedUp_; }

  // Runs the effects of an event of the core on the main thread (the calls
  // queued by the render thread arrive here too).
  void runMainCalls(const std::vector<MainCall>& calls);
  void apply(CoreEffects&& fx);

 signals:
  // Change notices by key ("viewTakeDuration", "takeDurationImage",
  // "currentLayer", "mode", ...).
  void keyChanged(const QString& key);
  void linkTransitionImageNumberChanged(int oldValue, int newValue);

 private:
  void setLayer(int index, CDKLayer* layer);
  int indexOf(const CDKLayer* layer) const;
  ScheduledCall later(double seconds, std::function<void()> fn, RunLoopMode mode = RunLoopMode::Default);
  void applyOutputRects();
  // Render side (cdk_video_view_render.cpp).
  void attachRenderCallbacks();
  void postEffects(CoreEffects&& fx);
  void runNextPostedCalls();
  void renderPrepare();
  bool renderFrame(const gl::FrameTiming& t);
  bool drawFrame(const gl::FrameTiming& t);
  // The monitor's copy of the frame just drawn, started; and, on the next
  // refresh, collected and posted to the monitor.
  void drawMonitor(const gl::FrameTiming& t);
  void postMonitorCopy();
  void renderCleanup();

  // The render thread's calls for the main thread, one batch per post, taken
  // in the order they were posted. The lock makes the hand-over between the
  // threads explicit rather than leaving it to the event queue's own.
  std::mutex postedCallsLock_;
  std::deque<std::vector<MainCall>> postedCalls_;

  void setImageKey(QString& field, const QString& value, const char* key);
  // What the core needs to know for an event.
  ViewFacts facts() const;
  // The end of the clip on air (layer reports and the view's own ends).
  void endOfClip(CDKLayer* layer);
  // A clip is over (TransitionCore::clipOver), for the layer at index.
  void clipOver(int index);
  void armTimer(CoreTimer timer, double seconds);
  float showFadeOnTake() const;
  float showAbortDuration() const;
  void queueSetLayers();

  Options options_;
  const Clock* clock_;
  const Clock* wallClock_;
  VideoViewDelegate* delegate_ = nullptr;
  QString viewName_;
  quint32 displayID_ = 0;
  QRect viewFrame_;
  QScreen* screen_ = nullptr;

  TransitionCore core_;
  std::array<CDKLayer*, 3> layers_{};  // owned

  std::unique_ptr<gl::RenderSurface> ownedSurface_;  // until embedded
  QPointer<gl::RenderSurface> surface_;
  QPointer<QWidget> container_;
  QPointer<QWidget> box_;
  QPointer<QObject> boxWatcher_;  // keeps the container fitted to box_
  std::unique_ptr<gl::DisplayLink> link_;
  std::unique_ptr<VideoViewRenderState> render_;  // render-thread objects

  float heightFactor_ = 0;
  bool forceHeight_ = false;
  double backingScaleFactor_ = 1;
  std::atomic<int> monitorWidth_{0}, monitorHeight_{0};
  // Held by the render thread while it posts to the monitor, and by the main
  // thread to swap it.
  mutable std::mutex slaveLock_;
  gl::MonitorTarget* slave_ = nullptr;
  std::atomic<bool> showFades_{false};
  std::atomic<quint64> framesDrawn_{0};
  RefreshObserver refreshObserver_;
  bool hidesCursor_ = false;

  float viewTakeDuration_ = 0, viewLinkDuration_ = 0, viewLoopDuration_ = 0;
  float viewFadeOnTakeDuration_ = 0, viewAbortDuration_ = 0;
  bool loopIsCut_ = true, loopIsMix_ = false, loopIsDelay_ = false;
  // The core's timers, by CoreTimer.
  std::array<ScheduledCall, kCoreTimers> timers_;
  QObject* callOwner_;

  int linkTransitionImageNumber_ = 0;
  QString takeDurationImage_, linkDurationImage_, endDurationImage_;
  QString linkTempImage_, loopTempImage_, freezeTempImage_;
  bool cleanedUp_ = false;
};

}  // namespace cdk
