#include "platform/media/media_player.h"
#include "platform/media/pipeline_parts.h"

#include "platform/log/log.h"
#include "platform/media/level_tap.h"
#include "platform/media/media_file.h"
#include "platform/media/media_init.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <thread>

namespace cdk::media {

namespace {

constexpr double kSeekSafetySeconds = 3.0;  // a seek whose completion never comes is given up
constexpr int kBoundaryPollMs = 5;
constexpr int kMaxRecoveries = 3;
constexpr int kFileCheckMs = 250;
constexpr double kEndCheckSeconds = 0.25;  // a stalled file system does not hold the end up for longer
// Decoder threads per player. The software decoders default to one thread
// per core, and each frame thread holds its own pictures: about 100 MB per
// 1080p H.264 player on 15 cores, for a clip that one thread decodes six
// times faster than it plays. Two leave room for the fast rates.
constexpr guint kDecoderThreads = 2;

std::atomic<int> gLivePipelines{0};

void onPipelineFreed(gpointer, GObject*) { gLivePipelines.fetch_sub(1); }

bool onMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Stops pipelines away from the main and render threads: setting a pipeline
// to NULL joins its streaming threads, which may take a while.
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper r;
    return r;
  }
  void add(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    jobs_.push_back(std::move(job));
    ++pending_;
    wake_.notify_all();
  }
  void waitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return pending_ == 0; });
  }
  ~Reaper() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stop_ with nothing left
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      // A pipeline's threads leave its pictures' memory free in their
      // allocator arenas; give it back once the last teardown of a burst
      // is done (a cue or End All otherwise keeps a stopped clip's size).
      if (lastJob()) malloc_trim(0);
      lock.lock();
      --pending_;
      idle_.notify_all();
    }
  }
  bool lastJob() {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.empty();
  }
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> jobs_;
  int pending_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// Serials of the pictures of every player of the process: a layer that
// changes players (a new roll, a rebuilt player) never takes a picture of
// the new one for the one it already shows.
std::atomic<uint64_t> pictureSerials{0};

// A picture waiting in a frame slot with its serial, given when it arrived
// (a serial read at take time could be a later picture's).
struct SlotPicture {
  GstSample* sample;
  uint64_t serial;
};

void freeSlotPicture(SlotPicture* p) {
  if (!p) return;
  gst_sample_unref(p->sample);
  delete p;
}

}  // namespace

// One pipeline and what its streaming threads write. Callbacks hold a raw
// pointer: the object outlives the pipeline's threads, because it is freed
// only by the teardown job after the pipeline reached NULL.
struct MediaPlayer::Shared {
  GstElement* pipeline = nullptr;
  GstElement* decoder = nullptr;
  std::atomic<GstElement*> volume{nullptr};  // set by a streaming thread; owned by the pipeline
  bool wantVideo = true, wantAudio = true, meter = true, yuvFrames = false;
  QString sinkKind;

  // Frame slot: the latest accepted sample (one reference), or null.
  std::atomic<SlotPicture*> slot{nullptr};
  // Pictures are accepted only after the first flushing seek, so the
  // picture at media time 0 never shows before the initial position.
  std::atomic<bool> gateArmed{false}, gateOpen{false};
  // Flushes seen by the sinks: orders bus messages against seeks.
  std::atomic<uint64_t> flushes{0};
  std::atomic<bool> videoLinked{false}, audioLinked{false};
  std::atomic<int64_t> frameDurationNs{-1};
  // The size and format of the pictures (0 until the first one), packed as
  // width << 32 | height << 1 | yuv so that readers see one consistent value.
  std::atomic<uint64_t> picture{0};
  GstCaps* pictureCaps = nullptr;  // the caps it was read from (streaming thread)
  LevelStore levels;  // written by the audio probe, read by the main thread
  std::atomic<double> volumeValue{1};

  // Posting to the owning player on the main thread.
  std::mutex postMutex;
  MediaPlayer* owner = nullptr;

  ~Shared() {
    freeSlotPicture(slot.exchange(nullptr));
    gst_caps_replace(&pictureCaps, nullptr);
  }

