#include "engine/cdk_layer.h"

#include "records/qvr_roll.h"
#include "engine/layer_maths.h"
#include "platform/gl/colour_path.h"
#include "platform/gl/filter_chain.h"
#include "platform/log/log.h"
#include "platform/media/media_player.h"
#include "platform/media/poster_grabber.h"
#include "platform/media/still_image.h"
#include "platform/time/clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace cdk {

namespace {

const QString kProgramViewName = QStringLiteral("programVideoView");

// The roll keys whose change runs setFilters.
const QStringList& observedKeys() {
  static const QStringList keys = {
      QStringLiteral("inputBrightness"), QStringLiteral("inputSaturation"),  QStringLiteral("inputScale"),
      QStringLiteral("inputAspectRatio"), QStringLiteral("inputHPosition"),  QStringLiteral("inputVPosition"),
      QStringLiteral("inputExposure"),   QStringLiteral("inputGamma"),       QStringLiteral("inputHue"),
      QStringLiteral("inputCropRight"),  QStringLiteral("inputCropLeft"),    QStringLiteral("inputCropTop"),
      QStringLiteral("inputCropBottom"), QStringLiteral("backgroundColor"),  QStringLiteral("inputAudioGain"),
      QStringLiteral("fadeInDuration"),  QStringLiteral("fadeOutDuration")};
  return keys;
}

bool isTimeKey(const QString& key) {
  return key == QLatin1String("markInCMTime") || key == QLatin1String("markOutCMTime") ||
         key == QLatin1String("selectionDurationCMTime") || key == QLatin1String("absoluteDurationCMTime");
}

bool onMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

constexpr double kPosterTimeout = 2.0;

}  // namespace

// What the render thread reads of the roll: copied on the main thread
// whenever the roll, its observed keys or the output rectangle change.
struct Snapshot {
  bool hasVideo = false, hasAudio = false, hasImage = false;
  QString path;
  MediaTime markIn, markOut, selection, duration;
  double fadeIn = 0, fadeOut = 0;
  layer::FilterValues filters;
  QRectF outputRect;
  QImage still;
  quint64 stillSerial = 0;
  // How the player was built: for the program view (times from the mark in)
  // and with which mark in.
  bool builtForProgram = false;
  int64_t builtMarkInNs = 0;
  MediaTime builtMarkIn = MediaTime::zero();

  layer::Marks marks() const {
    return layer::effectiveMarks(markIn, markOut, selection, layer::toNs(duration, -1));
  }
};

struct CDKLayer::State {
  std::atomic<CDKLayerDelegate*> delegate{nullptr};
  std::atomic<const Clock*> clock{&Clock::monotonic()};

  // Main thread.
  std::shared_ptr<QVRRoll> roll;
  QMetaObject::Connection rollConnection;
  QMetaObject::Connection playerConnections[4];
  double scrubberMaxPosition = 0;
  quint64 stillSerial = 0;
  // The program's player of this roll failed: the roll is marked missing
  // when it leaves the layer (not while on air, under the operator's eyes).
  bool playerFailed = false;

  // Shared with the render thread.
  std::atomic<bool> hasRoll{false};
  // Counts loads: raised when setRoll starts (odd while it runs) and again
  // when it is done. A render publishes only when the count it started with
  // still holds, so a render of the previous roll never lands in the new one.
  std::atomic<uint64_t> loadGeneration{0};
  mutable std::mutex mutex;  // guards snapshot, player, times below; held only for copies
  std::shared_ptr<const Snapshot> snapshot = std::make_shared<Snapshot>();
  std::shared_ptr<media::MediaPlayer> player;
  MediaTime transitionStart = MediaTime::zero();
  MediaTime falseEnding = MediaTime::zero();
  QRectF outputRect;

  std::atomic<bool> mute{true}, hardLoop{false}, willAutoTake{false}, didAutoTake{false};
  std::atomic<bool> movieDidEnd{false}, rateBlockEnd{false}, shouldFalseEnd{false}, falseEndDone{false};
  std::atomic<bool> isFrozen{false}, linkAfterAbort{false}, allowFadeIn{true}, allowFadeOut{true};
  std::atomic<bool> enableMeterShadow{true}, playsSelectionOnly{false}, rollHasVideo{false};
  std::atomic<float> fadeLevel{1}, fadeInLevel{1}, fadeOutLevel{1}, oldFadeLevel{1};
  std::atomic<float> dissolveLevel{1}, oldDissolveLevel{1}, audioGain{1};
  std::atomic<double> lastRenderTime{-1};  // -1: none yet
  std::atomic<double> layerElapsedTime{0}, layerRemainingTime{0}, elapsedTimeDouble{0}, remainingTimeDouble{0};
  std::atomic<bool> ratePending{false};
  std::atomic<float> pendingRate{0};
  // A start (play or a rate) asks a still for its picture at the next
  // refresh, whatever the window.
  std::atomic<bool> stillWanted{false};

