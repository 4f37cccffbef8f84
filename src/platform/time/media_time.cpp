/*
 * Does rational time arithmetic on 64-bit values by widening to 128 bits, so the product of a
 * value and a 32-bit timescale cannot overflow. Sums and rescaling finish in numericOrInfinity,
 * which brings the wide result back to 64 bits or saturates it. Special kinds are settled before
 * any arithmetic, since their value field means nothing. In sums and rescaling the rounded flag is
 * sticky: once an operand or a step was inexact, a numeric result carries it.
 */
#include "platform/time/media_time.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace cdk {

namespace {

using i128 = __int128;

constexpr i128 kInt64Max = std::numeric_limits<int64_t>::max();
// INT64_MIN marks an invalid value, so the smallest usable value is one above.
constexpr i128 kInt64MinUsable = std::numeric_limits<int64_t>::min() + 1;

i128 abs128(i128 v) { return v < 0 ? -v : v; }

// n / d rounded to nearest, halves away from zero; d > 0.
i128 divRound(i128 n, i128 d, bool* inexact) {
  // Integer division truncates toward zero and the remainder takes the sign of n, so the
  // correction steps away from zero: -7 / 2 gives q = -3, r = -1, then -4. An exact division
  // leaves *inexact untouched, so a caller can pass in an earlier flag.
  i128 q = n / d;
  i128 r = n % d;
  if (r != 0) {
    *inexact = true;
    if (abs128(r) * 2 >= d) q += (n < 0) ? -1 : 1;
  }
  return q;
}

// A numeric result, or the matching infinity when it leaves the 64-bit range.
MediaTime numericOrInfinity(i128 value, int32_t timescale, bool rounded, int64_t epoch) {
  if (value > kInt64Max) return MediaTime::positiveInfinity();
  // INT64_MIN itself also lands here, because a time holding it would read as invalid.
  if (value < kInt64MinUsable) return MediaTime::negativeInfinity();
  MediaTime t = MediaTime::make(static_cast<int64_t>(value), timescale);
  if (rounded) t.flags |= MediaTime::kHasBeenRounded;
  t.epoch = epoch;
  return t;
}

// Rank of the kinds for ordering.
int kindRank(const MediaTime& t) {
  if (!t.isValid()) return 4;
  if (t.flags & MediaTime::kIndefinite) return 3;
  if (t.flags & MediaTime::kPositiveInfinity) return 2;
  if (t.flags & MediaTime::kNegativeInfinity) return 0;
  return 1;
}

MediaTime addSigned(const MediaTime& a, const MediaTime& b, int sign) {
  if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
  if (a.isIndefinite() || b.isIndefinite()) return MediaTime::indefinite();
  const bool aPos = a.isPositiveInfinity(), aNeg = a.isNegativeInfinity();
  bool bPos = b.isPositiveInfinity(), bNeg = b.isNegativeInfinity();
  // Subtracting an infinity adds the opposite one, so +inf - +inf reaches the conflict test below
  // as +inf plus -inf and comes out indefinite.
  if (sign < 0) std::swap(bPos, bNeg);
  if (aPos || aNeg || bPos || bNeg) {
    if ((aPos && bNeg) || (aNeg && bPos)) return MediaTime::indefinite();
    return (aPos || bPos) ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
  }
  if (a.epoch != b.epoch) return MediaTime::invalid();

  bool rounded = ((a.flags | b.flags) & MediaTime::kHasBeenRounded) != 0;
  if (a.timescale == b.timescale) {
    return numericOrInfinity(i128(a.value) + sign * i128(b.value), a.timescale, rounded, a.epoch);
  }
  // Both scales are below 2^31, so the multiple fits in 64 bits. For 1/24 + 1/30 it is 120, giving
  // 5/120 + 4/120 = 9/120 with no rounding.
  const int64_t lcm = std::lcm<int64_t, int64_t>(a.timescale, b.timescale);
  if (lcm <= std::numeric_limits<int32_t>::max()) {
    const i128 av = i128(a.value) * (lcm / a.timescale);
    const i128 bv = i128(b.value) * (lcm / b.timescale);
    return numericOrInfinity(av + sign * bv, static_cast<int32_t>(lcm), rounded, a.epoch);
  }
  // No exact common scale in 32 bits: work at the larger one.
  const int32_t scale = std::max(a.timescale, b.timescale);
  // Each operand is rounded on its own before the sum; the one already at the larger scale divides
  // evenly.
  const i128 av = divRound(i128(a.value) * scale, a.timescale, &rounded);
  const i128 bv = divRound(i128(b.value) * scale, b.timescale, &rounded);
  return numericOrInfinity(av + sign * bv, scale, rounded, a.epoch);
}

}  // namespace

