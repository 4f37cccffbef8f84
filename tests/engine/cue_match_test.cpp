#include "engine/cue_match.h"

#include "records/qvr_roll.h"

#include <gtest/gtest.h>

using namespace cdk;

TEST(CueMatch, WildcardsMatchTheWholeTextCaseSensitively) {
  struct Case {
    const char16_t* pattern;
    const char16_t* text;
    bool match;
  } cases[] = {
      {u"12", u"12", true},      {u"12", u"123", false},   {u"12", u"112", false},
      {u"1*", u"1", true},       {u"1*", u"15b", true},    {u"*5", u"105", true},
      {u"*", u"", true},         {u"", u"", true},         {u"", u"a", false},
      {u"?", u"", false},        {u"?", u"x", true},       {u"1?", u"1", false},
      {u"1?3", u"123", true},    {u"1?3", u"1223", false}, {u"a*b*c", u"aXbYbZc", true},
      {u"a*b*c", u"aXcYb", false}, {u"**a**", u"bab", true}, {u"*?*", u"", false},
      {u"Intro", u"intro", false}, {u"INTRO*", u"INTRO 2", true},
      // Characters that mean something to query languages are plain here.
      {u"50%", u"50%", true},    {u"50%", u"500", false},  {u"a_c", u"abc", false},
      {u"x' OR '1'='1", u"x' OR '1'='1", true}, {u"[ab]", u"a", false}, {u"\\*", u"\\zz", true},
      // One ? is one character, also beyond the basic plane.
      {u"?", u"\U0001F3AC", true}, {u"A?B", u"A\U0001F3ACB", true}, {u"??", u"\U0001F3AC", false},
  };
  for (const Case& c : cases) {
    const QString pattern = QString::fromUtf16(c.pattern), text = QString::fromUtf16(c.text);
    EXPECT_EQ(wildcardMatch(pattern, text), c.match) << pattern.toStdString() << " ~ " << text.toStdString();
  }
}

TEST(CueMatch, LongPatternsStayLinearEnough) {
  // Backtracking that recursed per star would take ages or overflow here.
  const QString text(20000, u'a');
  const QString pattern = QStringLiteral("*a").repeated(120) + u'b';
  EXPECT_FALSE(wildcardMatch(pattern, text));
  EXPECT_TRUE(wildcardMatch(QStringLiteral("*a").repeated(120), text));
}

TEST(CueMatch, PatternsLongerThanTheLimitMatchNothing) {
  const QString text = QString(kMaxCuePatternLength + 10, u'7');
  struct Case {
    QString pattern;
    bool match;
  } cases[] = {
      {QString(kMaxCuePatternLength, u'7'), false},
      {QString(kMaxCuePatternLength - 1, u'7') + u'*', true},
      {QString(kMaxCuePatternLength - 1, u'?') + u'*', true},
      {QString(kMaxCuePatternLength, u'?') + u'*', false},  // one over
      {QString(kMaxCuePatternLength + 1, u'*'), false},
      {u'*' + text, false},
      {text, false},
  };
  for (const Case& c : cases) EXPECT_EQ(wildcardMatch(c.pattern, text), c.match) << c.pattern.size();
  EXPECT_TRUE(wildcardMatch(QString(kMaxCuePatternLength, u'*'), text));
}

// A pattern of 60 000 characters sent against clip numbers of 100 000
// characters once kept the main thread busy for most of a minute. It must
// simply come back; the test's time-out is the only clock.
TEST(CueMatch, HugePatternsAgainstHugeTextsReturn) {
  const QString number(100000, u'a');
  const QString huge = QStringLiteral("*a").repeated(30000) + u'b';
  std::vector<CueCandidate> list;
  for (int i = 0; i < 4; ++i) list.push_back({i, number, number});
  EXPECT_EQ(firstMatchingCue(list, CueField::Number, huge), std::nullopt);
  EXPECT_EQ(firstMatchingCue(list, CueField::ClipId, QString(60000, u'*')), std::nullopt);
  // The worst a pattern within the limit can do, against every clip.
  const QString worst = u'*' + QString(kMaxCuePatternLength - 2, u'a') + u'b';
  EXPECT_EQ(firstMatchingCue(list, CueField::Number, worst), std::nullopt);
  EXPECT_EQ(firstMatchingCue(list, CueField::Number, u'*' + QString(kMaxCuePatternLength - 1, u'a')), 0);
}

TEST(CueMatch, LowestIndexWins) {
  const std::vector<CueCandidate> list = {
      {3, "10", "7"}, {1, "1A", "12"}, {2, "10", "12"}, {5, "", ""}, {2, "10", "9"},
  };
  struct Case {
    CueField field;
    const char* pattern;
    std::optional<int> position;
  } cases[] = {
      {CueField::Number, "10", 2},   // indexes 3, 2, 2: the first of the lowest
      {CueField::Number, "1*", 1},   // "1A" has index 1
      {CueField::Number, "1a", std::nullopt},
      {CueField::Number, "", 3},     // the empty pattern finds the clip without a number
      {CueField::Number, "?", std::nullopt},
      {CueField::ClipId, "12", 1},
      {CueField::ClipId, "?", 4},   // "7" (index 3) and "9" (index 2)
      {CueField::ClipId, "*", 1},
      {CueField::ClipId, "13", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(firstMatchingCue(list, c.field, QString::fromLatin1(c.pattern)), c.position) << c.pattern;
  EXPECT_EQ(firstMatchingCue({}, CueField::Number, u"*"), std::nullopt);
}

TEST(CueMatch, CandidatesOfClips) {
  auto a = std::make_shared<QVRRoll>();
  a->setIndex(4);
  a->setNumber("12B");
  a->setEndEffect("17");
  auto b = std::make_shared<QVRRoll>();
  b->setIndex(1);  // no number, no clip id
  const std::vector<CueCandidate> list = cueCandidates({a, nullptr, b});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].index, 4);
  EXPECT_EQ(list[0].number, "12B");
  EXPECT_EQ(list[0].clipId, "17");
  EXPECT_FALSE(list[1].present);
  EXPECT_EQ(firstMatchingCue(list, CueField::Number, u""), 2);   // the clip without a number
  EXPECT_EQ(firstMatchingCue(list, CueField::ClipId, u"1?"), 0);
  EXPECT_EQ(firstMatchingCue(list, CueField::Number, u"*"), 2);  // lowest index, the absent one skipped
}
