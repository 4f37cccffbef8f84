#pragma once
// Value transformers: small stateless conversions between a stored value and
// the form in which the interface shows it (percentages for fractions, time
// texts for seconds, words for flags), looked up by name.
//
// Values are QVariant; an invalid QVariant means "no value".
//
// The registry is process-wide and maps a name (case-sensitive) to one shared
// instance. Registering a name again replaces the instance. Looking up a name
// under which nothing is registered falls back to the transformer class of
// exactly that name: when a class of that name has been registered (see
// CDK_VALUE_TRANSFORMER_CLASS below) an instance is created, registered under
// the name and answered; otherwise the answer is null. This is how a class
// registered under one name can come to exist under its own class name too.

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace cdk {

class ValueTransformer {
 public:
  virtual ~ValueTransformer() = default;

  // The type of the shown value (for instance QString or float); an invalid
  // QMetaType when the transformer answers values of any type.
  virtual QMetaType transformedValueClass() const { return QMetaType(); }
  // True for two-way transformers, whose reverseTransformedValue() turns a
  // shown value back into a stored one.
  virtual bool allowsReverseTransformation() const { return false; }
  // Stored value -> shown value. The base answers no value.
  virtual QVariant transformedValue(const QVariant& value) const;
  // Shown value -> stored value. The base (and every one-way transformer)
  // answers no value.
  virtual QVariant reverseTransformedValue(const QVariant& value) const;

  // --- registry -----------------------------------------------------------

  // Registers transformer under name, replacing what was registered there;
  // a null transformer removes the registration. An empty name is ignored.
  static void setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const QString& name);
  // The transformer registered under name; when there is none, an instance
  // of the transformer class named exactly name, created and registered
  // under name; null when there is no such class either.
  static std::shared_ptr<ValueTransformer> valueTransformerForName(const QString& name);
  // The names that currently have a transformer, sorted.
  static QStringList valueTransformerNames();

  // --- classes ------------------------------------------------------------

  using Factory = std::function<std::shared_ptr<ValueTransformer>()>;
  // Makes a transformer class known under className for the look-up
  // fallback. A later registration of the same class name replaces the
  // factory (a program that needs another working form of a class calls this
  // at start-up, before any look-up). Returns true so that it can initialise
  // a static registrar.
  static bool registerClass(const QString& className, Factory factory);
  template <typename T>
  static bool registerClass(const QString& className) {
    return registerClass(className, [] { return std::shared_ptr<ValueTransformer>(std::make_shared<T>()); });
  }
  static bool hasClass(const QString& className);
  // A new instance of the class known under className (null when none is
  // known), without registering it under any name.
  static std::shared_ptr<ValueTransformer> makeInstanceOfClass(const QString& className);
};

}  // namespace cdk

// Registers the transformer class ClassName under its own name at static
// initialisation. Use it at namespace scope in the .cpp file of the class,
// inside the class's namespace, with the unqualified class name. The file must
// be linked in (it is, when anything else in it is used), since the libraries
// are static.
#define CDK_VALUE_TRANSFORMER_CLASS(ClassName)                                    \
  [[maybe_unused]] static const bool cdkValueTransformerClass_##ClassName =      \
      ::cdk::ValueTransformer::registerClass<ClassName>(QStringLiteral(#ClassName))
