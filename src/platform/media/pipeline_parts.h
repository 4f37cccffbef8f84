#pragma once
// Small pieces both media pipelines (the player and the legacy movie) build
// their branches with.

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace cdk::media::pipeline_parts {

// The sink reuses its sample objects: a sample of our own in place of s (it
// shares the buffer, no pixels are copied); s is released.
GstSample* ownSample(GstSample* s);
// The caps' first structure is named with the prefix ("video/", "audio/").
bool capsStartWith(GstCaps* caps, const char* prefix);
// Links a chain of new elements into the running pipeline, source pad first.
// A chain with a missing element is dropped whole (its elements released).
bool addBranch(GstElement* pipeline, GstPad* srcPad, std::initializer_list<GstElement*> chain);

// The sample s if its picture may be shown, else null (s released): none is
// while the gate is shut (before the first seek's flush). The first picture
// whose caps give a rate sets the length of one picture.
GstSample* admitPicture(GstSample* s, const std::atomic<bool>& gateOpen, std::atomic<int64_t>& frameDurationNs);

// Installs (or with a null handler, removes) the pipeline's bus sync handler.
void setBusSyncHandler(GstElement* pipeline, GstBusSyncHandler handler, gpointer data);

// Every message is handled in the sync handler and dropped, so none waits on
// the bus. A sync handler that drops a message owns it: each message holds
// its source element, and one not released keeps the whole pipeline alive.
template <class Handle>
GstBusSyncReply handleAndDrop(GstMessage* msg, Handle&& handle) {
  handle(msg);
  gst_message_unref(msg);
  return GST_BUS_DROP;
}

// Which raw stream a decoder's new pad carries.
enum class RawStream { None, Video, Audio };
RawStream rawStreamOf(GstPad* pad);

// The decoder's "autoplug-continue": subtitles are not decoded. (Containers
// have "video/" caps too, so a picture track is never refused here: one not
// played stays unlinked.)
gboolean skipSubtitles(GstElement*, GstPad*, GstCaps* caps, gpointer);

// The picture branch: a conversion running on all cores into an appsink of
// one picture in the given format, kept in time with the clock.
struct VideoSinkSettings {
  const char* format;  // "RGBx", "I420"
  bool drop, qos;      // the appsink's late-picture handling
  GstFlowReturn (*onSample)(GstAppSink*, gpointer);
  GstFlowReturn (*onPreroll)(GstAppSink*, gpointer);
  GstPadProbeCallback onFlush;  // on the appsink's input
  gpointer data;
};
struct VideoBranch {
  GstElement* convert;
  GstElement* sink;
};
// Either element may be missing (addBranch then drops them).
VideoBranch makeVideoBranch(const VideoSinkSettings& settings);

// The sound branch: F32 interleaved through a volume into the system's sink
// (autoSink) or a fake sink that keeps time.
struct AudioBranchSettings {
  bool autoSink;
  const std::atomic<double>* presetVolume;  // set before the probes, or null
  GstPadProbeCallback onBuffer;              // on the volume's input
  GstPadProbeCallback onFlush;               // on the volume's input, or null
  gpointer data;
};
struct AudioBranch {
  GstElement *convert, *resample, *filter, *volume, *convert2, *sink;
};
AudioBranch makeAudioBranch(const AudioBranchSettings& settings);
// Publishes the volume element, gives it the volume set meanwhile and links
// the branch.
bool addAudioBranch(GstElement* pipeline, GstPad* srcPad, const AudioBranch& b, std::atomic<GstElement*>& volumeSlot,
                    const std::atomic<double>& volumeValue);

// Calls measure(samples, frames, channels) with the F32 interleaved sound of
// a buffer on the pad; other formats are not measured.
template <class Measure>
void measureF32(GstPad* pad, GstBuffer* buffer, Measure&& measure) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  GstAudioInfo ai;
  const bool ok = caps && gst_audio_info_from_caps(&ai, caps) && GST_AUDIO_INFO_FORMAT(&ai) == GST_AUDIO_FORMAT_F32LE;
  if (caps) gst_caps_unref(caps);
  if (!ok) return;
  const int channels = std::max(1, GST_AUDIO_INFO_CHANNELS(&ai));
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
  const size_t frames = map.size / sizeof(float) / size_t(channels);
  measure(reinterpret_cast<const float*>(map.data), frames, channels);
  gst_buffer_unmap(buffer, &map);
}

}  // namespace cdk::media::pipeline_parts
