/*
 * Checks the keyboard map with tables: a key's position code and modifiers go into decideKey, and
 * the command that comes out is compared row by row. Other tests cover the way there, from an X11
 * keycode or, failing that, a Qt key to the position code, and from Qt's modifiers to the map's
 * own. The last two tests check the shuttle arithmetic, which turns a shuttle value into a rate
 * and steps it up or down.
 */
#include "engine/key_map.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

#include <vector>

using namespace cdk;
using K = KeyCommand;

namespace {

// One key with the command expected for each modifier case that can make a difference.
struct Row {
  int code;
  K plain;
  K withShift;
  K withShiftAndControl;  // Option rows only; Command rows repeat withShift
};

// The table loops check many combinations in a single EXPECT line, so a failure needs this text to
// tell which one broke.
std::string describe(int code, const KeyModifiers& m) {
  std::string s = "code " + std::to_string(code);
  if (m.option) s += " option";
  if (m.command) s += " command";
  if (m.shift) s += " shift";
  if (m.control) s += " control";
  return s;
}

// The flags go in by position, in the order of the fields of KeyModifiers: mods(true, false, true,
// false) is Option with Shift.
KeyModifiers mods(bool option, bool command, bool shift, bool control) { return {option, command, shift, control}; }

}  // namespace

// Each key is tried with the four combinations of Shift and Control, and all four must give the
// same command.
TEST(KeyMap, EveryRowWithoutOptionOrCommandIgnoresShiftAndControl) {
  using namespace mapkey;
  const std::vector<std::pair<int, K>> rows = {
      {kReturn, K::CueTypedNumberAndTake}, {kKeypadEnter, K::CueTypedNumberAndTake},
      {kEscape, K::ProgramAbort},          {kKeypadClear, K::ProgramAbort},
      {kDown, K::SelectNextRoll},          {kKeypadPlus, K::SelectNextRoll},
      {kUp, K::SelectPreviousRoll},        {kKeypadMinus, K::SelectPreviousRoll},
      {kLeft, K::ClearPreview},            {kDelete, K::ClearTypedNumber},
      // Everything else types: the Right arrow, letters, digits, unknown keys.
      {kRight, K::AppendTypedCharacters},  {kA, K::AppendTypedCharacters},
      {k1, K::AppendTypedCharacters},      {kSpace, K::AppendTypedCharacters},
      {kBackslash, K::AppendTypedCharacters}, {kNone, K::AppendTypedCharacters},
      {83, K::AppendTypedCharacters},  // keypad 1
  };
  for (const auto& [code, expected] : rows)
    for (bool shift : {false, true})
      for (bool control : {false, true}) {
        const KeyModifiers m = mods(false, false, shift, control);
        EXPECT_EQ(decideKey(code, m), expected) << describe(code, m);
      }
}

// A key repeat turns cue-and-take into cue alone, so holding Return cannot take one clip after
// another. Shift does not bring the take back.
TEST(KeyMap, ReturnHeldDownTakesOnceAndRepeatsOnlyCue) {
  for (int code : {mapkey::kReturn, mapkey::kKeypadEnter}) {
    EXPECT_EQ(decideKey(code, {}, /*isRepeat=*/false), K::CueTypedNumberAndTake);
    EXPECT_EQ(decideKey(code, {}, /*isRepeat=*/true), K::CueTypedNumber);
    EXPECT_EQ(decideKey(code, mods(false, false, true, false), true), K::CueTypedNumber);
  }
  // A repeat elsewhere changes nothing.
  EXPECT_EQ(decideKey(mapkey::kDown, {}, true), K::SelectNextRoll);
  // Repeats go on stepping here, so a held Option-Up keeps raising the shuttle value until its
  // limit.
  EXPECT_EQ(decideKey(mapkey::kUp, mods(true, false, false, false), true), K::FastForward);
}

