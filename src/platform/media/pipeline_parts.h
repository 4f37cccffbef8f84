#pragma once
// Small pieces both media pipelines (the player and the legacy movie) build
// their branches with.

#include <gst/gst.h>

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

}  // namespace cdk::media::pipeline_parts
