#pragma once
// What the show window's controls ask of the show. The show document
// implements it; the controls know nothing else of it, so the window's
// widgets live below the document.

#include "engine/show_steps.h"

namespace cdk {

class ShowControlsTarget {
 public:
  virtual ~ShowControlsTarget() = default;

  // The buttons of the window, each the show's own operation of that name
  // (guards included).
  virtual bool saveDocument() = 0;
  virtual void programStartKey() = 0;
  virtual void programAbort() = 0;
  virtual void toggleLoopTemp() = 0;
  virtual void toggleLinkTemp() = 0;
  virtual void toggleFreezeTemp() = 0;
  virtual void goto10Button() = 0;
  virtual void goto20Button() = 0;
  virtual void goto30Button() = 0;
  virtual void stepBackwardProgram() = 0;
  virtual void togglePlayProgram() = 0;
  virtual void stopProgram() = 0;
  virtual void playStopButtonProgram() = 0;
  virtual void stepForwardProgram() = 0;

  // The operator moved a slider to value, or ticked the meters box.
  virtual void scrubberAction(double value) = 0;         // preview scrubber, seconds
  virtual void scrubberProgramAction(double value) = 0;  // program scrubber, seconds
  virtual void shuttleMoved(bool program, double value) = 0;
  virtual void durationSliderMoved(ShowDuration which, double value) = 0;
  virtual void enableMeterCheckboxToggled(bool on) = 0;
  // The full-screen button.
  virtual void fullscreenButtonPushed() {}
};

}  // namespace cdk
