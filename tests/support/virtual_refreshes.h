#pragma once
// A view's refreshes run by hand in virtual time, for tests of takes with
// simulated clips: every step moves the virtual clock on by one refresh at
// 60 Hz (its timers and deferred calls run), moves the clips on, runs the
// view's tick as its render thread would (the layer commands too), then the
// main-thread work the tick handed over, at once rather than queued.
//
// Header only: the programs that use it link the engine.

#include "engine/cdk_video_view.h"
#include "engine/sim_layer.h"
#include "platform/time/virtual_scheduler.h"

#include <array>
#include <cmath>
#include <functional>

namespace cdk::test {

class VirtualRefreshes {
 public:
  using Observer = std::function<void(const CoreEffects&)>;

  VirtualRefreshes(VirtualScheduler& scheduler, CDKVideoView& view, const std::array<SimLayer*, 3>& sims)
      : scheduler_(scheduler), view_(view), sims_(sims) {}

  // Told of every refresh's effects, after they ran.
  void setObserver(Observer observer) { observer_ = std::move(observer); }

  // Runs the view for seconds of virtual time (whole refreshes).
  void run(double seconds) {
    const int steps = static_cast<int>(std::lround(seconds / kTick));
    for (int i = 0; i < steps; ++i) step();
  }

  // One refresh, shown one refresh after it starts.
  void step() {
    scheduler_.advance(kTick);
    for (SimLayer* l : sims_) l->advance(kTick);
    const std::array<CDKLayer*, 3> layers{sims_[0], sims_[1], sims_[2]};
    const double now = scheduler_.now();
    CoreEffects fx = view_.core().tick(layers, now, now, now + kTick);
    TransitionCore::runRenderCommands(fx.render, layers);
    view_.runMainCalls(fx.main);
    if (observer_) observer_(fx);
  }

 private:
  VirtualScheduler& scheduler_;
  CDKVideoView& view_;
  std::array<SimLayer*, 3> sims_;
  Observer observer_;
};

}  // namespace cdk::test
