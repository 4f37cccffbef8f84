/*
 * Works out what a media file holds in stages, each able to end the probe: a local-file check,
 * then Qt's image reader for content that is a picture, then GStreamer's discoverer for the rest.
 * The blocking form does this work, the synchronous one runs it under a deadline, and the
 * asynchronous one runs the synchronous one on a process-wide thread pool and posts the answer to
 * the main thread. Results start out as NotMedia, so a failure path that sets only an error text
 * already carries the right status.
 */
#include "platform/media/media_probe.h"

#include "platform/media/media_init.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QMetaObject>
#include <QPointer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace cdk::media {

namespace {

// Extra wait beyond the caller's time-out: the discoverer polls its bus in
// half-second steps and then tears its pipeline down.
constexpr double kTeardownGrace = 2.0;

// Not every value a caller passes reaches the discoverer: 0.2 becomes 1 s, 7200 becomes 3600 s,
// and NaN or infinity becomes 1 s.
GstClockTime discovererTimeout(double seconds) {
  // The discoverer accepts 1 s to 1 h.
  const double s = std::clamp(std::isfinite(seconds) ? seconds : 1.0, 1.0, 3600.0);
  return static_cast<GstClockTime>(s * GST_SECOND);
}

// Takes over one reference, null included, and drops it at scope exit, so the early returns below
// need no cleanup. Copying is deleted because two holders would release the same reference twice.
template <typename T>
struct GObjectRef {
  T* p = nullptr;
  explicit GObjectRef(T* q) : p(q) {}
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
};

void fillFromInfo(GstDiscovererInfo* info, ProbeResult& r) {
  GList* videos = gst_discoverer_info_get_video_streams(info);
  GList* audios = gst_discoverer_info_get_audio_streams(info);

  // Movie and image streams are kept apart because cover art is listed as a video stream too,
  // possibly ahead of the real picture track.
  GstDiscovererVideoInfo* movie = nullptr;
  GstDiscovererVideoInfo* image = nullptr;
  for (GList* l = videos; l; l = l->next) {
    auto* v = GST_DISCOVERER_VIDEO_INFO(l->data);
    if (gst_discoverer_video_info_is_image(v)) {
      if (!image) image = v;
    } else if (!movie) {
      movie = v;
    }
  }
  r.hasVideo = movie != nullptr;
  r.hasAudio = audios != nullptr;
  // A song with cover art has an image and a sound track, so it is not a still, yet width and
  // height below come from its cover.
  r.isStillImage = !movie && image && !audios;

  if (GstDiscovererVideoInfo* v = movie ? movie : image) {
    r.width = static_cast<int>(gst_discoverer_video_info_get_width(v));
    r.height = static_cast<int>(gst_discoverer_video_info_get_height(v));
    const guint parN = gst_discoverer_video_info_get_par_num(v);
    const guint parD = gst_discoverer_video_info_get_par_denom(v);
    r.pixelAspectRatio = parN > 0 && parD > 0 ? double(parN) / double(parD) : 1.0;
    if (movie) {
      const guint n = gst_discoverer_video_info_get_framerate_num(v);
      const guint d = gst_discoverer_video_info_get_framerate_denom(v);
      // 30000/1001 gives about 29.97; a rate of 0/1 stays 0 instead of passing for a real one.
      r.frameRate = n > 0 && d > 0 ? double(n) / double(d) : 0.0;
    }
  }
  if (audios) {
    auto* a = GST_DISCOVERER_AUDIO_INFO(audios->data);
    r.audioChannels = static_cast<int>(gst_discoverer_audio_info_get_channels(a));
    r.audioSampleRate = static_cast<int>(gst_discoverer_audio_info_get_sample_rate(a));
  }
  // The lists hold the references to the stream infos, so v and a are valid only until here.
  gst_discoverer_stream_info_list_free(videos);
  gst_discoverer_stream_info_list_free(audios);

  const GstClockTime d = gst_discoverer_info_get_duration(info);
  // An unknown duration is the largest unsigned 64-bit value and would turn into -1 in the cast. A
  // clip of 2.5 s is stored as 2500000000 at the probe time scale.
  if (GST_CLOCK_TIME_IS_VALID(d) && d <= GstClockTime(INT64_MAX) && !r.isStillImage)
    r.duration = MediaTime::make(static_cast<int64_t>(d), kProbeTimescale);
  r.seekable = gst_discoverer_info_get_seekable(info);
}

}  // namespace

