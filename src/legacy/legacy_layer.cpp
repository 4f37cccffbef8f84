/*
 * Plays one roll, a movie or a still, as a layer of a video view. The main thread loads and steers
 * the movie, while renderImageForTime takes its frames, works out times and fades, and publishes
 * the picture for the output readers. The two sides meet through atomics, a snapshot of the roll
 * that is replaced and not altered, and two mutexes. A load counter, odd while a roll is being
 * changed, makes renders and queued notices of an earlier load drop out.
 */
#include "legacy/legacy_layer.h"

#include "engine/layer_maths.h"
#include "legacy/legacy_rules.h"
#include "platform/gl/filter_chain.h"
#include "platform/log/log.h"
#include "platform/media/legacy_movie.h"
#include "platform/time/clock.h"
#include "records/qvr_roll.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QThread>

#include <cmath>

namespace cdk {

namespace {

constexpr double kMovieScale = 600;  // the time scale of the times the layer hands out
constexpr int64_t kNsPerSecond = 1000000000;

// False as well when no application object exists; setRoll and setMovieRate then take their queued
// path.
bool onMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Rounds to the nearest nanosecond, so 1.5 s gives 1500000000; an infinite or undefined time
// becomes 0, since it has no integer value to convert to.
int64_t toNs(double seconds) { return std::isfinite(seconds) ? int64_t(std::llround(seconds * 1e9)) : 0; }

MediaTime timeOf(double seconds) {
  return MediaTime::fromSeconds(std::isfinite(seconds) ? seconds : 0, int32_t(kMovieScale));
}

}  // namespace

// What the render thread reads of the roll: made on the main thread when
// the roll, its keys or the output rectangle change.
struct LegacyLayer::Snapshot {
  bool hasVideo = false, hasAudio = false, hasImage = false;
  legacy::Selection selection;
  double absoluteDuration = 0;
  double fadeIn = 0, fadeOut = 0;
  layer::FilterValues filters;
  QRectF outputRect;
  bool programView = false;
};

// State of the rendering side. outputMutex guards currentFrame, lastParams, lastOutputSize and
// output, which other methods read or clear; the remaining fields are used without it, by
// renderImageForTime and releaseGLResources alone.
struct LegacyLayer::Render {
  uint64_t renderedGeneration = 0;
  bool gotFrame = false;
  double startDate = 0;
  uint64_t uploadedFrame = 0;
  std::unique_ptr<gl::FilterChain> chain;
  mutable std::mutex outputMutex;
  media::VideoFrame currentFrame;
  gl::FilterParams lastParams;
  QSize lastOutputSize;
  LayerImage output;
};

LegacyLayer::LegacyLayer(QObject* parent)
    : CDKLayer(parent),
      clock_(&Clock::monotonic()),
      snapshot_(std::make_shared<Snapshot>()),
      render_(std::make_unique<Render>()) {}

LegacyLayer::~LegacyLayer() {
  for (auto& c : movieConnections_) disconnect(c);
  disconnect(rollConnection_);
}

void LegacyLayer::setDelegate(CDKLayerDelegate* delegate) { delegate_.store(delegate); }
CDKLayerDelegate* LegacyLayer::delegate() const { return delegate_.load(); }
// A null clock falls back to the monotonic one, so now() can use the pointer without a test.
void LegacyLayer::setClock(const Clock* clock) { clock_.store(clock ? clock : &Clock::monotonic()); }
double LegacyLayer::now() const { return clock_.load()->now(); }

// The returned pointer keeps its snapshot alive after a newer one takes its place, so a render
// works with one consistent set of values to its end.
std::shared_ptr<const LegacyLayer::Snapshot> LegacyLayer::snap() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return snapshot_;
}

std::shared_ptr<media::LegacyMovie> LegacyLayer::movie() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return movie_;
}

