/*
 * Computes the numbers behind clip validation, selections, fades, rates and the meter from plain
 * arguments. No function keeps state, so results depend on the input alone. Times are in seconds,
 * except where a MovieTime carries its own scale.
 */
#include "legacy/legacy_rules.h"

#include <algorithm>
#include <cmath>

namespace cdk::legacy {

namespace {
// Below 1, so a fade rises quickly at first: halfway through, 0.5 to this power is about 0.64.
constexpr double kFadeExponent = 0.65;

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
}  // namespace

double MovieTime::seconds() const { return scale > 0 ? double(value) / double(scale) : 0.0; }

MovieTime MovieTime::fromSeconds(double seconds, int32_t scale) {
  if (scale <= 0) scale = 1;
  const double v = finiteOr(seconds, 0) * double(scale);
  // The clamp stays just inside the signed 64-bit range, because converting a larger double would
  // be undefined.
  return {int64_t(std::trunc(std::clamp(v, -9.2e18, 9.2e18))), scale};
}

Validation validate(const MovieFacts& facts) {
  Validation v;
  if (!facts.opened || !facts.duration || facts.duration->scale <= 0) return v;
  const MovieTime d = *facts.duration;
  v.missing = false;
  v.absoluteDuration = d.seconds();
  v.hasVideo = facts.hasVideo;
  // At scale 600, a value of 600 is still and 601 is a movie.
  v.stillImage = facts.hasVideo && !(d.value > int64_t(d.scale));
  return v;
}

MovieTime importDuration(const MovieFacts& facts) {
  if (!facts.opened || !facts.duration || facts.duration->scale <= 0) return MovieTime::zero();
  return *facts.duration;
}

Selection clampSelection(double in, double out) {
  Selection s;
  s.in = std::max(0.0, finiteOr(in, 0));
  // An out point before the in point, or a non-finite one, gives an empty selection at the in
  // point.
  s.out = std::max(s.in, finiteOr(out, s.in));
  return s;
}

FadeResult fadeLevels(const FadeFrame& f) {
  FadeResult r;
  if (f.still) {
    const double t = f.time;
    if (f.fadeIn > t && f.allowIn && f.showFades && f.fadeIn > 0)
      r.in = std::pow(std::max(0.0, t) / f.fadeIn, kFadeExponent);
    return r;  // a still never fades out
  }
  const double a = f.time;
  const double fadeInTime = f.in + f.fadeIn;
  const double fadeOutTime = f.out - f.fadeOut;
  // With in at 10 and a fade of 2, time 11 gives 0.5 before the exponent; the fadeIn > 0 test also
  // prevents a division by zero.
  if (a < fadeInTime && f.allowIn && f.showFades && f.fadeIn > 0) {
    const double elapsed = std::max(0.0, a - f.in);
    r.in = std::pow(elapsed / f.fadeIn, kFadeExponent);
  }
  if (a > fadeOutTime && f.allowOut && f.showFades && f.fadeOut > 0) {
    const double remaining = std::max(0.0, f.out - a);
    r.out = std::pow(std::min(1.0, remaining / f.fadeOut), kFadeExponent);
  }
  return r;
}

double gotoBeforeEnd(int seconds, const Selection& s) {
  return s.length() > double(seconds) ? s.out - seconds : s.in;
}

RateDecision rateRule(double asked, bool prerolled) {
  RateDecision d;
  if (asked != 0) {
    d.unmute = true;
    d.movieRate = prerolled ? 1.0 : asked;
    d.clearPrerolled = prerolled;
  } else {
    d.unfreeze = true;
    d.rateBlockEnd = true;
    d.movieRate = 0;
    d.clearPrerolled = prerolled;
  }
  return d;
}

double transitionStart(double markOut, double signedDuration) {
  // The sum is made in single precision, so near 10000 seconds it moves in steps of about a
  // millisecond.
  return double(float(markOut) + float(signedDuration));
}

double scrubberLocation(double time, double absoluteDuration) {
  // Written as a negation so that NaN is caught too.
  if (!(absoluteDuration > 0) || !std::isfinite(absoluteDuration)) return 0;
  return time / absoluteDuration;
}

int meterLevel(double level) {
  const double l = std::clamp(finiteOr(level, 0), 0.0, 1.0);
  // Truncation comes before doubling: 0.99 gives 29, then 58, and only a full 1.0 reaches 60.
  return int(l * 30) * 2;
}

}  // namespace cdk::legacy
