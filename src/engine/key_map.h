#pragma once
// The show window's keyboard map, as pure functions.
//
// Keys are decided by their position on the keyboard, not by the character
// they type: a key event is first turned into a map key code (the US layout's
// positions, numbered as below), then the map key code and the modifiers
// decide the document command. The document only carries the command out.
//
// Modifiers: Option is the Alt key and Command is the Ctrl key. Option is
// tested first, so Option with Command counts as Option. Shift matters only
// where a row says so, and Control (read from the Ctrl key as well) only
// together with Shift on Option-L.

#include <QString>
#include <Qt>

class QKeyEvent;

#include <cstdint>

namespace cdk {

// Map key codes (positions, named after the US keyboard).
namespace mapkey {
constexpr int kNone = -1;  // a key the map has no code for ("any other")
constexpr int kA = 0, kS = 1, kD = 2, kF = 3, kH = 4, kG = 5;
constexpr int k1 = 18, k2 = 19, k3 = 20;
constexpr int kEqual = 24, kMinus = 27, kRightBracket = 30, kLeftBracket = 33;
constexpr int kReturn = 36, kL = 37, kJ = 38, kQuote = 39, kK = 40, kSemicolon = 41, kBackslash = 42;
constexpr int kSpace = 49, kDelete = 51, kEscape = 53;
constexpr int kKeypadPlus = 69, kKeypadClear = 71, kKeypadEnter = 76, kKeypadMinus = 78;
constexpr int kLeft = 123, kRight = 124, kDown = 125, kUp = 126;
}  // namespace mapkey

struct KeyModifiers {
  bool option = false;
  bool command = false;
  bool shift = false;
  bool control = false;
  friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

// What a key press asks of the document. Names follow the document's actions.
enum class KeyCommand {
  PassOn,                 // not ours: handed on, and ignored there
  CueTypedNumber,         // Return or Enter held down (a repeat): cue the typed number only
  CueTypedNumberAndTake,  // Return or Enter: cue the typed number at once, then programStartKey
  ProgramAbort,
  SelectNextRoll,
  SelectPreviousRoll,
  ClearPreview,
  ClearTypedNumber,       // Delete: forget the typed number and its timer
  AppendTypedCharacters,  // any other key: its text joins the typed number
  LinkMinus,
  LinkPlus,
  FadeOnTakeMinus,
  FadeOnTakePlus,
  LoopPlus,
  LoopMinus,
  Goto10,
  Goto20,
  Goto30,
  ToggleLoopTemp,
  ToggleLinkTemp,
  ToggleFreezeTemp,
  KillMinus,
  KillPlus,
  TakePlus,
  TakeMinus,
  TogglePlay,
  TogglePlayProgram,
  StepBackwardPreview,
  StepBackwardProgram,
  StepForwardPreview,
  StepForwardProgram,
  FastReverse,
  FastReverseProgram,
  FastForward,
  FastForwardProgram,
  GotoMarkOutPreview,
  GotoMarkOutProgram,
  GotoMarkInPreview,
  GotoMarkInProgram,
  SetMarkOut,
  SetMarkOutProgram,
  SetMarkIn,
  SetMarkInProgram,
  SetPosterFrame,
};

// The document action a command stands for ("linkMinus:", "programAbort:",
// ...); the two typed-number commands and PassOn name what they do.
const char* keyCommandName(KeyCommand command);

// The command for a map key code with these modifiers. isRepeat is the key
// repeat of a held key (it only matters for Return and Enter).
KeyCommand decideKey(int mapKeyCode, const KeyModifiers& modifiers, bool isRepeat = false);

// X11 key code (evdev code + 8, what Qt reports as the native scan code) ->
// map key code; mapkey::kNone for keys the map does not name.
int mapKeyFromX11Keycode(uint32_t x11Keycode);

// Qt key -> map key code, for synthesised events that carry no scan code.
// keypad: the event has Qt::KeypadModifier. Shifted symbols ("!", "{", ...)
// give the code of the key they are typed on.
int mapKeyFromQtKey(int qtKey, bool keypad);

// A whole key event: the scan code when there is one, else Qt's key.
int mapKeyForEvent(uint32_t nativeScanCode, int qtKey, Qt::KeyboardModifiers modifiers);

// Alt -> Option, Ctrl -> Command (and Control), Shift -> Shift.
KeyModifiers keyModifiersFromQt(Qt::KeyboardModifiers modifiers);

// Everything the map needs of a key event: its map key code, modifiers,
// whether it is a key repeat, and the text it types (for the clip number).
struct KeyPress {
  int mapKeyCode = mapkey::kNone;
  KeyModifiers modifiers;
  bool isRepeat = false;
  QString text;
};
KeyPress keyPressFromEvent(const QKeyEvent& event);
inline KeyCommand decideKey(const KeyPress& k) { return decideKey(k.mapKeyCode, k.modifiers, k.isRepeat); }

// ---- shuttle and the fast forward / reverse ladders

// Rate of a shuttle value s: -s^2 below -0.1, s^2 above 0.1, else 0.
double shuttleRate(double s);
// One rung up the ladder -2, -1, 0, 1, 2, 3 (stays at 3).
double fastForwardStep(double v);
// One rung down the ladder 2, 1, 0, -1, -2, -3 (stays at -3).
double fastReverseStep(double v);

}  // namespace cdk
