#pragma once
// The document as far as the program control needs one: a running order,
// the cue and the clip on air as positions, a show record, the buttons by
// the rules, and the program view's delegate that hands swaps and loop
// switches to the program control.
//
// Header only: the programs that use it link the engine.

#include "records/qvr_roll.h"
#include "records/show.h"
#include "engine/cdk_video_view.h"
#include "engine/control_state.h"
#include "engine/program_control.h"

#include <memory>
#include <vector>

namespace cdk::test {

class FakeProgramHost : public ProgramHost, public VideoViewDelegate {
 public:
  std::vector<std::shared_ptr<QVRRoll>> clips;
  int cue = -1, onAir = -1;
  ProgramControl* control = nullptr;
  std::unique_ptr<Show> showRecord = std::make_unique<Show>();
  int swaps = 0;

  // ProgramHost
  int clipCount() const override { return static_cast<int>(clips.size()); }
  std::shared_ptr<QVRRoll> clipAt(int p) const override { return clips.at(p); }
  int cuePosition() const override { return cue; }
  // As the document's selection observer: every cue change is told.
  void setCuePosition(int p) override {
    cue = p;
    control->selectionChanged();
  }
  int onAirPosition() const override { return onAir; }
  void setOnAirPosition(int p) override { onAir = p; }
  Show* show() const override { return showRecord.get(); }
  ShowControls buttons() const override { return control->showControls(); }

  // VideoViewDelegate of the program view
  void layerDidSwap() override {
    ++swaps;
    control->layerDidSwap();
  }
  void loopTempChanged(LoopLinkSetup::LoopChangeOrigin o) override { control->loopTempChanged(o); }
};

}  // namespace cdk::test