  void store(GstSample* sample) {
    sample = pipeline_parts::admitPicture(sample, gateOpen, frameDurationNs);
    if (!sample) return;
    GstCaps* caps = gst_sample_get_caps(sample);
    if (caps && caps != pictureCaps) {
      gst_caps_replace(&pictureCaps, caps);
      GstVideoInfo info;
      if (gst_video_info_from_caps(&info, caps) && GST_VIDEO_INFO_WIDTH(&info) > 0 && GST_VIDEO_INFO_HEIGHT(&info) > 0)
        picture.store(uint64_t(GST_VIDEO_INFO_WIDTH(&info)) << 32 | uint64_t(GST_VIDEO_INFO_HEIGHT(&info)) << 1 |
                      (GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_I420 ? 1 : 0));
    }
    freeSlotPicture(slot.exchange(new SlotPicture{sample, pictureSerials.fetch_add(1) + 1}));
  }

  void post(GstMessage* msg) {
    std::lock_guard<std::mutex> lock(postMutex);
    if (!owner) return;
    std::shared_ptr<GstMessage> held(gst_message_ref(msg), [](GstMessage* m) { gst_message_unref(m); });
    MediaPlayer* target = owner;
    Shared* self = this;
    const uint64_t generation = flushes.load();
    QMetaObject::invokeMethod(
        target,
        [target, self, held, generation] {
          if (target->shared_.get() == self) target->handleMessage(held.get(), generation);
        },
        Qt::QueuedConnection);
  }
};

namespace {

GstFlowReturn onNewSample(GstAppSink* sink, gpointer data) {
  static_cast<MediaPlayer::Shared*>(data)->store(pipeline_parts::ownSample(gst_app_sink_pull_sample(sink)));
  return GST_FLOW_OK;
}

GstFlowReturn onNewPreroll(GstAppSink* sink, gpointer data) {
  static_cast<MediaPlayer::Shared*>(data)->store(pipeline_parts::ownSample(gst_app_sink_pull_preroll(sink)));
  return GST_FLOW_OK;
}

GstPadProbeReturn onFlush(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* s = static_cast<MediaPlayer::Shared*>(data);
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event && GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
    s->flushes.fetch_add(1);
    freeSlotPicture(s->slot.exchange(nullptr));
    if (s->gateArmed.load()) s->gateOpen.store(true);
  }
  return GST_PAD_PROBE_OK;
}

// Peak and mean magnitude per channel of F32 interleaved sound, before the
// volume element: the meters show the clip's own level. The level store
// does the maths (a mono clip's right channel and a buffer without samples
// read silence).
GstPadProbeReturn onAudioBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* s = static_cast<MediaPlayer::Shared*>(data);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!buffer || !s->meter) return GST_PAD_PROBE_OK;
  pipeline_parts::measureF32(pad, buffer, [s](const float* samples, size_t frames, int channels) {
    s->levels.measureInterleaved(samples, frames, channels);
  });
  return GST_PAD_PROBE_OK;
}

GstBusSyncReply onBusSync(GstBus*, GstMessage* msg, gpointer data) {
  auto* s = static_cast<MediaPlayer::Shared*>(data);
  return pipeline_parts::handleAndDrop(msg, [s](GstMessage* m) {
    switch (GST_MESSAGE_TYPE(m)) {
      case GST_MESSAGE_EOS:
      case GST_MESSAGE_ERROR:
      case GST_MESSAGE_ASYNC_DONE:
      case GST_MESSAGE_QOS:
        s->post(m);
        break;
      case GST_MESSAGE_STATE_CHANGED:
        if (GST_MESSAGE_SRC(m) == GST_OBJECT(s->pipeline)) s->post(m);
        break;
      default:
        break;
    }
  });
}

void linkVideo(MediaPlayer::Shared* s, GstPad* pad) {
  // The conversion to RGBx runs on all cores (a passthrough for I420 when
  // the planes are wanted as they are); late pictures are dropped.
  const pipeline_parts::VideoBranch b = pipeline_parts::makeVideoBranch(
      {s->yuvFrames ? "I420" : "RGBx", /*drop=*/true, /*qos=*/true, onNewSample, onNewPreroll, onFlush, s});
  if (pipeline_parts::addBranch(s->pipeline, pad, {b.convert, b.sink})) s->videoLinked.store(true);
}