  // Render thread.
  uint64_t renderedGeneration = 0;  // the load last rendered (0: none)
  bool gotRealFrame = false;        // a picture of this load's player came
  double startDate = 0;             // the load's first render
  quint64 uploadedStill = 0;
  uint64_t uploadedFrame = 0;
  std::unique_ptr<gl::FilterChain> chain;
  mutable std::mutex outputMutex;  // current picture and parameters, for readers off the render thread
  media::VideoFrame currentFrame;
  QImage currentStill;
  gl::FilterParams lastParams;
  QSize lastOutputSize;
  bool hasPicture = false;
  LayerImage output;  // under outputMutex

  std::shared_ptr<const Snapshot> snap() const {
    std::lock_guard<std::mutex> lock(mutex);
    return snapshot;
  }
  std::shared_ptr<media::MediaPlayer> currentPlayer() const {
    std::lock_guard<std::mutex> lock(mutex);
    return player;
  }
  double now() const { return clock.load()->now(); }
};

CDKLayer::CDKLayer(QObject* parent) : QObject(parent), d_(std::make_unique<State>()) {}

CDKLayer::~CDKLayer() {
  for (auto& c : d_->playerConnections) disconnect(c);
  disconnect(d_->rollConnection);
}

// ---------------------------------------------------------------- references

void CDKLayer::setDelegate(CDKLayerDelegate* delegate) { d_->delegate.store(delegate); }
CDKLayerDelegate* CDKLayer::delegate() const { return d_->delegate.load(); }
void CDKLayer::setClock(const Clock* clock) { d_->clock.store(clock ? clock : &Clock::monotonic()); }
std::shared_ptr<media::MediaPlayer> CDKLayer::player() const { return d_->currentPlayer(); }

// ---------------------------------------------------------------- loading

void CDKLayer::setRoll(std::shared_ptr<QVRRoll> roll) {
  if (!onMainThread()) {
    // The render thread empties the layer: it stops drawing at once, the
    // players go on the main thread.
    if (roll) return;
    d_->hasRoll.store(false);
    d_->mute.store(true);
    // A roll loaded on the main thread meanwhile is not emptied.
    const uint64_t generation = d_->loadGeneration.load();
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
          if (d_->loadGeneration.load() == generation) setRoll(nullptr);
        },
        Qt::QueuedConnection);
    return;
  }
  // From here a render that is running publishes nothing.
  d_->loadGeneration.fetch_add(1);
  // The same roll loaded again (the loop layer) has not left.
  if (d_->playerFailed && d_->roll && d_->roll != roll) d_->roll->setIsMissing(true);
  d_->playerFailed = false;
  // The old player stops and goes, with its notifications, before anything
  // of the new roll is built; a false ending belongs to the old roll.
  if (auto p = d_->currentPlayer()) p->setRate(0);
  for (auto& c : d_->playerConnections) disconnect(c);
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->player.reset();
  }
  d_->shouldFalseEnd.store(false);
  d_->falseEndDone.store(false);
  disconnect(d_->rollConnection);
  d_->hasRoll.store(false);
  {
    // Taken after the count was raised: a render that published before
    // this is overwritten here, one that comes later sees the new count.
    std::lock_guard<std::mutex> lock(d_->outputMutex);
    d_->currentFrame = {};
    d_->currentStill = QImage();
    d_->output = {};
    d_->hasPicture = false;
  }
  d_->roll = std::move(roll);
  d_->rateBlockEnd.store(false);
  d_->ratePending.store(false);
  d_->stillWanted.store(false);
  if (d_->roll) {
    QVRRoll* r = d_->roll.get();
    // A roll without a picture (sound only) shows the mute picture.
    d_->rollHasVideo.store(r->hasVideo() || r->hasImage());
    setMute(!d_->rollHasVideo.load());
    d_->movieDidEnd.store(false);
    d_->isFrozen.store(false);
    d_->rollConnection = connect(r, &Record::changed, this, [this](const QString& key) {
      if (observedKeys().contains(key)) setFilters();
      else if (isTimeKey(key)) setFilters();
    });
    setupVideo();
    setFilters();
    // The sound comes in with the first rendered fade; the dissolve level
    // is set again so that the next one reaches the player's volume.
    d_->oldDissolveLevel.store(0);
    d_->dissolveLevel.store(1);
    d_->fadeLevel.store(0);
    d_->linkAfterAbort.store(false);
    d_->didAutoTake.store(false);
    d_->hasRoll.store(true);
  } else {
    setMute(true);
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->snapshot = std::make_shared<Snapshot>();
  }
  // Loaded: renders from here on are the new roll's (the first of them
  // starts its clock).
  d_->loadGeneration.fetch_add(1);
  emit keyChanged(QStringLiteral("roll"));
}

std::shared_ptr<QVRRoll> CDKLayer::roll() const { return d_->roll; }

