/*
 * Pure decisions on positions in the running order, with no state kept between calls. One range
 * check treats -1 and stale positions alike as no clip, so the functions choose a fallback before
 * doing arithmetic on a position. The caller passes in current values and applies the result
 * itself.
 */
#include "engine/program_status.h"

namespace cdk {

namespace {
bool inList(int count, int position) { return position >= 0 && position < count; }
}  // namespace

QString programStatusForCue(bool onAir, bool hasCue, bool cueMissing, bool previewDisplaysPosterTemp) {
  if (onAir) return QString::fromLatin1(hasCue ? kStatusRollThrough : kStatusStop);
  if (!hasCue || cueMissing || previewDisplaysPosterTemp) return QString();
  return QString::fromLatin1(kStatusCut);
}

QColor slateRed() { return QColor::fromRgbF(0.7f, 0, 0, 1); }
QColor slateBlue() { return QColor::fromRgbF(0.1f, 0.32f, 0.68f, 1); }

bool cueIsOnAirRoll(int count, int cuePosition, int onAirPosition) {
  return inList(count, cuePosition) && cuePosition == onAirPosition;
}

std::optional<int> previousCuePosition(int count, int cuePosition, bool onAir, int onAirPosition) {
  if (count <= 0) return std::nullopt;
  int from = -1;
  if (inList(count, cuePosition))
    from = cuePosition;
  else if (onAir && inList(count, onAirPosition))
    from = onAirPosition;
  // Position 0 and no starting clip (-1) share the wrap: with 4 clips, 2 gives 1, while 0 or -1
  // gives 3.
  return from > 0 ? from - 1 : count - 1;
}

std::optional<int> nextCuePosition(int count, int cuePosition, bool onAir, int onAirPosition) {
  if (count <= 0) return std::nullopt;
  int from = -1;
  if (inList(count, cuePosition))
    from = cuePosition;
  else if (onAir && inList(count, onAirPosition))
    from = onAirPosition;
  if (from < 0) return 0;
  return from < count - 1 ? from + 1 : 0;
}

std::optional<int> linkCuePosition(int count, int onAirPosition) {
  if (count <= 0) return std::nullopt;
  // With 3 clips, 1 leads to 2, while 2 and an out-of-range -1 both lead to 0.
  return inList(count, onAirPosition) && onAirPosition < count - 1 ? onAirPosition + 1 : 0;
}

SwapDecision decideLayerDidSwap(const SwapInputs& in) {
  SwapDecision d;
  const bool swappedIn = in.reportsSwap && inList(in.count, in.swappedInPosition);
  const bool cued = inList(in.count, in.cuePosition);
  // With neither position in range, even a reported take falls through to the end-of-program
  // result, where programMode keeps its default of false.
  if (in.reportsSwap && (in.firstTake || in.isLinking) && (swappedIn || cued)) {
    d.onAirSwap = true;
    d.onAirPosition = swappedIn ? in.swappedInPosition : in.cuePosition;
    d.programMode = true;
    return d;
  }
  if (cued)
    d.recuePosition = in.cuePosition;
  else if (inList(in.count, in.onAirPosition))
    d.recuePosition = in.onAirPosition;
  return d;
}

}  // namespace cdk