void linkAudio(MediaPlayer::Shared* s, GstPad* pad) {
  // The volume is set before the probes, and again once published (a change
  // made meanwhile); flushes are counted on the sound too.
  const pipeline_parts::AudioBranch b = pipeline_parts::makeAudioBranch(
      {s->sinkKind == QLatin1String("auto"), &s->volumeValue, onAudioBuffer, onFlush, s});
  if (pipeline_parts::addAudioBranch(s->pipeline, pad, b, s->volume, s->volumeValue)) s->audioLinked.store(true);
}

void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
  auto* s = static_cast<MediaPlayer::Shared*>(data);
  const pipeline_parts::RawStream kind = pipeline_parts::rawStreamOf(pad);
  if (kind == pipeline_parts::RawStream::Video && s->wantVideo && !s->videoLinked.load()) linkVideo(s, pad);
  else if (kind == pipeline_parts::RawStream::Audio && s->wantAudio && !s->audioLinked.load()) linkAudio(s, pad);
}

// The decoder of a new player: its thread count is capped (see
// kDecoderThreads). Runs in the thread that plugs the decoder, before it
// starts.
void onDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (!factory || !gst_element_factory_list_is_type(factory, GST_ELEMENT_FACTORY_TYPE_DECODER)) return;
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads");
  if (spec && G_PARAM_SPEC_VALUE_TYPE(spec) == G_TYPE_INT)
    g_object_set(element, "max-threads", gint(kDecoderThreads), nullptr);
}

void onNoMorePads(GstElement* source, gpointer data) {
  auto* s = static_cast<MediaPlayer::Shared*>(data);
  if (s->videoLinked.load() || s->audioLinked.load()) return;
  GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE, "nothing to play");
  gst_element_post_message(source, gst_message_new_error(GST_OBJECT(source), error, "no stream to play"));
  g_error_free(error);
}

}  // namespace

QString audioSinkKind() {
  static const QString kind = [] {
    const QByteArray forced = qgetenv("CDK_AUDIO_SINK");
    if (forced == "fake") return QStringLiteral("fake");
    if (!ensureInitialized()) return QStringLiteral("fake");
    GstElement* probe = gst_element_factory_make("autoaudiosink", nullptr);
    if (!probe) return QStringLiteral("fake");
    gst_object_ref_sink(probe);
    QString result = QStringLiteral("fake");
    if (gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
      // The automatic sink falls back on a fake sink of its own when no
      // device answers; ours keeps time the same way on every system.
      bool real = false;
      GstIterator* it = gst_bin_iterate_sinks(GST_BIN(probe));
      GValue item = G_VALUE_INIT;
      while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* child = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* f = gst_element_get_factory(child);
        if (f && g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)), "fakesink") != 0) real = true;
        g_value_reset(&item);
      }
      g_value_unset(&item);
      gst_iterator_free(it);
      if (real) result = QStringLiteral("auto");
    }
    gst_element_set_state(probe, GST_STATE_NULL);
    gst_object_unref(probe);
    return result;
  }();
  return kind;
}

void waitForPlayerTeardowns() { Reaper::instance().waitIdle(); }

int livePlayerPipelines() { return gLivePipelines.load(); }

std::shared_ptr<MediaPlayer> MediaPlayer::create(const PlayerSetup& setup) {
  auto* raw = new MediaPlayer(setup);
  std::shared_ptr<MediaPlayer> player(raw, [](MediaPlayer* p) {
    if (onMainThread() || !QCoreApplication::instance()) {
      delete p;
    } else {
      QMetaObject::invokeMethod(QCoreApplication::instance(), [p] { delete p; }, Qt::QueuedConnection);
    }
  });
  if (!raw->build(setup.initialNs)) {
    raw->status_.store(Status::Failed);
    QMetaObject::invokeMethod(
        raw, [raw] { emit raw->statusChanged(Status::Failed); }, Qt::QueuedConnection);
  }
  return player;
}

struct MediaPlayer::Guard {
  MediaPlayer* owner = nullptr;  // main thread only
};

