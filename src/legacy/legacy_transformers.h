#pragma once
// The working form of the three movie-time transformers in the legacy
// program, whose clips keep their times as movie times (a count of units at a
// time scale). The main program registers them under the same names but they
// give no value there; installLegacyValueTransformers() makes the document's
// registration use these instead.
//
// Values: a QVariant holding a legacy::MovieTime; any other value (or none)
// counts as no value.

#include "legacy/legacy_rules.h"
#include "platform/ui/value_transformer.h"

#include <QMetaType>

Q_DECLARE_METATYPE(cdk::legacy::MovieTime)

namespace cdk::legacy {

// Makes "TimecodeXform", "TruCount" and "QTTimeToFloat" the classes below for
// every document registration that follows, and registers them at once.
void installLegacyValueTransformers();

// Movie time -> "hh:mm:ss:ff", ff in sixtieths; "-" before a negative time;
// "00:00:00:00" for no value or a length of 0.
class LegacyTimecodeXform : public ValueTransformer {
 public:
  QMetaType transformedValueClass() const override;
  QVariant transformedValue(const QVariant& value) const override;
};

// Movie time -> "hh:mm:ss", fractions dropped; " nil " for no value,
// "00:00:00" for a length of 0.
class LegacyTruCount : public ValueTransformer {
 public:
  QMetaType transformedValueClass() const override;
  QVariant transformedValue(const QVariant& value) const override;
};

// Movie time -> its count of units as a float (not divided by the scale);
// 0 for no value.
class LegacyQTTimeToFloat : public ValueTransformer {
 public:
  QMetaType transformedValueClass() const override;
  QVariant transformedValue(const QVariant& value) const override;
};

}  // namespace cdk::legacy
