/*
 * Pulls one decoded picture out of a local movie with a short-lived GStreamer pipeline.
 * PosterGrabber::grabFrame turns the time into nanoseconds and runs grabFrameBlocking under
 * runWithDeadline. That builds the pipeline, prerolls it in PAUSED, seeks, waits for the second
 * preroll and copies the sample into a QImage. The signal handlers share a Wiring with it, and the
 * pipeline's bus carries the outcome to waitForPreroll. One deadline, fixed at the start, bounds
 * the waits, and failures come back as a null image.
 */
#include "platform/media/poster_grabber.h"

#include "platform/media/media_file.h"
#include "platform/media/media_init.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

namespace cdk::media {

namespace {

using Clock = std::chrono::steady_clock;

// Seconds the outer guard allows beyond the caller's time-out. The inner waits stop at the
// time-out itself, so the pipeline has this long to shut down before the guard gives up: with a
// time-out of 10 the guard waits 12.
constexpr double kTeardownGrace = 2.0;
constexpr const char* kNoPictureMessage = "cdk-no-picture";

// Nanoseconds of a numeric, non-negative media time; -1 otherwise.
int64_t toNanoseconds(const MediaTime& t) {
  if (!t.isNumeric() || t.value < 0) return -1;
  // The product needs 128 bits, since value * 1000000000 leaves the 64-bit range once value passes
  // about 9.2e9. The division drops the fraction: value 1001 at timescale 30000 gives 33366666.
  const __int128 ns = static_cast<__int128>(t.value) * 1000000000 / t.timescale;
  return ns > INT64_MAX ? -1 : static_cast<int64_t>(ns);
}

// Compares only the first structure of the caps; null caps or caps without a structure match no
// prefix.
bool capsAre(GstCaps* caps, const char* prefix) {
  if (!caps || gst_caps_get_size(caps) == 0) return false;
  const gchar* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
  return name && g_str_has_prefix(name, prefix);
}

// Shared by grabFrameBlocking and the signal handlers, which can run on GStreamer's streaming
// threads. That is why linked is atomic; firstVideoElement is set before the handlers are
// connected and only read afterwards.
struct Wiring {
  GstElement* firstVideoElement = nullptr;  // owned by the pipeline
  std::atomic<bool> linked{false};
};

// Only pictures are decoded: sound and subtitle pads are exposed undecoded
// and left unlinked.
gboolean onAutoplugContinue(GstElement*, GstPad*, GstCaps* caps, gpointer) {
  return capsAre(caps, "audio/") || capsAre(caps, "text/") || capsAre(caps, "subpicture/") ? FALSE
                                                                                            : TRUE;
}

void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
  auto* wiring = static_cast<Wiring*>(data);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  // A pad may have no negotiated caps yet, so it is asked what it could produce. Both calls return
  // a reference, which the single unref below gives back.
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const bool video = capsAre(caps, "video/x-raw");
  if (caps) gst_caps_unref(caps);
  // The first raw video pad that links wins; the pads of further video tracks stay unlinked.
  if (!video || wiring->linked.load()) return;
  GstPad* sinkPad = gst_element_get_static_pad(wiring->firstVideoElement, "sink");
  // The flag is set only by a successful link, so after a failed one a later pad can still try,
  // and onNoMorePads can still report that there is no picture.
  if (sinkPad && !gst_pad_is_linked(sinkPad) && gst_pad_link(pad, sinkPad) == GST_PAD_LINK_OK)
    wiring->linked.store(true);
  if (sinkPad) gst_object_unref(sinkPad);
}

// When the source turns out to hold no picture, say so at once instead of
// letting the caller wait out its time-out for a preroll that never comes.
void onNoMorePads(GstElement* source, gpointer data) {
  auto* wiring = static_cast<Wiring*>(data);
  if (wiring->linked.load()) return;
  // Posting to the bus wakes waitForPreroll on the grabbing thread. The post takes over the
  // message, so there is nothing to unref here.
  gst_element_post_message(
      source, gst_message_new_application(GST_OBJECT(source), gst_structure_new_empty(kNoPictureMessage)));
}

// Waits for the pipeline to finish its state change (preroll) before the
// deadline; false on an error, end of stream, no picture or time-out.
bool waitForPreroll(GstBus* bus, GstElement* pipeline, Clock::time_point deadline) {
  for (;;) {
    // Worked out afresh each round, so messages that do not settle the matter cannot stretch the
    // wait past the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    GstMessage* msg = gst_bus_timed_pop_filtered(
        bus, static_cast<GstClockTime>(left.count()),
        static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_ASYNC_DONE |
                                    GST_MESSAGE_APPLICATION));
    if (!msg) return false;
    bool done = false, ok = false;
    switch (GST_MESSAGE_TYPE(msg)) {
      case GST_MESSAGE_ASYNC_DONE:
        // Only the pipeline's own message means that the whole pipeline has prerolled; one from
        // another object is dropped and the wait goes on.
        if (GST_MESSAGE_SRC(msg) == GST_OBJECT(pipeline)) done = ok = true;
        break;
      case GST_MESSAGE_APPLICATION: {
        const GstStructure* s = gst_message_get_structure(msg);
        // Ends the wait with ok still false, so a missing picture counts as a failure.
        if (s && gst_structure_has_name(s, kNoPictureMessage)) done = true;
        break;
      }
      default:  // error or end of stream
        done = true;
        break;
    }
    gst_message_unref(msg);
    if (done) return ok;
  }
}