MediaPlayer::MediaPlayer(const PlayerSetup& setup) : setup_(setup), guard_(std::make_shared<Guard>()) {
  guard_->owner = this;
  auto* watch = new QTimer(this);
  watch->setInterval(kFileCheckMs);
  connect(watch, &QTimer::timeout, this, &MediaPlayer::checkFile);
  watchTimer_ = watch;
  auto* boundary = new QTimer(this);
  boundary->setInterval(kBoundaryPollMs);
  connect(boundary, &QTimer::timeout, this, &MediaPlayer::checkBoundary);
  boundaryTimer_ = boundary;
  auto* seekTimer = new QTimer(this);
  seekTimer->setSingleShot(true);
  seekTimer->setInterval(int(kSeekSafetySeconds * 1000));
  connect(seekTimer, &QTimer::timeout, this, [this] { seekDone(); });
  seekTimer_ = seekTimer;
}

MediaPlayer::~MediaPlayer() {
  guard_->owner = nullptr;
  teardownPipeline();
}

bool MediaPlayer::build(int64_t initialLayerNs) {
  const LocalFile file = checkLocalFile(setup_.path);
  if (file.status != ProbeStatus::Ok || !ensureInitialized()) return false;
  watch_ = FileWatch::open(file.path);
  watchInFlight_ = false;
  auto s = std::make_shared<Shared>();
  s->wantVideo = setup_.video;
  s->yuvFrames = setup_.yuvFrames;
  s->wantAudio = setup_.audio;
  s->meter = setup_.meter;
  s->sinkKind = audioSinkKind();
  s->volumeValue.store(volume_.load());
  s->pipeline = gst_pipeline_new(nullptr);
  s->decoder = gst_element_factory_make("uridecodebin", nullptr);
  if (!s->pipeline || !s->decoder) {
    if (s->decoder) gst_object_unref(gst_object_ref_sink(s->decoder));
    if (s->pipeline) gst_object_unref(s->pipeline);
    s->pipeline = nullptr;
    return false;
  }
  gLivePipelines.fetch_add(1);
  g_object_weak_ref(G_OBJECT(s->pipeline), onPipelineFreed, nullptr);
  g_signal_connect(s->pipeline, "deep-element-added", G_CALLBACK(onDeepElementAdded), nullptr);
  gst_bin_add(GST_BIN(s->pipeline), s->decoder);
  g_object_set(s->decoder, "uri", file.uri.constData(), nullptr);
  g_signal_connect(s->decoder, "pad-added", G_CALLBACK(onPadAdded), s.get());
  g_signal_connect(s->decoder, "autoplug-continue", G_CALLBACK(pipeline_parts::skipSubtitles), nullptr);
  g_signal_connect(s->decoder, "no-more-pads", G_CALLBACK(onNoMorePads), s.get());
  pipeline_parts::setBusSyncHandler(s->pipeline, onBusSync, s.get());
  {
    std::lock_guard<std::mutex> lock(s->postMutex);
    s->owner = this;
  }

  prerolled_ = false;
  initialSeekDone_ = false;
  segmentRate_ = 1;
  playing_ = false;
  pendingSeek_ = std::clamp<int64_t>(initialLayerNs, 0, INT64_MAX);
  lastPositionNs_.store(*pendingSeek_);
  seekInFlight_.store(true);  // the initial position counts as a seek until it is reached
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    shared_ = s;
  }
  if (gst_element_set_state(s->pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    teardownPipeline();
    return false;
  }
  return true;
}

void MediaPlayer::teardownPipeline() {
  std::shared_ptr<Shared> s;
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    s = std::move(shared_);
    shared_.reset();
  }
  if (!s) return;
  {
    std::lock_guard<std::mutex> lock(s->postMutex);
    s->owner = nullptr;
  }
  // Order matters: NULL joins the streaming threads (no probe or callback
  // runs after it) and leaves the bus flushing; the messages of that change
  // still go through the handler, which releases them. The last reference
  // then frees the pipeline with its elements, pads, probes and callbacks;
  // the frame slot goes with s, which outlives them.
  Reaper::instance().add([s] {
    if (s->pipeline) {
      gst_element_set_state(s->pipeline, GST_STATE_NULL);
      pipeline_parts::setBusSyncHandler(s->pipeline, nullptr, nullptr);
      s->volume.store(nullptr);
      s->decoder = nullptr;
      gst_object_unref(s->pipeline);
      s->pipeline = nullptr;
    }
  });
}

int64_t MediaPlayer::toStream(int64_t layerNs) const {
  return setup_.hasRange ? layerNs + std::max<int64_t>(0, setup_.startNs) : layerNs;
}

