#include "engine/cue_match.h"

#include "records/qvr_roll.h"

namespace cdk {

namespace {
// The length of the character at i: a surrogate pair is one character.
qsizetype charLength(QStringView s, qsizetype i) {
  return i + 1 < s.size() && s[i].isHighSurrogate() && s[i + 1].isLowSurrogate() ? 2 : 1;
}
}  // namespace

bool wildcardMatch(QStringView pattern, QStringView text) {
  if (pattern.size() > kMaxCuePatternLength) return false;
  qsizetype p = 0, t = 0;
  // Where the last '*' stood and the text position it has swallowed up to:
  // on a mismatch the star takes one more character and matching resumes.
  qsizetype star = -1, starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      starText = t;
    } else if (p < pattern.size() && pattern[p] == u'?') {
      ++p;
      t += charLength(text, t);
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star >= 0) {
      p = star + 1;
      starText += charLength(text, starText);
      t = starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

std::vector<CueCandidate> cueCandidates(const std::vector<std::shared_ptr<QVRRoll>>& rolls) {
  std::vector<CueCandidate> out;
  out.reserve(rolls.size());
  for (const auto& roll : rolls) {
    CueCandidate c;
    c.present = roll != nullptr;
    if (roll) {
      c.index = roll->index();
      c.number = roll->number();
      c.clipId = roll->endEffect();
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<int> firstMatchingCue(const std::vector<CueCandidate>& candidates, CueField field,
                                    QStringView pattern) {
  std::optional<int> best;
  for (int i = 0; i < int(candidates.size()); ++i) {
    const CueCandidate& c = candidates[size_t(i)];
    if (!c.present || (best && candidates[size_t(*best)].index <= c.index)) continue;
    if (wildcardMatch(pattern, field == CueField::Number ? c.number : c.clipId)) best = i;
  }
  return best;
}

}  // namespace cdk
