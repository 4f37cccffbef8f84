/*
 * Checks the document value transformers from two sides: how they are put into the name registry
 * of ValueTransformer and found there, and what they turn stored values into and back. The
 * registry is shared by the whole process, so tests that depend on it register again or remove a
 * name first instead of relying on test order. Conversions run from tables of input and expected
 * output. The text conversions are tested on transformers built directly, the number and
 * movie-time ones on instances looked up by name. An invalid QVariant stands for "no value", both
 * as input and as expected result.
 */
#include "document/value_transformers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace {

using cdk::ValueTransformer;

// Both constants are doubles, so a QVariant made from them holds a double and transformers working
// in single precision must narrow it first.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Registers anew on every call, which replaces the instances, so two calls with the same name give
// different objects. The null check is an EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value; the failure is recorded, but a null pointer still reaches the
// caller.
std::shared_ptr<ValueTransformer> named(const char* name) {
  cdk::registerDocumentValueTransformers();
  auto t = ValueTransformer::valueTransformerForName(QString::fromLatin1(name));
  EXPECT_NE(t, nullptr) << name;
  return t;
}

// --- registration ------------------------------------------------------------

struct Registered {
  const char* name;
  // A reference because std::type_info cannot be copied; the objects typeid yields last until the
  // program ends.
  const std::type_info& type;
  bool twoWay;
  QMetaType shown;
};

TEST(DocumentValueTransformers, RegistersTheThirteenNamesWithTheirClasses) {
  const QMetaType text = QMetaType::fromType<QString>();
  const QMetaType num = QMetaType::fromType<float>();
  // Names and classes agree except in one row: the name TCXForm has a capital F, while its class
  // is TCXform. That difference is what the later lookup tests turn on.
  const Registered table[] = {
      {"TimecodeXform", typeid(cdk::TimecodeXform), false, text},
      {"BooleanXform", typeid(cdk::BooleanXform), false, text},
      {"ColorDepthXform", typeid(cdk::ColorDepthXform), false, text},
      {"DecimalPercentToFloat", typeid(cdk::DecimalPercentToFloat), true, num},
      {"DecimalPercentToFloatInverse", typeid(cdk::DecimalPercentToFloatInverse), true, num},
      {"DecimalPercentToFloatExposure", typeid(cdk::DecimalPercentToFloatExposure), true, num},
      {"DecimalPercentToFloatScale", typeid(cdk::DecimalPercentToFloatScale), true, num},
      {"DecimalPercentToFloatSaturation", typeid(cdk::DecimalPercentToFloatSaturation), true, num},
      {"FloatToTimecode", typeid(cdk::FloatToTimecode), false, text},
      {"FloatInverse", typeid(cdk::FloatInverse), true, num},
      {"TCXForm", typeid(cdk::TCXform), true, text},
      {"TruCount", typeid(cdk::TruCount), false, text},
      {"QTTimeToFloat", typeid(cdk::QTTimeToFloat), false, num},
  };
  cdk::registerDocumentValueTransformers();
  for (const auto& r : table) {
    auto t = ValueTransformer::valueTransformerForName(QString::fromLatin1(r.name));
    ASSERT_NE(t, nullptr) << r.name;
    // Dereferencing gives the dynamic type, so a class derived from the expected one would fail
    // too. The ASSERT above must come first, since a null pointer cannot be dereferenced here.
    EXPECT_EQ(typeid(*t), r.type) << r.name;
    EXPECT_EQ(t->allowsReverseTransformation(), r.twoWay) << r.name;
    EXPECT_EQ(t->transformedValueClass(), r.shown) << r.name;
  }
}