int64_t MediaPlayer::toLayer(int64_t streamNs) const {
  return setup_.hasRange ? streamNs - std::max<int64_t>(0, setup_.startNs) : streamNs;
}

int64_t MediaPlayer::stopStream() const { return setup_.hasRange ? setup_.stopNs : -1; }

int64_t MediaPlayer::durationNs() const {
  const int64_t d = durationNs_.load();
  if (setup_.hasRange) {
    const int64_t start = std::max<int64_t>(0, setup_.startNs);
    int64_t stop = setup_.stopNs;
    if (stop < 0 || (d >= 0 && stop > d)) stop = d;
    return stop < 0 ? -1 : std::max<int64_t>(0, stop - start);
  }
  return d;
}

int64_t MediaPlayer::positionNs() const {
  if (seekInFlight_.load()) return lastPositionNs_.load();
  std::shared_ptr<Shared> s;
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    s = shared_;
  }
  gint64 pos = -1;
  if (s && s->pipeline && gst_element_query_position(s->pipeline, GST_FORMAT_TIME, &pos) && pos >= 0) {
    int64_t layer = toLayer(pos);
    const int64_t d = durationNs();
    if (d >= 0) layer = std::min(layer, d);
    layer = std::max<int64_t>(0, layer);
    lastPositionNs_.store(layer);
    return layer;
  }
  return lastPositionNs_.load();
}

std::optional<VideoFrame> MediaPlayer::takeFrame() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (!shared_) return std::nullopt;
  SlotPicture* picture = shared_->slot.exchange(nullptr);
  if (!picture) return std::nullopt;
  VideoFrame f = VideoFrame::fromSample(picture->sample, picture->serial);
  delete picture;
  if (f.isNull()) return std::nullopt;
  lastFrame_ = f;
  return f;
}

PictureFormat MediaPlayer::pictureFormat() const {
  std::shared_ptr<Shared> s;
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    s = shared_;
  }
  const uint64_t packed = s ? s->picture.load() : 0;
  PictureFormat f;
  f.size = QSize(int(packed >> 32), int((packed & 0xffffffffu) >> 1));
  f.yuv = packed & 1;
  return f;
}

VideoFrame MediaPlayer::lastFrame() const {
  std::lock_guard<std::mutex> lock(frameMutex_);
  return lastFrame_;
}

PlayerLevels MediaPlayer::levels() const {
  std::shared_ptr<Shared> s;
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    s = shared_;
  }
  if (!s) return {};
  const LevelRecord r = s->levels.read();
  return PlayerLevels{r.leftPeak, r.leftAverage, r.rightPeak, r.rightAverage};
}

void MediaPlayer::resetLevels() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (shared_)
    shared_->levels.reset();
}

void MediaPlayer::setVolume(double volume) {
  if (!std::isfinite(volume)) volume = 0;
  volume = std::clamp(volume, 0.0, 10.0);
  volume_.store(volume);
  if (shared_) {
    shared_->volumeValue.store(volume);
    if (GstElement* v = shared_->volume.load()) g_object_set(v, "volume", volume, nullptr);
  }
}

void MediaPlayer::setBoundary(int64_t layerNs) {
  boundaryNs_ = layerNs;
  auto* t = static_cast<QTimer*>(boundaryTimer_);
  if (layerNs >= 0) t->start();
  else t->stop();
}

void MediaPlayer::checkBoundary() {
  if (boundaryNs_ < 0) {
    static_cast<QTimer*>(boundaryTimer_)->stop();
    return;
  }
  if (rate_.load() <= 0 || positionNs() < boundaryNs_) return;
  setBoundary(-1);
  emit boundaryReached();
}

void MediaPlayer::setPlaying(bool playing) {
  playing_ = playing;
  auto* watch = static_cast<QTimer*>(watchTimer_);
  if (playing && watch_) watch->start();
  else watch->stop();
  if (shared_ && shared_->pipeline)
    gst_element_set_state(shared_->pipeline, playing ? GST_STATE_PLAYING : GST_STATE_PAUSED);
}

