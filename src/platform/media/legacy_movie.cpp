#include "platform/media/legacy_movie.h"
#include "platform/media/pipeline_parts.h"

#include "platform/log/log.h"
#include "platform/media/media_file.h"
#include "platform/media/media_init.h"
#include "platform/media/media_player.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>

namespace cdk::media {

namespace {

// Serials of legacy pictures: kept apart from the main player's so two
// pictures of the process never share one.
std::atomic<uint64_t> legacySerials{uint64_t(1) << 62};

std::mutex teardownMutex;
std::condition_variable teardownDone;
int teardownsPending = 0;

enum MessageType { kAsyncDone = 1, kSegmentDone, kEos, kError };

}  // namespace

struct LegacyMovie::Shared {
  // Set once everything below is in place, before the pipeline starts.
  // GStreamer hands our callbacks to threads of its own pools through locks
  // the race checker cannot see; each callback first reads this flag, which
  // orders what the main thread built before what the callback reads.
  // Every callback passes it on entry and exit, and the main thread when it
  // has built the pipeline and the teardown when it has stopped it, so
  // each side sees what the other wrote.
  mutable std::atomic<uint64_t> handoff{0};
  void acquire() const { handoff.fetch_add(1, std::memory_order_acq_rel); }
  struct Pass {
    const Shared* s;
    explicit Pass(const Shared* shared) : s(shared) { s->acquire(); }
    ~Pass() { s->acquire(); }
  };

  GstElement* pipeline = nullptr;
  std::atomic<GstElement*> volume{nullptr};
  std::atomic<double> volumeValue{1};
  bool meter = true;
  QString sinkKind;

  std::atomic<VideoFrame*> slot{nullptr};
  std::atomic<bool> gateOpen{false};
  std::atomic<bool> videoLinked{false}, audioLinked{false};
  std::atomic<int64_t> frameDurationNs{-1};
  std::atomic<int64_t> lastStreamNs{-1};  // media time of the newest picture
  std::atomic<float> levelValue{0};

  // The seek whose segment is playing: its end is the only one heard.
  std::atomic<uint32_t> seqnum{0};
  std::atomic<bool> seekInFlight{false};

  // The first preroll, for waitForPreroll.
  std::mutex prerollMutex;
  std::condition_variable prerollDone;
  bool prerollFinished = false;
  bool prerollFailed = false;
  std::atomic<int64_t> durationNs{-1};

  std::mutex observerMutex;
  FrameObserver observer;

  std::mutex postMutex;
  LegacyMovie* owner = nullptr;

  ~Shared() { delete slot.exchange(nullptr); }

  void store(GstSample* sample) {
    sample = pipeline_parts::admitPicture(sample, gateOpen, frameDurationNs);
    if (!sample) return;
    {
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      const GstSegment* segment = gst_sample_get_segment(sample);
      int64_t stream = -1, running = -1;
      if (buffer && segment && GST_BUFFER_PTS_IS_VALID(buffer)) {
        stream = int64_t(gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer)));
        running = int64_t(gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer)));
      }
      lastStreamNs.store(stream);
      std::lock_guard<std::mutex> lock(observerMutex);
      if (observer) observer(stream, running);
    }
    delete slot.exchange(new VideoFrame(VideoFrame::fromSample(sample, legacySerials.fetch_add(1) + 1)));
  }

  void post(int type, uint32_t messageSeqnum) {
    std::lock_guard<std::mutex> lock(postMutex);
    if (!owner) return;
    QPointer<LegacyMovie> target(owner);
    Shared* self = this;
    QMetaObject::invokeMethod(
        owner,
        [target, self, type, messageSeqnum] {
          if (target && target->shared().get() == self) target->handleMessage(type, messageSeqnum);
        },
        Qt::QueuedConnection);
  }
};

