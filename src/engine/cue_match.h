#pragma once
// Cueing a clip by its number or its clip id: a case-sensitive wildcard
// match over values held in memory. The pattern is only ever compared, never
// handed to a query language, so any text is safe to match.

#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

namespace cdk {

class QVRRoll;

// Whether text matches pattern as a whole. '*' stands for any run of
// characters (none included), '?' for exactly one; every other character,
// compared case-sensitively, for itself. The empty pattern matches only the
// empty text. Runs in time proportional to the product of the lengths at
// worst, without recursion.
bool wildcardMatch(QStringView pattern, QStringView text);

// One clip as the matcher sees it. number and clipId are empty when absent.
struct CueCandidate {
  qint64 index = 0;  // the clip's place in the running order
  QString number;
  QString clipId;
  bool present = true;  // an absent candidate never matches
};

// The candidates of these clips, in the same order (a null entry gives an
// absent candidate). The clip id is the one stored under endEffect.
std::vector<CueCandidate> cueCandidates(const std::vector<std::shared_ptr<QVRRoll>>& rolls);

enum class CueField { Number, ClipId };

// The position in candidates of the matching clip with the lowest index
// (the earlier in the list on equal indexes), or nothing.
std::optional<int> firstMatchingCue(const std::vector<CueCandidate>& candidates, CueField field,
                                    QStringView pattern);

}  // namespace cdk
