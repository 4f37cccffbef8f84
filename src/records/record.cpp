/*
 * Keeps each record's attributes in a vector whose slots match the positions in a key table shared
 * by the records of an entity. A set finds the slot, converts the value to the key's type, lets
 * the subclass rewrite or refuse it, stores it between two signals and then calls the subclass's
 * reaction. Reads use the same slot and fall back to the key's reset value when it is empty. The
 * primitive pair skips signals, hooks and reset values, but still converts on the way in.
 */
#include "records/record.h"

#include "records/show_context.h"

#include <cmath>
#include <limits>

namespace cdk {

namespace {

// A type outside the cases gives an invalid QMetaType, and coerceValue then refuses every valid
// value for that key.
QMetaType metaTypeOf(store::AttrType t) {
  switch (t) {
    case store::AttrType::Integer: return QMetaType::fromType<qint64>();
    case store::AttrType::Float: return QMetaType::fromType<float>();
    case store::AttrType::Double: return QMetaType::fromType<double>();
    case store::AttrType::Boolean: return QMetaType::fromType<bool>();
    case store::AttrType::String: return QMetaType::fromType<QString>();
    case store::AttrType::Binary: return QMetaType::fromType<QByteArray>();
    case store::AttrType::Date: return QMetaType::fromType<QDateTime>();
    case store::AttrType::Time: return QMetaType::fromType<MediaTime>();
  }
  return QMetaType();
}

// Bool counts as a number, so true can become 1. Text does not, although QVariant itself would
// parse "12".
bool isNumberType(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
      return true;
    default:
      return false;
  }
}

}  // namespace

KeyTable::KeyTable(store::Entity entity, const std::vector<ObjectKey>& objectKeys,
                   const QHash<QString, QVariant>& resetValues)
    : entity_(entity) {
  const store::EntitySpec& spec = store::entitySpec(entity);
  for (size_t i = 0; i < spec.attributes.size(); ++i) {
    KeyInfo k;
    k.key = QLatin1String(spec.attributes[i].name);
    k.type = metaTypeOf(spec.attributes[i].type);
    k.storedIndex = int(i);
    k.resetValue = resetValues.value(k.key);
    keys_.push_back(k);
  }
  storedCount_ = int(keys_.size());
  // Object keys keep storedIndex -1 and get no reset value, so an absent one reads as nothing.
  for (const ObjectKey& o : objectKeys) {
    KeyInfo k;
    k.key = QLatin1String(o.key);
    k.type = o.type;
    keys_.push_back(k);
  }
  // Built once both groups are in place, so that the positions are final.
  for (size_t i = 0; i < keys_.size(); ++i) index_.insert(keys_[i].key, int(i));
}

bool coerceValue(const KeyInfo& info, const QVariant& v, QVariant* out) {
  if (!v.isValid()) {
    *out = QVariant();
    return true;
  }
  const int target = info.type.id();
  if (v.metaType() == info.type) {
    // A matching type is not enough for floating values: NaN and infinity are refused here as well
    // as after a conversion.
    if (target == QMetaType::Float && !std::isfinite(v.toFloat())) return false;
    if (target == QMetaType::Double && !std::isfinite(v.toDouble())) return false;
    *out = v;
    return true;
  }
  bool ok = false;
  switch (target) {
    case QMetaType::LongLong: {
      if (!isNumberType(v)) return false;
      if (v.typeId() == QMetaType::Float || v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // The bound lies just under 2^63 (about 9.22e18), so llround can not overflow. Halves
        // round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return false;
        *out = QVariant(qint64(std::llround(d)));
        return true;
      }
      const qlonglong i = v.toLongLong(&ok);
      if (!ok) return false;
      *out = QVariant(qint64(i));
      return true;
    }
    case QMetaType::Float: {
      if (!isNumberType(v)) return false;
      const double d = v.toDouble(&ok);
      // The range is checked while still a double: 1e39 is refused instead of turning into an
      // infinite float.
      if (!ok || !std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
      *out = QVariant(float(d));
      return true;
    }
    case QMetaType::Double: {
      if (!isNumberType(v)) return false;
      const double d = v.toDouble(&ok);
      if (!ok || !std::isfinite(d)) return false;
      *out = QVariant(d);
      return true;
    }
    case QMetaType::Bool:
      if (!isNumberType(v)) return false;
      *out = QVariant(v.toDouble() != 0.0);
      return true;
    case QMetaType::QString:
      // Byte arrays are kept out by hand, since QVariant would convert them to text.
      if (v.typeId() == QMetaType::QByteArray || !v.canConvert<QString>()) return false;
      *out = QVariant(v.toString());
      return true;
    default:
      // Data, dates, times, images and colours: only their own type.
      return false;
  }
}

// Only a pointer to the table is kept, so the table must outlive the record. All slots start out
// invalid, that is absent.
Record::Record(const KeyTable& keys) : keys_(&keys), values_(size_t(keys.size())) {}

Record::~Record() = default;

ShowContext* Record::context() const { return static_cast<ShowContext*>(context_.data()); }

QVariant Record::value(const QString& key) const {
  const int i = keys_->indexOf(key);
  if (i < 0) return QVariant();
  const QVariant& v = values_[size_t(i)];
  return v.isValid() ? v : keys_->at(i).resetValue;
}

bool Record::hasValue(const QString& key) const {
  const int i = keys_->indexOf(key);
  return i >= 0 && values_[size_t(i)].isValid();
}

bool Record::setValue(const QString& key, const QVariant& value) {
  const int i = keys_->indexOf(key);
  if (i < 0) return false;
  QVariant v;
  if (!coerceValue(keys_->at(i), value, &v)) return false;
  // Runs after the conversion, and what it leaves in v is stored without another conversion.
  if (!prepareValue(i, v)) return false;
  const QString& k = keys_->at(i).key;
  // Listeners of willChange still read the old value, those of changed the new one, and didStore
  // comes after both. There is no test for equality, so setting the same value again sends the
  // signals again.
  emit willChange(k);
  values_[size_t(i)] = v;
  emit changed(k);
  didStore(i);
  return true;
}

QVariant Record::primitiveValue(const QString& key) const {
  const int i = keys_->indexOf(key);
  return i < 0 ? QVariant() : values_[size_t(i)];
}

void Record::setPrimitiveValue(const QString& key, const QVariant& value) {
  const int i = keys_->indexOf(key);
  if (i < 0) return;
  QVariant v;
  // A value that does not convert is dropped silently and the former one stays.
  if (coerceValue(keys_->at(i), value, &v)) values_[size_t(i)] = v;
}

MediaTime Record::timeValue(const QString& key) const {
  const QVariant v = value(key);
  return v.metaType() == QMetaType::fromType<MediaTime>() ? v.value<MediaTime>() : MediaTime::invalid();
}

bool Record::prepareValue(int, QVariant&) { return true; }
void Record::didStore(int) {}

// Stores nothing: both signals go out back to back, so a listener can not count on reading the old
// value in willChange.
void Record::announce(const QString& key) {
  emit willChange(key);
  emit changed(key);
}

}  // namespace cdk
