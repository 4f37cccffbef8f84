#pragma once
// When the document's transport operations act, and the values they give the
// shuttle sliders, as pure functions. An operation outside its state does
// nothing and logs nothing.

namespace cdk {

enum class TransportOp {
  SetMarkPreview,      // setMarkIn:, setMarkOut:
  SetMarkProgram,      // setMarkInProgram:, setMarkOutProgram:
  Stop,                // stopPreview:, stopProgram:
  PlayStop,            // playStopButton:, playStopButtonProgram:
  Step,                // stepBackward/Forward Preview/Program
  GotoMarkPreview,     // gotoMarkInPreview:, gotoMarkOutPreview:
  GotoMarkProgram,     // gotoMarkInProgram:, gotoMarkOutProgram:
  TogglePlay,          // togglePlay:
  TogglePlayProgram,   // togglePlayProgram:
  FastPreview,         // fastForward:, fastReverse:
  FastProgram,         // fastForwardProgram:, fastReverseProgram:
  Scrub,               // scrubberAction:, scrubberProgramAction:
  Shuttle,             // previewShuttle:, programShuttle:
};

struct TransportState {
  bool onAir = false;                 // programMode
  bool rollCued = false;              // a roll is cued in the preview
  bool programControlsUnlock = true;
};

bool transportActs(TransportOp op, const TransportState& state);

// Toggle play: 1 when the shuttle stands exactly at 0, else 0.
inline double togglePlayShuttleValue(double v) { return v == 0 ? 1 : 0; }

}  // namespace cdk
