#pragma once
// The show window's program controls as a function of the program state.
//
// The document gathers a ProgramState (its own flags, what it knows of the
// cue and of the clip on air, and the program view's transition flags read
// as they are at that moment) and applies the ShowControls it gets back.
// Nothing here holds state or touches a widget, so every rule can be checked
// over a table.

namespace cdk {

struct TransitionState;

// What the rules read of one clip. An absent clip (nothing cued, or the clip
// on air left the list) is std::nullopt in ProgramState and reads as neither
// missing nor a still image.
struct ClipFacts {
  bool isMissing = false;
  bool hasImage = false;  // a still image
};

// The program view's flags, read as they are when the state is gathered.
struct ViewFlags {
  bool isTransitioningNext = false;
  bool isTransitioningLoop = false;
  bool isAborting = false;
  bool isLooping = false;
  bool freezeTemp = false;
  bool currentLayerFrozen = false;  // the current layer's isFrozen

  // A take on its way that has not yet raised isTransitioningNext:
  bool cutPending = false;                 // the cut a take starts a moment later is still to run
  bool shouldTakeAtDate = false;           // a cut waits for its date
  bool shouldSwapNextLayer = false;        // the swap into the next layer is armed
  bool shouldStartNextTransition = false;  // a mix is armed to start on the next picture
  bool nextLayerHasRoll = false;           // the next layer holds a clip
};

// The flags as the program view's transition state holds them; what it does
// not hold is given: the current layer's freeze, whether the next layer holds
// a clip, and whether the view's deferred cut is still to run.
ViewFlags viewFlagsFrom(const TransitionState& t, bool currentLayerFrozen, bool nextLayerHasRoll, bool cutPending);

struct ProgramState {
  bool onAir = false;  // programMode
  bool hasCue = false;
  ClipFacts cue;
  bool hasOnAirRoll = false;
  ClipFacts onAirRoll;
  // The document's own waitingOnTimer (nothing sets it in this program).
  bool waitingOnTimer = false;
  // A Take was accepted and its deferred start has not run yet.
  bool takeRequestPending = false;
  ViewFlags view;
};

// Whether a take is under way although the view may not call it a
// transition yet: the take's deferred start, a pending cut, a take at a
// date, an armed swap or mix start, a fade before the cut or a delay. An
// armed swap or mix start counts only while the next layer holds a clip: one
// armed with nothing cued can never happen and must not lock the show.
bool takeInProgress(const ProgramState& s);

// Every program control's state, kept by the show between two
// computations: the window shows it and the guards of keys and remote
// commands read it. Titles do not change with the state; the
// eight goto and program transport buttons share one value.
struct ShowControls {
  bool take = false;
  bool endAll = false;
  bool linkTemp = false;
  bool freezeTemp = false;
  bool loopTemp = false;
  bool gotoAndTransport = false;  // goto 10/20/30, step back, play/pause, pause, play, step forward

  bool frozenLabelVisible = false;  // the clip on air stands frozen
  bool freezeLabelVisible = false;  // a freeze is armed and has not happened yet
  bool programMetersVisible = false;
  bool previewMetersVisible = false;
  bool meterCheckboxEnabled = false;

  // The duration settings that guard the remote's setters. No state of the
  // program disables them; they are kept with the rest so that the window
  // and the guards read the same value.
  bool loopDurationSlider = true;
  bool fadeOnTakeDurationSlider = true;
  bool endAllDurationSlider = true;

  bool operator==(const ShowControls&) const = default;
};

// updateShowControls: each control is enabled exactly when every condition
// of its rule holds. A take in progress disables Take and End All as a
// running transition does.
ShowControls updateShowControls(const ProgramState& s);

// What a program changes in those rules. By default End All and the gotos
// wait for a transition to finish. A program whose End All stops a mix or a
// take under way (the transition core does), and whose gotos move the
// outgoing clip, keeps them enabled through transitions; an End All already
// fading still disables End All, since a second one would start the fade
// over from full picture.
struct ControlRules {
  bool endAllDuringTransitions = false;
  bool gotosDuringTransitions = false;
};
ShowControls updateShowControls(const ProgramState& s, const ControlRules& rules);

}  // namespace cdk
