/*
 * Turns a key event into a document command in two steps. The physical key and the Qt modifiers
 * are first reduced to a map key code and a KeyModifiers; decideKey then picks one of three tables
 * by modifier and looks the code up there. The functions keep no state, so the same press gives
 * the same command whatever came before, apart from the repeat flag carried in the event. The
 * shuttle rate and the two speed ladders at the end are independent of the key tables.
 */
#include "engine/key_map.h"

#include <QKeyEvent>

#include <cmath>

namespace cdk {

// The switch has no default, so a compiler that checks enum switches can point out a command added
// without a name. "?" is reached only by a value outside the enum. The strings are literals: the
// caller must not free them.
const char* keyCommandName(KeyCommand command) {
  switch (command) {
    case KeyCommand::PassOn: return "passOn";
    case KeyCommand::CueTypedNumber: return "keyboardTimerFired:";
    case KeyCommand::CueTypedNumberAndTake: return "keyboardTimerFired: programStartKey:";
    case KeyCommand::ProgramAbort: return "programAbort:";
    case KeyCommand::SelectNextRoll: return "selectNextRoll:";
    case KeyCommand::SelectPreviousRoll: return "selectPreviousRoll:";
    case KeyCommand::ClearPreview: return "clearPreview:";
    case KeyCommand::ClearTypedNumber: return "clearKeyCharacters";
    case KeyCommand::AppendTypedCharacters: return "appendKeyCharacters";
    case KeyCommand::LinkMinus: return "linkMinus:";
    case KeyCommand::LinkPlus: return "linkPlus:";
    case KeyCommand::FadeOnTakeMinus: return "fadeOnTakeMinus:";
    case KeyCommand::FadeOnTakePlus: return "fadeOnTakePlus:";
    case KeyCommand::LoopPlus: return "loopPlus:";
    case KeyCommand::LoopMinus: return "loopMinus:";
    case KeyCommand::Goto10: return "goto10Button:";
    case KeyCommand::Goto20: return "goto20Button:";
    case KeyCommand::Goto30: return "goto30Button:";
    case KeyCommand::ToggleLoopTemp: return "toggleLoopTemp:";
    case KeyCommand::ToggleLinkTemp: return "toggleLinkTemp:";
    case KeyCommand::ToggleFreezeTemp: return "toggleFreezeTemp:";
    case KeyCommand::KillMinus: return "killMinus:";
    case KeyCommand::KillPlus: return "killPlus:";
    case KeyCommand::TakePlus: return "takePlus:";
    case KeyCommand::TakeMinus: return "takeMinus:";
    case KeyCommand::TogglePlay: return "togglePlay:";
    case KeyCommand::TogglePlayProgram: return "togglePlayProgram:";
    case KeyCommand::StepBackwardPreview: return "stepBackwardPreview:";
    case KeyCommand::StepBackwardProgram: return "stepBackwardProgram:";
    case KeyCommand::StepForwardPreview: return "stepForwardPreview:";
    case KeyCommand::StepForwardProgram: return "stepForwardProgram:";
    case KeyCommand::FastReverse: return "fastReverse:";
    case KeyCommand::FastReverseProgram: return "fastReverseProgram:";
    case KeyCommand::FastForward: return "fastForward:";
    case KeyCommand::FastForwardProgram: return "fastForwardProgram:";
    case KeyCommand::GotoMarkOutPreview: return "gotoMarkOutPreview:";
    case KeyCommand::GotoMarkOutProgram: return "gotoMarkOutProgram:";
    case KeyCommand::GotoMarkInPreview: return "gotoMarkInPreview:";
    case KeyCommand::GotoMarkInProgram: return "gotoMarkInProgram:";
    case KeyCommand::SetMarkOut: return "setMarkOut:";
    case KeyCommand::SetMarkOutProgram: return "setMarkOutProgram:";
    case KeyCommand::SetMarkIn: return "setMarkIn:";
    case KeyCommand::SetMarkInProgram: return "setMarkInProgram:";
    case KeyCommand::SetPosterFrame: return "setPosterFrame:";
  }
  return "?";
}

namespace {

// Receives no modifiers, so Shift changes nothing here. Codes without a row, kNone included, fall
// to AppendTypedCharacters; that is how letters such as Q and the keypad digits reach the typed
// number although the map has no code for them.
KeyCommand decidePlain(int code, bool isRepeat) {
  using namespace mapkey;
  switch (code) {
    case kReturn:
    // A held Return sends repeats, and those must not take again: the first press takes, the
    // repeats only cue. Other rows ignore isRepeat, so holding the Down arrow keeps asking for the
    // next roll.
    case kKeypadEnter: return isRepeat ? KeyCommand::CueTypedNumber : KeyCommand::CueTypedNumberAndTake;
    case kEscape:
    case kKeypadClear: return KeyCommand::ProgramAbort;
    case kDown:
    case kKeypadPlus: return KeyCommand::SelectNextRoll;
    case kUp:
    case kKeypadMinus: return KeyCommand::SelectPreviousRoll;
    case kLeft: return KeyCommand::ClearPreview;
    case kDelete: return KeyCommand::ClearTypedNumber;
    default: return KeyCommand::AppendTypedCharacters;
  }
}

// Unlike the plain table, a key without a row is passed on here and does not join the typed
// number.
KeyCommand decideOption(int code, const KeyModifiers& m) {
  using namespace mapkey;
  // Rows whose Shift variant is a different command: {plain, shifted}.
  auto shifted = [&](KeyCommand plain, KeyCommand withShift) { return m.shift ? withShift : plain; };
  switch (code) {
    case kA: return KeyCommand::LinkMinus;
    case kS: return KeyCommand::LinkPlus;
    case kD: return KeyCommand::FadeOnTakeMinus;
    case kF: return KeyCommand::FadeOnTakePlus;
    case kH: return KeyCommand::LoopPlus;
    case kG: return KeyCommand::LoopMinus;
    case k1: return KeyCommand::Goto10;
    case k2: return KeyCommand::Goto20;
    case k3: return KeyCommand::Goto30;
    case kL:
      // Control counts only together with Shift.
      if (!m.shift) return KeyCommand::ToggleLoopTemp;
      // Option-L loops with or without Control, Option-Shift-L links, and Option-Shift-Control-L
      // freezes.
      return m.control ? KeyCommand::ToggleFreezeTemp : KeyCommand::ToggleLinkTemp;
    case kJ: return KeyCommand::KillMinus;
    case kQuote: return KeyCommand::TakePlus;
    case kK: return KeyCommand::KillPlus;
    case kSemicolon: return KeyCommand::TakeMinus;
    case kSpace: return shifted(KeyCommand::TogglePlay, KeyCommand::TogglePlayProgram);
    case kLeft: return shifted(KeyCommand::StepBackwardPreview, KeyCommand::StepBackwardProgram);
    case kRight: return shifted(KeyCommand::StepForwardPreview, KeyCommand::StepForwardProgram);
    case kDown: return shifted(KeyCommand::FastReverse, KeyCommand::FastReverseProgram);
    case kUp: return shifted(KeyCommand::FastForward, KeyCommand::FastForwardProgram);
    default: return KeyCommand::PassOn;
  }
}

// Holds only the mark and poster frame keys; Ctrl with a letter is passed on. Shift moves a mark
// command from the preview or cued clip to the program, but makes no difference to the backslash.
KeyCommand decideCommand(int code, const KeyModifiers& m) {
  using namespace mapkey;
  switch (code) {
    case kEqual: return m.shift ? KeyCommand::GotoMarkOutProgram : KeyCommand::GotoMarkOutPreview;
    case kMinus: return m.shift ? KeyCommand::GotoMarkInProgram : KeyCommand::GotoMarkInPreview;
    case kRightBracket: return m.shift ? KeyCommand::SetMarkOutProgram : KeyCommand::SetMarkOut;
    case kLeftBracket: return m.shift ? KeyCommand::SetMarkInProgram : KeyCommand::SetMarkIn;
    case kBackslash: return KeyCommand::SetPosterFrame;
    default: return KeyCommand::PassOn;
  }
}

}  // namespace

KeyCommand decideKey(int mapKeyCode, const KeyModifiers& modifiers, bool isRepeat) {
  // Option has to be tested before Command. Alt+Ctrl+= therefore goes to the Option table, which
  // has no row for it, and is passed on instead of going to a mark.
  if (modifiers.option) return decideOption(mapKeyCode, modifiers);
  if (modifiers.command) return decideCommand(mapKeyCode, modifiers);
  return decidePlain(mapKeyCode, isRepeat);
}

// Both numberings are small integers that overlap, so they must not be mixed: X11 code 38 is the A
// key and gives kA, which is 0, while 38 as a map key code is kJ. As positions count, the key left
// of S gives kA even on a layout where it types another letter.
int mapKeyFromX11Keycode(uint32_t x11Keycode) {
  using namespace mapkey;
  // X11 key codes of a PC keyboard (evdev + 8) at the positions the map names.
  switch (x11Keycode) {
    case 38: return kA;
    case 39: return kS;
    case 40: return kD;
    case 41: return kF;
    case 42: return kG;
    case 43: return kH;
    case 44: return kJ;
    case 45: return kK;
    case 46: return kL;
    case 47: return kSemicolon;
    case 48: return kQuote;
    case 10: return k1;
    case 11: return k2;
    case 12: return k3;
    case 20: return kMinus;
    case 21: return kEqual;
    case 34: return kLeftBracket;
    case 35: return kRightBracket;
    case 51: return kBackslash;
    case 65: return kSpace;
    case 36: return kReturn;
    case 104: return kKeypadEnter;
    case 9: return kEscape;
    case 22: return kDelete;  // Backspace: the key the US Mac layout calls Delete
    case 77: return kKeypadClear;  // the keypad's top-left key (Num Lock on a PC keyboard)
    case 86: return kKeypadPlus;
    case 82: return kKeypadMinus;
    case 113: return kLeft;
    case 114: return kRight;
    case 116: return kDown;
    case 111: return kUp;
    default: return kNone;
  }
}

int mapKeyFromQtKey(int qtKey, bool keypad) {
  using namespace mapkey;
  // The keypad is settled first because the same Qt key means different things: Key_Plus is
  // kKeypadPlus on the keypad but the shifted = key elsewhere. Keypad digits give kNone, so Alt
  // with keypad 1 is not a goto.
  if (keypad) {
    switch (qtKey) {
      case Qt::Key_Enter:
      case Qt::Key_Return: return kKeypadEnter;
      case Qt::Key_Plus: return kKeypadPlus;
      case Qt::Key_Minus: return kKeypadMinus;
      case Qt::Key_Clear: return kKeypadClear;
      // Keypad arrows (Num Lock off) stand where the keypad digits are, not
      // on the arrow keys.
      default: return kNone;
    }
  }
  switch (qtKey) {
    case Qt::Key_A: return kA;
    case Qt::Key_S: return kS;
    case Qt::Key_D: return kD;
    case Qt::Key_F: return kF;
    case Qt::Key_G: return kG;
    case Qt::Key_H: return kH;
    case Qt::Key_J: return kJ;
    case Qt::Key_K: return kK;
    case Qt::Key_L: return kL;
    case Qt::Key_Semicolon:
    // Qt reports the symbol typed with Shift held, so both symbols of a key lead to one code. The
    // pairs are those of the US layout.
    case Qt::Key_Colon: return kSemicolon;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return kQuote;
    case Qt::Key_1:
    case Qt::Key_Exclam: return k1;
    case Qt::Key_2:
    case Qt::Key_At: return k2;
    case Qt::Key_3:
    case Qt::Key_NumberSign: return k3;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return kMinus;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return kEqual;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return kLeftBracket;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return kRightBracket;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return kBackslash;
    case Qt::Key_Space: return kSpace;
    case Qt::Key_Return: return kReturn;
    // Key_Enter counts as the keypad's key even when the event lacks the keypad flag.
    case Qt::Key_Enter: return kKeypadEnter;
    case Qt::Key_Escape: return kEscape;
    case Qt::Key_Clear: return kKeypadClear;
    case Qt::Key_Backspace: return kDelete;
    case Qt::Key_Left: return kLeft;
    case Qt::Key_Right: return kRight;
    case Qt::Key_Down: return kDown;
    case Qt::Key_Up: return kUp;
    default: return kNone;
  }
}

int mapKeyForEvent(uint32_t nativeScanCode, int qtKey, Qt::KeyboardModifiers modifiers) {
  // 0 stands for no scan code. A scan code the table does not know gives kNone and does not fall
  // back to the Qt key, so a real key is judged by position alone.
  if (nativeScanCode != 0) return mapKeyFromX11Keycode(nativeScanCode);
  return mapKeyFromQtKey(qtKey, modifiers.testFlag(Qt::KeypadModifier));
}

KeyModifiers keyModifiersFromQt(Qt::KeyboardModifiers modifiers) {
  KeyModifiers m;
  m.option = modifiers.testFlag(Qt::AltModifier);
  m.command = modifiers.testFlag(Qt::ControlModifier);
  m.shift = modifiers.testFlag(Qt::ShiftModifier);
  // The Ctrl key sets both command and control. decideKey looks at option first, so control can
  // still tell Option-Shift-L with Ctrl from the same keys without it.
  m.control = modifiers.testFlag(Qt::ControlModifier);
  return m;
}

KeyPress keyPressFromEvent(const QKeyEvent& event) {
  KeyPress k;
  k.mapKeyCode = mapKeyForEvent(event.nativeScanCode(), event.key(), event.modifiers());
  k.modifiers = keyModifiersFromQt(event.modifiers());
  k.isRepeat = event.isAutoRepeat();
  k.text = event.text();
  return k;
}

// Squaring loses the sign, so the negative side puts it back: -0.5 gives -0.25 and 0.5 gives 0.25.
// Both limits belong to the dead zone, so exactly 0.1 gives 0.
double shuttleRate(double s) {
  if (s < -0.1) return -s * s;
  if (s > 0.1) return s * s;
  return 0;
}

double fastForwardStep(double v) {
  // Every comparison with NaN is false, so without this test it would fall through to 3, the
  // fastest rung; as 0 it gives 1.
  if (std::isnan(v)) v = 0;  // a value the slider cannot hold counts as stopped
  if (v < -2) return -2;
  if (v < -1) return -1;
  if (v < 0) return 0;
  if (v < 1) return 1;
  if (v < 2) return 2;
  return 3;
}

// The mirror of fastForwardStep, with the first rung strictly below v: 3 gives 2, 0.25 gives 0,
// and NaN, counted as 0, gives -1.
double fastReverseStep(double v) {
  if (std::isnan(v)) v = 0;
  if (v > 2) return 2;
  if (v > 1) return 1;
  if (v > 0) return 0;
  if (v > -1) return -1;
  if (v > -2) return -2;
  return -3;
}

}  // namespace cdk
