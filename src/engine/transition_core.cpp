#include "engine/transition_core.h"

#include "engine/cdk_layer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace cdk {

namespace {

float clamp01(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

}  // namespace

double AnimationRecord::progress(double now) const {
  if (!(duration > 0)) return 1.0;
  const double p = (now - start) / duration;
  if (std::isnan(p)) return 1.0;
  return std::clamp(p, 0.0, 1.0);
}

float remainingTimeDissolve(double r, double r0) {
  if (!(r0 > 0)) return 1.0f;
  const double t = 1.0 - r / r0;
  if (std::isnan(t)) return 1.0f;
  return clamp01(t);
}

void CoreEffects::append(CoreEffects&& o) {
  if (o.branch) branch = o.branch;
  render.insert(render.end(), o.render.begin(), o.render.end());
  main.insert(main.end(), o.main.begin(), o.main.end());
  console += o.console;
  playback += o.playback;
  if (o.draw) {
    draw = true;
    composite = o.composite;
  }
}

bool CoreEffects::hasMain(MainCall::Kind k) const {
  return std::any_of(main.begin(), main.end(), [k](const MainCall& c) { return c.kind == k; });
}

TransitionCore::TransitionCore(bool programView) { s_.programView = programView; }

TransitionState TransitionCore::state() const {
  std::lock_guard lock(mutex_);
  return s_;
}

LayerRoles TransitionCore::roles() const {
  std::lock_guard lock(mutex_);
  return s_.roles;
}

CoreEffects TransitionCore::update(const std::function<void(TransitionState&, CoreEffects&)>& fn) {
  CoreEffects fx;
  std::lock_guard lock(mutex_);
  if (fn) fn(s_, fx);
  return fx;
}

CoreEffects TransitionCore::beginTick(double wallNow, Pull* pull) {
  CoreEffects fx;
  std::lock_guard lock(mutex_);
  TransitionState& s = s_;
  // 1. A cut waiting for a date goes when the date has come (same or later).
  if (s.shouldTakeAtDate && wallNow >= s.takeAtDate) {
    fx.console << QStringLiteral("Take Date Hit");
    s.shouldTakeAtDate = false;
    fx.render.push_back({RenderCommand::SetRate, s.roles.next, 1.0f});
    s.shouldSwapNextLayer = true;
  }
  // 2. Which layers are asked for a picture: the next and loop layers only
  // while something involving them is armed or running.
  if (pull) {
    pull->roles = s.roles;
    pull->current = true;
    pull->next = s.shouldSwapNextLayer || s.shouldStartNextTransition || s.isTransitioningNext;
    pull->loop = s.shouldSwapLoopLayer || s.shouldStartLoopTransition || s.isTransitioningLoop;
    pull->rate = s.shouldStartNextTransition;
  }
  return fx;
}

CoreEffects TransitionCore::finishTick(const Pull& pull, std::array<bool, 3> got, const LayerReadings& current,
                                       double now) {
  CoreEffects fx;
  std::lock_guard lock(mutex_);
  TransitionState& s = s_;

  // The flags belong to layers, not roles: a role swap made by the main
  // thread between the two halves leaves each flag with its layer.
  s.dirty = {false, false, false};
  s.dirty[pull.roles.current] = got[0];
  if (pull.next) s.dirty[pull.roles.next] = s.dirty[pull.roles.next] || got[1];
  if (pull.loop) s.dirty[pull.roles.loop] = s.dirty[pull.roles.loop] || got[2];
  const bool currentIsDirty = s.dirty[s.roles.current];
  const bool nextIsDirty = s.dirty[s.roles.next];
  const bool loopIsDirty = s.dirty[s.roles.loop];

  // 3. The first armed branch whose layer brought a picture, and only that.
  if (s.shouldAbort && currentIsDirty) {
    fx.branch = 'a';
    s.shouldAbort = false;
    s.isAborting = true;
    fx.main.push_back({MainCall::SetWillAutoTakeOff, s.roles.current, s.roles});
    const float d = s.abortingForDuration;
    if (d == 0) {
      s.didAbort = true;
      fx.main.push_back({MainCall::MovieEnded, s.roles.current, s.roles});
    } else {
      const double r = current.remainingTimesRate;
      const double length = (r != 0 && r < d) ? r : d;
      s.abortAnimation = {true, now, length};
    }
  } else if (s.shouldSwapLoopLayer && loopIsDirty) {
    fx.branch = 'b';
    s.shouldSwapLoopLayer = false;
    s.isTransitioningLoop = false;
    std::swap(s.roles.current, s.roles.loop);
    fx.main.push_back({MainCall::RolesChanged, -1, s.roles});
    // The clip that comes back on air plays at full level whatever the mix
    // left on it.
    fx.render.push_back({RenderCommand::SetDissolveLevel, s.roles.current, 1.0f});
    s.masterDissolve = 1;
    fx.main.push_back({MainCall::SetupLoopAfterDelay, -1, s.roles});
  } else if (s.shouldSwapNextLayer && nextIsDirty) {
    fx.branch = 'c';
    fx.render.push_back({RenderCommand::EmptyLayer, s.roles.current, 0});
    s.shouldSwapNextLayer = false;
    s.isTransitioningNext = false;
    s.willTransitionNext = false;
    // The role rule sees the roles as they were before the swap.
    fx.main.push_back({MainCall::SetLayers, -1, s.roles});
    std::swap(s.roles.current, s.roles.next);
    fx.main.push_back({MainCall::RolesChanged, -1, s.roles});
    fx.main.push_back({MainCall::UnfreezeLayer, s.roles.next, s.roles});
    fx.main.push_back({MainCall::FreezeIfStill, s.roles.current, s.roles});
    fx.render.push_back({RenderCommand::SetDissolveLevel, s.roles.current, 1.0f});
    if (s.programView) fx.main.push_back({MainCall::LayerDidSwap, -1, s.roles});
    s.masterDissolve = 1;
  } else if (s.shouldStartLoopTransition && loopIsDirty) {
    fx.branch = 'd';
    s.shouldStartLoopTransition = false;
    s.isTransitioningLoop = true;
    s.willTransitionLoop = false;
    s.transitionStartedLayerRemainingTimesRate = current.remainingTimesRate;
    fx.main.push_back({MainCall::UpdateShowControls, -1, s.roles});
  } else if (s.shouldStartNextTransition && nextIsDirty && pull.rate) {
    fx.branch = 'e';
    fx.playback << QStringLiteral(" startNextTransition");
    s.shouldStartNextTransition = false;
    s.isTransitioningNext = true;
    s.willTransitionNext = false;
    fx.main.push_back({MainCall::SetLayers, -1, s.roles});
    const double r = current.remainingTimesRate;
    const double mix = -static_cast<double>(s.transitionDuration);
    if (current.rate <= 0.1f || !(r > 0)) {
      // The outgoing clip is paused or nearly so, or has no time left to
      // follow (it stands at its end): the mix runs on its own time.
      s.timedEnd = true;
      s.mixAnimation = {true, now, mix};
    } else {
      fx.console << QStringLiteral("     --NOT AnimatedEnd");
      s.timedEnd = false;
      double r0 = r;
      if (r > mix) {
        fx.console << QStringLiteral("     timeRemaining greater than transition time");
        // The outgoing clip now ends when the mix ends; its remaining time x
        // rate is then the mix length x its rate.
        fx.render.push_back({RenderCommand::SetFalseEnding, s.roles.current, static_cast<float>(mix)});
        r0 = mix * current.rate;
      }
      s.transitionStartedLayerRemainingTimesRate = r0;
    }
  }

  // 4. Draw when a layer brought a picture or a draw was forced.
  if (s.dirty[s.roles.current] || s.dirty[s.roles.next] || s.dirty[s.roles.loop] || s.shouldForceDraw) {
    fx.draw = true;
    s.shouldForceDraw = false;
    if (s.mode == 0) composite(s, current, now, fx);
    fx.composite.mode = s.mode;
  }

  finishAnimations(s, now, fx);
  return fx;
}

void TransitionCore::composite(TransitionState& s, const LayerReadings& current, double now, CoreEffects& fx) {
  CompositeParams& p = fx.composite;
  const int cur = s.roles.current, next = s.roles.next, loop = s.roles.loop;
  auto level = [&fx](int layer, float v) { fx.render.push_back({RenderCommand::SetDissolveLevel, layer, v}); };

  // 1. Loop dissolve.
  if (s.isTransitioningLoop) {
    const float t = remainingTimeDissolve(current.remainingTimesRate, s.transitionStartedLayerRemainingTimesRate);
    p.loopDissolve = t;
    level(loop, t);
    level(cur, 1 - t);
  } else {
    p.loopDissolve = 0;
    level(loop, 1);
  }
  // 2. Next dissolve (a mix only).
  if (s.isTransitioningNext && s.transitionType == 2) {
    float t;
    if (s.timedEnd)
      t = s.mixAnimation.running ? clamp01(s.mixAnimation.progress(now)) : 1.0f;
    else
      t = remainingTimeDissolve(current.remainingTimesRate, s.transitionStartedLayerRemainingTimesRate);
    p.nextDissolve = t;
    level(next, t);
    level(cur, 1 - t);
  } else {
    p.nextDissolve = 0;
  }
  // 3. Master dissolve (End All and fades).
  if (s.isAborting) {
    const float progress = s.abortAnimation.running ? clamp01(s.abortAnimation.progress(now)) : 1.0f;
    s.masterDissolve = 1 - progress;
    level(cur, 1 - progress);
  }
  p.masterDissolve = clamp01(s.masterDissolve);
  // 4. Inputs, refreshed only from layers that brought a new picture.
  if (s.dirty[cur]) s.loopImage = cur;
  if (s.dirty[loop]) s.loopTarget = loop;
  if (s.dirty[cur] || s.dirty[loop]) s.nextImageIsLoopOutput = true;
  if (s.dirty[next]) s.nextTarget = next;
  p.loopImage = s.loopImage;
  p.loopTarget = s.loopTarget;
  p.nextImageIsLoopOutput = s.nextImageIsLoopOutput;
  p.nextTarget = s.nextTarget;
}

void TransitionCore::finishAnimations(TransitionState& s, double now, CoreEffects& fx) {
  if (s.mixAnimation.ended(now)) {
    s.mixAnimation.running = false;
    if (s.isTransitioningNext) fx.main.push_back({MainCall::MovieEnded, s.roles.current, s.roles});
  }
  if (s.abortAnimation.ended(now)) {
    s.abortAnimation.running = false;
    s.isAborting = false;
    fx.main.push_back({MainCall::AbortAnimationEnded, s.roles.current, s.roles});
  }
}

CoreEffects TransitionCore::tick(const std::array<CDKLayer*, 3>& layers, double wallNow, double now,
                                 double displayTime) {
  Pull pull;
  CoreEffects fx = beginTick(wallNow, &pull);
  runRenderCommands(fx.render, layers);
  fx.render.clear();
  std::array<bool, 3> got{};
  auto render = [&](int index) {
    CDKLayer* l = layers[index];
    return l ? l->renderImageForTime(displayTime) : false;
  };
  got[0] = render(pull.roles.current);
  if (pull.next) got[1] = render(pull.roles.next);
  if (pull.loop) got[2] = render(pull.roles.loop);
  LayerReadings readings;
  if (CDKLayer* c = layers[pull.roles.current]) {
    readings.remainingTimesRate = c->layerRemainingTimeTimesRate();
    if (pull.rate) readings.rate = c->movieRate();
  }
  fx.append(finishTick(pull, got, readings, now));
  return fx;
}

void TransitionCore::runRenderCommands(const std::vector<RenderCommand>& commands,
                                       const std::array<CDKLayer*, 3>& layers) {
  for (const RenderCommand& c : commands) {
    if (c.layer < 0 || c.layer > 2 || !layers[c.layer]) continue;
    CDKLayer* l = layers[c.layer];
    switch (c.kind) {
      case RenderCommand::SetRate: l->setMovieRate(c.value); break;
      case RenderCommand::EmptyLayer: l->setRoll(nullptr); break;
      case RenderCommand::SetFalseEnding: l->setFalseEndingToSecondsFromNow(c.value); break;
      case RenderCommand::SetDissolveLevel: l->setDissolveLevel(c.value); break;
    }
  }
}

CoreEffects TransitionCore::takeAsPreview() {
  CoreEffects fx;
  std::lock_guard lock(mutex_);
  s_.mode = 0;
  s_.shouldSwapNextLayer = true;
  return fx;
}

CoreEffects TransitionCore::clearPreview(int* oldCurrent) {
  CoreEffects fx;
  std::lock_guard lock(mutex_);
  if (oldCurrent) *oldCurrent = s_.roles.current;
  std::swap(s_.roles.current, s_.roles.next);
  s_.masterDissolve = 1;
  fx.main.push_back({MainCall::RolesChanged, -1, s_.roles});
  return fx;
}

CoreEffects TransitionCore::setMode(int mode) {
  CoreEffects fx;
  std::lock_guard lock(mutex_);
  s_.mode = mode;
  s_.shouldForceDraw = true;
  return fx;
}

CoreEffects TransitionCore::forceDraw() {
  CoreEffects fx;
  std::lock_guard lock(mutex_);
  s_.shouldForceDraw = true;
  return fx;
}

}  // namespace cdk