void CDKLayer::setupVideo() {
  QVRRoll* r = d_->roll.get();
  if (!r) return;
  for (auto& c : d_->playerConnections) disconnect(c);
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->player.reset();
  }
  d_->playerFailed = false;
  auto snap = std::make_shared<Snapshot>(*d_->snap());
  snap->hasVideo = r->hasVideo();
  snap->hasAudio = r->hasAudio();
  snap->hasImage = r->hasImage();
  snap->path = r->path();
  snap->markIn = r->markInCMTime();
  snap->markOut = r->markOutCMTime();
  snap->selection = r->selectionDurationCMTime();
  snap->duration = r->absoluteDurationCMTime();
  CDKLayerDelegate* view = delegate();
  snap->builtForProgram = view && view->viewName() == kProgramViewName;
  const layer::Marks marks = snap->marks();
  snap->builtMarkInNs = marks.markInNs;
  // The mark in is used exactly as stored (a rounded one would show the
  // frame before it on 25 and 50 fps media).
  snap->builtMarkIn = r->markInCMTime().isNumeric() ? r->markInCMTime() : MediaTime::zero();
  std::shared_ptr<media::MediaPlayer> player;
  if (snap->hasVideo || snap->hasAudio) {
    media::PlayerSetup setup;
    setup.path = snap->path;
    setup.video = snap->hasVideo;
    setup.audio = true;
    setup.meter = d_->enableMeterShadow.load();
    setup.yuvFrames = gl::chosenColourPath() == gl::ColourPath::Yuv;
    // A metered clip without sound plays unmetered; the meters keep their
    // last values.
    if (setup.meter && !snap->hasAudio) log::console(QStringLiteral("Failed to get the audio track"));
    if (snap->builtForProgram) {
      setup.hasRange = true;
      setup.startNs = marks.markInNs;
      setup.stopNs = marks.selectionNs >= 0 ? marks.markInNs + std::max<int64_t>(0, marks.selectionNs) : -1;
      setup.initialNs = 0;
      d_->scrubberMaxPosition = marks.selectionNs > 0 ? marks.selectionNs / 1e9 : 0;
    } else {
      // The whole media; a preview that has not gone on air stands at the mark in.
      const bool previewTiming = !view || !view->viewProgramMode().has_value();
      setup.initialNs = previewTiming ? marks.markInNs : 0;
      d_->scrubberMaxPosition = marks.selectionNs > 0 ? marks.selectionNs / 1e9 : 0;
    }
    if (!snap->builtForProgram || marks.selectionNs > 0) player = media::MediaPlayer::create(setup);
    emit keyChanged(QStringLiteral("scrubberMaxPosition"));
  } else if (snap->hasImage) {
    snap->still = media::loadStillImage(snap->path);
    snap->stillSerial = ++d_->stillSerial;
  }
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->snapshot = snap;
    d_->player = player;
  }
  if (player) {
    media::MediaPlayer* p = player.get();
    d_->playerConnections[0] = connect(p, &media::MediaPlayer::endOfStream, this, [this, p] {
      if (d_->currentPlayer().get() != p) return;
      // With a false ending the item's own end stays as a fallback: whichever
      // comes first ends the clip, once.
      if (d_->shouldFalseEnd.load()) {
        if (d_->falseEndDone.exchange(true)) return;
        p->setBoundary(-1);
      }
      movieEnded(true);
    });
    d_->playerConnections[1] = connect(p, &media::MediaPlayer::boundaryReached, this, [this, p] {
      if (d_->currentPlayer().get() != p || d_->falseEndDone.exchange(true)) return;
      log::playback(QStringLiteral("    TimeBoundry new end Observed"));
      p->setRate(0);
      movieEnded(false);
    });
    d_->playerConnections[2] = connect(p, &media::MediaPlayer::statusChanged, this, [this, p](media::MediaPlayer::Status status) {
      if (d_->currentPlayer().get() != p) return;
      // On the program a failed player stands on its last picture with rate
      // 0 and its times where it stopped; the operator is told here.
      const auto built = d_->snap();
      if (status == media::MediaPlayer::Status::Failed && built->builtForProgram && d_->roll && !d_->playerFailed) {
        d_->playerFailed = true;
        const QString why = p->failure().isEmpty() ? QStringLiteral("the file cannot be played") : p->failure();
        log::console(QStringLiteral(" media error on the program: \"%1\": %2 (%3)")
                         .arg(d_->roll->name(), why, built->path));
      }
      // The player prerolls where gotoMarkIn would put it; nothing more to do.
      updateAudioGain();
    });
  }
  updateAudioGain();
}

void CDKLayer::setFilters() {
  QVRRoll* r = d_->roll.get();
  if (!r) return;
  auto snap = std::make_shared<Snapshot>(*d_->snap());
  snap->filters = layer::filterValuesOf(*r);
  snap->fadeIn = r->fadeInDuration();
  snap->fadeOut = r->fadeOutDuration();
  snap->markIn = r->markInCMTime();
  snap->markOut = r->markOutCMTime();
  snap->selection = r->selectionDurationCMTime();
  snap->duration = r->absoluteDurationCMTime();
  d_->audioGain.store(float(snap->filters.audioGain));
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    snap->outputRect = d_->outputRect;
    d_->snapshot = snap;
  }
  updateAudioGain();
}

