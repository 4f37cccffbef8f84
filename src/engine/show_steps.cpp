/*
 * Stateless rules for stepping, comparing and wording durations. Stepping and wording both depend
 * on whether the duration is signed, where a negative value means a mix and a positive one a
 * delay.
 */
#include "engine/show_steps.h"

#include <cmath>

namespace cdk {

namespace {
bool isSigned(ShowDuration which) {
  return which == ShowDuration::Link || which == ShowDuration::Take || which == ShowDuration::Loop;
}
}  // namespace

std::optional<float> stepShowDuration(ShowDuration which, bool plus, float v) {
  if (plus) {
    if (v <= 4.5f) return v + kShowDurationStep;
    return std::nullopt;
  }
  const float lowest = isSigned(which) ? -4.5f : 0.5f;
  if (v >= lowest) return v - kShowDurationStep;
  return std::nullopt;
}

bool durationChangeMarksShow(ShowDuration which, float value, float viewValue, bool ignoreLinkDuration,
                             bool ignoreLoopDuration) {
  switch (which) {
    case ShowDuration::Loop: return ignoreLoopDuration;
    case ShowDuration::Link: return !ignoreLinkDuration && value != viewValue;
    case ShowDuration::Take: return value != viewValue;
    case ShowDuration::FadeOnTake:
    case ShowDuration::EndAll: return false;
  }
  return false;
}

QString showDurationText(ShowDuration which, float v) {
  if (!std::isfinite(v)) return QStringLiteral("-");
  // The sign is dropped here because the prefix word carries it: -1.5 reads "Mix 1.5 s".
  const QString seconds = QStringLiteral("%1 s").arg(double(std::fabs(v)), 0, 'f', 1);
  switch (which) {
    case ShowDuration::Link:
    case ShowDuration::Take:
    case ShowDuration::Loop:
      if (v < 0) return QStringLiteral("Mix ") + seconds;
      if (v > 0) return QStringLiteral("Delay ") + seconds;
      return QStringLiteral("Cut");
    case ShowDuration::FadeOnTake: return v > 0 ? seconds : QStringLiteral("Off");
    case ShowDuration::EndAll: return v > 0 ? seconds : QStringLiteral("At once");
  }
  return seconds;
}

}  // namespace cdk
