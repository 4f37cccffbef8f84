#pragma once
// The legacy program's show log: one entry per finished program run of a
// clip, made as the run ends (when program logging is on). Both programs
// list, print and delete the entries; only this one adds them.

#include <QDateTime>

#include <memory>

namespace cdk {
class QVRRoll;
class RollLogEntry;
class ShowContext;
}  // namespace cdk

namespace cdk::legacy {

// Adds an entry for roll, on air from started until now: its name and
// number, started and ended, duration (seconds on air), trt (the clip's
// selection length in seconds, as the legacy program keeps it) and completed
// = duration / trt. A clip without length (a still, trt 0) has no share to
// give: completed stays absent rather than an infinity or a NaN in the file.
std::shared_ptr<RollLogEntry> logRoll(ShowContext& context, const QVRRoll& roll, const QDateTime& started,
                                      const QDateTime& now);

}  // namespace cdk::legacy