namespace {

GstFlowReturn onNewSample(GstAppSink* sink, gpointer data) {
  LegacyMovie::Shared::Pass pass(static_cast<LegacyMovie::Shared*>(data));
  static_cast<LegacyMovie::Shared*>(data)->store(pipeline_parts::ownSample(gst_app_sink_pull_sample(sink)));
  return GST_FLOW_OK;
}

GstFlowReturn onNewPreroll(GstAppSink* sink, gpointer data) {
  LegacyMovie::Shared::Pass pass(static_cast<LegacyMovie::Shared*>(data));
  static_cast<LegacyMovie::Shared*>(data)->store(pipeline_parts::ownSample(gst_app_sink_pull_preroll(sink)));
  return GST_FLOW_OK;
}

// The picture at media time 0 never shows before the first seek put the
// movie at its selection.
GstPadProbeReturn onFlush(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* s = static_cast<LegacyMovie::Shared*>(data);
  LegacyMovie::Shared::Pass pass(s);
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event && GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
    delete s->slot.exchange(nullptr);
    s->gateOpen.store(true);
  }
  return GST_PAD_PROBE_OK;
}

// A hard loop's segments follow each other without a gap or an overlap:
// the demuxer bases each new segment on the last position it pushed, which
// falls short of the stop by up to a frame, so each sink's segment after a
// loop is based where the previous segment's stop plays.
struct SegmentChain {
  const LegacyMovie::Shared* shared = nullptr;
  std::mutex lock;  // flushes come from the seeking thread, segments from the streaming one
  bool haveSegment = false;
  int64_t base = 0, length = -1;  // running time at the previous start; its (stop - start) / rate
};

GstPadProbeReturn onSegment(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* chain = static_cast<SegmentChain*>(data);
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (!event) return GST_PAD_PROBE_OK;
  LegacyMovie::Shared::Pass pass(chain->shared);
  std::lock_guard<std::mutex> guard(chain->lock);
  if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
    chain->haveSegment = false;
    return GST_PAD_PROBE_OK;
  }
  if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
  const GstSegment* in = nullptr;
  gst_event_parse_segment(event, &in);
  if (!in || in->format != GST_FORMAT_TIME) return GST_PAD_PROBE_OK;
  GstSegment seg;
  gst_segment_copy_into(in, &seg);
  if (chain->haveSegment && chain->length >= 0) {
    seg.base = guint64(chain->base + chain->length);
    GstEvent* replaced = gst_event_new_segment(&seg);
    gst_event_set_seqnum(replaced, gst_event_get_seqnum(event));
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = replaced;
  }
  chain->haveSegment = true;
  chain->base = int64_t(seg.base);
  const double rate = std::fabs(seg.rate) > 0 ? std::fabs(seg.rate) : 1.0;
  chain->length = GST_CLOCK_TIME_IS_VALID(seg.stop) && seg.stop >= seg.start
                      ? int64_t(double(seg.stop - seg.start) / rate)
                      : -1;
  return GST_PAD_PROBE_OK;
}

SegmentChain* newSegmentChain(const LegacyMovie::Shared* s) {
  auto* chain = new SegmentChain;
  chain->shared = s;
  return chain;
}

void chainSegments(GstElement* element, const LegacyMovie::Shared* s) {
  GstPad* pad = gst_element_get_static_pad(element, "sink");
  if (!pad) return;
  gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                    onSegment, newSegmentChain(s), [](gpointer p) { delete static_cast<SegmentChain*>(p); });
  gst_object_unref(pad);
}

// One band: the peak of the mono mix (the mean of the channels), 0..1.
GstPadProbeReturn onAudioBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* s = static_cast<LegacyMovie::Shared*>(data);
  LegacyMovie::Shared::Pass pass(s);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!buffer || !s->meter) return GST_PAD_PROBE_OK;
  float peak = 0;
  bool measured = false;
  pipeline_parts::measureF32(pad, buffer, [&](const float* samples, size_t frames, int channelCount) {
    const size_t channels = size_t(channelCount);
    for (size_t f = 0; f < frames; ++f) {
      float sum = 0;
      for (size_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
      const float v = std::fabs(sum / float(channels));
      if (v > peak) peak = v;
    }
    measured = true;
  });
  if (measured) s->levelValue.store(std::min(1.0f, peak));
  return GST_PAD_PROBE_OK;
}

