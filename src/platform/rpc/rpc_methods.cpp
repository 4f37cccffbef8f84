/*
 * Decides whether a peer's call may run: find() looks the name up in a table, then
 * checkArguments() compares the argument count and each value's type and size with that row. The
 * two date helpers convert between Unix seconds and the CBOR forms that the checks let through.
 * Nothing here keeps state.
 */
#include "platform/rpc/rpc_methods.h"

#include <QCborMap>
#include <QDateTime>

#include <cmath>

namespace cdk::rpc {

namespace {

bool finiteNumber(const QCborValue& v) {
  if (v.isInteger()) return true;
  return v.isDouble() && std::isfinite(v.toDouble());
}

bool plainValue(const QCborValue& v) {
  if (v.isNull() || v.isBool() || finiteNumber(v)) return true;
  return v.isString() && v.toString().size() <= kMaxStringChars;
}

bool dictionaryFits(const QCborValue& v) {
  if (!v.isMap()) return false;
  const QCborMap map = v.toMap();
  if (map.size() > kMaxCollectionItems) return false;
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
    if (!it.key().isString() || it.key().toString().size() > kMaxStringChars) return false;
    const QCborValue item = it.value();
    if (item.isArray()) {
      const QCborArray array = item.toArray();
      if (array.size() > kMaxCollectionItems) return false;
      for (const QCborValue& element : array)
        if (!plainValue(element)) return false;
    } else if (!plainValue(item)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The pointer leads into the table's own vector, so it is good only as long as the table lives.
const MethodSpec* MethodTable::find(const QString& name) const {
  for (const MethodSpec& m : methods_)
    if (m.name == name) return &m;
  return nullptr;
}

bool valueFits(const QCborValue& value, const ArgSpec& spec) {
  // Null is settled before the type. A Client argument passes here or not at all, since the switch
  // refuses it any other value.
  if (value.isNull() || value.isUndefined()) return spec.nullable || spec.type == ArgType::Client;
  switch (spec.type) {
    case ArgType::Bool: return value.isBool();
    case ArgType::Number: return finiteNumber(value);
    case ArgType::String: return value.isString() && value.toString().size() <= kMaxStringChars;
    case ArgType::Date:
      // Read as Qt normalises them: tag 0 (text) and tag 1 (Unix seconds)
      // both arrive as a date-time, invalid when malformed.
      if (value.isDateTime()) return value.toDateTime().isValid();
      return value.isTag() && value.tag() == QCborTag(QCborKnownTags::UnixTime_t) &&
             finiteNumber(value.taggedValue());
    case ArgType::Dictionary: return dictionaryFits(value);
    case ArgType::Client: return false;
  }
  return false;
}

QString checkArguments(const MethodSpec& method, const QCborArray& args) {
  // The counts must match before the loop, which indexes the spec list with the argument's
  // position.
  if (args.size() != qsizetype(method.args.size()))
    return QStringLiteral("%1 takes %2 arguments").arg(method.name).arg(method.args.size());
  for (qsizetype i = 0; i < args.size(); ++i)
    if (!valueFits(args.at(i), method.args[size_t(i)]))
      return QStringLiteral("%1: argument %2 has the wrong type").arg(method.name).arg(i + 1);
  return QString();
}

QCborValue dateValue(double unixSeconds) {
  // Rounds to whole milliseconds: 12.3456 becomes 12346 ms and reads back as 12.346.
  return QCborValue(QDateTime::fromMSecsSinceEpoch(std::llround(unixSeconds * 1000.0), Qt::UTC));
}

// Expects a value that passed valueFits() as a Date; a null one gives 0.
double dateSeconds(const QCborValue& value) {
  if (value.isDateTime()) return double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0;
  return value.taggedValue().toDouble();
}

}  // namespace cdk::rpc