// The call runs later on this object's thread. The load counter is compared on arrival, so a
// notice about a roll that has since been replaced is dropped, and the delegate is read only then,
// so one removed meanwhile is not called.
void LegacyLayer::postToDelegate(void (CDKLayerDelegate::*call)(CDKLayer*)) {
  const uint64_t generation = loadGeneration_.load();
  QMetaObject::invokeMethod(
      this,
      [this, call, generation] {
        if (loadGeneration_.load() != generation) return;
        if (CDKLayerDelegate* v = delegate()) (v->*call)(this);
      },
      Qt::QueuedConnection);
}

// ---------------------------------------------------------------- loading

void LegacyLayer::setRoll(std::shared_ptr<QVRRoll> roll) {
  // Loading belongs to the main thread. From another thread only a request to empty the layer has
  // an effect; a roll handed over there is ignored.
  if (!onMainThread()) {
    // The render thread empties the layer: it stops drawing at once, the
    // movie goes on the main thread.
    if (roll) return;
    hasRoll_.store(false);
    mute_.store(true);
    const uint64_t generation = loadGeneration_.load();
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
          // If another roll was loaded while this call waited, the counter has moved on and the
          // new roll stays.
          if (loadGeneration_.load() == generation) setRoll(nullptr);
        },
        Qt::QueuedConnection);
    return;
  }
  // First of two steps of the counter: from 4 it goes to 5 here and to 6 when the change is
  // complete. renderImageForTime refuses odd numbers, so it does not start on a half-loaded roll.
  loadGeneration_.fetch_add(1);  // a render running now publishes nothing
  isPrerolled_.store(false);
  // The old movie stops and goes with its notices.
  for (auto& c : movieConnections_) disconnect(c);
  std::shared_ptr<media::LegacyMovie> old;
  {
    // The movie is only taken out under the lock; stopping and releasing it happen outside, so
    // movie() is not held up meanwhile.
    std::lock_guard<std::mutex> lock(mutex_);
    old = std::move(movie_);
    movie_.reset();
  }
  // A render may still hold its own pointer to the old movie, so dropping ours need not destroy
  // it; it has to be stopped explicitly.
  if (old) old->setRate(0);
  old.reset();
  disconnect(rollConnection_);
  hasRoll_.store(false);
  {
    std::lock_guard<std::mutex> lock(render_->outputMutex);
    render_->currentFrame = {};
    render_->output = {};
  }
  roll_ = std::move(roll);
  // A new roll starts with its own times: nothing of the previous one is
  // read before its first render.
  currentAbsoluteTime_.store(0);
  layerRemainingTime_.store(0);
  elapsedTimeDouble_.store(0);
  remainingTimeDouble_.store(0);
  transitionStart_.store(0);
  willAutoTake_.store(false);
  didAutoTake_.store(false);
  rateBlockEnd_.store(false);
  // A negative value means no render yet, which keeps renderImageForTime from seeing a long gap
  // since the previous roll's last picture.
  lastRenderTime_.store(-1);
  if (!roll_) {
    mute_.store(true);
    // setMute asks for this redraw only while a roll is loaded, and hasRoll_ is already false
    // here, so the empty picture is requested directly.
    needsDisplay_.store(true);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      snapshot_ = std::make_shared<Snapshot>();
    }
    loadGeneration_.fetch_add(1);
    emit keyChanged(QStringLiteral("roll"));
    return;
  }
  QVRRoll* r = roll_.get();
  rollHasVideo_.store(r->hasVideo() || r->hasImage());
  movieDidEnd_.store(false);
  rollConnection_ = connect(r, &Record::changed, this, [this](const QString&) { setFilters(); });
  const QString ref = !r->movieRef().isEmpty() ? r->movieRef() : r->path();
  std::shared_ptr<media::LegacyMovie> m = media::LegacyMovie::open(ref, kOpenTimeout);
  // The roll stays loaded even without a movie, which is why the methods below test movie() before
  // they use it.
  if (!m) log::console(QStringLiteral("createMovie error = %1").arg(ref));
  if (m) {
    movieConnections_[0] = connect(m.get(), &media::LegacyMovie::reachedEnd, this, [this] { movieEnded(true); });
    movieConnections_[1] =
        connect(m.get(), &media::LegacyMovie::errorOccurred, this,
                [ref](const QString& why) { log::console(QStringLiteral("createMovie error = %1: %2").arg(ref, why)); });
    m->setVolume(0);
    // A loop setting made before this roll was loaded is carried over to its movie.
    m->setLoops(hardLoop_.load());
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    movie_ = m;
  }
  setFilters();
  setMovieSelectionToInOutPoints();
  dissolveLevel_.store(1);
  // Differs from dissolveLevel_ on purpose: a first setDissolveLevel(1) then counts as a change
  // and renews the volume.
  oldDissolveLevel_.store(0);
  fadeLevel_.store(0);
  linkAfterAbort_.store(false);
  isFrozen_.store(r->hasImage());
  mute_.store(!rollHasVideo_.load());
  // Set once marks, filters and levels are in place and before the counter turns even, as a render
  // needs both to go ahead.
  hasRoll_.store(true);
  loadGeneration_.fetch_add(1);
  QMetaObject::invokeMethod(this, [this] { updateAudioGain(); }, Qt::QueuedConnection);
  emit keyChanged(QStringLiteral("roll"));
}

