#pragma once
// The guards of the program commands: whether the cue may change, whether a
// Take, an End All, a goto or a loop switch is carried out, and the line a
// refusal leaves. Commands are guarded, not queued: a refused command is
// gone. Each function reads the state as it is at the moment of the request
// and decides; the caller carries the decision out.

#include "engine/control_state.h"
#include "engine/cue_match.h"

#include <QString>

#include <optional>
#include <vector>

namespace cdk {

inline constexpr const char* kSelectOverridden = "select overridden";
inline constexpr const char* kTakeOverridden = "Take overridden";
inline constexpr const char* kAbortOverridden = "  Abort Overidden";
inline constexpr const char* kGoto10Overridden = "   goto 10 Overridden";  // playback log
inline constexpr const char* kGoto10OverriddenConsole = "   Goto 10 Overridden";  // console, button-guarded gotos
inline constexpr const char* kEndingAll = "Ending All";

struct CueGuardInputs {
  ProgramState program;
  int clickedColumn = -1;  // the clip table's clicked column; -1 without a click
  bool loading = false;
  bool importing = false;
};

struct CueGuardResult {
  bool allowed = false;
  // The current cue's inProgram is to be cleared (only when allowed and a
  // clip is cued).
  bool clearCueInProgram = false;
  QString console;  // a line for the console, empty for a silent refusal
};

// previewTableCanChange: refuses, in this order, while the view runs a next
// transition, while a take is under way, while it ends the program, for a
// click after the sixth column, while loading and while importing.
CueGuardResult previewTableCanChange(const CueGuardInputs& in);

// The cue requests that go through the guard.
enum class CueRequest {
  TableClick,    // the clip table's should-select question
  PreviousNext,  // previous / next, also the remote's top and bottom of the list
  ByValue,       // cue by number or by clip id; a refusal says "select overridden"
};
CueGuardResult guardCueRequest(CueRequest request, const CueGuardInputs& in);

// Clearing the cue (clearPreview:, any time) and clearing it on air only
// (selectNoRoll:). Neither asks the full guard, but neither may take the
// clip away from a next transition or a take under way: the view would wait
// for a picture that never comes.
bool clearCueAllowed(const ProgramState& s);
bool clearCueOnAirAllowed(const ProgramState& s);

// Whether the take button of a clip-table row moves the cue to its row: not
// while a next transition, a take or an End All runs. The take it asks for
// a moment later meets the Take guard either way.
bool tableTakeMovesCue(const ProgramState& s);

// Cue by number or by clip id: the guard, then the clip with the lowest
// index whose field matches the pattern.
struct CueByValueResult {
  CueGuardResult guard;
  std::optional<int> position;  // in the candidates given; nothing: the cue stays
  bool found() const { return position.has_value(); }
};
CueByValueResult selectCueByValue(const CueGuardInputs& in, const std::vector<CueCandidate>& candidates,
                                  CueField field, QStringView pattern);

// --- Take ---
enum class TakeRoute {
  None,          // refused
  FirstTake,     // off air: programStart, or programStartAtDate for a take at a date
  TakeOnAir,     // on air: programStartLinkedRoll (a date is not used)
};
struct TakeDecision {
  bool allowed = false;
  TakeRoute route = TakeRoute::None;
  double delay = 0;  // seconds before the route runs
  QString console;
};
// programStartKey: (atDate NO) and programStartKeyAtDate: (atDate YES). The
// Take button's state is the guard; the rule is tested again on the live
// state, so that a take already on its way refuses a second one even before
// the button shows it.
TakeDecision decideTake(const ProgramState& live, bool takeButtonEnabled, bool atDate);

// --- End All ---
struct EndAllDecision {
  QString status = QString::fromLatin1(kEndingAll);  // programStatus, also when refused
  bool allowed = false;
  QString console;
};
// With buttonOnly the End button's state is the whole guard: a program
// whose End All may stop a transition enables the button through it.
EndAllDecision decideEndAll(const ProgramState& live, bool endButtonEnabled, bool buttonOnly = false);

// --- goto 10, 20, 30 s before the end ---
struct GotoDecision {
  bool allowed = false;
  QString playback;  // a refused goto 10 says so in the playback log
  QString console;   // ...or, guarded by its button alone, on the console
};
// With buttonOnly the goto button's state is the whole guard (the gotos
// then also move a clip that is mixing out).
GotoDecision decideGoto(const ProgramState& live, bool gotoButtonEnabled, int secondsBeforeEnd, bool buttonOnly = false);

// --- loop switch (startLoop / endLoop) ---
// The value to give the view's isLooping, or nothing: only while the loop
// button is enabled and only when it changes the value.
std::optional<bool> loopSwitch(bool loopTempButtonEnabled, bool isLooping, bool on);

}  // namespace cdk
