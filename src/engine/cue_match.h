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

// The longest pattern that can match (UTF-16 code units). Clip numbers and
// ids are short; a longer pattern (typed or sent by a remote) matches
// nothing, so no pattern can hold the main thread for long.
constexpr qsizetype kMaxCuePatternLength = 256;

// Whether text matches pattern as a whole. '*' stands for any run of
// characters (none included), '?' for exactly one; every other character,
// compared case-sensitively, for itself. The empty pattern matches only the
// empty text; a pattern longer than kMaxCuePatternLength matches nothing.
// Greedy, going back only to the last '*', without recursion: linear in the
// text for most patterns, and at worst the text's length times the
// pattern's (bounded) length.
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