ProbeResult probeBlocking(const QString& path, double timeoutSeconds) {
  ProbeResult r;
  const LocalFile file = checkLocalFile(path);
  if (file.status != ProbeStatus::Ok) {
    r.status = file.status;
    return r;
  }
  r.path = file.path;
  r.uri = file.uri;
  if (hasPictureContent(file)) {
    // A still: Qt reads its header; GStreamer never decodes it.
    QImageReader reader(file.path);
    // Goes by the bytes and not the suffix, so a PNG named .jpg is still read.
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.canRead() ? reader.size() : QSize();
    if (!size.isValid()) {
      r.error = QStringLiteral("picture format not supported");
      return r;
    }
    r.status = ProbeStatus::Ok;
    r.isStillImage = true;
    r.width = size.width();
    r.height = size.height();
    return r;
  }
  if (!ensureInitialized()) {
    r.error = QStringLiteral("GStreamer is not available");
    return r;
  }

  GError* error = nullptr;
  GObjectRef<GstDiscoverer> discoverer(gst_discoverer_new(discovererTimeout(timeoutSeconds), &error));
  if (!discoverer.p) {
    r.error = QString::fromUtf8(error ? error->message : "no discoverer");
    if (error) g_error_free(error);
    return r;
  }
  GstDiscovererInfo* raw = gst_discoverer_discover_uri(discoverer.p, file.uri.constData(), &error);
  GObjectRef<GstDiscovererInfo> info(raw);
  // The call can return an info and an error together, so the text is copied and the error freed
  // before either outcome is looked at.
  const QString message = error ? QString::fromUtf8(error->message) : QString();
  if (error) g_error_free(error);
  if (!info.p) {
    r.error = message.isEmpty() ? QStringLiteral("no answer") : message;
    return r;
  }

  switch (gst_discoverer_info_get_result(info.p)) {
    case GST_DISCOVERER_OK:
      fillFromInfo(info.p, r);
      if (r.hasVideo || r.hasAudio || r.isStillImage) {
        r.status = ProbeStatus::Ok;
      } else {
        // fillFromInfo() may already have written a duration or the seekable flag; starting afresh
        // keeps them out of a NotMedia result.
        r = ProbeResult{};
        r.path = file.path;
        r.uri = file.uri;
        r.error = QStringLiteral("no picture or sound track");
      }
      break;
    case GST_DISCOVERER_TIMEOUT:
      r.status = ProbeStatus::TimedOut;
      r.error = QStringLiteral("timed out");
      break;
    case GST_DISCOVERER_URI_INVALID:
      r.status = ProbeStatus::NotLocalFile;
      r.error = message;
      break;
    case GST_DISCOVERER_MISSING_PLUGINS:
      r.error = message.isEmpty() ? QStringLiteral("no decoder for this media") : message;
      break;
    case GST_DISCOVERER_ERROR:
    case GST_DISCOVERER_BUSY:
    default:
      r.error = message.isEmpty() ? QStringLiteral("not media") : message;
      break;
  }
  return r;
}

ProbeResult MediaProbe::probe(const QString& path, double timeoutSeconds) {
  // The first start of GStreamer may rebuild its plugin registry, which takes
  // long once and says nothing about the file: keep it out of the time-out.
  ensureInitialized();
  // A limit of 10 waits up to 12 s here. NaN, infinity, zero or a negative value leaves 2 s,
  // enough for the 1 s the discoverer is then given.
  const double limit = (std::isfinite(timeoutSeconds) && timeoutSeconds > 0 ? timeoutSeconds : 0) +
                       kTeardownGrace;
  std::optional<ProbeResult> r = runWithDeadline<ProbeResult>(
      limit, [path, timeoutSeconds] { return probeBlocking(path, timeoutSeconds); });
  if (r) return std::move(*r);
  ProbeResult timedOut;
  timedOut.status = ProbeStatus::TimedOut;
  timedOut.error = QStringLiteral("timed out");
  return timedOut;
}

namespace {

// Few at a time: each probe runs a pipeline of its own (with threads of its
// own), and a show may hold thousands of clips. One probe for every two
// cores, between 2 and 8.
QThreadPool* probePool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;  // lives as long as the process; its threads idle out
    // 12 cores give 6 probes at once, 32 give 8, and a single core still gives 2.
    p->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 2, 8));
    p->setExpiryTimeout(5000);
    return p;
  }();
  return pool;
}

// A QPointer reads null both for a receiver that was never given and for one since destroyed;
// guarded tells the two apart.
struct Delivery {
  QPointer<const QObject> receiver;
  bool guarded = false;
  MediaProbe::Callback callback;
};

}  // namespace

void MediaProbe::probeAsync(const QString& path, double timeoutSeconds, const QObject* receiver,
                            Callback callback) {
  auto delivery = std::make_shared<Delivery>();
  delivery->receiver = receiver;
  delivery->guarded = receiver != nullptr;
  delivery->callback = std::move(callback);
  // The job keeps a plain pointer to this probe, so the probe must outlive it. probe() is virtual
  // and runs on the pool thread, so an override must not count on the main thread.
  probePool()->start([this, path, timeoutSeconds, delivery] {
    ProbeResult result = probe(path, timeoutSeconds);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [delivery, result = std::move(result)]() mutable {
          // Checked on the main thread, where the receiver also lives, so it cannot be destroyed
          // between this test and the callback.
          if (delivery->guarded && !delivery->receiver) return;
          if (delivery->callback) delivery->callback(std::move(result));
        },
        Qt::QueuedConnection);
  });
}

namespace {
std::atomic<MediaProbe*> installedProbe{nullptr};
}

MediaProbe& MediaProbe::shared() {
  static MediaProbe gstreamerProbe;
  MediaProbe* p = installedProbe.load();
  return p ? *p : gstreamerProbe;
}

// Only the pointer is stored: the caller keeps ownership and must install another or null before
// destroying p.
void MediaProbe::setShared(MediaProbe* p) { installedProbe.store(p); }

bool MediaProbe::waitForAsyncProbes(double timeoutSeconds) {
  // A negative time waits without limit. 2.5 becomes 2500 ms, and the cap of 2e9 keeps huge values
  // within the range of int.
  const int ms = timeoutSeconds < 0 ? -1 : static_cast<int>(std::min(timeoutSeconds * 1000.0, 2e9));
  return probePool()->waitForDone(ms);
}

}  // namespace cdk::media