TEST(DocumentValueTransformers, EachRegistrationReplacesTheInstancesOneInstancePerName) {
  cdk::registerDocumentValueTransformers();
  // Holding this pointer keeps the old instance alive across the second registration. Were it
  // freed, the new one could get the same address and the comparison of first and second would
  // mean nothing.
  auto first = ValueTransformer::valueTransformerForName("BooleanXform");
  const qsizetype count = ValueTransformer::valueTransformerNames().size();
  cdk::registerDocumentValueTransformers();
  auto second = ValueTransformer::valueTransformerForName("BooleanXform");
  EXPECT_NE(first, second);
  EXPECT_EQ(ValueTransformer::valueTransformerForName("BooleanXform"), second);
  // An unchanged count shows that registering again overwrites the entries under their names and
  // adds none.
  EXPECT_EQ(ValueTransformer::valueTransformerNames().size(), count);
}

TEST(DocumentValueTransformers, TCXformComesToExistBesideTCXForm) {
  cdk::registerDocumentValueTransformers();
  // An earlier lookup in the same process may have left an entry under the class name. Setting
  // null removes it, so the lookup below starts from a name that is not registered.
  ValueTransformer::setValueTransformer(nullptr, "TCXform");
  ASSERT_FALSE(ValueTransformer::valueTransformerNames().contains("TCXform"));

  auto registered = ValueTransformer::valueTransformerForName("TCXForm");
  auto looked = ValueTransformer::valueTransformerForName("TCXform");
  ASSERT_NE(looked, nullptr);
  EXPECT_EQ(typeid(*looked), typeid(cdk::TCXform));
  EXPECT_NE(looked, registered);
  // The instance made by the first lookup is kept under the class name, so the second lookup
  // returns it and does not build another.
  EXPECT_EQ(ValueTransformer::valueTransformerForName("TCXform"), looked);
  EXPECT_EQ(looked->transformedValue(3725.25), registered->transformedValue(3725.25));

  // Lookup is case-sensitive: spellings that match neither the registered name nor the class name
  // give null.
  EXPECT_EQ(ValueTransformer::valueTransformerForName("tcxform"), nullptr);
  EXPECT_EQ(ValueTransformer::valueTransformerForName("TCXFORM"), nullptr);
}

TEST(DocumentValueTransformers, OnlyTheValueTransformerClassesAreFoundByClassName) {
  for (const char* n : {"TimecodeXform", "QTTimeToFloat", "TruCount", "TCXform"})
    EXPECT_TRUE(ValueTransformer::hasClass(QString::fromLatin1(n))) << n;
  // BooleanXform and FloatInverse can be looked up once registered, yet are not known as classes.
  // TCXForm is a registered name but not the spelling of its class.
  for (const char* n : {"BooleanXform", "FloatInverse", "TCXForm"})
    EXPECT_FALSE(ValueTransformer::hasClass(QString::fromLatin1(n))) << n;
}

// --- TCXform ------------------------------------------------------------------

struct Forward {
  // The reverse test uses this struct the other way round: stored then holds the text to parse and
  // shown the expected number of seconds.
  QVariant stored;
  QVariant shown;
};

TEST(TCXform, Forward) {
  // The last field counts sixtieths of a second: 3725.25 is 1 h, 2 min, 5 s and 0.25 * 60 = 15. In
  // the 59.999 row, 0.999 * 60 = 59.94 is cut to 59. The last two rows sit on either side of the
  // largest 32-bit hour count: 2147483647 hours are shown, one more gives the empty text.
  const Forward table[] = {
      {3725.25, "01:02:05:15"},
      {-0.5, "-00:00:00:30"},
      {0.0, "00:00:00:00"},
      {QVariant(), "00:00:00:00"},
      {59.999, "00:00:59:59"},       // sixtieths truncate
      {360000.0, "100:00:00:00"},    // hours take the digits they need
      {-3725.25, "-01:02:05:15"},
      {QVariant(12), "00:00:12:00"},
      // No time to show: the empty text, never an out-of-range int.
      {kNaN, ""},
      {kInf, ""},
      {-kInf, ""},
      {1e300, ""},
      {-1e300, ""},
      {2147483648.0 * 3600.0, ""},
      {2147483647.0 * 3600.0, "2147483647:00:00:00"},
  };
  cdk::TCXform t;
  for (const auto& row : table) {
    const QVariant got = t.transformedValue(row.stored);
    // The type is checked as well because an invalid QVariant also converts to an empty string;
    // without this, the rows expecting "" would pass when no value came back.
    EXPECT_EQ(got.typeId(), QMetaType::QString) << row.stored.toString().toStdString();
    EXPECT_EQ(got.toString(), row.shown.toString()) << row.stored.toString().toStdString();
  }
}

