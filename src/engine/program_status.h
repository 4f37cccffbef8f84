#pragma once
// The document's program control rules that need no outputs: where previous
// and next move the cue, which clip a link cues, what the program status
// reads, the preview slate's colour, and what a layer swap means for the
// program. Positions are places in the running order (0 .. count - 1); -1,
// or any value out of range, stands for no clip, so a list that has become
// empty or an on-air clip that was deleted never leads to an index out of
// range.

#include <QColor>
#include <QString>

#include <optional>

namespace cdk {

// --- status texts (programStatus) ---
inline constexpr const char* kStatusRollThrough = "RollThrough";
inline constexpr const char* kStatusStop = "Stop";
inline constexpr const char* kStatusCut = "Cut";

// The status a cue change leaves. Off air it reads "Cut" only when the cue
// will play in the preview (present, not missing, no poster shown instead).
// End All sets "Ending All" itself (cue_guard.h).
QString programStatusForCue(bool onAir, bool hasCue, bool cueMissing, bool previewDisplaysPosterTemp);

// --- slate colours (the document's cdkColorRed and cdkColorBlue) ---
QColor slateRed();   // (0.7, 0, 0), opaque
QColor slateBlue();  // (0.1, 0.32, 0.68), opaque

// On air the slate behind the preview is red when the cue is the clip on
// air (same position), blue for any other cue.
bool cueIsOnAirRoll(int count, int cuePosition, int onAirPosition);
inline QColor slateColour(int count, int cuePosition, int onAirPosition) {
  return cueIsOnAirRoll(count, cuePosition, onAirPosition) ? slateRed() : slateBlue();
}

// --- previous and next, wrapping ---
// From the cue when there is one; else on air from the clip on air; else
// the last (previous) or the first (next) clip. Nothing for an empty list.
std::optional<int> previousCuePosition(int count, int cuePosition, bool onAir, int onAirPosition);
std::optional<int> nextCuePosition(int count, int cuePosition, bool onAir, int onAirPosition);

// The clip a linking clip cues: the one after it, the first after the last
// or when the clip on air is no longer in the list. Nothing for an empty
// list.
std::optional<int> linkCuePosition(int count, int onAirPosition);

// --- programMode and the layer swap (layerDidSwap) ---
struct SwapInputs {
  int count = 0;
  int cuePosition = -1;
  int onAirPosition = -1;
  // The view reports a swap into a new clip (else the program's end), and
  // the position of the clip it made current when it is known and still in
  // the list.
  bool reportsSwap = true;
  int swappedInPosition = -1;
  bool firstTake = false;  // the swap follows a take
  bool isLinking = false;  // the swap follows a link
};

struct SwapDecision {
  // An on-air swap: the program goes on with a new clip on air.
  bool onAirSwap = false;
  // On-air swap: the clip to select as on air.
  int onAirPosition = -1;
  // End of the program: the clip to cue again (the cue, else the clip that
  // was on air), or nothing when neither is still in the list.
  std::optional<int> recuePosition;
  // programMode afterwards.
  bool programMode = false;
};

// A swap that follows a take or a link with a clip to put on air is an
// on-air swap, and the clip put on air is the one the view swapped in when
// it says which (the cue otherwise). Anything else ends the program.
SwapDecision decideLayerDidSwap(const SwapInputs& in);

}  // namespace cdk