namespace {
// An accurate flushing seek from start to stop (stream times; stop -1: none).
bool flushingSeek(GstElement* pipeline, double rate, int64_t start, int64_t stop) {
  GstEvent* seek = gst_event_new_seek(rate, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                      GST_SEEK_TYPE_SET, std::max<int64_t>(0, start),
                                      stop >= 0 ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE, stop >= 0 ? stop : -1);
  return gst_element_send_event(pipeline, seek);
}
}  // namespace

void MediaPlayer::sendSeek(double rate, int64_t startStream, int64_t stopStream, bool instant) {
  if (!shared_ || !shared_->pipeline) return;
  GstSeekFlags flags = instant ? GST_SEEK_FLAG_INSTANT_RATE_CHANGE
                               : GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  if (instant) {
    gst_element_seek(shared_->pipeline, rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_NONE, -1,
                     GST_SEEK_TYPE_NONE, -1);
    return;
  }
  shared_->gateArmed.store(true);
  seekInFlight_.store(true);
  static_cast<QTimer*>(seekTimer_)->start();
  const bool ok = flushingSeek(shared_->pipeline, rate, startStream, stopStream);
  seekGeneration_ = shared_->flushes.load();
  if (!ok) {
    static_cast<QTimer*>(seekTimer_)->stop();
    seekInFlight_.store(false);
  }
}

void MediaPlayer::seek(int64_t layerNs) {
  if (status_.load() == Status::Failed) return;
  const int64_t d = durationNs();
  layerNs = std::max<int64_t>(0, layerNs);
  if (d > 0 && layerNs >= d) {
    // At or past the end: stand on the last picture, not after it.
    const int64_t frame = frameDurationNs_.load();
    layerNs = std::max<int64_t>(0, d - (frame > 0 ? frame / 2 : 1000000));
  }
  pendingSeek_ = layerNs;
  lastPositionNs_.store(layerNs);
  if (!prerolled_ || (seekInFlight_.load() && shared_)) {
    seekInFlight_.store(true);
    return;  // sent when the one in flight is done (latest target wins)
  }
  issuePendingSeek();
}

void MediaPlayer::issuePendingSeek() {
  if (!pendingSeek_) return;
  const int64_t target = *pendingSeek_;
  pendingSeek_.reset();
  lastPositionNs_.store(target);
  const int64_t start = setup_.hasRange ? std::max<int64_t>(0, setup_.startNs) : 0;
  if (segmentRate_ < 0) {
    sendSeek(segmentRate_, start, toStream(target), false);
  } else {
    sendSeek(segmentRate_, toStream(target), stopStream(), false);
  }
  if (!seekInFlight_.load()) seekDone();
}

void MediaPlayer::seekDone() {
  static_cast<QTimer*>(seekTimer_)->stop();
  if (pendingSeek_) {
    seekInFlight_.store(false);
    issuePendingSeek();
    return;
  }
  seekInFlight_.store(false);
  if (!initialSeekDone_) {
    initialSeekDone_ = true;
    gint64 d = -1;
    if (shared_ && gst_element_query_duration(shared_->pipeline, GST_FORMAT_TIME, &d) && d > 0)
      durationNs_.store(d);
    hasVideo_.store(shared_ && shared_->videoLinked.load());
    hasAudio_.store(shared_ && shared_->audioLinked.load());
    frameDurationNs_.store(shared_ ? shared_->frameDurationNs.load() : -1);
    if (status_.load() != Status::Ready) {
      status_.store(Status::Ready);
      emit statusChanged(Status::Ready);
    }
    if (pendingRate_) {
      const double r = *pendingRate_;
      pendingRate_.reset();
      rate_.store(0);
      setRate(r);
    }
  }
  if (shared_ && frameDurationNs_.load() < 0) frameDurationNs_.store(shared_->frameDurationNs.load());
}

