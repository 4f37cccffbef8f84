/*
 * Turns movie times into time texts or a raw unit count for the legacy program's value
 * transformers. Each transformer first unwraps its value through one shared helper, which yields
 * nothing for a foreign type, and then picks its own answer for that case. The two text forms
 * share the sign, hours and minutes and differ only in what they do with the seconds left over.
 */
#include "legacy/legacy_transformers.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <optional>

namespace cdk::legacy {

namespace {

// The type must match exactly: a plain number or string is not converted but treated as no value.
std::optional<MovieTime> movieTime(const QVariant& v) {
  if (!v.isValid() || v.metaType() != QMetaType::fromType<MovieTime>()) return std::nullopt;
  return v.value<MovieTime>();
}

// "0" in front of 0 to 9, then the number; larger numbers take the digits
// they need.
void appendField(QString& text, int64_t n) {
  // Only non-negative counts arrive here, since the sign is written beforehand: 7 gives "07", 123
  // gives "123".
  if (n <= 9) text += QLatin1Char('0');
  text += QString::number(n);
}

// Sign, hours and minutes as both time texts write them; the rest of the
// length (below one minute) is left in seconds.
void appendSignHoursMinutes(QString& text, double& seconds) {
  // The sign is taken off first, so the truncations below work on a positive length; the caller's
  // variable keeps the remainder. For 3725.5 s this writes "01:02:" and leaves 5.5.
  if (seconds < 0) {
    text += QLatin1Char('-');
    seconds = -seconds;
  }
  if (seconds >= 3600) {
    const auto h = static_cast<int64_t>(seconds * (1.0 / 3600));
    appendField(text, h);
    text += QLatin1Char(':');
    seconds -= double(h) * 3600;
  } else {
    text += QLatin1String("00:");
  }
  if (seconds >= 60) {
    const auto m = static_cast<int64_t>(seconds * (1.0 / 60));
    appendField(text, m);
    text += QLatin1Char(':');
    seconds -= double(m) * 60;
  } else {
    text += QLatin1String("00:");
  }
}

}  // namespace

void installLegacyValueTransformers() {
  // The class registrations serve document registrations still to come; the instances set below
  // make the names usable straight away.
  ValueTransformer::registerClass<LegacyTimecodeXform>(QStringLiteral("TimecodeXform"));
  ValueTransformer::registerClass<LegacyTruCount>(QStringLiteral("TruCount"));
  ValueTransformer::registerClass<LegacyQTTimeToFloat>(QStringLiteral("QTTimeToFloat"));
  ValueTransformer::setValueTransformer(std::make_shared<LegacyTimecodeXform>(), QStringLiteral("TimecodeXform"));
  ValueTransformer::setValueTransformer(std::make_shared<LegacyTruCount>(), QStringLiteral("TruCount"));
  ValueTransformer::setValueTransformer(std::make_shared<LegacyQTTimeToFloat>(), QStringLiteral("QTTimeToFloat"));
}

QMetaType LegacyTimecodeXform::transformedValueClass() const { return QMetaType::fromType<QString>(); }

QVariant LegacyTimecodeXform::transformedValue(const QVariant& value) const {
  const std::optional<MovieTime> t = movieTime(value);
  double seconds = t ? t->seconds() : 0.0;
  // Infinite and NaN times must be caught here, because casting them to an integer further down
  // would be undefined.
  if (!t || seconds == 0 || !std::isfinite(seconds)) return QStringLiteral("00:00:00:00");
  QString text;
  appendSignHoursMinutes(text, seconds);
  if (seconds >= 1) {
    const auto s = static_cast<int64_t>(seconds);
    appendField(text, s);
    text += QLatin1Char(':');
    seconds -= double(s);
  } else {
    text += QLatin1String("00:");
  }
  // The fraction is cut, not rounded: the 0.5 s left of 3725.5 s gives 30, for "01:02:05:30" in
  // all.
  appendField(text, static_cast<int64_t>(seconds * 60));
  return text;
}

QMetaType LegacyTruCount::transformedValueClass() const { return QMetaType::fromType<QString>(); }

QVariant LegacyTruCount::transformedValue(const QVariant& value) const {
  const std::optional<MovieTime> t = movieTime(value);
  // Unlike the timecode form, a missing value reads differently from a zero length here.
  if (!t) return QStringLiteral(" nil ");
  double seconds = t->seconds();
  if (seconds == 0 || !std::isfinite(seconds)) return QStringLiteral("00:00:00");
  QString text;
  appendSignHoursMinutes(text, seconds);
  // The sign survives the dropped fraction, so -0.5 s reads "-00:00:00".
  if (seconds >= 1)
    appendField(text, static_cast<int64_t>(seconds));
  else
    text += QLatin1String("00");
  return text;
}

QMetaType LegacyQTTimeToFloat::transformedValueClass() const { return QMetaType::fromType<float>(); }

QVariant LegacyQTTimeToFloat::transformedValue(const QVariant& value) const {
  const std::optional<MovieTime> t = movieTime(value);
  // 600 units at a scale of 600 give 600, not 1. A float holds whole numbers exactly only up to
  // 16777216, so larger counts may be rounded.
  return QVariant::fromValue(t ? static_cast<float>(t->value) : 0.0f);
}

}  // namespace cdk::legacy
