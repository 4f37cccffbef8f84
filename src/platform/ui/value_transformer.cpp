#include "platform/ui/value_transformer.h"

#include <QHash>

#include <algorithm>
#include <mutex>

namespace cdk {

namespace {

// Both tables live in one function-local static so that classes registering
// themselves from static initialisers in other files find them constructed.
struct Registry {
  std::mutex mutex;
  QHash<QString, std::shared_ptr<ValueTransformer>> byName;
  QHash<QString, ValueTransformer::Factory> classes;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

QVariant ValueTransformer::transformedValue(const QVariant&) const { return QVariant(); }

QVariant ValueTransformer::reverseTransformedValue(const QVariant&) const { return QVariant(); }

void ValueTransformer::setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const QString& name) {
  if (name.isEmpty())
    return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (transformer)
    r.byName.insert(name, std::move(transformer));
  else
    r.byName.remove(name);
}

std::shared_ptr<ValueTransformer> ValueTransformer::valueTransformerForName(const QString& name) {
  if (name.isEmpty())
    return nullptr;
  Registry& r = registry();
  Factory factory;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.byName.constFind(name);
    if (it != r.byName.constEnd())
      return it.value();
    auto c = r.classes.constFind(name);
    if (c == r.classes.constEnd() || !c.value())
      return nullptr;
    factory = c.value();
  }
  // The factory runs outside the lock: a constructor may itself look up
  // transformers.
  std::shared_ptr<ValueTransformer> made = factory();
  if (!made)
    return nullptr;
  std::lock_guard lock(r.mutex);
  // Another thread may have registered the name meanwhile; the first
  // registration wins so that every caller shares one instance.
  auto it = r.byName.constFind(name);
  if (it != r.byName.constEnd())
    return it.value();
  r.byName.insert(name, made);
  return made;
}

QStringList ValueTransformer::valueTransformerNames() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  QStringList names = r.byName.keys();
  std::sort(names.begin(), names.end());
  return names;
}

bool ValueTransformer::registerClass(const QString& className, Factory factory) {
  if (className.isEmpty())
    return false;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (factory)
    r.classes.insert(className, std::move(factory));
  else
    r.classes.remove(className);
  return true;
}

std::shared_ptr<ValueTransformer> ValueTransformer::makeInstanceOfClass(const QString& className) {
  Registry& r = registry();
  Factory factory;
  {
    std::lock_guard lock(r.mutex);
    auto c = r.classes.constFind(className);
    if (c == r.classes.constEnd() || !c.value())
      return nullptr;
    factory = c.value();
  }
  return factory();
}

bool ValueTransformer::hasClass(const QString& className) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.classes.contains(className);
}

}  // namespace cdk