TEST(TCXform, Reverse) {
  // Spaces around fields are ignored and a field may have a fraction, but a sign is accepted only
  // once, as a minus before the first field. An oversized field carries over, so 75 minutes become
  // 75 * 60 = 4500 s.
  const Forward table[] = {
      {"01:02:05:15", 3725.25},
      {"-00:00:00:30", -0.5},           // the sign belongs to the whole time
      {"-01:02:05:15", -3725.25},
      {"  01:02:05:15\r\n", 3725.25},   // as it arrives from a remote peer
      {" 01 : 02 : 05 : 15 ", 3725.25},
      {"1:2:3:0", 3723.0},
      {"0:0:1.5:0", 1.5},
      {"100:00:00:00", 360000.0},
      {"00:75:00:00", 4500.0},          // fields are not range-checked
      {"-00:00:00:00", 0.0},
      {"1:2:3", QVariant()},            // three fields
      {"01:02:05:15:00", QVariant()},
      {"", QVariant()},
      {"-", QVariant()},
      {"01::05:15", QVariant()},
      {"01:02:xx:15", QVariant()},      // non-numeric field: no value, not 0
      {"01:02:05:15fps", QVariant()},
      {"01:-02:05:15", QVariant()},
      {"--01:02:05:15", QVariant()},
      {"+01:02:05:15", QVariant()},
      {"1e3:00:00:00", QVariant()},
      {"inf:00:00:00", QVariant()},
      {"nan:00:00:00", QVariant()},
      {"0x1:00:00:00", QVariant()},
      {"1.2.3:00:00:00", QVariant()},
      {".:00:00:00", QVariant()},
      {QString(400, u'9') + ":00:00:00", QVariant()},  // beyond double range
      {QVariant(), QVariant()},
      {QVariant(5), QVariant()},
  };
  cdk::TCXform t;
  for (const auto& row : table) {
    const QVariant got = t.reverseTransformedValue(row.stored);
    const std::string in = row.stored.toString().toStdString();
    if (!row.shown.isValid()) {
      EXPECT_FALSE(got.isValid()) << in << " -> " << got.toString().toStdString();
      continue;
    }
    ASSERT_EQ(got.typeId(), QMetaType::Double) << in;
    EXPECT_DOUBLE_EQ(got.toDouble(), row.shown.toDouble()) << in;
    // Negative zero compares equal to zero, so the comparison above cannot tell them apart; the
    // sign bit shows whether "-00:00:00:00" came back as plain 0.
    if (row.shown.toDouble() == 0.0) {
      EXPECT_FALSE(std::signbit(got.toDouble())) << in;
    }
  }
}

TEST(TCXform, TextOfWholeSixtiethsReadsBack) {
  cdk::TCXform t;
  // Text keeps whole sixtieths, so just such values can survive the trip; 59.999 would return as
  // 59 + 59/60. The value 86399 + 59/60 is 23:59:59:59, where a product slightly under 59 would be
  // cut to 58.
  for (double v : {0.0, 0.5, -0.5, 3725.25, -3725.25, 86399.0 + 59.0 / 60.0, 360000.0})
    EXPECT_DOUBLE_EQ(t.reverseTransformedValue(t.transformedValue(v)).toDouble(), v) << v;
}

// --- FloatToTimecode ----------------------------------------------------------