// An async-done or an error wakes waitForPreroll here, at once; the main
// thread hears of them later.
GstBusSyncReply onBusSync(GstBus*, GstMessage* msg, gpointer data) {
  auto* s = static_cast<LegacyMovie::Shared*>(data);
  LegacyMovie::Shared::Pass pass(s);
  return pipeline_parts::handleAndDrop(msg, [s](GstMessage* m) {
    switch (GST_MESSAGE_TYPE(m)) {
      case GST_MESSAGE_ASYNC_DONE: {
        gint64 d = -1;
        if (s->pipeline && gst_element_query_duration(s->pipeline, GST_FORMAT_TIME, &d) && d > 0)
          s->durationNs.store(d);
        {
          std::lock_guard<std::mutex> lock(s->prerollMutex);
          s->prerollFinished = true;
        }
        s->prerollDone.notify_all();
        s->post(kAsyncDone, gst_message_get_seqnum(m));
        break;
      }
      case GST_MESSAGE_SEGMENT_DONE:
        s->post(kSegmentDone, gst_message_get_seqnum(m));
        break;
      case GST_MESSAGE_EOS:
        s->post(kEos, gst_message_get_seqnum(m));
        break;
      case GST_MESSAGE_ERROR: {
        {
          std::lock_guard<std::mutex> lock(s->prerollMutex);
          s->prerollFinished = true;
          s->prerollFailed = true;
        }
        s->prerollDone.notify_all();
        s->post(kError, gst_message_get_seqnum(m));
        break;
      }
      default:
        break;
    }
  });
}

void linkVideo(LegacyMovie::Shared* s, GstPad* pad) {
  // Every picture is handed on (no late drops): a hard loop must show each
  // frame of its selection, and the layer keeps only the newest anyway.
  const pipeline_parts::VideoBranch b = pipeline_parts::makeVideoBranch(
      {"RGBx", /*drop=*/false, /*qos=*/false, onNewSample, onNewPreroll, onFlush, s});
  if (b.convert) chainSegments(b.convert, s);
  if (pipeline_parts::addBranch(s->pipeline, pad, {b.convert, b.sink})) s->videoLinked.store(true);
}

void linkAudio(LegacyMovie::Shared* s, GstPad* pad) {
  const pipeline_parts::AudioBranch b = pipeline_parts::makeAudioBranch(
      {s->sinkKind == QLatin1String("auto"), /*presetVolume=*/nullptr, onAudioBuffer, /*onFlush=*/nullptr, s});
  if (b.convert) chainSegments(b.convert, s);
  if (pipeline_parts::addAudioBranch(s->pipeline, pad, b, s->volume, s->volumeValue)) s->audioLinked.store(true);
}

void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
  auto* s = static_cast<LegacyMovie::Shared*>(data);
  LegacyMovie::Shared::Pass pass(s);
  const pipeline_parts::RawStream kind = pipeline_parts::rawStreamOf(pad);
  if (kind == pipeline_parts::RawStream::Video && !s->videoLinked.load())
    linkVideo(s, pad);
  else if (kind == pipeline_parts::RawStream::Audio && !s->audioLinked.load())
    linkAudio(s, pad);
}

void stopPipeline(const std::shared_ptr<LegacyMovie::Shared>& s) {
  s->acquire();
  if (!s->pipeline) return;
  gst_element_set_state(s->pipeline, GST_STATE_NULL);
  s->acquire();
  pipeline_parts::setBusSyncHandler(s->pipeline, nullptr, nullptr);
  s->volume.store(nullptr);
  gst_object_unref(s->pipeline);
  s->pipeline = nullptr;
}

}  // namespace

std::shared_ptr<LegacyMovie> LegacyMovie::open(const QString& path, double timeoutSeconds, bool meter) {
  // The file system may hang (a dead mount): the check runs with a time-out
  // and only a readable regular local file gets a URI.
  const QString p = path;
  const std::optional<LocalFile> file =
      runWithDeadline<LocalFile>(timeoutSeconds, [p] { return checkLocalFile(p); });
  if (!file || file->status != ProbeStatus::Ok || !ensureInitialized()) return nullptr;
  // The last owner may be a render thread: the movie (a main-thread object
  // with its timers) is then deleted on the main thread.
  std::shared_ptr<LegacyMovie> movie(new LegacyMovie(), [](LegacyMovie* m) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
      delete m;
    else
      QMetaObject::invokeMethod(app, [m] { delete m; }, Qt::QueuedConnection);
  });
  if (!movie->build(file->uri, meter)) return nullptr;
  return movie;
}

LegacyMovie::LegacyMovie() {
  drainTimer_ = new QTimer(this);
  drainTimer_->setInterval(kDrainPollMs);
  connect(drainTimer_, &QTimer::timeout, this, &LegacyMovie::checkDrained);
}