// Shift moves the play, step and shuttle keys to their program commands, and L is the one key for
// which Control adds a third meaning. Return and Escape are passed on, so Option takes away the
// commands they have when pressed plain.
TEST(KeyMap, EveryOptionRowWithShiftAndControl) {
  using namespace mapkey;
  const std::vector<Row> rows = {
      {kA, K::LinkMinus, K::LinkMinus, K::LinkMinus},
      {kS, K::LinkPlus, K::LinkPlus, K::LinkPlus},
      {kD, K::FadeOnTakeMinus, K::FadeOnTakeMinus, K::FadeOnTakeMinus},
      {kF, K::FadeOnTakePlus, K::FadeOnTakePlus, K::FadeOnTakePlus},
      {kH, K::LoopPlus, K::LoopPlus, K::LoopPlus},
      {kG, K::LoopMinus, K::LoopMinus, K::LoopMinus},
      {k1, K::Goto10, K::Goto10, K::Goto10},
      {k2, K::Goto20, K::Goto20, K::Goto20},
      {k3, K::Goto30, K::Goto30, K::Goto30},
      {kL, K::ToggleLoopTemp, K::ToggleLinkTemp, K::ToggleFreezeTemp},
      {kJ, K::KillMinus, K::KillMinus, K::KillMinus},
      {kQuote, K::TakePlus, K::TakePlus, K::TakePlus},
      {kK, K::KillPlus, K::KillPlus, K::KillPlus},
      {kSemicolon, K::TakeMinus, K::TakeMinus, K::TakeMinus},
      {kSpace, K::TogglePlay, K::TogglePlayProgram, K::TogglePlayProgram},
      {kLeft, K::StepBackwardPreview, K::StepBackwardProgram, K::StepBackwardProgram},
      {kRight, K::StepForwardPreview, K::StepForwardProgram, K::StepForwardProgram},
      {kDown, K::FastReverse, K::FastReverseProgram, K::FastReverseProgram},
      {kUp, K::FastForward, K::FastForwardProgram, K::FastForwardProgram},
      {kReturn, K::PassOn, K::PassOn, K::PassOn},
      {kEscape, K::PassOn, K::PassOn, K::PassOn},
      {kEqual, K::PassOn, K::PassOn, K::PassOn},
      {kNone, K::PassOn, K::PassOn, K::PassOn},
  };
  for (const Row& r : rows)
    for (bool command : {false, true})  // Option with Command counts as Option
      for (bool shift : {false, true})
        for (bool control : {false, true}) {
          const KeyModifiers m = mods(true, command, shift, control);
          // Control counts only together with Shift.
          const K expected = !shift ? r.plain : control ? r.withShiftAndControl : r.withShift;
          // For L, Option with or without Control gives ToggleLoopTemp, adding Shift alone gives
          // ToggleLinkTemp, and Shift with Control gives ToggleFreezeTemp.
          EXPECT_EQ(decideKey(r.code, m), expected) << describe(r.code, m);
        }
}

// Shift turns the mark keys to the program, while the poster frame has a single command for both.
// Control is varied too and must change nothing, since a Ctrl key press from Qt sets both command
// and control.
TEST(KeyMap, EveryCommandRowWithShift) {
  using namespace mapkey;
  const std::vector<Row> rows = {
      {kEqual, K::GotoMarkOutPreview, K::GotoMarkOutProgram, {}},
      {kMinus, K::GotoMarkInPreview, K::GotoMarkInProgram, {}},
      {kRightBracket, K::SetMarkOut, K::SetMarkOutProgram, {}},
      {kLeftBracket, K::SetMarkIn, K::SetMarkInProgram, {}},
      {kBackslash, K::SetPosterFrame, K::SetPosterFrame, {}},
      {kReturn, K::PassOn, K::PassOn, {}},
      {kA, K::PassOn, K::PassOn, {}},
      {k1, K::PassOn, K::PassOn, {}},
      {kL, K::PassOn, K::PassOn, {}},
      {kNone, K::PassOn, K::PassOn, {}},
  };
  for (const Row& r : rows)
    for (bool shift : {false, true})
      for (bool control : {false, true}) {
        const KeyModifiers m = mods(false, true, shift, control);
        EXPECT_EQ(decideKey(r.code, m), shift ? r.withShift : r.plain) << describe(r.code, m);
      }
}

// EXPECT_STREQ compares the characters; EXPECT_EQ on these C strings would compare pointers. The
// colon at the end is part of the name.
TEST(KeyMap, CommandNamesAreTheDocumentActions) {
  EXPECT_STREQ(keyCommandName(K::LinkMinus), "linkMinus:");
  EXPECT_STREQ(keyCommandName(K::Goto30), "goto30Button:");
  EXPECT_STREQ(keyCommandName(K::ToggleFreezeTemp), "toggleFreezeTemp:");
  EXPECT_STREQ(keyCommandName(K::SetPosterFrame), "setPosterFrame:");
  EXPECT_STREQ(keyCommandName(K::ProgramAbort), "programAbort:");
}

