#pragma once
// The named value transformers of a show document. The window's bindings name
// them to show stored fractions as percentages, seconds as time texts, flags
// and bit depths as words; the remote status operations look up "TCXform" to
// turn layer times into hh:mm:ss:ff texts and back.
//
// Every transformer is stateless. Numbers: the percentage, scale and inverse
// transformers read the value as a single-precision float and answer a float;
// FloatToTimecode reads a single-precision float; TCXform reads and answers
// double precision. A missing value counts as 0 in every numeric formula.

#include "platform/ui/value_transformer.h"

namespace cdk {

// Registers a new instance of each transformer under its name, replacing the
// instances registered before (a show document does this as it initialises):
// "TimecodeXform", "BooleanXform", "ColorDepthXform", "DecimalPercentToFloat",
// "DecimalPercentToFloatInverse", "DecimalPercentToFloatExposure",
// "DecimalPercentToFloatScale", "DecimalPercentToFloatSaturation",
// "FloatToTimecode", "FloatInverse", "TCXForm" (a TCXform), "TruCount",
// "QTTimeToFloat". The first look-up of "TCXform" then creates a second
// TCXform under that name, which converts alike.
void registerDocumentValueTransformers();

// --- transformers whose class is known to the registry by its own name -----

// Movie times of the older media layer to hh:mm:ss:ff. Here clips keep media
// times of another kind, so it gives no value; the older program registers
// its own working form under the same name.
class TimecodeXform : public ValueTransformer {
 public:
  QMetaType transformedValueClass() const override;
  QVariant transformedValue(const QVariant& value) const override;
};

// Movie times of the older media layer to a number; gives no value here.
class QTTimeToFloat : public ValueTransformer {
 public:
  QMetaType transformedValueClass() const override;
  QVariant transformedValue(const QVariant& value) const override;
};

// Movie times of the older media layer to hh:mm:ss; gives no value here.
class TruCount : public ValueTransformer {
 public:
  QMetaType transformedValueClass() const override;
  QVariant transformedValue(const QVariant& value) const override;
};

// Seconds (double) <-> "hh:mm:ss:ff" with ff in sixtieths of a second, "-" in
// front of a negative time. Registered as "TCXForm"; also found as "TCXform".
class TCXform : public ValueTransformer {
 public:
  QMetaType transformedValueClass() const override;
  bool allowsReverseTransformation() const override { return true; }
  QVariant transformedValue(const QVariant& value) const override;
  QVariant reverseTransformedValue(const QVariant& value) const override;
};

// --- transformers known only by their registered name ----------------------

// "YES" or "NO".
class BooleanXform : public ValueTransformer {
 public:
  QMetaType transformedValueClass() const override;
  QVariant transformedValue(const QVariant& value) const override;
};

// Bits per pixel of a display mode to "LOW", "256", "Thousands", "Millions",
// "Millions +" or "????".
class ColorDepthXform : public ValueTransformer {
 public:
  QMetaType transformedValueClass() const override;
  QVariant transformedValue(const QVariant& value) const override;
};

// v x 100 <-> s / 100.
class DecimalPercentToFloat : public ValueTransformer {
 public:
  QMetaType transformedValueClass() const override;
  bool allowsReverseTransformation() const override { return true; }
  QVariant transformedValue(const QVariant& value) const override;
  QVariant reverseTransformedValue(const QVariant& value) const override;
};

// 100 - v x 100 <-> 1 - s / 100.
class DecimalPercentToFloatInverse : public ValueTransformer {
 public:
  QMetaType transformedValueClass() const override;
  bool allowsReverseTransformation() const override { return true; }
  QVariant transformedValue(const QVariant& value) const override;
  QVariant reverseTransformedValue(const QVariant& value) const override;
};

// v x 100 / 5 <-> s / 100 x 5.
class DecimalPercentToFloatExposure : public ValueTransformer {
 public:
  QMetaType transformedValueClass() const override;
  bool allowsReverseTransformation() const override { return true; }
  QVariant transformedValue(const QVariant& value) const override;
  QVariant reverseTransformedValue(const QVariant& value) const override;
};

// Scale as a percentage that grows twice as fast above 100 %: stored 2 shows
// 300, stored 0.5 shows 50.
class DecimalPercentToFloatScale : public ValueTransformer {
 public:
  QMetaType transformedValueClass() const override;
  bool allowsReverseTransformation() const override { return true; }
  QVariant transformedValue(const QVariant& value) const override;
  QVariant reverseTransformedValue(const QVariant& value) const override;
};

// v x 100 - 100 <-> s / 100 + 1 (stored 1, no change, shows 0).
class DecimalPercentToFloatSaturation : public ValueTransformer {
 public:
  QMetaType transformedValueClass() const override;
  bool allowsReverseTransformation() const override { return true; }
  QVariant transformedValue(const QVariant& value) const override;
  QVariant reverseTransformedValue(const QVariant& value) const override;
};

// Seconds (single precision) to "hh:mm:ss", fractions dropped; " nil " for no
// value.
class FloatToTimecode : public ValueTransformer {
 public:
  QMetaType transformedValueClass() const override;
  QVariant transformedValue(const QVariant& value) const override;
};

// 1 - v <-> 1 - s.
class FloatInverse : public ValueTransformer {
 public:
  QMetaType transformedValueClass() const override;
  bool allowsReverseTransformation() const override { return true; }
  QVariant transformedValue(const QVariant& value) const override;
  QVariant reverseTransformedValue(const QVariant& value) const override;
};

}  // namespace cdk