void LegacyMovie::checkDrained() {
  std::shared_ptr<Shared> s = shared();
  if (!draining_ || !s) {
    drainTimer_->stop();
    return;
  }
  if (loops_.load() && rate_.load() > 0) {
    // Looping was switched on while the last pictures played out.
    draining_ = false;
    drainTimer_->stop();
    loopCount_.fetch_add(1);
    segmentSeek(selIn_.load(), true);
    emit looped();
    return;
  }
  const int64_t frame = frameDurationNs_.load() > 0 ? frameDurationNs_.load() : GST_SECOND / 25;
  const int64_t stop = selectionStopNs();
  ++drainStarted_;
  const bool last = stop < 0 || s->lastStreamNs.load() + frame >= stop;
  // A stream whose last picture never comes (a sound-only clip, a damaged
  // tail) ends after a second.
  if (!last && drainStarted_ * kDrainPollMs < 1000) return;
  draining_ = false;
  drainTimer_->stop();
  if (ended_.exchange(true)) return;
  rate_.store(0);
  applyState();
  emit reachedEnd();
}

bool LegacyMovie::build(const QByteArray& uri, bool meter) {
  auto s = std::make_shared<Shared>();
  s->meter = meter;
  s->sinkKind = audioSinkKind();
  s->volumeValue.store(volume_.load());
  s->pipeline = gst_pipeline_new(nullptr);
  GstElement* decoder = gst_element_factory_make("uridecodebin", nullptr);
  if (!s->pipeline || !decoder) {
    if (decoder) gst_object_unref(gst_object_ref_sink(decoder));
    if (s->pipeline) gst_object_unref(s->pipeline);
    s->pipeline = nullptr;
    return false;
  }
  gst_bin_add(GST_BIN(s->pipeline), decoder);
  g_object_set(decoder, "uri", uri.constData(), nullptr);
  g_signal_connect(decoder, "pad-added", G_CALLBACK(onPadAdded), s.get());
  g_signal_connect(decoder, "autoplug-continue", G_CALLBACK(pipeline_parts::skipSubtitles), nullptr);
  pipeline_parts::setBusSyncHandler(s->pipeline, onBusSync, s.get());
  {
    std::lock_guard<std::mutex> lock(s->postMutex);
    s->owner = this;
  }
  {
    std::lock_guard<std::mutex> lock(sharedMutex_);
    shared_ = s;
  }
  s->seekInFlight.store(true);
  s->acquire();
  if (gst_element_set_state(s->pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    status_.store(Status::Failed);
    return true;  // the movie exists and reports its failure
  }
  return true;
}

LegacyMovie::~LegacyMovie() {
  std::shared_ptr<Shared> s;
  {
    std::lock_guard<std::mutex> lock(sharedMutex_);
    s = std::move(shared_);
  }
  if (!s) return;
  {
    std::lock_guard<std::mutex> lock(s->postMutex);
    s->owner = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(s->observerMutex);
    s->observer = nullptr;
  }
  // Stopping joins the streaming threads, which may take a while: never on
  // the caller's thread (it may be the render thread).
  {
    std::lock_guard<std::mutex> lock(teardownMutex);
    ++teardownsPending;
  }
  auto job = [s] {
    stopPipeline(s);
    std::lock_guard<std::mutex> lock(teardownMutex);
    --teardownsPending;
    teardownDone.notify_all();
  };
  if (!detail::runOnWorker(job)) job();
}

void LegacyMovie::waitForTeardowns() {
  std::unique_lock<std::mutex> lock(teardownMutex);
  teardownDone.wait(lock, [] { return teardownsPending == 0; });
}

std::shared_ptr<LegacyMovie::Shared> LegacyMovie::shared() const {
  std::lock_guard<std::mutex> lock(sharedMutex_);
  return shared_;
}

LegacyMovie::Status LegacyMovie::waitForPreroll(double seconds) {
  if (status_.load() != Status::Loading) return status_.load();
  std::shared_ptr<Shared> s = shared();
  if (!s) return Status::Failed;
  std::unique_lock<std::mutex> lock(s->prerollMutex);
  s->prerollDone.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)),
                          [&] { return s->prerollFinished; });
  if (!s->prerollFinished) return Status::Loading;
  if (s->prerollFailed) return Status::Failed;
  // The main thread hears of it later; the length is known now.
  if (s->durationNs.load() > 0) durationNs_.store(s->durationNs.load());
  hasVideo_.store(s->videoLinked.load());
  hasAudio_.store(s->audioLinked.load());
  return Status::Ready;
}

