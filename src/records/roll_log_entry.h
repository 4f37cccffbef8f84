/*
 * Gives typed access to the attributes of a log entry, with each getter and setter going by key
 * through Record's conversion and change signals.
 */
#pragma once
// One entry of the show log: a finished program run of a roll.

#include "records/record.h"

namespace cdk {

class RollLogEntry : public Record {
 public:
  RollLogEntry();
  static const KeyTable& keys();

  QString name() const { return stringValue(QStringLiteral("name")); }
  void setName(const QString& v) { setValue(QStringLiteral("name"), v); }
  QString number() const { return stringValue(QStringLiteral("number")); }
  void setNumber(const QString& v) { setValue(QStringLiteral("number"), v); }
  // An entry without a date reads as an invalid QDateTime, so test isValid() before doing sums
  // with it.
  QDateTime started() const { return dateValue(QStringLiteral("started")); }
  void setStarted(const QDateTime& v) { setValue(QStringLiteral("started"), v); }
  QDateTime ended() const { return dateValue(QStringLiteral("ended")); }
  void setEnded(const QDateTime& v) { setValue(QStringLiteral("ended"), v); }
  // Seconds.
  double duration() const { return doubleValue(QStringLiteral("duration")); }
  // The answer of setValue is dropped: a NaN for a floating attribute is refused and the former
  // value stays, with no sign to the caller.
  void setDuration(double v) { setValue(QStringLiteral("duration"), v); }
  double trt() const { return doubleValue(QStringLiteral("trt")); }
  void setTrt(double v) { setValue(QStringLiteral("trt"), v); }
  float completed() const { return floatValue(QStringLiteral("completed")); }
  void setCompleted(float v) { setValue(QStringLiteral("completed"), v); }
};

}  // namespace cdk
