#include "platform/media/pipeline_parts.h"

namespace cdk::media::pipeline_parts {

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

bool addBranch(GstElement* pipeline, GstPad* srcPad, std::initializer_list<GstElement*> chain) {
  for (GstElement* e : chain)
    if (!e) {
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
  for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
  GstPad* sinkPad = gst_element_get_static_pad(*chain.begin(), "sink");
  const bool linked = sinkPad && gst_pad_link(srcPad, sinkPad) == GST_PAD_LINK_OK;
  if (sinkPad) gst_object_unref(sinkPad);
  return linked;
}

}  // namespace cdk::media::pipeline_parts
