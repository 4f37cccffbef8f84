/*
 * Computes the texts and scrubber positions of the show window from plain values, touching no
 * widget. Absent optionals in a result mean "leave that display as it is", which is how one tick
 * serves either the program or the preview side without disturbing the other.
 */
#include "output/counters.h"

#include <cmath>
#include <cstdint>

namespace cdk {

QString secondsCounterText(double t) {
  if (!std::isfinite(t)) return QString();
  const double a = std::fabs(t);
  // Beyond this the whole seconds no longer fit a 64-bit count.
  if (a >= 9.0e15) return QString();
  // Each unit is cut from what the larger ones leave: 3725.5 s gives 1 hour, 2 minutes, 5 seconds
  // and 30 sixtieths, so " 01:02:05:30".
  const int64_t hours = static_cast<int64_t>(a / 3600);
  const int64_t minutes = static_cast<int64_t>((a - static_cast<double>(hours) * 3600) / 60);
  const int64_t seconds = static_cast<int64_t>(a - static_cast<double>(hours * 3600 + minutes * 60));
  const int64_t sixtieths = static_cast<int64_t>((a - static_cast<double>(hours * 3600 + minutes * 60 + seconds)) * 60);
  // Two is a minimum width, so 100 hours or more widen the text instead of losing digits.
  auto two = [](int64_t v) { return QStringLiteral("%1").arg(static_cast<qlonglong>(v), 2, 10, QLatin1Char('0')); };
  return (t < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + two(hours) + QLatin1Char(':') + two(minutes) +
         QLatin1Char(':') + two(seconds) + QLatin1Char(':') + two(sixtieths);
}

std::optional<double> scrubberMaximum(const ScrubberClip* clip) {
  // A still or a missing clip is refused before its duration is looked at.
  if (!clip || clip->isMissing || clip->hasImage) return std::nullopt;
  const double s = clip->duration.seconds();
  if (!std::isfinite(s)) return std::nullopt;
  return s;
}

namespace {
std::optional<double> finiteSeconds(const MediaTime& t) {
  const double s = t.seconds();
  if (!std::isfinite(s)) return std::nullopt;
  return s;
}
}  // namespace

// Handles one tick: counter texts first, then the scrubber unless this tick is to be skipped.
TimeTaskOutput timeTaskStep(const TimeTaskInput& in) {
  TimeTaskOutput out;
  out.skipScrubberUpdate = in.skipScrubberUpdate;
  if (in.programMode) {
    out.programElapsedText = counterText(in.programElapsed);
    out.programRemainingText = counterText(in.programRemaining);
  } else {
    // Returning here keeps a set skip flag, so off air the skip waits for a tick that finds a clip
    // in the preview.
    if (!in.previewHasRoll) return out;
    out.previewElapsedText = counterText(in.previewElapsed);
    out.previewRemainingText = counterText(in.previewRemaining);
  }
  // The texts are already written at this point, so a skipped tick holds back only the scrubber;
  // clearing the flag lets the next tick move it again.
  if (out.skipScrubberUpdate) {
    out.skipScrubberUpdate = false;
    return out;
  }
  if (in.programMode)
    out.programScrubberValue = finiteSeconds(in.programElapsed);
  else
    out.previewScrubberValue = finiteSeconds(in.previewAbsoluteCurrent);
  return out;
}

}  // namespace cdk
