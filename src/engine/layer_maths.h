#pragma once
// The pure maths of a layer's frame rendering: fade levels, the filter
// values taken from a roll, the geometry of the picture in the output, and
// the marks read with their defaults.

#include "platform/gl/filter_chain.h"
#include "platform/time/media_time.h"

#include <QSizeF>

#include <cstdint>

namespace cdk {
class QVRRoll;
}

namespace cdk::layer {

// (ratio)^0.65 with the ratio clamped to [0, 1] (a NaN counts as 0), so a
// time a little past the end or before the start never gives NaN.
double fadeCurve(double ratio);

struct FadeInput {
  double elapsed = 0;     // seconds since the mark in
  double selection = 0;   // seconds of the selection
  double fadeIn = 0, fadeOut = 0;
  bool allowIn = true, allowOut = true, showFades = true;
};
struct FadeLevels {
  double in = 1, out = 1;
  double level() const { return in * out; }
};
FadeLevels fadeLevels(const FadeInput& f);

// The roll's stored values, mapped as the filters take them.
struct FilterValues {
  double brightness = 0, saturation = 1, exposure = 0, gamma = 1, hue = 0;
  double cropTop = 1, cropBottom = 0, cropLeft = 0, cropRight = 1;
  double hPosition = 0, vPosition = 0, aspectRatio = 1, scale = 1;
  double audioGain = 1;
};
double mapSaturation(double s);  // s below 1, else 4(s - 1) + 1
double mapScale(double g);       // g below 1, else 2(g - 1) + 1
double mapAudioGain(double h);   // h up to 1, else 2(h - 1) + 1
// A clip's geometry and levels as the filter chain and the sound take them.
FilterValues filterValuesOf(const QVRRoll& r);

// The picture's placement in the output (W x H) for a source of w x h:
// fits it, scales, applies the aspect ratio and offsets. Not visible for a
// zero, negative or non-finite extent or a singular transform.
gl::FilterParams filterParams(const FilterValues& v, QSizeF source, QSizeF output, double alpha);

// Marks with their defaults: an absent or invalid mark in is 0, an absent or
// invalid mark out the full duration, an absent or invalid selection the
// span between them. Nanoseconds; duration -1 when unknown.
struct Marks {
  int64_t markInNs = 0;
  int64_t markOutNs = -1;
  int64_t selectionNs = -1;
};
Marks effectiveMarks(const MediaTime& markIn, const MediaTime& markOut, const MediaTime& selection,
                     int64_t durationNs);

// Nanoseconds of a numeric time (rounded toward zero), or fallback.
int64_t toNs(const MediaTime& t, int64_t fallback);
MediaTime fromNs(int64_t ns);

}  // namespace cdk::layer
