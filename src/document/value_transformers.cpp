#include "document/value_transformers.h"

#include <QStringList>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace cdk {

// Only these four are value-transformer classes proper; the other nine exist
// only under the names the document registers them by.
CDK_VALUE_TRANSFORMER_CLASS(TimecodeXform);
CDK_VALUE_TRANSFORMER_CLASS(QTTimeToFloat);
CDK_VALUE_TRANSFORMER_CLASS(TruCount);
CDK_VALUE_TRANSFORMER_CLASS(TCXform);

namespace {

QMetaType stringClass() { return QMetaType::fromType<QString>(); }
QMetaType floatClass() { return QMetaType::fromType<float>(); }

bool isFloatingType(const QVariant& v) {
  const int t = v.typeId();
  return t == QMetaType::Double || t == QMetaType::Float;
}

bool isTextType(const QVariant& v) {
  const int t = v.typeId();
  return t == QMetaType::QString || t == QMetaType::QByteArray;
}

// The value as a double; no value (and anything that is not a number) reads
// as 0.
double doubleValue(const QVariant& v) {
  return v.isValid() ? v.toDouble() : 0.0;
}

// The value as a single-precision float. Doubles beyond the float range
// become the matching infinity here rather than through an out-of-range
// conversion; NaN stays NaN.
float singleValue(const QVariant& v) {
  if (v.typeId() == QMetaType::Float)
    return v.toFloat();
  const double d = doubleValue(v);
  if (std::isnan(d))
    return std::numeric_limits<float>::quiet_NaN();
  if (d > FLT_MAX)
    return std::numeric_limits<float>::infinity();
  if (d < -FLT_MAX)
    return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

QVariant number(float f) { return QVariant::fromValue(f); }

// A boolean in the way stored flags read: numbers are YES when not zero (NaN
// is no number and counts as NO); texts are YES when, after leading blanks,
// an optional sign and leading zeros, they begin with Y, y, T, t or a digit 1
// to 9 ("YES", "true", "1", " +007").
bool booleanValue(const QVariant& v) {
  if (!v.isValid())
    return false;
  if (isFloatingType(v)) {
    const double d = v.toDouble();
    return !std::isnan(d) && d != 0.0;
  }
  if (isTextType(v)) {
    const QString s = v.toString();
    qsizetype i = 0;
    while (i < s.size() && s.at(i).isSpace())
      ++i;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
      ++i;
    while (i < s.size() && s.at(i) == u'0')
      ++i;
    if (i >= s.size())
      return false;
    const QChar c = s.at(i);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
  }
  return v.toBool();
}

// Time texts count hours in an int. Magnitudes of 2^31 hours (about 245,000
// years) or more, infinities and NaN are no time anyone can show: they give
// the empty text, as an invalid time does on the counters, instead of an
// out-of-range conversion to int.
constexpr double kHourLimit = 2147483648.0;  // 2^31

bool showableSeconds(double seconds) {
  return std::isfinite(seconds) && std::fabs(seconds) / 3600.0 < kHourLimit;
}

}  // namespace

// ---------------------------------------------------------------------------

// The movie-time transformers come from the class registry, so that a
// program whose clips keep movie times can give them its working form.
namespace {
template <typename T>
std::shared_ptr<ValueTransformer> instanceOfClass(const QString& className) {
  std::shared_ptr<ValueTransformer> made = ValueTransformer::makeInstanceOfClass(className);
  return made ? made : std::make_shared<T>();
}
}  // namespace

void registerDocumentValueTransformers() {
  ValueTransformer::setValueTransformer(instanceOfClass<TimecodeXform>(QStringLiteral("TimecodeXform")),
                                        QStringLiteral("TimecodeXform"));
  ValueTransformer::setValueTransformer(std::make_shared<BooleanXform>(), QStringLiteral("BooleanXform"));
  ValueTransformer::setValueTransformer(std::make_shared<ColorDepthXform>(), QStringLiteral("ColorDepthXform"));
  ValueTransformer::setValueTransformer(std::make_shared<DecimalPercentToFloat>(),
                                        QStringLiteral("DecimalPercentToFloat"));
  ValueTransformer::setValueTransformer(std::make_shared<DecimalPercentToFloatInverse>(),
                                        QStringLiteral("DecimalPercentToFloatInverse"));
  ValueTransformer::setValueTransformer(std::make_shared<DecimalPercentToFloatExposure>(),
                                        QStringLiteral("DecimalPercentToFloatExposure"));
  ValueTransformer::setValueTransformer(std::make_shared<DecimalPercentToFloatScale>(),
                                        QStringLiteral("DecimalPercentToFloatScale"));
  ValueTransformer::setValueTransformer(std::make_shared<DecimalPercentToFloatSaturation>(),
                                        QStringLiteral("DecimalPercentToFloatSaturation"));
  ValueTransformer::setValueTransformer(std::make_shared<FloatToTimecode>(), QStringLiteral("FloatToTimecode"));
  ValueTransformer::setValueTransformer(std::make_shared<FloatInverse>(), QStringLiteral("FloatInverse"));
  // Registered with a capital F; the remote status operations ask for
  // "TCXform", which the class-name fallback then creates.
  ValueTransformer::setValueTransformer(std::make_shared<TCXform>(), QStringLiteral("TCXForm"));
  ValueTransformer::setValueTransformer(instanceOfClass<TruCount>(QStringLiteral("TruCount")),
                                        QStringLiteral("TruCount"));
  ValueTransformer::setValueTransformer(instanceOfClass<QTTimeToFloat>(QStringLiteral("QTTimeToFloat")),
                                        QStringLiteral("QTTimeToFloat"));
}

// --- movie-time transformers (no value in this program) --------------------

QMetaType TimecodeXform::transformedValueClass() const { return stringClass(); }
QVariant TimecodeXform::transformedValue(const QVariant&) const { return QVariant(); }

QMetaType QTTimeToFloat::transformedValueClass() const { return floatClass(); }
QVariant QTTimeToFloat::transformedValue(const QVariant&) const { return QVariant(); }

QMetaType TruCount::transformedValueClass() const { return stringClass(); }
QVariant TruCount::transformedValue(const QVariant&) const { return QVariant(); }

// --- TCXform ----------------------------------------------------------------

QMetaType TCXform::transformedValueClass() const { return stringClass(); }

QVariant TCXform::transformedValue(const QVariant& value) const {
  const double v = doubleValue(value);
  if (!showableSeconds(v))
    return QString();
  const double a = std::fabs(v);
  const double h = std::trunc(a / 3600.0);
  const double m = std::trunc((a - h * 3600.0) / 60.0);
  const double s = std::trunc(a - (h * 3600.0 + m * 60.0));
  const double f = std::trunc((a - (h * 3600.0 + m * 60.0 + s)) * 60.0);
  // Rounding at the edges of the double range must never show a 60th
  // sixtieth, a 60th second or a negative field.
  const auto field = [](double x, double hi) { return static_cast<int>(std::clamp(x, 0.0, hi)); };
  return QString::asprintf(v < 0 ? "-%02d:%02d:%02d:%02d" : "%02d:%02d:%02d:%02d", field(h, kHourLimit - 1),
                           field(m, 59), field(s, 59), field(f, 59));
}

// "hh:mm:ss:ff" -> seconds. The text comes from the operator and from remote
// peers, so it is read strictly: blanks around the text and around each field
// are ignored; a "-" in front makes the whole time negative (the forward
// text of a negative time reads back as that time); exactly four fields, each
// an unsigned decimal number (digits with an optional fraction), are needed,
// and anything else gives no value rather than a time made of zeros.
QVariant TCXform::reverseTransformedValue(const QVariant& value) const {
  if (!isTextType(value))
    return QVariant();
  QString text = value.toString().trimmed();
  bool negative = false;
  if (text.startsWith(u'-')) {
    negative = true;
    text.remove(0, 1);
  }
  const QStringList fields = text.split(u':');
  if (fields.size() != 4)
    return QVariant();
  double parts[4];
  for (int i = 0; i < 4; ++i) {
    const QString field = fields.at(i).trimmed();
    int digits = 0;
    int points = 0;
    for (QChar c : field) {
      if (c >= u'0' && c <= u'9')
        ++digits;
      else if (c == u'.')
        ++points;
      else
        return QVariant();
    }
    if (digits == 0 || points > 1)
      return QVariant();
    bool ok = false;
    parts[i] = field.toDouble(&ok);
    if (!ok || !std::isfinite(parts[i]))
      return QVariant();
  }
  double seconds = parts[0] * 3600.0 + parts[1] * 60.0 + parts[2] + parts[3] / 60.0;
  if (!std::isfinite(seconds))
    return QVariant();
  if (negative && seconds != 0.0)
    seconds = -seconds;
  return seconds;
}

// --- BooleanXform, ColorDepthXform -------------------------------------------

QMetaType BooleanXform::transformedValueClass() const { return stringClass(); }

QVariant BooleanXform::transformedValue(const QVariant& value) const {
  return booleanValue(value) ? QStringLiteral("YES") : QStringLiteral("NO");
}

QMetaType ColorDepthXform::transformedValueClass() const { return stringClass(); }

// The depth is compared as a truncated double, never converted to int: a NaN
// is no depth ("????"), huge values are deep ("Millions +"), huge negative
// ones "LOW".
QVariant ColorDepthXform::transformedValue(const QVariant& value) const {
  const double d = doubleValue(value);
  if (std::isnan(d))
    return QStringLiteral("????");
  const double bits = std::trunc(d);
  if (bits < 8)
    return QStringLiteral("LOW");
  if (bits == 8)
    return QStringLiteral("256");
  if (bits == 16)
    return QStringLiteral("Thousands");
  if (bits == 32)
    return QStringLiteral("Millions");
  if (bits >= 33)
    return QStringLiteral("Millions +");
  return QStringLiteral("????");
}

// --- percentages and inverses (single precision) ---------------------------
// NaN and infinities pass through the float arithmetic unchanged; none of
// these converts to an integer.

QMetaType DecimalPercentToFloat::transformedValueClass() const { return floatClass(); }
QVariant DecimalPercentToFloat::transformedValue(const QVariant& value) const {
  return number(singleValue(value) * 100.0f);
}
QVariant DecimalPercentToFloat::reverseTransformedValue(const QVariant& value) const {
  return number(singleValue(value) / 100.0f);
}

QMetaType DecimalPercentToFloatInverse::transformedValueClass() const { return floatClass(); }
QVariant DecimalPercentToFloatInverse::transformedValue(const QVariant& value) const {
  return number(100.0f - singleValue(value) * 100.0f);
}
QVariant DecimalPercentToFloatInverse::reverseTransformedValue(const QVariant& value) const {
  return number(1.0f - singleValue(value) / 100.0f);
}

QMetaType DecimalPercentToFloatExposure::transformedValueClass() const { return floatClass(); }
QVariant DecimalPercentToFloatExposure::transformedValue(const QVariant& value) const {
  return number(singleValue(value) * 100.0f / 5.0f);
}
QVariant DecimalPercentToFloatExposure::reverseTransformedValue(const QVariant& value) const {
  return number(singleValue(value) / 100.0f * 5.0f);
}

QMetaType DecimalPercentToFloatScale::transformedValueClass() const { return floatClass(); }
QVariant DecimalPercentToFloatScale::transformedValue(const QVariant& value) const {
  const float x = singleValue(value) * 100.0f;
  return number(x <= 100.0f ? x : (x - 100.0f) * 2.0f + 100.0f);
}
QVariant DecimalPercentToFloatScale::reverseTransformedValue(const QVariant& value) const {
  const float y = singleValue(value) / 100.0f;
  return number(y <= 1.0f ? y : (y - 1.0f) * 0.5f + 1.0f);
}

QMetaType DecimalPercentToFloatSaturation::transformedValueClass() const { return floatClass(); }
QVariant DecimalPercentToFloatSaturation::transformedValue(const QVariant& value) const {
  return number(singleValue(value) * 100.0f - 100.0f);
}
QVariant DecimalPercentToFloatSaturation::reverseTransformedValue(const QVariant& value) const {
  return number(singleValue(value) / 100.0f + 1.0f);
}

QMetaType FloatInverse::transformedValueClass() const { return floatClass(); }
QVariant FloatInverse::transformedValue(const QVariant& value) const { return number(1.0f - singleValue(value)); }
QVariant FloatInverse::reverseTransformedValue(const QVariant& value) const {
  return number(1.0f - singleValue(value));
}

// --- FloatToTimecode -----------------------------------------------------------

QMetaType FloatToTimecode::transformedValueClass() const { return stringClass(); }

// Built piece by piece in single precision as the clip list always showed it;
// values beyond what a time text can hold (see showableSeconds) give the
// empty text.
QVariant FloatToTimecode::transformedValue(const QVariant& value) const {
  if (!value.isValid())
    return QStringLiteral(" nil ");
  float v = singleValue(value);
  if (v == 0.0f)
    return QStringLiteral("00:00:00");
  if (!showableSeconds(v))
    return QString();
  QString text;
  if (v < 0.0f) {
    text += u'-';
    v = -v;
  }
  if (v >= 3600.0f) {
    const auto h = static_cast<int64_t>(v / 3600.0f);
    text += QString::asprintf("%02lld:", static_cast<long long>(h));
    v -= static_cast<float>(h) * 3600.0f;
  } else {
    text += QStringLiteral("00:");
  }
  if (v >= 60.0f) {
    const auto m = std::min<int64_t>(static_cast<int64_t>(v / 60.0f), 59);
    text += QString::asprintf("%02lld:", static_cast<long long>(m));
    v -= static_cast<float>(m) * 60.0f;
  } else {
    text += QStringLiteral("00:");
  }
  if (v >= 1.0f)
    text += QString::asprintf("%02lld", static_cast<long long>(std::min(v, 59.0f)));
  else
    text += QStringLiteral("00");
  return text;
}

}  // namespace cdk
