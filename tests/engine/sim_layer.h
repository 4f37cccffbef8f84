#pragma once
// A clip that plays in virtual time, for tests of takes on a view without
// media: its position moves at its rate, it reports its transition point
// once when armed, and its end once (or stands frozen at its end when the
// view arms a freeze), as a real layer does. Reports go through the main
// scheduler (a VirtualScheduler in the tests).

#include "engine/fake_view_layer.h"
#include "platform/time/scheduler.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace cdk::test {

constexpr double kTick = 1.0 / 60;

// A clip that plays in virtual time: its position moves at its rate, it
// reports its transition point once when armed, and its end once (or stands
// frozen at its end when the view arms a freeze), as a real layer does.
class SimLayer : public test::FakeViewLayer {
 public:
  explicit SimLayer(const std::map<const QVRRoll*, double>* lengths) : lengths_(lengths) {}

  double pos = 0;
  double length = 0;
  bool ended = false;
  bool pointDone = false;
  int endReports = 0;

  void setRoll(std::shared_ptr<QVRRoll> r) override {
    FakeViewLayer::setRoll(r);
    pos = 0;
    rate = 0;
    ended = false;
    frozen = false;
    pointDone = false;
    muted = false;
    auto it = r ? lengths_->find(r.get()) : lengths_->end();
    length = it != lengths_->end() ? it->second : 0;
  }
  bool renderImageForTime(double) override { return roll() != nullptr && !muted; }
  // As a real layer: play() only marks the render time; the view starts
  // the clip by its rate.
  void play() override {}
  bool movieDidEnd() const override { return ended; }
  double layerRemainingTimeTimesRate() const override {
    if (ended || !roll()) return 0;
    return std::max(0.0, length - pos) * rate;
  }
  void setFalseEndingToSecondsFromNow(float s) override {
    FakeViewLayer::setFalseEndingToSecondsFromNow(s);
    length = std::min(length, pos + s * rate);
  }
  void movieEnded(bool) override {
    ++endedCalls;
    if (ended) return;
    end();
  }
  void setIsFrozen(bool v) override { frozen = v; }

  void advance(double dt) {
    if (!roll() || ended || frozen || rate <= 0) return;
    pos += dt * rate;
    const double remaining = length - pos;
    if (autoTake && !pointDone && !transitionStarts.empty() && remaining <= std::abs(transitionStarts.back())) {
      pointDone = true;
      autoTake = false;
      report([](CDKLayerDelegate* v, CDKLayer* l) { v->transitionPointReachedInLayer(l); });
    }
    if (remaining <= 1e-9) {
      if (delegate() && delegate()->freezeTemp() && !delegate()->isLooping()) {
        frozen = true;
        return;
      }
      end();
    }
  }

 private:
  void end() {
    ended = true;
    rate = 0;
    report([](CDKLayerDelegate* v, CDKLayer* l) { v->movieDidEndInLayer(l); });
  }
  template <typename F>
  void report(F f) {
    ++endReports;
    Scheduler::main().callAfter(0, this, [this, f] {
      if (CDKLayerDelegate* v = delegate()) f(v, this);
    });
  }
  const std::map<const QVRRoll*, double>* lengths_;
};

}  // namespace cdk::test