TEST(FloatToTimecode, Forward) {
  // There is no field for sixtieths, so the fraction is dropped and 0.5 shows as zero. A missing
  // value gives " nil " with its spaces, unlike TCXform, which shows zeros. FLT_MAX is finite, but
  // its hours are far beyond an int; 1e300 already exceeds single precision.
  const Forward table[] = {
      {3725.5f, "01:02:05"},
      {0.5f, "00:00:00"},
      {-5.0f, "-00:00:05"},
      {QVariant(), " nil "},
      {0.0f, "00:00:00"},
      {3600.0f, "01:00:00"},
      {60.0f, "00:01:00"},
      {59.9f, "00:00:59"},
      {360000.0f, "100:00:00"},
      {-3725.5, "-01:02:05"},   // a double is read in single precision
      {kNaN, ""},
      {kInf, ""},
      {-kInf, ""},
      {FLT_MAX, ""},
      {1e300, ""},
  };
  cdk::FloatToTimecode t;
  for (const auto& row : table)
    EXPECT_EQ(t.transformedValue(row.stored).toString(), row.shown.toString())
        << row.stored.toString().toStdString();
  EXPECT_FALSE(t.reverseTransformedValue(QStringLiteral("01:02:05")).isValid());
}

// --- ColorDepthXform, BooleanXform -------------------------------------------

TEST(ColorDepthXform, Forward) {
  const Forward table[] = {
      {7, "LOW"},        {8, "256"},           {12, "????"},          {16, "Thousands"},
      {24, "????"},      {32, "Millions"},     {33, "Millions +"},    {48, "Millions +"},
      {QVariant(), "LOW"}, {-5, "LOW"},        {8.9, "256"},          {"32", "Millions"},
      {kNaN, "????"},    {kInf, "Millions +"}, {-kInf, "LOW"},        {1e300, "Millions +"},
      {QVariant::fromValue(std::numeric_limits<qint64>::max()), "Millions +"},
      {QVariant::fromValue(std::numeric_limits<quint64>::max()), "Millions +"},
  };
  cdk::ColorDepthXform t;
  for (const auto& row : table)
    EXPECT_EQ(t.transformedValue(row.stored).toString(), row.shown.toString())
        << row.stored.toString().toStdString();
}

TEST(BooleanXform, Forward) {
  // Numbers count as true when nonzero, with NaN as the exception. Text is read by its content,
  // regardless of case: "0" is false, while " 007" is true because a nonzero digit follows the
  // space and zeros.
  const Forward table[] = {
      {true, "YES"},   {false, "NO"},  {QVariant(), "NO"}, {1, "YES"},      {0, "NO"},
      {-1, "YES"},     {0.5, "YES"},   {0.0, "NO"},        {kNaN, "NO"},     {"YES", "YES"},
      {"yes", "YES"},  {"true", "YES"}, {"NO", "NO"},      {"false", "NO"}, {"0", "NO"},
      {" 007", "YES"}, {"", "NO"},
  };
  cdk::BooleanXform t;
  for (const auto& row : table)
    EXPECT_EQ(t.transformedValue(row.stored).toString(), row.shown.toString())
        << row.stored.toString().toStdString();
}

// --- number transformers ------------------------------------------------------

struct Numbers {
  const char* name;
  QVariant stored;
  float shown;
  bool roundTrip;  // the shown value reads back as the stored one
};