std::shared_ptr<QVRRoll> LegacyLayer::roll() const { return roll_; }

void LegacyLayer::setFilters() {
  QVRRoll* r = roll_.get();
  if (!r) return;
  // Changes go into a copy, because a render may be reading the present snapshot without a lock.
  auto s = std::make_shared<Snapshot>(*snap());
  s->filters = layer::filterValuesOf(*r);
  s->hasVideo = r->hasVideo();
  s->hasAudio = r->hasAudio();
  s->hasImage = r->hasImage();
  s->selection = legacy::clampSelection(r->markIn(), r->markOut());
  s->absoluteDuration = r->absoluteDuration();
  s->fadeIn = r->fadeInDuration();
  s->fadeOut = r->fadeOutDuration();
  CDKLayerDelegate* view = delegate();
  // Decides where the scrubber's zero lies. Without a delegate the layer counts as outside the
  // program view, so the delegate must be set before this runs for a program layer.
  s->programView = view && view->viewName() == QLatin1String("programVideoView");
  audioGain_.store(float(s->filters.audioGain));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // outputRect_ is the lasting copy: emptying the layer installs a blank snapshot, and the
    // rectangle comes back to it here with the next roll.
    s->outputRect = outputRect_;
    snapshot_ = s;
  }
  updateAudioGain();
}

// ---------------------------------------------------------------- rendering