void LegacyMovie::setFrameObserver(FrameObserver observer) {
  std::shared_ptr<Shared> s = shared();
  if (!s) return;
  std::lock_guard<std::mutex> lock(s->observerMutex);
  s->observer = std::move(observer);
}

int64_t LegacyMovie::selectionStopNs() const {
  const int64_t in = selIn_.load();
  int64_t out = selOut_.load();
  const int64_t d = durationNs_.load();
  if (out < 0 || (d > 0 && out > d)) out = d;
  if (out < 0) return -1;
  return std::max(in, out);
}

void LegacyMovie::setSelection(int64_t inNs, int64_t outNs) {
  inNs = std::max<int64_t>(0, inNs);
  const int64_t d = durationNs_.load();
  if (d > 0) inNs = std::min(inNs, d);
  selIn_.store(inNs);
  selOut_.store(outNs < 0 ? -1 : std::max(inNs, outNs));
  if (!prerolled_) return;  // the first seek sets the selection
  const int64_t pos = positionNs();
  const int64_t stop = selectionStopNs();
  const int64_t from = std::clamp<int64_t>(pos, inNs, stop < 0 ? INT64_MAX : stop);
  ended_.store(false);
  segmentSeek(from, true);
}

void LegacyMovie::setLoops(bool on) { loops_.store(on); }

void LegacyMovie::segmentSeek(int64_t fromNs, bool flush) {
  std::shared_ptr<Shared> s = shared();
  if (!s || !s->pipeline) return;
  if (flush) {
    draining_ = false;
    drainTimer_->stop();
  }
  const int64_t stop = selectionStopNs();
  auto flags = GstSeekFlags(GST_SEEK_FLAG_SEGMENT | GST_SEEK_FLAG_ACCURATE | (flush ? GST_SEEK_FLAG_FLUSH : 0));
  GstEvent* seek = gst_event_new_seek(1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, fromNs,
                                      stop < 0 ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET, stop < 0 ? -1 : stop);
  s->seqnum.store(gst_event_get_seqnum(seek));
  if (flush) {
    s->seekInFlight.store(true);
    lastPositionNs_.store(fromNs);
  }
  if (!gst_element_send_event(s->pipeline, seek) && flush) s->seekInFlight.store(false);
}

void LegacyMovie::applyState() {
  std::shared_ptr<Shared> s = shared();
  if (!s || !s->pipeline || !prerolled_) return;
  const bool play = rate_.load() > 0 && !ended_.load();
  if (play == playing_) return;
  playing_ = play;
  gst_element_set_state(s->pipeline, play ? GST_STATE_PLAYING : GST_STATE_PAUSED);
}

void LegacyMovie::setRate(double rate) {
  if (!(rate > 0)) rate = 0;
  const double old = rate_.exchange(rate);
  if (rate > 0 && ended_.load()) {
    // Played again from its stop: it starts over at the in point.
    ended_.store(false);
    if (prerolled_) segmentSeek(selIn_.load(), true);
  }
  if (prerolled_ && rate > 0 && old > 0 && std::abs(rate - old) > 1e-9) {
    std::shared_ptr<Shared> s = shared();
    if (s && s->pipeline)
      gst_element_send_event(s->pipeline, gst_event_new_step(GST_FORMAT_BUFFERS, 0, rate, FALSE, FALSE));
  }
  applyState();
}

void LegacyMovie::seek(int64_t absoluteNs) {
  const int64_t in = selIn_.load();
  const int64_t stop = selectionStopNs();
  int64_t target = std::clamp<int64_t>(absoluteNs, in, stop < 0 ? std::max(in, absoluteNs) : stop);
  // The stop itself holds no picture: a seek there shows the last one before it.
  const int64_t frame = frameDurationNs_.load() > 0 ? frameDurationNs_.load() : GST_SECOND / 25;
  if (stop >= 0 && target > stop - frame) target = std::max(in, stop - frame);
  ended_.store(false);
  if (!prerolled_) {
    pendingSeek_ = target;
    lastPositionNs_.store(target);
    return;
  }
  segmentSeek(target, true);
}