// ---------------------------------------------------------------- rendering

bool CDKLayer::renderImageForTime(double displayTime) {
  Q_UNUSED(displayTime);  // the frame slot already holds the picture due now
  // Nothing to draw without a roll; while the main thread loads one, its
  // first render comes at the next refresh.
  const uint64_t generation = d_->loadGeneration.load();
  if ((generation & 1) != 0 || !d_->hasRoll.load()) return false;
  const std::shared_ptr<const Snapshot> snap = d_->snap();
  const std::shared_ptr<media::MediaPlayer> player = d_->currentPlayer();
  const double now = d_->now();
  const double last = d_->lastRenderTime.load();
  // Past this window a render goes ahead without a new picture, so that
  // fades and the transition point move on while the picture stands.
  const bool falseRender = last >= 0 && now - last > kFalseRenderInterval;
  // The first render of a load starts its clock (a still's fade-in counts
  // from it) and owes nothing to the pictures of the roll before.
  const bool first = d_->renderedGeneration != generation;
  if (first) {
    d_->renderedGeneration = generation;
    d_->startDate = now;
    d_->gotRealFrame = false;
    d_->lastRenderTime.store(now);
  }
  CDKLayerDelegate* view = delegate();
  const bool showFades = view && view->showFades();
  QSize sourceSize;
  media::VideoFrame frame;
  QImage still;
  layer::FadeLevels levels;
  bool timed = false;  // a movie render: times, volume and transition point follow
  double elapsed = 0, out = 0;
  bool transitionReached = false;

  if (snap->hasImage) {
    // A still draws its picture at once when loaded or started, then at
    // most once a window, for its fade-in. It has no transition point.
    const bool wanted = d_->stillWanted.exchange(false);
    if (!first && !wanted && !falseRender) return false;
    layer::FadeInput fi;
    fi.elapsed = now - d_->startDate;
    fi.fadeIn = snap->fadeIn;
    fi.fadeOut = 0;
    fi.allowIn = d_->allowFadeIn.load();
    fi.showFades = showFades;
    levels = layer::fadeLevels(fi);
    still = snap->still;
    sourceSize = still.size();
  } else {
    std::optional<media::VideoFrame> taken = player ? player->takeFrame() : std::nullopt;
    const bool isNew = taken.has_value();
    if (!isNew && !falseRender) return false;
    if (!snap->hasVideo && !snap->hasAudio) return false;
    // A movie shows nothing until its first real picture: a cut must not
    // show black or the previous clip for a few frames.
    if (snap->hasVideo && !isNew && !d_->gotRealFrame) return false;
    if (isNew) {
      d_->gotRealFrame = true;
      frame = *taken;
    } else {
      // A false render draws the picture that stands; when a new one was
      // announced but none came, the previous one stays as well.
      std::lock_guard<std::mutex> lock(d_->outputMutex);
      frame = d_->currentFrame;
    }
    sourceSize = QSize(frame.width(), frame.height());
    // Times of the selection: elapsed from the mark in, remaining to the
    // mark out.
    elapsed = layerElapsedCMTime().seconds();
    const layer::Marks marks = snap->marks();
    out = marks.selectionNs >= 0 ? marks.selectionNs / 1e9 : 0;
    layer::FadeInput fi;
    fi.elapsed = elapsed;
    fi.selection = out;
    fi.fadeIn = snap->fadeIn;
    fi.fadeOut = snap->fadeOut;
    fi.allowIn = d_->allowFadeIn.load();
    fi.allowOut = d_->allowFadeOut.load();
    fi.showFades = showFades;
    levels = layer::fadeLevels(fi);
    timed = true;
    if (d_->willAutoTake.load() && !d_->didAutoTake.load()) {
      MediaTime start;
      {
        std::lock_guard<std::mutex> lock(d_->mutex);
        start = d_->transitionStart;
      }
      transitionReached = compare(layer::fromNs(player ? player->positionNs() : 0), start) >= 0;
    }
  }

  // Geometry and the filter chain.
  QSize outSize;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    outSize = d_->outputRect.size().toSize();
  }
  const gl::FilterParams params =
      layer::filterParams(snap->filters, QSizeF(sourceSize), QSizeF(outSize), levels.level());
  LayerImage image;
  image.size = outSize;
  if (QOpenGLContext::currentContext() && !outSize.isEmpty() && !d_->mute.load()) {
    if (!d_->chain) d_->chain = std::make_unique<gl::FilterChain>();
    bool uploaded = d_->chain->hasSource();
    if (!frame.isNull()) {
      // Only a new picture is uploaded (serials are unique to a picture of
      // any player); a false render draws the one there.
      if (frame.serial() != d_->uploadedFrame || !uploaded) uploaded = d_->chain->upload(frame);
      d_->uploadedFrame = frame.serial();
    } else if (!still.isNull() && d_->uploadedStill != snap->stillSerial) {
      uploaded = d_->chain->upload(still);
      d_->uploadedStill = snap->stillSerial;
    }
    if (uploaded) {
      // At the reset colour values the pass would only copy the picture into
      // place: the composite samples the planes itself and does the crop,
      // geometry and fade alpha.
      if (gl::colourAtReset(params))
        image.direct = d_->chain->planes(params, outSize, &image.planes);
      else if (d_->chain->render(params, outSize))
        image.texture = d_->chain->texture();
    }
  }

  std::lock_guard<std::mutex> lock(d_->outputMutex);
  // A load ran meanwhile: what was made here is the previous roll's.
  if (d_->loadGeneration.load() != generation) return false;
  d_->currentFrame = frame;
  d_->currentStill = still;
  d_->lastParams = params;
  d_->lastOutputSize = outSize;
  d_->hasPicture = !sourceSize.isEmpty();
  d_->output = image;
  d_->fadeInLevel.store(float(levels.in));
  d_->fadeOutLevel.store(float(levels.out));
  d_->fadeLevel.store(float(levels.level()));
  d_->oldFadeLevel.store(float(levels.level()));
  if (timed) {
    d_->layerElapsedTime.store(std::max(elapsed, 0.0));
    d_->layerRemainingTime.store(out - elapsed);
    d_->elapsedTimeDouble.store(elapsed);
    d_->remainingTimeDouble.store(out - elapsed);
    // The player's volume follows the fade.
    QMetaObject::invokeMethod(this, [this] { updateAudioGain(); }, Qt::QueuedConnection);
    // The transition point is reported once per roll, and not at all once
    // another roll is loaded.
    if (transitionReached && !d_->didAutoTake.exchange(true)) {
      d_->willAutoTake.store(false);
      QMetaObject::invokeMethod(
          this,
          [this, generation] {
            if (d_->loadGeneration.load() != generation) return;
            if (CDKLayerDelegate* v = delegate()) v->transitionPointReachedInLayer(this);
          },
          Qt::QueuedConnection);
    }
  }
  d_->lastRenderTime.store(now);
  return true;
}