void MediaPlayer::setRate(double rate) {
  if (!std::isfinite(rate)) rate = 0;
  // A failed player plays nothing, whatever it is asked.
  if (status_.load() == Status::Failed) {
    rate_.store(0);
    return;
  }
  rate_.store(rate);
  if (!initialSeekDone_) {
    pendingRate_ = rate;
    return;
  }
  if (rate == 0) {
    setPlaying(false);
    return;
  }
  const int64_t here = positionNs();
  const int64_t start = setup_.hasRange ? std::max<int64_t>(0, setup_.startNs) : 0;
  if (rate > 0) {
    if (segmentRate_ > 0 && rate == segmentRate_) {
      setPlaying(true);
      return;
    }
    if (segmentRate_ > 0 && shared_ && shared_->pipeline) {
      if (gst_element_seek(shared_->pipeline, rate, GST_FORMAT_TIME, GST_SEEK_FLAG_INSTANT_RATE_CHANGE,
                           GST_SEEK_TYPE_NONE, -1, GST_SEEK_TYPE_NONE, -1)) {
        segmentRate_ = rate;
        setPlaying(true);
        return;
      }
    }
    segmentRate_ = rate;
    pendingSeek_.reset();
    lastPositionNs_.store(here);
    sendSeek(rate, toStream(here), stopStream(), false);
    setPlaying(true);
    return;
  }
  // Backwards: from here to the start of what plays.
  const double previousSegment = segmentRate_;
  pendingSeek_.reset();
  lastPositionNs_.store(here);
  if (!shared_ || !shared_->pipeline) return;
  shared_->gateArmed.store(true);
  seekInFlight_.store(true);
  static_cast<QTimer*>(seekTimer_)->start();
  const bool ok = flushingSeek(shared_->pipeline, rate, start, toStream(here));
  seekGeneration_ = shared_->flushes.load();
  if (!ok) {
    static_cast<QTimer*>(seekTimer_)->stop();
    seekInFlight_.store(false);
    segmentRate_ = previousSegment;
    rate_.store(0);
    setPlaying(false);
    log::console(QStringLiteral(" cannot play backwards: %1").arg(setup_.path));
    return;
  }
  segmentRate_ = rate;
  setPlaying(true);
}

void MediaPlayer::stepForward() {
  if (!initialSeekDone_ || !shared_ || !shared_->pipeline) return;
  if (rate_.load() != 0) {
    rate_.store(0);
    setPlaying(false);
  }
  const VideoFrame f = lastFrame();
  const int64_t frame = frameDurationNs_.load() > 0 ? frameDurationNs_.load() : 40000000;
  if (segmentRate_ > 0 && shared_->videoLinked.load() && !seekInFlight_.load()) {
    // A step event decodes only the next picture, no seek back to a key
    // frame. It counts as pending until the sink has prerolled that picture.
    if (!f.isNull() && f.streamTimeNs() >= 0) lastPositionNs_.store(toLayer(f.streamTimeNs()) + frame);
    seekInFlight_.store(true);
    static_cast<QTimer*>(seekTimer_)->start();
    if (gst_element_send_event(shared_->pipeline,
                               gst_event_new_step(GST_FORMAT_BUFFERS, 1, 1.0, TRUE, FALSE)))
      return;
    static_cast<QTimer*>(seekTimer_)->stop();
    seekInFlight_.store(false);
  }
  const int64_t base = !f.isNull() && f.streamTimeNs() >= 0 ? toLayer(f.streamTimeNs()) : positionNs();
  if (segmentRate_ < 0) segmentRate_ = 1;
  seek(base + frame);
}

void MediaPlayer::stepBackward() {
  if (!initialSeekDone_) return;
  if (rate_.load() != 0) {
    rate_.store(0);
    setPlaying(false);
  }
  const VideoFrame f = lastFrame();
  const int64_t frame = frameDurationNs_.load() > 0 ? frameDurationNs_.load() : 40000000;
  const int64_t base = !f.isNull() && f.streamTimeNs() >= 0 ? toLayer(f.streamTimeNs()) : positionNs();
  if (segmentRate_ < 0) segmentRate_ = 1;
  // Aim at the middle of the previous picture so rounding never lands on this one.
  seek(std::max<int64_t>(0, base - frame + frame / 2));
}

void MediaPlayer::recover(const QString& why) {
  log::console(QStringLiteral(" player restarted after: %1").arg(why));
  const int64_t at = lastPositionNs_.load();
  teardownPipeline();
  rate_.store(0);
  pendingRate_.reset();
  if (!build(at)) {
    status_.store(Status::Failed);
    emit statusChanged(Status::Failed);
  }
}