void LegacyMovie::preroll() {
  if (!prerolled_) return;  // the first preroll comes by itself
  rate_.store(0);
  applyState();
  segmentSeek(positionNs(), true);
}

void LegacyMovie::stepForward() {
  std::shared_ptr<Shared> s = shared();
  if (!s || !s->pipeline || !prerolled_) return;
  rate_.store(0);
  applyState();
  gst_element_send_event(s->pipeline, gst_event_new_step(GST_FORMAT_BUFFERS, 1, 1.0, TRUE, FALSE));
}

void LegacyMovie::stepBackward() {
  const int64_t f = frameDurationNs_.load() > 0 ? frameDurationNs_.load() : GST_SECOND / 25;
  rate_.store(0);
  applyState();
  seek(positionNs() - f);
}

void LegacyMovie::setVolume(double volume) {
  volume = std::clamp(volume, 0.0, 10.0);
  volume_.store(volume);
  std::shared_ptr<Shared> s = shared();
  if (!s) return;
  s->volumeValue.store(volume);
  if (GstElement* v = s->volume.load()) g_object_set(v, "volume", volume, nullptr);
}

int64_t LegacyMovie::positionNs() const {
  std::shared_ptr<Shared> s = shared();
  if (!s || !s->pipeline || s->seekInFlight.load() || !prerolled_) return lastPositionNs_.load();
  gint64 pos = -1;
  if (gst_element_query_position(s->pipeline, GST_FORMAT_TIME, &pos) && pos >= 0) {
    lastPositionNs_.store(pos);
    return pos;
  }
  return lastPositionNs_.load();
}

std::optional<VideoFrame> LegacyMovie::takeFrame() {
  std::shared_ptr<Shared> s = shared();
  if (!s) return std::nullopt;
  if (s->frameDurationNs.load() > 0) frameDurationNs_.store(s->frameDurationNs.load());
  level_.store(s->levelValue.load());
  VideoFrame* f = s->slot.exchange(nullptr);
  if (!f) return std::nullopt;
  VideoFrame frame = std::move(*f);
  delete f;
  std::lock_guard<std::mutex> lock(frameMutex_);
  lastFrame_ = frame;
  return frame;
}

VideoFrame LegacyMovie::lastFrame() const {
  std::lock_guard<std::mutex> lock(frameMutex_);
  return lastFrame_;
}

void LegacyMovie::handleMessage(int type, int64_t seqnum) {
  std::shared_ptr<Shared> s = shared();
  if (!s) return;
  switch (type) {
    case kAsyncDone:
      if (!prerolled_) {
        prerolled_ = true;
        if (s->durationNs.load() > 0) durationNs_.store(s->durationNs.load());
        hasVideo_.store(s->videoLinked.load());
        hasAudio_.store(s->audioLinked.load());
        // Out points past the end are the end.
        const int64_t start = pendingSeek_.value_or(selIn_.load());
        pendingSeek_.reset();
        segmentSeek(std::clamp<int64_t>(start, selIn_.load(), std::max(selIn_.load(), selectionStopNs())), true);
        status_.store(Status::Ready);
        emit statusChanged(Status::Ready);
        return;
      }
      s->seekInFlight.store(false);
      if (s->frameDurationNs.load() > 0) frameDurationNs_.store(s->frameDurationNs.load());
      applyState();
      return;
    case kSegmentDone:
    case kEos:
      if (uint32_t(seqnum) != s->seqnum.load() && type == kSegmentDone) return;
      if (loops_.load() && rate_.load() > 0) {
        loopCount_.fetch_add(1);
        segmentSeek(selIn_.load(), false);
        emit looped();
        return;
      }
      // The decoder is through the selection; its last pictures are still
      // on their way to the screen. The movie ends when the last one came.
      if (!draining_) {
        draining_ = true;
        drainStarted_ = 0;
        drainTimer_->start();
      }
      return;
    case kError:
      if (status_.exchange(Status::Failed) != Status::Failed) {
        emit errorOccurred(QStringLiteral("the movie cannot be played"));
        emit statusChanged(Status::Failed);
      }
      return;
    default:
      return;
  }
}

}  // namespace cdk::media