LayerImage CDKLayer::outputImage() const {
  if (d_->mute.load() || !d_->hasRoll.load()) return {};
  std::lock_guard<std::mutex> lock(d_->outputMutex);
  return d_->output;
}

QImage CDKLayer::outputImageCpu() const {
  if (d_->mute.load() || !d_->hasRoll.load()) return {};
  std::lock_guard<std::mutex> lock(d_->outputMutex);
  if (!d_->hasPicture || d_->lastOutputSize.isEmpty()) return {};
  const QImage source = !d_->currentFrame.isNull() ? d_->currentFrame.toImage() : d_->currentStill;
  return gl::applyFilterChainCpu(source, d_->lastParams, d_->lastOutputSize);
}

int CDKLayer::prepareGLResources(int maxTextures) {
  if (maxTextures <= 0 || !QOpenGLContext::currentContext() || !d_->hasRoll.load()) return 0;
  const std::shared_ptr<const Snapshot> snap = d_->snap();
  QSize size;
  bool yuv = false;
  if (snap->hasImage) {
    size = snap->still.size();
  } else if (const std::shared_ptr<media::MediaPlayer> player = d_->currentPlayer()) {
    const media::PictureFormat picture = player->pictureFormat();
    size = picture.size;
    yuv = picture.yuv;
  }
  if (size.isEmpty()) return 0;
  if (!d_->chain) d_->chain = std::make_unique<gl::FilterChain>();
  return d_->chain->reserve(size, yuv, maxTextures);
}

void CDKLayer::releaseGLResources() {
  if (d_->chain) d_->chain->release();
  d_->chain.reset();
  d_->uploadedStill = 0;
  d_->uploadedFrame = 0;
  std::lock_guard<std::mutex> lock(d_->outputMutex);
  d_->output = {};
}

// ---------------------------------------------------------------- end and transition point

void CDKLayer::movieEnded(bool fromItem) {
  // An end the view or the false ending forces is not held back by a stop.
  if (!fromItem) d_->rateBlockEnd.store(false);
  const std::shared_ptr<const Snapshot> snap = d_->snap();
  CDKLayerDelegate* view = delegate();
  auto postEnd = [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (CDKLayerDelegate* v = delegate()) v->movieDidEndInLayer(this);
        },
        Qt::QueuedConnection);
  };
  // A still has no player to end: its end always goes to the view.
  if (snap->hasImage) {
    postEnd();
    return;
  }
  // Under a temporary freeze (and not looping) the clip stands on its last
  // frame instead of ending.
  if (view && view->freezeTemp() && fromItem && !view->isLooping()) {
    d_->isFrozen.store(true);
    emit keyChanged(QStringLiteral("isFrozen"));
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (CDKLayerDelegate* v = delegate()) v->updateShowControls();
        },
        Qt::QueuedConnection);
    return;
  }
  // Only the program, once on air, ends clips; once per roll, and not while
  // a stop blocks the end.
  const std::optional<bool> programMode = view ? view->viewProgramMode() : std::nullopt;
  if (programMode != std::optional<bool>(true) || d_->movieDidEnd.load() || d_->rateBlockEnd.load()) return;
  // The item's end while the player stands at time 0 is not a real end.
  const auto player = d_->currentPlayer();
  if (fromItem && (!player || player->positionNs() == 0)) return;
  d_->movieDidEnd.store(true);
  postEnd();
}

