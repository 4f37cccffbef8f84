/*
 * Builds the picture and sound branches that hang off a decoder's pads, and sorts the pads and
 * samples that pass through them. A branch is first made as loose elements with callbacks and
 * probes attached, then added to the pipeline, started and linked to the decoder's pad last. The
 * data pointer given to those callbacks has no release hook, so its owner must keep it alive for
 * as long as they can run.
 */
#include "platform/media/pipeline_parts.h"

#include <gst/video/video.h>

namespace cdk::media::pipeline_parts {

// The new sample takes its own references to the buffer and caps and copies the segment, so s can
// go at once. The extra info structure is not carried over.
GstSample* ownSample(GstSample* s) {
  if (!s) return nullptr;
  GstSample* own = gst_sample_new(gst_sample_get_buffer(s), gst_sample_get_caps(s), gst_sample_get_segment(s), nullptr);
  gst_sample_unref(s);
  return own;
}

bool capsStartWith(GstCaps* caps, const char* prefix) {
  if (!caps || gst_caps_get_size(caps) == 0) return false;
  const gchar* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
  return name && g_str_has_prefix(name, prefix);
}

// New elements carry a floating reference that the bin takes over when they are added. Before that
// a failure must release them here; after it they belong to the pipeline, so the later failure
// returns free nothing.
bool addBranch(GstElement* pipeline, GstPad* srcPad, std::initializer_list<GstElement*> chain) {
  for (GstElement* e : chain)
    if (!e) {
      // Sinking turns the floating reference into an owned one, which the unref then drops,
      // freeing the element.
      for (GstElement* x : chain)
        if (x) gst_object_unref(gst_object_ref_sink(x));
      return false;
    }
  GstElement* prev = nullptr;
  for (GstElement* e : chain) {
    gst_bin_add(GST_BIN(pipeline), e);
    if (prev && !gst_element_link(prev, e)) return false;
    prev = e;
  }
  // The states are raised before the source pad is linked, since that pad may push data at once
  // and elements not yet started would refuse it.
  for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
  GstPad* sinkPad = gst_element_get_static_pad(*chain.begin(), "sink");
  const bool linked = sinkPad && gst_pad_link(srcPad, sinkPad) == GST_PAD_LINK_OK;
  if (sinkPad) gst_object_unref(sinkPad);
  return linked;
}

GstSample* admitPicture(GstSample* s, const std::atomic<bool>& gateOpen, std::atomic<int64_t>& frameDurationNs) {
  if (!s) return nullptr;
  if (!gateOpen.load()) {
    gst_sample_unref(s);
    return nullptr;
  }
  // Runs until a rate is found: 30000/1001 gives 33366666 ns. A rate of 0 is skipped, which avoids
  // a division by zero and leaves the next picture to try.
  if (frameDurationNs.load() < 0) {
    GstCaps* caps = gst_sample_get_caps(s);
    GstVideoInfo info;
    if (caps && gst_video_info_from_caps(&info, caps) && GST_VIDEO_INFO_FPS_N(&info) > 0)
      frameDurationNs.store(
          int64_t(gst_util_uint64_scale(GST_SECOND, GST_VIDEO_INFO_FPS_D(&info), GST_VIDEO_INFO_FPS_N(&info))));
  }
  return s;
}

void setBusSyncHandler(GstElement* pipeline, GstBusSyncHandler handler, gpointer data) {
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, handler, data, nullptr);
  gst_object_unref(bus);
}

RawStream rawStreamOf(GstPad* pad) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  // A pad that has not negotiated yet has no current caps, so what it could carry is asked
  // instead.
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const bool video = capsStartWith(caps, "video/x-raw");
  const bool audio = capsStartWith(caps, "audio/x-raw");
  if (caps) gst_caps_unref(caps);
  return video ? RawStream::Video : audio ? RawStream::Audio : RawStream::None;
}

// FALSE makes the decoder expose the pad as it is instead of plugging further elements.
gboolean skipSubtitles(GstElement*, GstPad*, GstCaps* caps, gpointer) {
  return capsStartWith(caps, "text/x-raw") || capsStartWith(caps, "subpicture/") ? FALSE : TRUE;
}

VideoBranch makeVideoBranch(const VideoSinkSettings& settings) {
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (convert) g_object_set(convert, "n-threads", 0u, nullptr);
  if (sink) {
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, settings.format, nullptr);
    // With one buffer, drop lets a new picture replace an unread one; without it the streaming
    // thread waits for the reader. The last sample is not kept, so the sink does not hold on to an
    // extra picture.
    g_object_set(sink, "caps", caps, "sync", TRUE, "max-buffers", 1u, "drop", gboolean(settings.drop), "qos",
                 gboolean(settings.qos), "enable-last-sample", FALSE, "emit-signals", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = settings.onSample;
    callbacks.new_preroll = settings.onPreroll;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, settings.data, nullptr);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_EVENT_FLUSH, settings.onFlush, settings.data, nullptr);
    gst_object_unref(sinkPad);
  }
  return {convert, sink};
}

// The filter pins the format in front of the volume element because measureF32() reads only F32LE.
// The second conversion lets the sink choose a format of its own.
AudioBranch makeAudioBranch(const AudioBranchSettings& settings) {
  AudioBranch b{};
  b.convert = gst_element_factory_make("audioconvert", nullptr);
  b.resample = gst_element_factory_make("audioresample", nullptr);
  b.filter = gst_element_factory_make("capsfilter", nullptr);
  b.volume = gst_element_factory_make("volume", nullptr);
  b.convert2 = gst_element_factory_make("audioconvert", nullptr);
  b.sink = gst_element_factory_make(settings.autoSink ? "autoaudiosink" : "fakesink", nullptr);
  if (b.filter) {
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout", G_TYPE_STRING,
                                        "interleaved", nullptr);
    g_object_set(b.filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
  }
  if (b.volume) {
    if (settings.presetVolume) g_object_set(b.volume, "volume", settings.presetVolume->load(), nullptr);
    GstPad* sinkPad = gst_element_get_static_pad(b.volume, "sink");
    // This is the volume's input, so buffers are seen before the gain is applied and levels do not
    // follow the volume setting.
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, settings.onBuffer, settings.data, nullptr);
    if (settings.onFlush) gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_EVENT_FLUSH, settings.onFlush, settings.data, nullptr);
    gst_object_unref(sinkPad);
  }
  // A fake sink ignores the clock by default and would swallow the sound as fast as it is decoded.
  if (b.sink && !settings.autoSink) g_object_set(b.sink, "sync", TRUE, nullptr);
  return b;
}

bool addAudioBranch(GstElement* pipeline, GstPad* srcPad, const AudioBranch& b, std::atomic<GstElement*>& volumeSlot,
                    const std::atomic<double>& volumeValue) {
  // The element is published before the value is read, so a volume stored up to that read is
  // applied here and a later one can go through the slot. The slot holds no reference of its own.
  volumeSlot.store(b.volume);
  if (b.volume) g_object_set(b.volume, "volume", volumeValue.load(), nullptr);
  return addBranch(pipeline, srcPad, {b.convert, b.resample, b.filter, b.volume, b.convert2, b.sink});
}

}  // namespace cdk::media::pipeline_parts
