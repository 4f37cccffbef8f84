/*
 * Computes what a layer needs to draw a frame: fade levels from elapsed time, filter values and a
 * transform from a roll, and marks in nanoseconds. filterValuesOf reads the roll and passes three
 * values through the map functions; filterParams then places the picture from that result. No
 * state is kept between calls.
 */
#include "engine/layer_maths.h"

#include "records/qvr_roll.h"

#include "engine/cdk_layer.h"

#include <algorithm>
#include <cmath>

namespace cdk::layer {

double fadeCurve(double ratio) {
  if (!(ratio > 0)) return 0;  // NaN and negatives
  // Ratios above 1 count as 1, so the level stays within 0 to 1; a ratio of 0.5 gives about 0.64.
  return std::pow(std::min(ratio, 1.0), CDKLayer::kFadeExponent);
}

FadeLevels fadeLevels(const FadeInput& f) {
  FadeLevels l;
  const double in = 0, out = f.selection;
  const double remaining = out - f.elapsed;
  // With a selection of 10, a fade-out of 3 and elapsed at 8, fadeOutTime is 7 and remaining is 2,
  // so l.out becomes fadeCurve(2/3).
  const double fadeInTime = f.fadeIn + in, fadeOutTime = out - f.fadeOut;
  if (fadeInTime > f.elapsed && f.allowIn && f.showFades && f.fadeIn > 0)
    l.in = fadeCurve(std::max(f.elapsed, 0.0) / f.fadeIn);
  if (f.elapsed > fadeOutTime && f.allowOut && f.showFades && f.fadeOut > 0)
    l.out = fadeCurve(remaining / f.fadeOut);
  return l;
}

// Both branches meet at 1, so the slope changes there without a jump: a saturation of 1.5 gives 3,
// a scale of 1.5 gives 2.
double mapSaturation(double s) { return s < 1 ? s : 4 * (s - 1) + 1; }
double mapScale(double g) { return g < 1 ? g : 2 * (g - 1) + 1; }
double mapAudioGain(double h) { return h <= 1 ? h : 2 * (h - 1) + 1; }

FilterValues filterValuesOf(const QVRRoll& r) {
  FilterValues f;
  f.brightness = r.inputBrightness();
  f.exposure = r.inputExposure();
  f.gamma = r.inputGamma();
  f.hue = r.inputHue();
  f.cropTop = r.inputCropTop();
  f.cropBottom = r.inputCropBottom();
  f.cropLeft = r.inputCropLeft();
  f.cropRight = r.inputCropRight();
  f.hPosition = r.inputHPosition();
  f.vPosition = r.inputVPosition();
  f.aspectRatio = r.inputAspectRatio();
  f.saturation = mapSaturation(r.inputSaturation());
  f.scale = mapScale(r.inputScale());
  f.audioGain = mapAudioGain(r.inputAudioGain());
  return f;
}

gl::FilterParams filterParams(const FilterValues& v, QSizeF source, QSizeF output, double alpha) {
  gl::FilterParams p;
  p.brightness = v.brightness;
  p.saturation = v.saturation;
  p.exposure = v.exposure;
  p.gamma = v.gamma;
  p.hue = v.hue;
  p.alpha = alpha;
  const double w = source.width(), h = source.height(), W = output.width(), H = output.height();
  const bool finite = std::isfinite(w) && std::isfinite(h) && std::isfinite(W) && std::isfinite(H);
  if (!finite || w <= 0 || h <= 0 || W <= 0 || H <= 0) {
    p.visible = false;
    return p;
  }
  p.cropX = v.cropLeft * w;
  p.cropY = v.cropBottom * h;
  p.cropW = (v.cropRight - v.cropLeft) * w;
  p.cropH = (v.cropTop - v.cropBottom) * h;
  // The smaller ratio keeps the whole picture inside the output: 1440 x 1080 in 1920 x 1080 gives
  // min(1.33, 1) = 1, and at scale 1 with no offset dx is 240, leaving equal margins.
  const double viewScale = std::min(W / w, H / h);
  const double scaleX = viewScale * v.scale;
  const double scaleY = scaleX * v.aspectRatio;
  double hOffset, vOffset;
  if (v.scale <= 1) {
    hOffset = v.hPosition * W;
    vOffset = v.vPosition * H;
  } else {
    // The vertical offset's last term is the output width, as shows rely on.
    hOffset = v.hPosition * ((W * v.scale - W) / 2 + W);
    vOffset = v.vPosition * ((H * v.scale - H) / 2 + W);
  }
  // translate(-w/2, -h/2), then scale, then translate to the output centre.
  p.transform.m11 = scaleX;
  p.transform.m22 = scaleY;
  p.transform.dx = -w / 2 * scaleX + W / 2 + hOffset;
  p.transform.dy = -h / 2 * scaleY + H / 2 + vOffset;
  gl::Affine inverse;
  const bool ok = std::isfinite(p.transform.dx) && std::isfinite(p.transform.dy) && std::isfinite(p.cropW) &&
                  std::isfinite(p.cropH) && p.transform.invert(&inverse);
  if (!ok) p.visible = false;
  return p;
}

int64_t toNs(const MediaTime& t, int64_t fallback) {
  if (!t.isNumeric()) return fallback;
  // The product needs 128 bits: a value above about 9.2 billion would overflow int64_t here.
  const __int128 ns = static_cast<__int128>(t.value) * 1000000000 / t.timescale;
  if (ns > INT64_MAX || ns < INT64_MIN) return fallback;
  return static_cast<int64_t>(ns);
}

MediaTime fromNs(int64_t ns) { return MediaTime::make(ns, 1000000000); }

Marks effectiveMarks(const MediaTime& markIn, const MediaTime& markOut, const MediaTime& selection,
                     int64_t durationNs) {
  Marks m;
  m.markInNs = std::max<int64_t>(0, toNs(markIn, 0));
  m.markOutNs = toNs(markOut, -1);
  if (m.markOutNs < 0) m.markOutNs = durationNs;
  const bool marksValid = markIn.isNumeric() && markOut.isNumeric();
  m.selectionNs = marksValid ? toNs(selection, -1) : -1;
  // A stored selection counts only when both marks are numeric. A mark in at 2 s, no mark out and
  // a duration of 10 s give 8 s; an unknown duration leaves -1.
  if (!marksValid || !selection.isNumeric()) m.selectionNs = m.markOutNs >= 0 ? m.markOutNs - m.markInNs : -1;
  return m;
}

}  // namespace cdk::layer
