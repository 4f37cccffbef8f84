/*
 * Creates a show-log entry through the context and fills it from the roll and the start and end
 * times of its run.
 */
#include "legacy/legacy_show_log.h"

#include "records/qvr_roll.h"
#include "records/roll_log_entry.h"
#include "records/show_context.h"

#include <cmath>

namespace cdk::legacy {

std::shared_ptr<RollLogEntry> logRoll(ShowContext& context, const QVRRoll& roll, const QDateTime& started,
                                      const QDateTime& now) {
  std::shared_ptr<RollLogEntry> entry = context.insertLogEntry();
  if (!entry) return nullptr;
  entry->setName(roll.name());
  entry->setNumber(roll.number());
  entry->setStarted(started);
  entry->setEnded(now);
  const double duration = double(started.msecsTo(now)) / 1000.0;
  const double trt = roll.selectionDuration();
  entry->setDuration(duration);
  entry->setTrt(trt);
  // 45 s on air over a 60 s selection gives 0.75; a longer run goes above 1. Dividing before the
  // check does no harm, because a zero length yields an infinity or NaN that the next line keeps
  // out of the entry.
  const double completed = duration / trt;
  if (trt != 0 && std::isfinite(completed)) entry->setCompleted(float(completed));
  return entry;
}

}  // namespace cdk::legacy
