#pragma once
// Counters and scrubbers of the show window, as pure functions over plain
// values: the text of the four counters, the scrubber maxima and what one
// 0.1 s tick of the document's time task writes.

#include "platform/time/media_time.h"

#include <QString>

#include <optional>

namespace cdk {

// Counter text of a media time: "%02d:%02d:%02d:%02d" (hours, minutes,
// seconds, sixtieths, truncated), "-" in front of a negative time, hours
// using as many digits as they need; the empty text for a time that is not
// valid (time scale 0 or below, the value INT64_MIN, no valid flag) or not a
// number (infinite, indefinite).
inline QString counterText(const MediaTime& t) { return counterString(t); }

// Text of the seconds counter: " %02d:%02d:%02d:%02d" with a leading blank
// for t >= 0 and "-%02d:%02d:%02d:%02d" below, so both are equally wide; the
// empty text for a value that is not finite.
QString secondsCounterText(double t);

// What a scrubber's maximum needs to know of a clip.
struct ScrubberClip {
  bool isMissing = false;
  bool hasImage = false;     // a still
  MediaTime duration;        // whole media for the preview, the selection for the program
};

// The new maximum in seconds for the clip (null: no clip), or nothing when
// the maximum must stay as it was (no clip, a missing clip, a still, or a
// duration that is not a finite number).
std::optional<double> scrubberMaximum(const ScrubberClip* clip);

// One tick of the time task (the meters are fed separately).
struct TimeTaskInput {
  bool programMode = false;        // on air
  bool previewHasRoll = false;     // the preview view's current layer holds a clip
  bool skipScrubberUpdate = false;
  // Program view's current layer (on air):
  MediaTime programElapsed, programRemaining;
  // Preview view's current layer (off air):
  MediaTime previewElapsed, previewRemaining, previewAbsoluteCurrent;
};

struct TimeTaskOutput {
  std::optional<QString> programElapsedText, programRemainingText;
  std::optional<QString> previewElapsedText, previewRemainingText;
  std::optional<double> programScrubberValue, previewScrubberValue;
  bool skipScrubberUpdate = false;  // the flag's value after the tick
};

// On air the program counters and scrubber (seconds since the mark in); off
// air, when the preview layer holds a clip, the preview counters and
// scrubber (media seconds). A set skipScrubberUpdate leaves the scrubber
// alone for this one tick and is cleared. A time that is not a finite number
// never moves a scrubber.
TimeTaskOutput timeTaskStep(const TimeTaskInput& in);

}  // namespace cdk