TEST(NumberTransformers, ForwardAndReverseInSinglePrecision) {
  // The Scale rows show a bend at 1: from 0.5 to 1 the result climbs from 50 to 100, but from 1 to
  // 2 it climbs by 200, to 300. A missing value is read as 0, hence 100 from the Inverse row; such
  // rows are not round trips, because the reverse gives a number and not a missing value.
  const Numbers table[] = {
      {"DecimalPercentToFloat", 0.25f, 25.0f, true},
      {"DecimalPercentToFloat", 1.0f, 100.0f, true},
      {"DecimalPercentToFloatInverse", 0.25f, 75.0f, true},
      {"DecimalPercentToFloatInverse", QVariant(), 100.0f, false},
      {"DecimalPercentToFloatExposure", 1.0f, 20.0f, true},
      {"DecimalPercentToFloatExposure", 0.0f, 0.0f, true},
      {"DecimalPercentToFloatScale", 2.0f, 300.0f, true},
      {"DecimalPercentToFloatScale", 0.5f, 50.0f, true},
      {"DecimalPercentToFloatScale", 1.0f, 100.0f, true},
      {"DecimalPercentToFloatSaturation", 1.0f, 0.0f, true},
      {"DecimalPercentToFloatSaturation", 0.0f, -100.0f, true},
      {"DecimalPercentToFloatSaturation", QVariant(), -100.0f, false},
      {"FloatInverse", 0.25f, 0.75f, true},
      {"FloatInverse", QVariant(), 1.0f, false},
      {"DecimalPercentToFloat", 0.25, 25.0f, true},   // a double is read in single precision
      {"DecimalPercentToFloat", "0.25", 25.0f, true}, // so is a numeric text
  };
  for (const auto& row : table) {
    auto t = named(row.name);
    ASSERT_NE(t, nullptr);
    const QVariant shown = t->transformedValue(row.stored);
    EXPECT_EQ(shown.typeId(), QMetaType::Float) << row.name;
    EXPECT_FLOAT_EQ(shown.toFloat(), row.shown) << row.name << " " << row.stored.toString().toStdString();
    if (row.roundTrip) {
      // The reverse is fed the table's number, not the forward result, so an error in one
      // direction cannot cancel out one in the other.
      const QVariant stored = t->reverseTransformedValue(QVariant::fromValue(row.shown));
      EXPECT_EQ(stored.typeId(), QMetaType::Float) << row.name;
      EXPECT_FLOAT_EQ(stored.toFloat(), row.stored.toFloat()) << row.name << " " << row.shown;
    }
  }
}

TEST(NumberTransformers, NoValueReadsAsZeroInReverse) {
  EXPECT_FLOAT_EQ(named("DecimalPercentToFloatScale")->reverseTransformedValue(QVariant()).toFloat(), 0.0f);
  // Zero is the shown value here, and the shown scale has its zero at a stored 1, so a missing
  // value gives 1 and not 0.
  EXPECT_FLOAT_EQ(named("DecimalPercentToFloatSaturation")->reverseTransformedValue(QVariant()).toFloat(), 1.0f);
  EXPECT_FLOAT_EQ(named("DecimalPercentToFloatInverse")->reverseTransformedValue(QVariant()).toFloat(), 1.0f);
}

TEST(NumberTransformers, NonFiniteAndHugeValuesStayFloats) {
  for (const char* n : {"DecimalPercentToFloat", "DecimalPercentToFloatInverse", "DecimalPercentToFloatExposure",
                        "DecimalPercentToFloatScale", "DecimalPercentToFloatSaturation", "FloatInverse"}) {
    auto t = named(n);
    EXPECT_TRUE(std::isnan(t->transformedValue(kNaN).toFloat())) << n;
    EXPECT_TRUE(std::isnan(t->reverseTransformedValue(kNaN).toFloat())) << n;
    // 1e300 does not fit a float and becomes infinity. The sign is left unchecked because the
    // inverting transformers flip it: 1 minus infinity is negative infinity.
    EXPECT_TRUE(std::isinf(t->transformedValue(1e300).toFloat())) << n;
    EXPECT_TRUE(std::isinf(t->reverseTransformedValue(-kInf).toFloat())) << n;
  }
}

// --- movie-time transformers ---------------------------------------------------

TEST(MovieTimeTransformers, GiveNoValue) {
  for (const char* n : {"TimecodeXform", "TruCount", "QTTimeToFloat"}) {
    auto t = named(n);
    // The inputs cover a missing value, a fraction, a whole number and a timecode text. The result
    // has to be invalid in both directions, even though these transformers report a text or float
    // class when registered.
    for (const QVariant& v : {QVariant(), QVariant(3725.25), QVariant(6000), QVariant("01:02:05:15")}) {
      EXPECT_FALSE(t->transformedValue(v).isValid()) << n;
      EXPECT_FALSE(t->reverseTransformedValue(v).isValid()) << n;
    }
  }
}

}  // namespace