bool LegacyLayer::renderImageForTime(double) {
  // A pending redraw is answered before the mute test, since a layer that was just muted must
  // still be drawn once, empty.
  if (needsDisplay_.exchange(false)) return true;
  if (mute_.load()) return false;
  const uint64_t generation = loadGeneration_.load();
  if ((generation & 1) != 0 || !hasRoll_.load()) return false;
  const std::shared_ptr<const Snapshot> s = snap();
  const std::shared_ptr<media::LegacyMovie> m = movie();
  const double t = now();
  const double last = lastRenderTime_.load();
  // True when nothing was rendered for longer than kFalseRenderInterval. The last picture is then
  // rendered again, so times and fades move on although the movie delivers no new frame.
  const bool falseRender = last >= 0 && t - last > kFalseRenderInterval;
  Render& rd = *render_;
  const bool first = rd.renderedGeneration != generation;
  if (first) {
    rd.renderedGeneration = generation;
    rd.gotFrame = false;
    rd.startDate = t;
  }
  std::optional<media::VideoFrame> taken = m ? m->takeFrame() : std::nullopt;
  // Without a new frame there is nothing to do, except on the first render of a load or after a
  // long gap.
  if (!taken && !falseRender && !first) return false;
  if (taken) rd.gotFrame = true;
  media::VideoFrame frame;
  if (taken) {
    frame = *taken;
  } else {
    std::lock_guard<std::mutex> lock(rd.outputMutex);
    frame = rd.currentFrame;
  }

  // Times and fades on the movie's time line.
  CDKLayerDelegate* view = delegate();
  legacy::FadeFrame ff;
  ff.showFades = view && view->showFades();
  ff.allowIn = allowFadeIn_.load();
  ff.allowOut = allowFadeOut_.load();
  ff.fadeIn = s->fadeIn;
  ff.fadeOut = s->fadeOut;
  ff.in = s->selection.in;
  ff.out = s->selection.out;
  double a = 0;
  if (s->hasImage) {
    ff.still = true;
    // A still has no movie position, so its fades run on the time since its first render.
    a = t - rd.startDate;
    ff.time = a;
  } else {
    a = m ? double(m->positionNs()) / kNsPerSecond : 0;
    ff.time = a;
  }
  const legacy::FadeResult fades = legacy::fadeLevels(ff);
  // Stills have no transition point. A movie reaches it at or after the start time, so a position
  // that jumps past the exact moment still counts.
  const bool transitionReached =
      !s->hasImage && willAutoTake_.load() && !didAutoTake_.load() && a >= transitionStart_.load();

  QSize outSize = s->outputRect.size().toSize();
  const QSize sourceSize(frame.width(), frame.height());
  const gl::FilterParams params =
      layer::filterParams(s->filters, QSizeF(sourceSize), QSizeF(outSize), fades.level());
  LayerImage image;
  image.size = outSize;
  // Without a current GL context, a frame or an output size the image stays without a texture, but
  // the times and fades below are still updated.
  if (!frame.isNull() && QOpenGLContext::currentContext() && !outSize.isEmpty()) {
    if (!rd.chain) rd.chain = std::make_unique<gl::FilterChain>();
    bool uploaded = rd.chain->hasSource();
    // The serial tells whether the chain already holds this picture; a repeated render of the same
    // frame then needs no second upload.
    if (frame.serial() != rd.uploadedFrame || !uploaded) uploaded = rd.chain->upload(frame);
    rd.uploadedFrame = frame.serial();
    if (uploaded) {
      // With the colour settings at reset the chain's planes are handed on directly, which spares
      // the render into a texture.
      if (gl::colourAtReset(params))
        image.direct = rd.chain->planes(params, outSize, &image.planes);
      else if (rd.chain->render(params, outSize))
        image.texture = rd.chain->texture();
    }
  }

  {
    std::lock_guard<std::mutex> lock(rd.outputMutex);
    // Tested under the same lock with which setRoll clears the output after raising the counter.
    // Either this render stores first and is cleared, or it sees the new number and stores
    // nothing, so an old picture cannot reappear.
    if (loadGeneration_.load() != generation) return false;
    rd.currentFrame = frame;
    rd.lastParams = params;
    rd.lastOutputSize = outSize;
    rd.output = image;
  }
  currentAbsoluteTime_.store(a);
  if (!s->hasImage) {
    // With marks at 10 s and 40 s and the movie at 18 s, 8 s have elapsed and 22 s remain. For a
    // still these values keep the 0 that setRoll gave them.
    elapsedTimeDouble_.store(a - s->selection.in);
    remainingTimeDouble_.store(s->selection.out - a);
    layerRemainingTime_.store(s->selection.out - a);
  }
  fadeLevel_.store(float(fades.level()));
  if (fadeLevel_.load() != oldFadeLevel_.load() || first) {
    oldFadeLevel_.store(fadeLevel_.load());
    // Queued to the main thread because updateAudioGain reads roll_, which setRoll changes there
    // without a lock.
    QMetaObject::invokeMethod(this, [this] { updateAudioGain(); }, Qt::QueuedConnection);
  }
  // The transition point fires once per loaded roll.
  if (transitionReached && !didAutoTake_.exchange(true)) {
    willAutoTake_.store(false);
    postToDelegate(&CDKLayerDelegate::transitionPointReachedInLayer);
  }
  lastRenderTime_.store(t);
  // A movie shows nothing until its first picture (an audio-only roll shows
  // its empty picture).
  if (frame.isNull()) return !s->hasVideo && !s->hasImage;
  return true;
}

