#pragma once
// One media track of a roll. Neither program makes them; shows that hold
// them keep them, and the document lists them by id.

#include "records/record.h"

#include <memory>

namespace cdk {

class QVRRoll;

class CDKTrack : public Record {
 public:
  CDKTrack();
  static const KeyTable& keys();

  // The roll it belongs to (the inverse of QVRRoll::tracks); null for a
  // track without one or once its roll is gone.
  std::shared_ptr<QVRRoll> roll() const { return roll_.lock(); }

  bool enabled() const { return boolValue(QStringLiteral("enabled")); }
  void setEnabled(bool v) { setValue(QStringLiteral("enabled"), v); }
  QString name() const { return stringValue(QStringLiteral("name")); }
  void setName(const QString& v) { setValue(QStringLiteral("name"), v); }
  qint64 id() const { return integerValue(QStringLiteral("id")); }
  void setId(qint64 v) { setValue(QStringLiteral("id"), v); }
  QString type() const { return stringValue(QStringLiteral("type")); }
  void setType(const QString& v) { setValue(QStringLiteral("type"), v); }

 private:
  friend class ShowContext;
  std::weak_ptr<QVRRoll> roll_;
};

}  // namespace cdk
