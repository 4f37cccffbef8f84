/*
 * Ties the track and log entry records to their key tables, each built on first use and shared by
 * all instances.
 */
#include "records/cdk_track.h"
#include "records/roll_log_entry.h"

namespace cdk {

CDKTrack::CDKTrack() : Record(keys()) {}

const KeyTable& CDKTrack::keys() {
  static const KeyTable table(store::Entity::Track, {});
  return table;
}

RollLogEntry::RollLogEntry() : Record(keys()) {}

const KeyTable& RollLogEntry::keys() {
  static const KeyTable table(store::Entity::LogEntry, {});
  return table;
}

}  // namespace cdk