LayerImage LegacyLayer::outputImage() const {
  if (mute_.load() || !hasRoll_.load()) return {};
  std::lock_guard<std::mutex> lock(render_->outputMutex);
  return render_->output;
}

QImage LegacyLayer::outputImageCpu() const {
  if (mute_.load() || !hasRoll_.load()) return {};
  std::lock_guard<std::mutex> lock(render_->outputMutex);
  if (render_->currentFrame.isNull() || render_->lastOutputSize.isEmpty()) return {};
  // Repeats the last render's filters on the kept frame in main memory, so the picture can be had
  // without reading a texture back.
  return gl::applyFilterChainCpu(render_->currentFrame.toImage(), render_->lastParams, render_->lastOutputSize);
}

void LegacyLayer::releaseGLResources() {
  if (render_->chain) render_->chain->release();
  render_->chain.reset();
  // Together with the dropped chain this makes the next render upload its picture again;
  // currentFrame is kept for that.
  render_->uploadedFrame = 0;
  std::lock_guard<std::mutex> lock(render_->outputMutex);
  render_->output = {};
}

// ---------------------------------------------------------------- ends and the transition point

void LegacyLayer::movieEnded(bool fromItem) {
  // Two ways in: the view ends the layer with false, the movie's own end arrives with true.
  // movieDidEnd_ is shared, so whichever reports first keeps the other from reporting again until
  // a new roll clears it.
  if (!fromItem) {
    // Ended by the view: the layer stops and hides, and reports once.
    if (movieDidEnd_.load()) return;
    if (auto m = movie()) m->setRate(0);
    setMute(true);
    movieDidEnd_.store(true);
    postToDelegate(&CDKLayerDelegate::movieDidEndInLayer);
    return;
  }
  const std::shared_ptr<const Snapshot> s = snap();
  if (s->hasImage) return;  // a still ends nothing by itself
  CDKLayerDelegate* view = delegate();
  // A view that asks for a freeze keeps the last picture and gets no end notice, unless it is
  // looping.
  if (view && view->freezeTemp() && !view->isLooping()) {
    isFrozen_.store(true);
    emit keyChanged(QStringLiteral("isFrozen"));
    return;
  }
  // The end is reported only in program mode, once, and not while the last rate command blocks it.
  if (!view || view->viewProgramMode() != std::optional<bool>(true) || movieDidEnd_.load() || rateBlockEnd_.load())
    return;
  movieDidEnd_.store(true);
  postToDelegate(&CDKLayerDelegate::movieDidEndInLayer);
}

void LegacyLayer::setLayerNextTransitionStartTimeFromTransitionDuration(float duration) {
  transitionStart_.store(legacy::transitionStart(snap()->selection.out, duration));
}

MediaTime LegacyLayer::layerTransitionStartCMTime() const { return timeOf(transitionStart_.load()); }

void LegacyLayer::setIsFrozen(bool frozen) {
  isFrozen_.store(frozen);
  emit keyChanged(QStringLiteral("isFrozen"));
}

// ---------------------------------------------------------------- rate and pre-roll

void LegacyLayer::setMovieRate(float rate) {
  if (!std::isfinite(rate)) rate = 0;
  if (!onMainThread()) {
    // The render thread's rate commands run on the main thread.
    QMetaObject::invokeMethod(this, [this, rate] { setMovieRate(rate); }, Qt::QueuedConnection);
    return;
  }
  // The rule sees the pre-roll state before it is cleared below; clearing first would change its
  // answer.
  const legacy::RateDecision d = legacy::rateRule(rate, isPrerolled_.load());
  if (d.unmute) setMute(false);
  if (d.unfreeze) isFrozen_.store(false);
  rateBlockEnd_.store(d.rateBlockEnd);
  if (d.clearPrerolled) isPrerolled_.store(false);
  // Restarts the wait for a repeated render, so the movie has the full interval to deliver a
  // picture at the new rate.
  lastRenderTime_.store(now());
  if (auto m = movie()) m->setRate(d.movieRate);
}

float LegacyLayer::movieRate() const {
  const auto m = movie();
  return m ? float(m->rate()) : 0.0f;
}