QImage imageOfSample(GstSample* sample) {
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstVideoInfo info;
  if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return {};
  // The plane is read below as four bytes a pixel in RGBX order, so any other format is refused
  // rather than misread.
  if (GST_VIDEO_INFO_WIDTH(&info) <= 0 || GST_VIDEO_INFO_HEIGHT(&info) <= 0 ||
      GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_RGBx)
    return {};
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return {};
  const int w = GST_VIDEO_FRAME_WIDTH(&frame);
  const int h = GST_VIDEO_FRAME_HEIGHT(&frame);
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  const auto* data = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  // The inner QImage only borrows the mapped plane, with its stride because rows may be padded.
  // The deep copy must be made before the unmap, or the result would point at released memory.
  QImage image = QImage(data, w, h, stride, QImage::Format_RGBX8888).copy();
  gst_video_frame_unmap(&frame);
  return image;
}

// Owns the pipeline and stops it fully (all streaming threads joined) when
// the grab is over.
struct Pipeline {
  GstElement* pipeline = nullptr;
  GstBus* bus = nullptr;
  ~Pipeline() {
    if (pipeline) {
      // GStreamer wants an element in the NULL state before its last reference goes. Being in a
      // destructor, this covers every return of grabFrameBlocking.
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
    }
    if (bus) gst_object_unref(bus);
  }
};

}  // namespace