void CDKLayer::setFalseEndingToSecondsFromNow(float seconds) {
  const MediaTime e = layerElapsedCMTime();
  log::console(QStringLiteral(" remaining longer than transition at %1, %2").arg(e.value).arg(e.timescale));
  // The new end, counted from the playhead, never past the end of the
  // selection.
  MediaTime end = add(e, MediaTime::fromSeconds(double(seconds), e.timescale > 0 ? e.timescale : 600));
  const layer::Marks marks = d_->snap()->marks();
  if (marks.selectionNs >= 0) {
    const MediaTime selection = layer::fromNs(marks.selectionNs);
    if (compare(end, selection) > 0) end = selection.convertScale(e.timescale > 0 ? e.timescale : 600);
  }
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->falseEnding = end;
  }
  log::playback(QStringLiteral(" transitionTimeArray = (\n    \"%1\"\n)").arg(debugString(end)));
  d_->falseEndDone.store(false);
  d_->shouldFalseEnd.store(true);
  // The boundary is a player time. The item's own end stays as a fallback
  // (see setupVideo), so a clip played fast still ends.
  const int64_t boundary = layer::toNs(end, 0);
  auto arm = [this, boundary] {
    if (auto p = d_->currentPlayer()) p->setBoundary(boundary);
  };
  if (onMainThread()) arm();
  else QMetaObject::invokeMethod(this, arm, Qt::QueuedConnection);
}

void CDKLayer::setLayerNextTransitionStartTimeFromTransitionDuration(float duration) {
  if (duration == 0 || !std::isfinite(duration)) return;
  const layer::Marks marks = d_->snap()->marks();
  const MediaTime selection = d_->roll ? d_->roll->selectionDurationCMTime() : MediaTime::invalid();
  const MediaTime base = selection.isNumeric() ? selection : layer::fromNs(std::max<int64_t>(0, marks.selectionNs));
  const MediaTime t = subtract(base, MediaTime::fromSeconds(-double(duration), 60));
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->transitionStart = t;
}

void CDKLayer::setWillAutoTake(bool on) { d_->willAutoTake.store(on); }
bool CDKLayer::willAutoTake() const { return d_->willAutoTake.load(); }
bool CDKLayer::didAutoTake() const { return d_->didAutoTake.load(); }
MediaTime CDKLayer::layerTransitionStartCMTime() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->transitionStart;
}
bool CDKLayer::shouldFalseEnd() const { return d_->shouldFalseEnd.load(); }
MediaTime CDKLayer::falseEndingCMTime() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->falseEnding;
}
bool CDKLayer::movieDidEnd() const { return d_->movieDidEnd.load(); }
bool CDKLayer::isFrozen() const { return d_->isFrozen.load(); }
void CDKLayer::setIsFrozen(bool frozen) {
  d_->isFrozen.store(frozen);
  if (onMainThread()) emit keyChanged(QStringLiteral("isFrozen"));
}

// ---------------------------------------------------------------- rate

void CDKLayer::setMovieRate(float rate) {
  if (!std::isfinite(rate)) rate = 0;
  d_->rateBlockEnd.store(rate == 0);
  // A movie just started is not drawn again before its new pictures come;
  // a still is drawn at the next refresh.
  d_->lastRenderTime.store(d_->now());
  if (rate != 0) d_->stillWanted.store(true);
  auto apply = [this, rate] {
    d_->ratePending.store(false);
    const auto p = d_->currentPlayer();
    if (!p) return;
    p->setRate(rate);
    if (rate != 0 && p->setup().hasRange && p->durationNs() == 0) movieEnded(false);
  };
  if (onMainThread()) {
    apply();
    // An empty selection has no player: played, it ends at once.
    const auto snap = d_->snap();
    if (rate != 0 && !d_->currentPlayer() && snap->builtForProgram && (snap->hasVideo || snap->hasAudio) &&
        d_->hasRoll.load())
      movieEnded(false);
    return;
  }
  d_->pendingRate.store(rate);
  d_->ratePending.store(true);
  QMetaObject::invokeMethod(this, apply, Qt::QueuedConnection);
}