// A keycode stands for a place on the keyboard, not for the letter the layout prints there, so
// these pairs hold for any layout.
TEST(KeyMap, X11KeycodesAreTranslatedByPosition) {
  using namespace mapkey;
  const std::vector<std::pair<uint32_t, int>> table = {
      {38, kA},         {39, kS},          {40, kD},           {41, kF},         {43, kH},
      {42, kG},         {44, kJ},          {45, kK},           {46, kL},         {47, kSemicolon},
      {48, kQuote},     {10, k1},          {11, k2},           {12, k3},         {65, kSpace},
      {36, kReturn},    {104, kKeypadEnter}, {9, kEscape},     {22, kDelete},    {113, kLeft},
      {114, kRight},    {111, kUp},        {116, kDown},       {86, kKeypadPlus}, {82, kKeypadMinus},
      {21, kEqual},     {20, kMinus},      {34, kLeftBracket}, {35, kRightBracket}, {51, kBackslash},
      // The keypad's top-left key: Clear on a Mac keyboard, Num Lock on a PC one.
      {77, kKeypadClear},
      // Keys the map does not name.
      {13, kNone},      {24, kNone},       {87, kNone},        {119, kNone},     {255, kNone},
  };
  for (const auto& [x11, code] : table) EXPECT_EQ(mapKeyFromX11Keycode(x11), code) << x11;
}

// Without a scan code the Qt key has to do. A shifted character leads back to the key that types
// it on a US keyboard, as # does to k3, and the keypad flag separates the keypad's Plus and Minus
// from the main ones. Backspace is what gives kDelete; Qt's Key_Delete gives no code, and neither
// does the keypad's 1.
TEST(KeyMap, QtKeysServeSynthesisedEvents) {
  using namespace mapkey;
  struct Case {
    int key;
    bool keypad;
    int code;
  } cases[] = {
      {Qt::Key_A, false, kA},           {Qt::Key_L, false, kL},
      {Qt::Key_1, false, k1},           {Qt::Key_Exclam, false, k1},  // Shift-1
      {Qt::Key_NumberSign, false, k3},  {Qt::Key_Apostrophe, false, kQuote},
      {Qt::Key_QuoteDbl, false, kQuote}, {Qt::Key_Colon, false, kSemicolon},
      {Qt::Key_Plus, false, kEqual},    {Qt::Key_Underscore, false, kMinus},
      {Qt::Key_BraceLeft, false, kLeftBracket}, {Qt::Key_BraceRight, false, kRightBracket},
      {Qt::Key_Bar, false, kBackslash}, {Qt::Key_Space, false, kSpace},
      {Qt::Key_Return, false, kReturn}, {Qt::Key_Enter, true, kKeypadEnter},
      {Qt::Key_Escape, false, kEscape}, {Qt::Key_Clear, false, kKeypadClear},
      {Qt::Key_Backspace, false, kDelete}, {Qt::Key_Plus, true, kKeypadPlus},
      {Qt::Key_Minus, true, kKeypadMinus}, {Qt::Key_Minus, false, kMinus},
      {Qt::Key_Left, false, kLeft},     {Qt::Key_Up, false, kUp},
      {Qt::Key_1, true, kNone},         {Qt::Key_Delete, false, kNone},
      {Qt::Key_F1, false, kNone},       {Qt::Key_Z, false, kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(mapKeyFromQtKey(c.key, c.keypad), c.code) << c.key;
}

// A scan code other than 0 wins over the Qt key; 0 means that the event carries none.
TEST(KeyMap, EventUsesTheScanCodeAndFallsBackOnTheKey) {
  // A French keyboard's A position types Q: the position decides.
  EXPECT_EQ(mapKeyForEvent(38, Qt::Key_Q, Qt::NoModifier), mapkey::kA);
  // The same Q without a scan code finds nothing, since the map has no code for that letter.
  EXPECT_EQ(mapKeyForEvent(0, Qt::Key_Q, Qt::NoModifier), mapkey::kNone);
  // The keypad modifier is what tells the two Plus keys apart here; Shift with Plus is the main
  // keyboard's = key.
  EXPECT_EQ(mapKeyForEvent(0, Qt::Key_Plus, Qt::KeypadModifier), mapkey::kKeypadPlus);
  EXPECT_EQ(mapKeyForEvent(0, Qt::Key_Plus, Qt::ShiftModifier), mapkey::kEqual);

  EXPECT_EQ(keyModifiersFromQt(Qt::AltModifier), mods(true, false, false, false));
  // Qt's Control sets both command and control. Ctrl-Shift therefore arrives with three flags, and
  // Alt-Shift-Ctrl with all four, which is why an Option row must accept Command as well and a
  // Command row must ignore control.
  EXPECT_EQ(keyModifiersFromQt(Qt::ControlModifier | Qt::ShiftModifier), mods(false, true, true, true));
  EXPECT_EQ(keyModifiersFromQt(Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier), mods(true, true, true, true));
  // The keypad and Meta modifiers set no flag of the map.
  EXPECT_EQ(keyModifiersFromQt(Qt::KeypadModifier | Qt::MetaModifier), KeyModifiers{});

  // Alt-Shift-Ctrl-L on this keyboard freezes; Ctrl-Shift-[ sets the program mark in.
  EXPECT_EQ(decideKey(mapKeyForEvent(46, Qt::Key_L, {}), keyModifiersFromQt(Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier)),
            K::ToggleFreezeTemp);
  // Scan code 34 gives kLeftBracket whatever the Qt key says. Command with Shift then selects the
  // program's command, and the control flag that came with Ctrl is ignored.
  EXPECT_EQ(decideKey(mapKeyForEvent(34, Qt::Key_BraceLeft, {}), keyModifiersFromQt(Qt::ControlModifier | Qt::ShiftModifier)),
            K::SetMarkInProgram);
}

// Runs the whole path from a QKeyEvent through keyPressFromEvent to decideKey, which the tests
// above check in separate steps.
TEST(KeyMap, KeyEventsOfTheWindowSystemAndSynthesisedOnes) {
  // Alt-Shift-Right from the X server: scan code 114.
  const QKeyEvent x11(QEvent::KeyPress, Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier, 114, 0, 0);
  KeyPress k = keyPressFromEvent(x11);
  EXPECT_EQ(k.mapKeyCode, mapkey::kRight);
  EXPECT_EQ(decideKey(k), K::StepForwardProgram);

  // A synthesised "7" types its text; a held Return repeats.
  const QKeyEvent seven(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
  // This event was built without native codes, so the lookup goes by the Qt key. The press also
  // carries the text, which is what gets appended to the typed number.
  k = keyPressFromEvent(seven);
  EXPECT_EQ(decideKey(k), K::AppendTypedCharacters);
  EXPECT_EQ(k.text, "7");
  // The event's auto-repeat flag must reach decideKey, or a held Return would take again.
  const QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), /*autorep=*/true);
  EXPECT_EQ(decideKey(keyPressFromEvent(held)), K::CueTypedNumber);
  const QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier);
  EXPECT_EQ(decideKey(keyPressFromEvent(enter)), K::CueTypedNumberAndTake);
}

