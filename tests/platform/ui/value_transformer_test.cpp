/*
 * Checks a registry that maps names to shared transformer instances and can create one on demand
 * from a registered class. A lookup answers an instance stored under the name first; failing that,
 * it builds one from the class of that name and keeps it. Both tables outlive a test, so the
 * fixture removes the instances it uses but leaves the classes registered. Names are matched
 * exactly, including letter case.
 */
#include "platform/ui/value_transformer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using cdk::ValueTransformer;

// Counts constructions across the whole process. It is atomic because the threaded test may
// construct probes off the main thread.
std::atomic<int> probesMade{0};

class ProbeXform : public ValueTransformer {
 public:
  ProbeXform() { ++probesMade; }
  QVariant transformedValue(const QVariant& v) const override { return v.toInt() + 1; }
};
// Registers the class under its own name, which is what lets a lookup create an instance without
// an earlier setValueTransformer.
CDK_VALUE_TRANSFORMER_CLASS(ProbeXform);

// Overrides nothing, so it shows the base class's behaviour, and it has no class registration of
// its own.
class OtherXform : public ValueTransformer {};

// Every test starts from a registry without the names it uses, so the cases
// also pass when run together in one process.
class ValueTransformerRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"ProbeXform", "ProbeXForm", "Other", "Unknown"})
      ValueTransformer::setValueTransformer(nullptr, QString::fromLatin1(n));
  }
};

TEST_F(ValueTransformerRegistry, LookupOfAClassNameCreatesAndRegistersOneInstance) {
  ASSERT_FALSE(ValueTransformer::valueTransformerNames().contains("ProbeXform"));
  // Other tests also construct probes, so the test measures the increase and not the total.
  const int before = probesMade;
  auto first = ValueTransformer::valueTransformerForName("ProbeXform");
  ASSERT_NE(first, nullptr);
  EXPECT_NE(dynamic_cast<ProbeXform*>(first.get()), nullptr);
  EXPECT_EQ(first->transformedValue(41), QVariant(42));
  EXPECT_TRUE(ValueTransformer::valueTransformerNames().contains("ProbeXform"));
  EXPECT_EQ(ValueTransformer::valueTransformerForName("ProbeXform"), first);
  EXPECT_EQ(probesMade - before, 1);
}

TEST_F(ValueTransformerRegistry, ClassRegisteredUnderAnotherNameGetsASecondInstanceUnderItsOwn) {
  // The two names differ only in the case of one letter, F against f, and must still lead to two
  // separate instances.
  auto registered = std::make_shared<ProbeXform>();
  ValueTransformer::setValueTransformer(registered, "ProbeXForm");
  EXPECT_EQ(ValueTransformer::valueTransformerForName("ProbeXForm"), registered);
  auto byClass = ValueTransformer::valueTransformerForName("ProbeXform");
  ASSERT_NE(byClass, nullptr);
  EXPECT_NE(byClass, registered);
  EXPECT_EQ(byClass->transformedValue(1), registered->transformedValue(1));
  EXPECT_EQ(ValueTransformer::valueTransformerForName("ProbeXForm"), registered);
}

TEST_F(ValueTransformerRegistry, UnknownNamesAnswerNullAndRegisterNothing) {
  // Differences in case and a trailing space must not find the class, and a failed lookup must not
  // leave an entry behind.
  for (const char* n : {"Unknown", "probexform", "PROBEXFORM", "ProbeXform ", ""}) {
    EXPECT_EQ(ValueTransformer::valueTransformerForName(QString::fromLatin1(n)), nullptr) << n;
    EXPECT_FALSE(ValueTransformer::valueTransformerNames().contains(QString::fromLatin1(n))) << n;
  }
}

TEST_F(ValueTransformerRegistry, RegisteringAgainReplacesAndNullRemoves) {
  auto a = std::make_shared<OtherXform>();
  auto b = std::make_shared<OtherXform>();
  ValueTransformer::setValueTransformer(a, "Other");
  EXPECT_EQ(ValueTransformer::valueTransformerForName("Other"), a);
  ValueTransformer::setValueTransformer(b, "Other");
  EXPECT_EQ(ValueTransformer::valueTransformerForName("Other"), b);
  ValueTransformer::setValueTransformer(nullptr, "Other");
  EXPECT_EQ(ValueTransformer::valueTransformerForName("Other"), nullptr);

  // A name registered explicitly is answered even when it is also a class name.
  ValueTransformer::setValueTransformer(a, "ProbeXform");
  EXPECT_EQ(ValueTransformer::valueTransformerForName("ProbeXform"), a);
}

TEST_F(ValueTransformerRegistry, ALaterClassRegistrationReplacesTheFactory) {
  ASSERT_TRUE(ValueTransformer::hasClass("ProbeXform"));
  ValueTransformer::registerClass<OtherXform>("ProbeXform");
  EXPECT_NE(dynamic_cast<OtherXform*>(ValueTransformer::valueTransformerForName("ProbeXform").get()), nullptr);
  ValueTransformer::registerClass<ProbeXform>("ProbeXform");
  // The lookup above stored an OtherXform under this name. Without removing it, the next lookup
  // would return that instance and never ask the restored factory.
  ValueTransformer::setValueTransformer(nullptr, "ProbeXform");
  EXPECT_NE(dynamic_cast<ProbeXform*>(ValueTransformer::valueTransformerForName("ProbeXform").get()), nullptr);
}

TEST_F(ValueTransformerRegistry, ConcurrentFirstLookupsShareOneInstance) {
  // Sized before the threads start, so each one writes its own element and the vector never
  // reallocates under them.
  std::vector<std::shared_ptr<ValueTransformer>> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&got, i] { got[i] = ValueTransformer::valueTransformerForName("ProbeXform"); });
  for (auto& t : threads)
    t.join();
  ASSERT_NE(got[0], nullptr);
  for (const auto& g : got)
    EXPECT_EQ(g, got[0]);
  EXPECT_EQ(ValueTransformer::valueTransformerForName("ProbeXform"), got[0]);
}

TEST(ValueTransformerBase, IsOneWayAndGivesNoValue) {
  OtherXform t;
  EXPECT_FALSE(t.allowsReverseTransformation());
  EXPECT_FALSE(t.transformedValue(5).isValid());
  EXPECT_FALSE(t.reverseTransformedValue(QStringLiteral("5")).isValid());
  EXPECT_FALSE(t.transformedValueClass().isValid());
}

}  // namespace