float CDKLayer::movieRate() const {
  const auto p = d_->currentPlayer();
  log::console(QStringLiteral(" playerItem = %1")
                   .arg(p ? QStringLiteral("<MediaPlayer: 0x%1>").arg(quintptr(p.get()), 0, 16)
                          : QStringLiteral("(null)")));
  if (d_->ratePending.load()) return d_->pendingRate.load();
  return p ? float(p->rate()) : 0.0f;
}

void CDKLayer::play() {
  d_->lastRenderTime.store(d_->now());
  d_->stillWanted.store(true);
}
void CDKLayer::clearRateBlockEnd() { d_->rateBlockEnd.store(false); }
bool CDKLayer::rateBlockEnd() const { return d_->rateBlockEnd.load(); }

// ---------------------------------------------------------------- seeking

void CDKLayer::gotoMarkIn() {
  const auto p = d_->currentPlayer();
  if (!p) return;
  const auto snap = d_->snap();
  p->seek(snap->builtForProgram ? 0 : snap->marks().markInNs);
}

void CDKLayer::gotoMarkOut() {
  const auto p = d_->currentPlayer();
  if (!p) return;
  const layer::Marks marks = d_->snap()->marks();
  p->seek(marks.markOutNs >= 0 ? marks.markOutNs : INT64_MAX / 2);
}

namespace {
void gotoBeforeEnd(CDKLayer* self, const std::shared_ptr<media::MediaPlayer>& p, const Snapshot& snap, int n) {
  Q_UNUSED(self);
  if (!p) return;
  const int64_t selection = std::max<int64_t>(0, snap.marks().selectionNs);
  const int64_t span = int64_t(n) * 1000000000;
  p->seek(selection > span ? selection - span : 0);
}
}  // namespace

void CDKLayer::goto10() { gotoBeforeEnd(this, d_->currentPlayer(), *d_->snap(), 10); }
void CDKLayer::goto20() { gotoBeforeEnd(this, d_->currentPlayer(), *d_->snap(), 20); }
void CDKLayer::goto30() { gotoBeforeEnd(this, d_->currentPlayer(), *d_->snap(), 30); }

void CDKLayer::scrubberAction(double seconds) {
  setMovieRate(0);
  const auto p = d_->currentPlayer();
  if (!p || !std::isfinite(seconds)) return;
  const MediaTime t = MediaTime::fromSeconds(seconds, 60);
  p->seek(layer::toNs(t, 0));
}

void CDKLayer::stepMovieForward() {
  if (const auto p = d_->currentPlayer()) p->stepForward();
}
void CDKLayer::stepMovieBackward() {
  if (const auto p = d_->currentPlayer()) p->stepBackward();
}
double CDKLayer::scrubberMaxPosition() const { return d_->scrubberMaxPosition; }

// ---------------------------------------------------------------- marks

void CDKLayer::setMarkIn() {
  if (!d_->roll) return;
  const auto snap = d_->snap();
  MediaTime t = layerAbsoluteCurrentCMTime();
  // The player's time counts from the mark in it was built with, not from
  // the roll's current one.
  if (snap->builtForProgram) t = add(t, snap->builtMarkIn);
  d_->roll->setValue(QStringLiteral("markInCMTime"), QVariant::fromValue(t));
}

void CDKLayer::setMarkOut() {
  if (!d_->roll) return;
  const auto snap = d_->snap();
  MediaTime t = layerAbsoluteCurrentCMTime();
  if (snap->builtForProgram) t = add(t, snap->builtMarkIn);
  d_->roll->setValue(QStringLiteral("markOutCMTime"), QVariant::fromValue(t));
}

// ---------------------------------------------------------------- levels, picture and flags

void CDKLayer::updateAudioGain() {
  if (!d_->roll) return;
  const auto p = d_->currentPlayer();
  if (!p) return;
  p->setVolume(double(d_->fadeLevel.load()) * d_->dissolveLevel.load() * d_->audioGain.load());
}

void CDKLayer::setDissolveLevel(float level) {
  d_->dissolveLevel.store(level);
  if (level != d_->oldDissolveLevel.load()) {
    QMetaObject::invokeMethod(this, [this] { updateAudioGain(); }, Qt::QueuedConnection);
    d_->oldDissolveLevel.store(level);
  }
}

float CDKLayer::dissolveLevel() const { return d_->dissolveLevel.load(); }
float CDKLayer::fadeLevel() const { return d_->fadeLevel.load(); }
float CDKLayer::audioGain() const { return d_->audioGain.load(); }

void CDKLayer::setMute(bool mute) {
  d_->mute.store(mute);
  emit keyChanged(QStringLiteral("mute"));
}
bool CDKLayer::mute() const { return d_->mute.load(); }

void CDKLayer::setAllowLayerFadeIn(bool allow) {
  d_->allowFadeIn.store(allow);
  emit keyChanged(QStringLiteral("allowLayerFadeIn"));
}
bool CDKLayer::allowLayerFadeIn() const { return d_->allowFadeIn.load(); }
void CDKLayer::setAllowLayerFadeOut(bool allow) { d_->allowFadeOut.store(allow); }
bool CDKLayer::allowLayerFadeOut() const { return d_->allowFadeOut.load(); }

