#pragma once
// The show's transition durations while a show runs, as pure functions: the
// 0.5 s steps of the keyboard and the remote, which new values count as a
// change of the show, and when the fade-on-take duration is shown coloured.

#include <QString>

#include <optional>

namespace cdk {

enum class ShowDuration {
  Link,        // linkDuration, signed
  Take,        // takeDuration, signed
  Loop,        // loopDuration, signed
  FadeOnTake,  // abortDurationOnTake, 0 or more
  EndAll,      // abortDuration, 0 or more
};

constexpr float kShowDurationStep = 0.5f;

// The value after one step up (plus) or down from v, or nothing when v is at
// its bound: up while v <= 4.5; down while v >= -4.5 for the signed
// durations and v >= 0.5 for the others. A value off the half-second grid
// moves by 0.5 too (4.4 -> 4.9; 4.6 stays).
std::optional<float> stepShowDuration(ShowDuration which, bool plus, float v);

// Whether storing value marks the show changed. viewValue is the program
// view's copy before the store; the ignore flags are the show's
// ignoreLinkDuration / ignoreLoopDuration.
//  - loop: only while the show ignores the rolls' loop durations;
//  - link: only while it does not ignore their link durations, and the value
//    differs from the view's copy;
//  - take: whenever it differs from the view's copy;
//  - fade on take and End All: never.
bool durationChangeMarksShow(ShowDuration which, float value, float viewValue, bool ignoreLinkDuration,
                             bool ignoreLoopDuration);

// The value as the show window words it: the signed durations "Cut", "Mix
// 1.5 s" or "Delay 2.0 s"; fade on take "Off" or "1.5 s"; End All "At once"
// or "1.5 s". One decimal; a value that is not a number reads "-".
QString showDurationText(ShowDuration which, float v);

// showColoredFadeOnTakeDuration: on air, a roll cued and a link duration of
// 0 or more (a cut or delay, where the fade on take applies).
inline bool showColoredFadeOnTakeDuration(bool onAir, bool rollCued, float linkDuration) {
  return onAir && rollCued && linkDuration >= 0;
}

}  // namespace cdk
