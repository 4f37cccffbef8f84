#pragma once
// Base of the show records (Show, QVRRoll, CDKTrack, RollLogEntry).
//
// Every attribute is reachable by key through the entity's KeyTable; typed
// accessors of the subclasses go through the same path, so a value set by key
// runs the same reactions as one set through its typed setter. A set stores
// the value with change notice (willChange, store, changed) and then lets the
// entity react.
//
// Absent values: value(key) answers an invalid QVariant (nothing) for an
// absent value, except for keys with a reset value (the geometry and level
// settings of a roll), which answer it. Typed getters read nothing as 0, NO,
// the empty text, an invalid time, a null image.

#include "platform/store/show_schema.h"
#include "platform/time/media_time.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <vector>

namespace cdk {

class ShowContext;

struct KeyInfo {
  QString key;
  QMetaType type;       // the type values of this key hold (QVariant)
  int storedIndex = -1; // index into the entity's stored attributes; -1: kept by the object only
  QVariant resetValue;  // what an absent value reads as by key; invalid: nothing
};

// The keys of one entity: its stored attributes (in the schema's order, so
// key index == stored index for them) followed by object attributes.
class KeyTable {
 public:
  struct ObjectKey {
    const char* key;
    QMetaType type;
  };
  KeyTable(store::Entity entity, const std::vector<ObjectKey>& objectKeys,
           const QHash<QString, QVariant>& resetValues = {});

  store::Entity entity() const { return entity_; }
  int indexOf(const QString& key) const { return index_.value(key, -1); }
  bool contains(const QString& key) const { return index_.contains(key); }
  const KeyInfo& at(int i) const { return keys_[size_t(i)]; }
  int size() const { return int(keys_.size()); }
  int storedCount() const { return storedCount_; }
  const std::vector<KeyInfo>& keys() const { return keys_; }

 private:
  store::Entity entity_;
  std::vector<KeyInfo> keys_;
  QHash<QString, int> index_;
  int storedCount_ = 0;
};

// Converts v to the key's type. An invalid v stays invalid (absent). Answers
// false when v can not become that type (a text for a number, a non-finite
// float, a number for an image, ...).
bool coerceValue(const KeyInfo& info, const QVariant& v, QVariant* out);

class Record : public QObject {
  Q_OBJECT

 public:
  ~Record() override;

  const KeyTable& keyTable() const { return *keys_; }
  // The context that holds the record; null once deleted (detached).
  ShowContext* context() const;

  // By key. Unknown keys read nothing and refuse to be set.
  QVariant value(const QString& key) const;
  // Converts, stores with notice, then reacts. Answers false (and changes
  // nothing) for an unknown key, a value that does not convert, or a value
  // the entity refuses (see QVRRoll's freeze rule). Setting an invalid
  // QVariant makes the value absent.
  bool setValue(const QString& key, const QVariant& value);
  bool hasValue(const QString& key) const;
  void clearValue(const QString& key) { setValue(key, QVariant()); }

  // The stored value itself: no reset value for absent ones, no notice, no
  // reactions. For loading, saving and tests.
  QVariant primitiveValue(const QString& key) const;
  void setPrimitiveValue(const QString& key, const QVariant& value);

  // Typed reads by key (absent: the reset value if the key has one, else
  // 0 / NO / "" / invalid time / empty data).
  float floatValue(const QString& key) const { return value(key).toFloat(); }
  double doubleValue(const QString& key) const { return value(key).toDouble(); }
  qint64 integerValue(const QString& key) const { return value(key).toLongLong(); }
  bool boolValue(const QString& key) const { return value(key).toBool(); }
  QString stringValue(const QString& key) const { return value(key).toString(); }
  QByteArray dataValue(const QString& key) const { return value(key).toByteArray(); }
  QDateTime dateValue(const QString& key) const { return value(key).toDateTime(); }
  MediaTime timeValue(const QString& key) const;

 signals:
  // Sent around every store (also for computed keys whose value follows a
  // stored one, e.g. "textColor").
  void willChange(const QString& key);
  void changed(const QString& key);

 protected:
  explicit Record(const KeyTable& keys);

  // Before a set is stored: may rewrite the (converted) value or refuse it.
  virtual bool prepareValue(int keyIndex, QVariant& value);
  // After a set has been stored and announced.
  virtual void didStore(int keyIndex);

  // Change notice for a computed key.
  void announce(const QString& key);

 private:
  friend class ShowContext;
  const KeyTable* keys_;
  std::vector<QVariant> values_;
  QPointer<QObject> context_;  // a ShowContext
};

}  // namespace cdk