void MediaPlayer::checkFile() {
  if (!watch_ || watchInFlight_ || status_.load() != Status::Ready) return;
  // Off the main thread: a stalled file system may not answer.
  watchInFlight_ = true;
  std::shared_ptr<FileWatch> watch = watch_;
  std::shared_ptr<Guard> guard = guard_;
  const bool started = detail::runOnWorker([watch, guard] {
    const bool damaged = watch->damaged();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [watch, guard, damaged] {
          MediaPlayer* p = guard->owner;
          if (p && p->watch_ == watch) p->fileChecked(damaged);
        },
        Qt::QueuedConnection);
  });
  if (!started) watchInFlight_ = false;
}

void MediaPlayer::fileChecked(bool damaged) {
  watchInFlight_ = false;
  if (damaged && status_.load() == Status::Ready) fail(QStringLiteral("the file changed while it played"));
}

bool MediaPlayer::fileDamagedNow() const {
  if (!watch_) return false;
  std::shared_ptr<FileWatch> watch = watch_;
  return runWithDeadline<bool>(kEndCheckSeconds, [watch] { return watch->damaged(); }).value_or(false);
}

void MediaPlayer::fail(const QString& why) {
  // The times stop where the picture stopped: the pipeline's clock may have
  // run on past the last picture that came.
  int64_t at = positionNs();
  const VideoFrame shown = lastFrame();
  if (hasVideo_.load() && !shown.isNull() && shown.streamTimeNs() >= 0)
    at = std::min(at, std::max<int64_t>(0, toLayer(shown.streamTimeNs())));
  lastPositionNs_.store(at);
  failure_ = why;
  log::console(QStringLiteral(" player error: %1: %2").arg(why, setup_.path));
  rate_.store(0);
  pendingRate_.reset();
  pendingSeek_.reset();
  seekInFlight_.store(false);
  static_cast<QTimer*>(seekTimer_)->stop();
  static_cast<QTimer*>(watchTimer_)->stop();
  setBoundary(-1);
  status_.store(Status::Failed);
  teardownPipeline();
  watch_.reset();
  emit errorOccurred(why);
  emit statusChanged(Status::Failed);
}

void MediaPlayer::handleMessage(void* opaque, uint64_t generation) {
  auto* msg = static_cast<GstMessage*>(opaque);
  switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_ASYNC_DONE:
      if (!prerolled_) {
        prerolled_ = true;
        seekInFlight_.store(false);
        issuePendingSeek();  // the initial position
      } else if (seekInFlight_.load() && generation >= seekGeneration_) {
        // Posted after the seek's flush: not the completion of an earlier
        // frame step, which also ends with an async-done.
        seekDone();
      }
      break;
    case GST_MESSAGE_EOS:
      if (segmentRate_ < 0) {
        rate_.store(0);
        setPlaying(false);
        emit reachedStart();
      } else if (fileDamagedNow()) {
        // A cut file ends early: not the end of the clip.
        fail(QStringLiteral("the file changed while it played"));
      } else {
        emit endOfStream();
      }
      break;
    case GST_MESSAGE_QOS: {
      guint64 processed = 0, dropped = 0;
      GstFormat format = GST_FORMAT_UNDEFINED;
      gst_message_parse_qos_stats(msg, &format, &processed, &dropped);
      if (format == GST_FORMAT_BUFFERS && dropped != guint64(-1)) {
        uint64_t cur = dropped_.load();
        if (dropped > cur) dropped_.store(dropped);
      }
      break;
    }
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gst_message_parse_error(msg, &error, nullptr);
      const QString text = QString::fromUtf8(error ? error->message : "playback error");
      if (error) g_error_free(error);
      if (status_.load() == Status::Ready && fileDamagedNow()) {
        fail(QStringLiteral("the file changed while it played"));
        break;
      }
      log::console(QStringLiteral(" player error: %1").arg(text));
      emit errorOccurred(text);
      if (status_.load() == Status::Loading || recoveries_ >= kMaxRecoveries) {
        failure_ = text;
        rate_.store(0);
        status_.store(Status::Failed);
        seekInFlight_.store(false);
        teardownPipeline();
        emit statusChanged(Status::Failed);
      } else {
        // A reverse the demuxer cannot do (and other late failures) ends the
        // pipeline: build it again, paused where it stood.
        ++recoveries_;
        if (segmentRate_ < 0) log::console(QStringLiteral(" cannot play backwards: %1").arg(setup_.path));
        recover(text);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace cdk::media
