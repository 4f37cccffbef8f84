#pragma once
// The stored attributes of the four show entities, with their types. This
// table is the single source of the file's schema (docs/show-file.md) and of
// the records' stored keys.

#include <QString>

#include <cstdint>
#include <span>

namespace cdk::store {

// How an attribute is held in memory (QVariant) and on disk.
enum class AttrType {
  Integer,  // qint64          INTEGER
  Float,    // float           REAL
  Double,   // double          REAL
  Boolean,  // bool            INTEGER 0/1
  String,   // QString         TEXT (UTF-8)
  Binary,   // QByteArray      BLOB
  Date,     // QDateTime (UTC) INTEGER, milliseconds since 1970-01-01 UTC
  Time,     // cdk::MediaTime  four INTEGER columns <name>_value, _timescale, _flags, _epoch
};

struct AttributeSpec {
  const char* name;
  AttrType type;
};

enum class Entity { Show, Roll, Track, LogEntry };

struct EntitySpec {
  Entity entity;
  const char* name;  // entity name, also the table name: "Show", "QVRRoll", "CDKTrack", "RollLogEntry"
  std::span<const AttributeSpec> attributes;
  // Index of the attribute called name, or -1.
  int indexOf(const QString& name) const;
};

const EntitySpec& entitySpec(Entity e);

// The file's application_id: "CDKS".
constexpr int32_t kApplicationId = 0x43444B53;
// user_version: the revision of our table layout.
constexpr int32_t kSchemaRevision = 1;

}  // namespace cdk::store