QImage grabFrameBlocking(const QString& path, int64_t positionNs, int width, double timeoutSeconds) {
  if (positionNs < 0 || !std::isfinite(timeoutSeconds) || timeoutSeconds <= 0) return {};
  // Fixed before the file check, so the time that check takes is spent from the same allowance.
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
  const LocalFile file = checkLocalFile(path);
  // Pictures are not movies, and GStreamer must not decode them (see hasPictureContent).
  if (file.status != ProbeStatus::Ok || hasPictureContent(file) || !ensureInitialized()) return {};

  Wiring wiring;  // declared before the pipeline: it outlives the streaming threads
  Pipeline p;
  p.pipeline = gst_pipeline_new(nullptr);
  GstElement* source = gst_element_factory_make("uridecodebin", nullptr);
  GstElement* scale = gst_element_factory_make("videoscale", nullptr);
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!p.pipeline || !source || !scale || !convert || !sink) {
    // These elements are not in the pipeline yet and still have floating references. Sinking makes
    // the reference an ordinary one that the unref can drop; p releases the pipeline.
    for (GstElement* e : {source, scale, convert, sink})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    return {};
  }
  // The bin takes over the elements, so from here on destroying p frees them on any return.
  gst_bin_add_many(GST_BIN(p.pipeline), source, scale, convert, sink, nullptr);
  // The source is left out because its pads appear only once the stream is known; onPadAdded links
  // it to scale.
  if (!gst_element_link_many(scale, convert, sink, nullptr)) return {};

  g_object_set(source, "uri", file.uri.constData(), nullptr);
  // Square pixels with only the width fixed let the scaler pick the height that keeps the display
  // aspect ratio: 720 x 576 with 16:15 pixels displays as 768 x 576, so width 320 gives height
  // 240.
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBx",
                                      "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
  if (width > 0) gst_caps_set_simple(caps, "width", G_TYPE_INT, width, nullptr);
  g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 1u, "enable-last-sample", FALSE,
               nullptr);
  gst_caps_unref(caps);

  wiring.firstVideoElement = scale;
  g_signal_connect(source, "autoplug-continue", G_CALLBACK(onAutoplugContinue), nullptr);
  g_signal_connect(source, "pad-added", G_CALLBACK(onPadAdded), &wiring);
  g_signal_connect(source, "no-more-pads", G_CALLBACK(onNoMorePads), &wiring);

  p.bus = gst_element_get_bus(p.pipeline);
  const GstStateChangeReturn change = gst_element_set_state(p.pipeline, GST_STATE_PAUSED);
  // NO_PREROLL is the answer of live sources, which deliver no picture while paused.
  if (change == GST_STATE_CHANGE_FAILURE || change == GST_STATE_CHANGE_NO_PREROLL) return {};
  if (change == GST_STATE_CHANGE_ASYNC && !waitForPreroll(p.bus, p.pipeline, deadline)) return {};

  // The flush discards the picture prerolled at the start and makes the sink preroll again, hence
  // the second wait. ACCURATE asks for the exact position instead of a nearby key frame.
  if (!gst_element_seek_simple(p.pipeline, GST_FORMAT_TIME,
                               static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                               positionNs))
    return {};
  if (!waitForPreroll(p.bus, p.pipeline, deadline)) return {};

  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
  GstSample* sample = gst_app_sink_try_pull_preroll(
      GST_APP_SINK(sink), left.count() > 0 ? static_cast<GstClockTime>(left.count()) : 0);
  if (!sample) return {};
  QImage image = imageOfSample(sample);
  gst_sample_unref(sample);
  if (!image.isNull() && width > 0 && image.width() != width) {
    // The scaler normally gives the width asked for; keep the promise if not.
    const int height = std::max(1, int(std::lround(double(image.height()) * width / image.width())));
    image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

QImage PosterGrabber::grabFrame(const QString& path, const MediaTime& at, int width,
                                double timeoutSeconds) {
  const int64_t ns = toNanoseconds(at);
  if (ns < 0 || !std::isfinite(timeoutSeconds) || timeoutSeconds <= 0) return {};
  ensureInitialized();  // a first start may rebuild the plugin registry: not part of the time-out
  // The lambda holds copies because after a time-out the work may still be running when this call
  // has returned.
  std::optional<QImage> image = runWithDeadline<QImage>(
      timeoutSeconds + kTeardownGrace,
      [path, ns, width, timeoutSeconds] { return grabFrameBlocking(path, ns, width, timeoutSeconds); });
  return image.value_or(QImage());
}

QImage PosterGrabber::grabFrame(const QString& path, double seconds, int width, double timeoutSeconds) {
  // The bound keeps seconds * 1e9 within 64 bits: 9.2e9 seconds is 9.2e18 nanoseconds, just under
  // the maximum of about 9.22e18. NaN and infinity are refused first.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 9.2e9) return {};
  return grabFrame(path, MediaTime::make(std::llround(seconds * 1e9), 1000000000), width, timeoutSeconds);
}

namespace {
std::atomic<PosterGrabber*> installedGrabber{nullptr};
}

PosterGrabber& PosterGrabber::shared() {
  static PosterGrabber gstreamerGrabber;
  PosterGrabber* g = installedGrabber.load();
  return g ? *g : gstreamerGrabber;
}

// Only the pointer is kept: g stays the caller's and must live for as long as it is installed or
// in use.
void PosterGrabber::setShared(PosterGrabber* g) { installedGrabber.store(g); }

}  // namespace cdk::media