void CDKLayer::setOutputRect(const QRectF& rect) {
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->outputRect = rect;
  }
  emit keyChanged(QStringLiteral("outputRect"));
  setFilters();
}
QRectF CDKLayer::outputRect() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->outputRect;
}

void CDKLayer::setHardLoop(bool on) {
  d_->hardLoop.store(on);
  emit keyChanged(QStringLiteral("hardLoop"));
}
bool CDKLayer::hardLoop() const { return d_->hardLoop.load(); }
void CDKLayer::setLinkAfterAbort(bool on) { d_->linkAfterAbort.store(on); }
bool CDKLayer::linkAfterAbort() const { return d_->linkAfterAbort.load(); }
void CDKLayer::setPlaysSelectionOnly(bool on) { d_->playsSelectionOnly.store(on); }
bool CDKLayer::rollHasVideo() const { return d_->rollHasVideo.load(); }

QImage CDKLayer::currentImage() {
  const auto snap = d_->snap();
  if (!d_->roll) return {};
  if (snap->hasImage) return snap->still;
  const auto p = d_->currentPlayer();
  if (!p || !snap->hasVideo) return {};
  // Standing still: the picture on screen is the one at the playhead.
  if (p->rate() == 0 && !p->seekPending()) {
    const media::VideoFrame f = p->lastFrame();
    if (!f.isNull()) return f.toImage();
  }
  int64_t at = p->positionNs();
  if (snap->builtForProgram) at += snap->builtMarkInNs;
  return media::PosterGrabber::shared().grabFrame(snap->path, layer::fromNs(at), 0, kPosterTimeout);
}

void CDKLayer::setEnableMeterShadow(bool on) { d_->enableMeterShadow.store(on); }
bool CDKLayer::enableMeterShadow() const { return d_->enableMeterShadow.load(); }

AudioLevels CDKLayer::audioLevels() const {
  AudioLevels l;
  if (const auto p = d_->currentPlayer()) {
    const media::PlayerLevels pl = p->levels();
    l = {pl.leftPeak, pl.leftAverage, pl.rightPeak, pl.rightAverage, float(p->volume())};
  }
  return l;
}

void CDKLayer::cleanUp() {
  setDelegate(nullptr);
  setMovieRate(0);
  d_->movieDidEnd.store(true);
  setRoll(nullptr);
  std::lock_guard<std::mutex> lock(d_->outputMutex);
  d_->currentFrame = {};
}

// ---------------------------------------------------------------- time queries

MediaTime CDKLayer::layerAbsoluteCurrentCMTime() const {
  const auto p = d_->currentPlayer();
  return layer::fromNs(p ? p->positionNs() : 0);
}

MediaTime CDKLayer::layerElapsedCMTime() const {
  const MediaTime t = layerAbsoluteCurrentCMTime();
  CDKLayerDelegate* view = delegate();
  const bool programTiming = view && view->viewProgramMode().has_value();
  if (programTiming) return t;
  return layer::fromNs(layer::toNs(t, 0) - d_->snap()->marks().markInNs);
}

MediaTime CDKLayer::layerRemainingCMTime() const {
  const auto p = d_->currentPlayer();
  const int64_t here = p ? p->positionNs() : 0;
  CDKLayerDelegate* view = delegate();
  const bool programTiming = view && view->viewProgramMode().has_value();
  const auto snap = d_->snap();
  if (programTiming) {
    int64_t duration = p ? p->durationNs() : -1;
    if (duration < 0) duration = snap->builtForProgram ? std::max<int64_t>(0, snap->marks().selectionNs)
                                                       : layer::toNs(snap->duration, 0);
    return layer::fromNs(duration - here);
  }
  const int64_t markOut = snap->marks().markOutNs;
  return layer::fromNs((markOut >= 0 ? markOut : (p ? p->durationNs() : 0)) - here);
}

double CDKLayer::layerRemainingTimeTimesRate() const {
  const auto p = d_->currentPlayer();
  const double here = (p ? p->positionNs() : 0) / 1e9;
  const double rate = d_->ratePending.load() ? d_->pendingRate.load() : (p ? p->rate() : 0.0);
  double end;
  if (d_->shouldFalseEnd.load()) {
    end = falseEndingCMTime().seconds();
  } else {
    end = std::max<int64_t>(0, d_->snap()->marks().selectionNs) / 1e9;
  }
  if (!std::isfinite(end)) end = 0;
  return (end - here) * rate;
}

double CDKLayer::layerRemainingTime() const { return d_->layerRemainingTime.load(); }
double CDKLayer::elapsedTimeDouble() const { return d_->elapsedTimeDouble.load(); }
double CDKLayer::remainingTimeDouble() const { return d_->remainingTimeDouble.load(); }

}  // namespace cdk
