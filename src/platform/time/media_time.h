#pragma once
// A media time: a count of units (value) at a number of units per second
// (timescale), with flags and an epoch. This is the form in which clip marks
// and durations are stored and compared.
//
// A time is valid only when its flags hold kValid, its timescale is above 0
// and its value is not INT64_MIN; everything else (including a default
// constructed time) is invalid. Infinite and indefinite times are valid times
// whose flags say so; their value is not used.

#include <QMetaType>
#include <QString>

#include <compare>
#include <cstdint>

namespace cdk {

struct MediaTime {
  static constexpr uint32_t kValid = 1u << 0;
  static constexpr uint32_t kHasBeenRounded = 1u << 1;
  static constexpr uint32_t kPositiveInfinity = 1u << 2;
  static constexpr uint32_t kNegativeInfinity = 1u << 3;
  static constexpr uint32_t kIndefinite = 1u << 4;
  static constexpr uint32_t kImpliedValueMask = kPositiveInfinity | kNegativeInfinity | kIndefinite;

  int64_t value = 0;
  int32_t timescale = 0;
  uint32_t flags = 0;
  int64_t epoch = 0;

  // value / timescale seconds, flags kValid.
  static constexpr MediaTime make(int64_t value, int32_t timescale) {
    return MediaTime{value, timescale, kValid, 0};
  }
  static constexpr MediaTime invalid() { return MediaTime{}; }
  static constexpr MediaTime zero() { return make(0, 1); }
  static constexpr MediaTime positiveInfinity() { return MediaTime{0, 1, kValid | kPositiveInfinity, 0}; }
  static constexpr MediaTime negativeInfinity() { return MediaTime{0, 1, kValid | kNegativeInfinity, 0}; }
  static constexpr MediaTime indefinite() { return MediaTime{0, 1, kValid | kIndefinite, 0}; }

  // s seconds at the given timescale, rounded to the nearest unit (halves away
  // from zero); kHasBeenRounded is set when the result is not exact. Invalid
  // for timescale <= 0 or a NaN; infinities map to the infinite times; values
  // beyond the 64-bit range become the matching infinity.
  static MediaTime fromSeconds(double s, int32_t timescale);

  constexpr bool isValid() const {
    return (flags & kValid) != 0 && timescale > 0 && value != INT64_MIN;
  }
  // Valid and neither infinite nor indefinite.
  constexpr bool isNumeric() const { return isValid() && (flags & kImpliedValueMask) == 0; }
  constexpr bool isPositiveInfinity() const { return isValid() && (flags & kPositiveInfinity) != 0; }
  constexpr bool isNegativeInfinity() const { return isValid() && (flags & kNegativeInfinity) != 0; }
  constexpr bool isIndefinite() const { return isValid() && (flags & kIndefinite) != 0; }

  // Seconds in double precision: NaN for invalid and indefinite times,
  // +/- infinity for the infinite ones.
  double seconds() const;

  // The same time at another timescale (rounded to the nearest unit, halves
  // away from zero, kHasBeenRounded set when inexact). Non-numeric times keep
  // their kind; an invalid scale gives an invalid time.
  MediaTime convertScale(int32_t newTimescale) const;

  // Same value, scale, flags and epoch.
  constexpr bool identical(const MediaTime& o) const {
    return value == o.value && timescale == o.timescale && flags == o.flags && epoch == o.epoch;
  }
};

// Order: negative infinity < numeric times (by epoch, then by exact rational
// value) < positive infinity < indefinite < invalid. Two invalid times are
// equal; 1/2 equals 300/600.
std::weak_ordering compare(const MediaTime& a, const MediaTime& b);
inline bool operator==(const MediaTime& a, const MediaTime& b) { return compare(a, b) == 0; }
inline std::weak_ordering operator<=>(const MediaTime& a, const MediaTime& b) { return compare(a, b); }

// Sum and difference at a common timescale: the same scale when both share it,
// else their least common multiple when it fits in 32 bits, else the larger
// scale with rounding (kHasBeenRounded). Invalid in, invalid out; infinities
// follow the usual rules (+inf + -inf is indefinite); a result beyond the
// 64-bit range becomes the matching infinity. Epochs must match, otherwise
// the result is invalid.
MediaTime add(const MediaTime& a, const MediaTime& b);
MediaTime subtract(const MediaTime& a, const MediaTime& b);
inline MediaTime operator+(const MediaTime& a, const MediaTime& b) { return add(a, b); }
inline MediaTime operator-(const MediaTime& a, const MediaTime& b) { return subtract(a, b); }

// Counter text "%02d:%02d:%02d:%02d" (hours, minutes, seconds, sixtieths of a
// second; sixtieths truncated), "-" in front of a negative time, hours using
// as many digits as they need. The empty text for a time that is not numeric.
QString counterString(const MediaTime& t);

// For tests and logs: "value/timescale" with flag letters.
QString debugString(const MediaTime& t);

}  // namespace cdk

Q_DECLARE_METATYPE(cdk::MediaTime)