// The rate is the square of the shuttle value with its sign kept: 0.11 gives 0.0121 and -2 gives
// -4. Values from -0.1 to 0.1, both ends included, give 0, so a shuttle resting near its centre
// stands still.
TEST(Shuttle, CurveAndDeadBand) {
  const std::vector<std::pair<double, double>> table = {
      {0, 0},  {0.05, 0}, {-0.1, 0}, {0.1, 0}, {0.11, 0.0121}, {-0.5, -0.25}, {1, 1},
      {-1, -1}, {2, 4},   {-2, -4},  {3, 9},   {-3, -9},
  };
  for (const auto& [s, rate] : table) EXPECT_DOUBLE_EQ(shuttleRate(s), rate) << s;
}

// A step goes to the next whole number strictly above the value, or strictly below it for reverse,
// and stops at 3 or -3. So 0.5 goes forward to 1 and back to 0, and 7 comes down to 3.
TEST(Shuttle, FastForwardAndReverseLadders) {
  const std::vector<std::pair<double, double>> forward = {
      {-3, -2}, {-2.5, -2}, {-2, -1}, {-1, 0}, {-0.5, 0}, {0, 1}, {0.5, 1}, {1, 2}, {2, 3}, {3, 3}, {7, 3},
  };
  for (const auto& [v, next] : forward) EXPECT_EQ(fastForwardStep(v), next) << v;
  const std::vector<std::pair<double, double>> reverse = {
      {3, 2}, {2.5, 2}, {2, 1}, {1, 0}, {0.5, 0}, {0, -1}, {-0.5, -1}, {-1, -2}, {-2, -3}, {-3, -3}, {-7, -3},
  };
  for (const auto& [v, next] : reverse) EXPECT_EQ(fastReverseStep(v), next) << v;

  // Repeated presses from rest: shuttle values and rates.
  double v = 0;
  std::vector<double> values, rates;
  // The fourth press shows the limit: the value stays at 3 and the rate at 9. Whole numbers are
  // exact in a double, so the lists can be compared with ==.
  for (int i = 0; i < 4; ++i) {
    v = fastForwardStep(v);
    values.push_back(v);
    rates.push_back(shuttleRate(v));
  }
  EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 3}));
  EXPECT_EQ(rates, (std::vector<double>{1, 4, 9, 9}));
  v = 0;
  values.clear();
  for (int i = 0; i < 4; ++i) values.push_back(v = fastReverseStep(v));
  EXPECT_EQ(values, (std::vector<double>{-1, -2, -3, -3}));
}
