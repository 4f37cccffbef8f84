#pragma once
// The legacy program's show window start-up: four Core Text counters in the
// places of the window's counters, driven by the round-robin counter task,
// and the scrubber switch read from the user defaults.

#include "document/show_window_policy.h"

namespace cdk {
class MyDocument;
class QVRRoll;
}  // namespace cdk

namespace cdk::legacy {

ShowWindowPolicy legacyShowWindowPolicy();

// The scrubber and level switches from the user defaults enableScrubber
// and enableAudioLevel.
void setLegacyProgramOptimizations(MyDocument& doc);

// The end of a program: with the user default programLoggingEnabled on, a
// show-log entry for the roll that was on air from its take until now, and
// the show marked changed.
void logProgramEnd(MyDocument& doc, const QVRRoll& roll, double startWall);

}  // namespace cdk::legacy