void LegacyLayer::play() {
  lastRenderTime_.store(now());
  // Goes past the rate rule: mute, freeze and the pre-roll flag stay as they are, unlike with
  // setMovieRate(1).
  if (auto m = movie()) m->setRate(1);
}

void LegacyLayer::preroll() {
  auto m = movie();
  if (!m) return;
  // Moves to the beginning before preparing playback; prerollInPlace leaves out this step and
  // prepares from the present position.
  m->gotoBeginning();
  m->preroll();
  isPrerolled_.store(true);
}

void LegacyLayer::prerollInPlace() {
  auto m = movie();
  if (!m) return;
  m->preroll();
  isPrerolled_.store(true);
}

// ---------------------------------------------------------------- seeking

void LegacyLayer::seekAbsolute(double seconds) {
  if (auto m = movie()) m->seek(toNs(seconds));
}

void LegacyLayer::gotoMarkIn() {
  if (auto m = movie()) m->setRate(0);
  seekAbsolute(snap()->selection.in);
}

void LegacyLayer::gotoMarkOut() {
  if (auto m = movie()) m->setRate(0);
  seekAbsolute(snap()->selection.out);
}

void LegacyLayer::gotoBeforeEnd(int seconds) { seekAbsolute(legacy::gotoBeforeEnd(seconds, snap()->selection)); }

// With the out mark at 40 s, 10 s remaining leads to 30 s; with the in mark at 10 s, 5 s elapsed
// leads to 15 s.
void LegacyLayer::gotoRemainingTime(float seconds) { seekAbsolute(snap()->selection.out - seconds); }
void LegacyLayer::gotoElapsedTime(float seconds) { seekAbsolute(snap()->selection.in + seconds); }

void LegacyLayer::scrubberAction(double seconds) {
  const auto s = snap();
  if (auto m = movie()) m->setRate(0);
  // The program scrubber counts from the in mark, others from the movie's start: with the in mark
  // at 10 s, position 5 seeks to 15 s in the program view and to 5 s elsewhere.
  seekAbsolute(seconds + (s->programView ? s->selection.in : 0));
  // The last rendered time is still the one before the seek, so the next scrubber update is
  // skipped and does not pull the control back.
  skipScrubberUpdate_ = true;
}

void LegacyLayer::stepMovieForward() {
  if (auto m = movie()) m->stepForward();
}
void LegacyLayer::stepMovieBackward() {
  if (auto m = movie()) m->stepBackward();
}

void LegacyLayer::setMarkIn() {
  if (!roll_) return;
  // The mark is the time of the last published render, not a fresh reading of the movie's
  // position.
  roll_->setMarkIn(currentAbsoluteTime_.load());
  setMovieSelectionToInOutPoints();
}

void LegacyLayer::setMarkOut() {
  if (!roll_) return;
  roll_->setMarkOut(currentAbsoluteTime_.load());
  setMovieSelectionToInOutPoints();
}

void LegacyLayer::setMovieSelectionToInOutPoints() {
  if (!roll_) return;
  setFilters();  // the snapshot holds the new marks
  const auto s = snap();
  if (auto m = movie()) m->setSelection(toNs(s->selection.in), toNs(s->selection.out));
  // Matches the zero point used by scrubberAction: the program scrubber spans the selection,
  // others the whole duration.
  scrubberMaxPosition_ = s->programView ? s->selection.length() : s->absoluteDuration;
  emit keyChanged(QStringLiteral("scrubberMaxPosition"));
}

// ---------------------------------------------------------------- levels and flags

void LegacyLayer::updateAudioGain() {
  if (!roll_) return;
  // The levels multiply, so a dissolve at 0.5, a fade at 0.5 and a gain of 0.8 give a volume of
  // 0.2, and a single 0 silences the movie.
  if (auto m = movie())
    m->setVolume(double(dissolveLevel_.load()) * fadeLevel_.load() * audioGain_.load());
}