MediaTime MediaTime::fromSeconds(double s, int32_t timescale) {
  if (timescale <= 0 || std::isnan(s)) return invalid();
  if (std::isinf(s)) return s > 0 ? positiveInfinity() : negativeInfinity();
  const long double units = static_cast<long double>(s) * timescale;
  const long double r = std::round(units);  // halves away from zero
  // Tested before the cast, because converting a floating value outside the int64_t range is
  // undefined.
  if (r >= 9.2233720368547758e18L) return positiveInfinity();
  if (r <= -9.2233720368547758e18L) return negativeInfinity();
  MediaTime t = make(static_cast<int64_t>(r), timescale);
  if (r != units) t.flags |= kHasBeenRounded;
  return t;
}

double MediaTime::seconds() const {
  if (!isValid() || (flags & kIndefinite)) return std::numeric_limits<double>::quiet_NaN();
  if (flags & kPositiveInfinity) return std::numeric_limits<double>::infinity();
  if (flags & kNegativeInfinity) return -std::numeric_limits<double>::infinity();
  // Split to keep precision for large values.
  const int64_t whole = value / timescale;
  // The remainder has the sign of value, so the sum also works for negative times: -3/2 splits
  // into -1 and -1/2, giving -1.5.
  const int64_t rest = value % timescale;
  return static_cast<double>(whole) + static_cast<double>(rest) / timescale;
}

MediaTime MediaTime::convertScale(int32_t newTimescale) const {
  if (!isValid() || newTimescale <= 0) return invalid();
  if (!isNumeric()) {
    MediaTime t = *this;
    t.timescale = newTimescale;
    return t;
  }
  if (newTimescale == timescale) return *this;
  bool rounded = (flags & kHasBeenRounded) != 0;
  const i128 v = divRound(i128(value) * newTimescale, timescale, &rounded);
  return numericOrInfinity(v, newTimescale, rounded, epoch);
}

std::weak_ordering compare(const MediaTime& a, const MediaTime& b) {
  const int ra = kindRank(a), rb = kindRank(b);
  if (ra != rb) return ra <=> rb;
  if (ra != 1) return std::weak_ordering::equivalent;
  if (a.epoch != b.epoch) return a.epoch <=> b.epoch;
  // Cross-multiplying compares without division, and positive scales keep the direction. 1/3
  // against 33/100 compares 100 with 99, so the first is greater.
  const i128 l = i128(a.value) * b.timescale;
  const i128 r = i128(b.value) * a.timescale;
  if (l < r) return std::weak_ordering::less;
  if (l > r) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

MediaTime add(const MediaTime& a, const MediaTime& b) { return addSigned(a, b, +1); }
MediaTime subtract(const MediaTime& a, const MediaTime& b) { return addSigned(a, b, -1); }

QString counterString(const MediaTime& t) {
  if (!t.isNumeric()) return QString();
  const i128 s = t.timescale;
  i128 a = abs128(t.value);
  // The split works in whole units, so nothing is lost before the last truncation. 2234100/600
  // takes off 1 hour (2160000 units), 2 minutes (72000) and 3 seconds (1800); the 300 units left
  // give 300 * 60 / 600 = 30, shown as 01:02:03:30.
  i128 secs = a / s;
  i128 hours = 0, minutes = 0;
  if (secs >= 3600) {
    hours = secs / 3600;
    a -= hours * 3600 * s;
    secs = a / s;
  }
  if (secs >= 60) {
    minutes = secs / 60;
    a -= minutes * 60 * s;
    secs = a / s;
  }
  if (secs > 0)
    a -= secs * s;
  else
    secs = 0;
  const i128 sixtieths = a > 0 ? a * 60 / s : 0;
  auto two = [](i128 v) { return QStringLiteral("%1").arg(static_cast<qlonglong>(v), 2, 10, QLatin1Char('0')); };
  QString text = two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(secs) +
                 QLatin1Char(':') + two(sixtieths);
  return t.value < 0 ? QLatin1Char('-') + text : text;
}

QString debugString(const MediaTime& t) {
  // The letters follow the raw bits, so an invalid time still shows what it holds.
  QString f;
  if (t.flags & MediaTime::kValid) f += QLatin1Char('v');
  if (t.flags & MediaTime::kHasBeenRounded) f += QLatin1Char('r');
  if (t.flags & MediaTime::kPositiveInfinity) f += QLatin1Char('+');
  if (t.flags & MediaTime::kNegativeInfinity) f += QLatin1Char('-');
  if (t.flags & MediaTime::kIndefinite) f += QLatin1Char('?');
  return QStringLiteral("%1/%2[%3]e%4").arg(t.value).arg(t.timescale).arg(f).arg(t.epoch);
}

}  // namespace cdk
