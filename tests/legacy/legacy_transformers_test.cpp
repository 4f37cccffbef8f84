/*
 * Puts movie times through the legacy value transformers, first as objects of their own and then
 * by name through the registry that documents fill. The last test depends on its order: it
 * registers the document's transformers, installs the legacy ones and registers again, and only
 * then expects the legacy results under the same names.
 */
#include "legacy/legacy_transformers.h"

#include "document/value_transformers.h"

#include <gtest/gtest.h>

#include <optional>

namespace cdk::legacy {
namespace {

// Wraps the time as the QVariant that transformedValue takes.
QVariant boxed(int64_t value, int32_t scale) { return QVariant::fromValue(MovieTime{value, scale}); }

struct TextCase {
  const char* what;
  QVariant value;
  const char* timecode;  // TimecodeXform
  const char* trucount;  // TruCount
};

// 2235150 / 600 is 3725.25 s, and the quarter second becomes 15 sixtieths. Fractions are cut, not
// rounded: 0.999 s is 59.94 sixtieths and shows as 59. A scale of 0 reads as zero time. The two
// forms differ when the value is no movie time at all: the timecode shows zero, the other " nil ".
const TextCase kTextCases[] = {
    {"3725.25 s at scale 600", boxed(2235150, 600), "01:02:05:15", "01:02:05"},
    {"half a second", boxed(300, 600), "00:00:00:30", "00:00:00"},
    {"minus five seconds", boxed(-3000, 600), "-00:00:05:00", "-00:00:05"},
    {"zero", boxed(0, 600), "00:00:00:00", "00:00:00"},
    {"a time scale of 0", boxed(5, 0), "00:00:00:00", "00:00:00"},
    {"59.999 s truncates", boxed(59999, 1000), "00:00:59:59", "00:00:59"},
    {"exactly one hour", boxed(3600, 1), "01:00:00:00", "01:00:00"},
    {"over 99 hours takes more digits", boxed(360000 + 61, 1), "100:01:01:00", "100:01:01"},
    {"no value", QVariant(), "00:00:00:00", " nil "},
    {"not a movie time", QVariant(12.5), "00:00:00:00", " nil "},
};

TEST(LegacyTransformers, MovieTimesAsTimeTexts) {
  LegacyTimecodeXform timecode;
  LegacyTruCount trucount;
  for (const TextCase& c : kTextCases) {
    EXPECT_EQ(timecode.transformedValue(c.value).toString(), QString::fromLatin1(c.timecode)) << c.what;
    EXPECT_EQ(trucount.transformedValue(c.value).toString(), QString::fromLatin1(c.trucount)) << c.what;
  }
}

// The scale is ignored: 6000 at scale 600 is 10 s, yet the result is 6000. The type is checked
// separately, because toFloat() would convert a double or an integer without a word.
TEST(LegacyTransformers, QTTimeToFloatIsTheCountNotTheSeconds) {
  LegacyQTTimeToFloat toFloat;
  const struct {
    QVariant value;
    float expected;
  } cases[] = {{boxed(6000, 600), 6000.0f}, {boxed(-7, 30), -7.0f}, {QVariant(), 0.0f}};
  for (const auto& c : cases) {
    const QVariant v = toFloat.transformedValue(c.value);
    EXPECT_EQ(v.metaType(), QMetaType::fromType<float>());
    EXPECT_FLOAT_EQ(v.toFloat(), c.expected);
  }
  EXPECT_FALSE(LegacyQTTimeToFloat().allowsReverseTransformation());
  EXPECT_FALSE(LegacyTimecodeXform().allowsReverseTransformation());
  EXPECT_FALSE(LegacyTruCount().allowsReverseTransformation());
}

TEST(LegacyTransformers, EveryDocumentRegistrationAfterInstallingUsesTheWorkingForms) {
  registerDocumentValueTransformers();
  const QVariant t = boxed(2235150, 600);
  // Before: the main program's forms give no value.
  EXPECT_FALSE(ValueTransformer::valueTransformerForName(QStringLiteral("TimecodeXform"))->transformedValue(t).isValid());

  installLegacyValueTransformers();
  // Registering again is what brings the installed forms in under the document's names.
  registerDocumentValueTransformers();  // a show document initialising
  EXPECT_EQ(ValueTransformer::valueTransformerForName(QStringLiteral("TimecodeXform"))->transformedValue(t).toString(),
            QStringLiteral("01:02:05:15"));
  EXPECT_EQ(ValueTransformer::valueTransformerForName(QStringLiteral("TruCount"))->transformedValue(t).toString(),
            QStringLiteral("01:02:05"));
  EXPECT_FLOAT_EQ(
      ValueTransformer::valueTransformerForName(QStringLiteral("QTTimeToFloat"))->transformedValue(t).toFloat(),
      2235150.0f);
  // The others are the document's own.
  EXPECT_EQ(ValueTransformer::valueTransformerForName(QStringLiteral("TCXForm"))->transformedValue(90.0).toString(),
            QStringLiteral("00:01:30:00"));
}

}  // namespace
}  // namespace cdk::legacy