void LegacyLayer::setDissolveLevel(float level) {
  dissolveLevel_.store(level);
  if (level != oldDissolveLevel_.load()) {
    oldDissolveLevel_.store(level);
    QMetaObject::invokeMethod(this, [this] { updateAudioGain(); }, Qt::QueuedConnection);
  }
}

void LegacyLayer::setMute(bool mute) {
  mute_.store(mute);
  if (mute && hasRoll_.load()) needsDisplay_.store(true);  // the view draws the empty layer once
  // Drops a pending draw of the empty layer, so the next render goes on to the picture.
  if (!mute) needsDisplay_.store(false);
  emit keyChanged(QStringLiteral("mute"));
}

void LegacyLayer::setAllowLayerFadeIn(bool allow) {
  allowFadeIn_.store(allow);
  emit keyChanged(QStringLiteral("allowLayerFadeIn"));
}

void LegacyLayer::setOutputRect(const QRectF& rect) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outputRect_ = rect;
  }
  emit keyChanged(QStringLiteral("outputRect"));
  if (roll_) {
    setFilters();
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied from snapshot_ itself, because snap() would lock the mutex that is already held here.
    auto s = std::make_shared<Snapshot>(*snapshot_);
    s->outputRect = rect;
    snapshot_ = s;
  }
}

QRectF LegacyLayer::outputRect() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outputRect_;
}

void LegacyLayer::setHardLoop(bool on) {
  hardLoop_.store(on);
  if (auto m = movie()) m->setLoops(on);
  emit keyChanged(QStringLiteral("hardLoop"));
}

QImage LegacyLayer::currentImage() {
  const auto m = movie();
  if (!m) return {};
  // The movie's own last frame, without the layer's filters or fades.
  const media::VideoFrame f = m->lastFrame();
  return f.isNull() ? QImage() : f.toImage();
}

AudioLevels LegacyLayer::audioLevels() const {
  AudioLevels l;
  if (const auto m = movie()) {
    const float level = m->monoLevel();
    // Full level 1 gives 0 dB and 0.1 gives -20 dB; zero has no logarithm, so silence is set to
    // -160.
    const float db = level > 0 ? 20 * std::log10(level) : -160;
    l = {db, db, db, db, float(m->volume())};
  }
  return l;
}

void LegacyLayer::setAudioLevel(int level) {
  audioLevel_ = level;
  emit keyChanged(QStringLiteral("audioLevel"));
}

void LegacyLayer::audioLevelTimerFired() {
  if (const auto m = movie()) setAudioLevel(legacy::meterLevel(m->monoLevel()));
}

void LegacyLayer::scrubberUpdateTimerFired() {
  if (movie() && !skipScrubberUpdate_) {
    const auto s = snap();
    scrubberPosition_ = currentAbsoluteTime_.load() - (s->programView ? s->selection.in : 0);
    emit keyChanged(QStringLiteral("scrubberPosition"));
  }
  // Cleared on each tick, so a scrub suppresses one update and the control follows the movie again
  // from the next.
  skipScrubberUpdate_ = false;
}

void LegacyLayer::cleanUp() {
  // Goes first, so notices already queued, and those caused by the steps below, find no delegate
  // to call.
  setDelegate(nullptr);
  if (auto m = movie()) m->setRate(0);
  setMute(true);
  movieDidEnd_.store(true);
  setRoll(nullptr);
}

// ---------------------------------------------------------------- time queries

MediaTime LegacyLayer::layerAbsoluteCurrentCMTime() const { return timeOf(currentAbsoluteTime_.load()); }
MediaTime LegacyLayer::layerElapsedCMTime() const { return timeOf(elapsedTimeDouble_.load()); }
MediaTime LegacyLayer::layerRemainingCMTime() const { return timeOf(remainingTimeDouble_.load()); }

double LegacyLayer::layerRemainingTimeTimesRate() const {
  const auto m = movie();
  // With 12 s left, rate 2 gives 24 and a stopped or absent movie gives 0; running backwards makes
  // it negative.
  return layerRemainingTime_.load() * (m ? m->rate() : 0.0);
}

}  // namespace cdk
