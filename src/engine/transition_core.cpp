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

double timedNextMixLength(double d, double r, bool freezeTemp, bool frozen) {
  if (!std::isfinite(d) || d < 0) d = 0;
  if (!std::isfinite(r)) r = 0;
  if (r >= d || freezeTemp || frozen) return d;
  return r > 0 ? r : 0;
}

double timedLoopMixLength(double r) { return std::isfinite(r) && r > 0 ? r : 0; }

float remainingTimeDissolve(double r, double r0) {
  if (!(r0 > 0)) return 1.0f;
  const double t = 1.0 - r / r0;
  if (std::isnan(t)) return 1.0f;
  return clamp01(t);
}

void CoreEffects::append(CoreEffects&& o) {
  if (o.branch != TickBranch::None) branch = o.branch;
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

// ---- the switches word

namespace {

constexpr std::uint32_t kLooping = 1, kLinking = 2, kFreeze = 4, kFreezeOnAir = 8, kProgramModeSet = 16,
                        kProgramMode = 32;

std::uint32_t switchesWord(const TransitionState& s) {
  std::uint32_t w = 0;
  if (s.isLooping) w |= kLooping;
  if (s.isLinking) w |= kLinking;
  if (s.freezeTemp) w |= kFreeze;
  if (s.freezeHeldOnAir()) w |= kFreezeOnAir;
  if (s.viewProgramMode) w |= kProgramModeSet | (*s.viewProgramMode ? kProgramMode : 0);
  return w;
}

}  // namespace

TransitionCore::TransitionCore(bool programView) { s_.programView = programView; }

TransitionState TransitionCore::state() const {
  std::lock_guard lock(mutex_);
  return s_;
}

void TransitionCore::setPolicy(const TransitionPolicy& policy) {
  std::lock_guard lock(mutex_);
  policy_ = policy;
}

TransitionPolicy TransitionCore::policy() const {
  std::lock_guard lock(mutex_);
  return policy_;
}

LayerRoles TransitionCore::roles() const {
  std::lock_guard lock(mutex_);
  return s_.roles;
}

Switches TransitionCore::switches() const {
  const std::uint32_t w = switches_.load(std::memory_order_acquire);
  Switches out;
  out.looping = w & kLooping;
  out.linking = w & kLinking;
  out.freeze = w & kFreeze;
  out.freezeOnAir = w & kFreezeOnAir;
  if (w & kProgramModeSet) out.programMode = (w & kProgramMode) != 0;
  return out;
}

void TransitionCore::publish() { switches_.store(switchesWord(s_), std::memory_order_release); }

CoreEffects TransitionCore::update(const std::function<void(TransitionState&, CoreEffects&)>& fn) {
  CoreEffects fx;
  std::lock_guard lock(mutex_);
  if (fn) fn(s_, fx);
  publish();
  return fx;
}

bool TransitionCore::Pull::mayStartMix(const std::array<bool, 3>& got) const {
  if (!rate || !got[1]) return false;
  // An earlier step that runs on this tick leaves the mix for a later one.
  if (abortArmed && got[0]) return false;
  if (loopArmed && got[2]) return false;
  return !nextSwapArmed;
}

CoreEffects TransitionCore::beginTick(double wallAtDisplay, Pull* pull) {
  CoreEffects fx;
  std::lock_guard lock(mutex_);
  TransitionState& s = s_;
  // A cut waiting for a date goes on the refresh that is shown at the date
  // or after it.
  if (s.shouldTakeAtDate && wallAtDisplay >= s.takeAtDate) {
    fx.console << QStringLiteral("Take Date Hit");
    s.shouldTakeAtDate = false;
    fx.render.push_back({RenderCommand::SetRate, s.roles.next, 1.0f});
    s.shouldSwapNextLayer = true;
  }
  // Which layers are asked for a picture: the next and loop layers only
  // while something involving them is armed or running.
  if (pull) {
    pull->roles = s.roles;
    pull->current = true;
    pull->next = s.shouldSwapNextLayer || s.shouldStartNextTransition || s.isTransitioningNext;
    pull->loop = s.shouldSwapLoopLayer || s.shouldStartLoopTransition || s.isTransitioningLoop;
    pull->rate = s.shouldStartNextTransition;
    pull->abortArmed = s.shouldAbort;
    pull->loopArmed = s.shouldSwapLoopLayer || s.shouldStartLoopTransition;
    pull->nextSwapArmed = s.shouldSwapNextLayer;
  }
  publish();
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

  // The first armed step whose layer brought a picture, and only that one:
  // each needs the picture it is about, and one change a refresh keeps the
  // roles and the composite in step.
  if (s.shouldAbort && currentIsDirty) {
    fx.branch = TickBranch::StartFade;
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
    fx.branch = TickBranch::SwapLoop;
    s.shouldSwapLoopLayer = false;
    s.isTransitioningLoop = false;
    s.loopAnimation.running = false;
    std::swap(s.roles.current, s.roles.loop);
    if (policy_.keepsOutgoingClip) fx.main.push_back({MainCall::MuteLayer, s.roles.loop, s.roles});
    s.transitionPointPassed = false;
    s.endSeen = {false, false, false};
    fx.main.push_back({MainCall::RolesChanged, -1, s.roles});
    // The clip that comes back on air plays at full level whatever the mix
    // left on it.
    fx.render.push_back({RenderCommand::SetDissolveLevel, s.roles.current, 1.0f});
    s.masterDissolve = 1;
    fx.main.push_back({MainCall::SetupLoopAfterDelay, -1, s.roles});
  } else if (s.shouldSwapNextLayer && nextIsDirty) {
    fx.branch = TickBranch::SwapNext;
    if (policy_.keepsOutgoingClip) {
      fx.main.push_back({MainCall::SetLayerRate, s.roles.current, s.roles, 0.0f});
      fx.main.push_back({MainCall::MuteLayer, s.roles.current, s.roles});
    } else {
      fx.render.push_back({RenderCommand::EmptyLayer, s.roles.current, 0});
    }
    s.shouldSwapNextLayer = false;
    s.isTransitioningNext = false;
    s.willTransitionNext = false;
    // The role rule sees the roles as they were before the swap.
    fx.main.push_back({MainCall::SetLayers, -1, s.roles});
    std::swap(s.roles.current, s.roles.next);
    s.transitionPointPassed = false;
    s.endSeen = {false, false, false};
    fx.main.push_back({MainCall::RolesChanged, -1, s.roles});
    fx.main.push_back({MainCall::UnfreezeLayer, s.roles.next, s.roles});
    fx.main.push_back({MainCall::FreezeIfStill, s.roles.current, s.roles});
    fx.render.push_back({RenderCommand::SetDissolveLevel, s.roles.current, 1.0f});
    if (s.programView) fx.main.push_back({MainCall::LayerDidSwap, -1, s.roles});
    s.masterDissolve = 1;
  } else if (s.shouldStartLoopTransition && loopIsDirty) {
    fx.branch = TickBranch::StartLoopMix;
    s.shouldStartLoopTransition = false;
    s.isTransitioningLoop = true;
    s.willTransitionLoop = false;
    if (policy_.timedMixes) {
      s.loopAnimation = {true, now, timedLoopMixLength(current.remainingTimesRate)};
    } else {
      s.transitionStartedLayerRemainingTimesRate = current.remainingTimesRate;
      fx.main.push_back({MainCall::UpdateShowControls, -1, s.roles});
    }
  } else if (s.shouldStartNextTransition && nextIsDirty && pull.rate) {
    fx.branch = TickBranch::StartNextMix;
    if (!policy_.timedMixes) fx.playback << QStringLiteral(" startNextTransition");
    s.shouldStartNextTransition = false;
    s.isTransitioningNext = true;
    s.willTransitionNext = false;
    fx.main.push_back({MainCall::SetLayers, -1, s.roles});
    const double r = current.remainingTimesRate;
    const double mix = -static_cast<double>(s.transitionDuration);
    if (policy_.timedMixes) {
      // The outgoing clip plays on until the animation or the clip ends.
      s.timedEnd = true;
      s.mixAnimation = {true, now, timedNextMixLength(mix, r, s.freezeTemp, current.frozen)};
    } else if (current.rate <= 0.1f || !(r > 0)) {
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

  // Draw when a layer brought a picture or a draw was forced.
  if (s.dirty[s.roles.current] || s.dirty[s.roles.next] || s.dirty[s.roles.loop] || s.shouldForceDraw) {
    fx.draw = true;
    s.shouldForceDraw = false;
    if (s.mode == gl::DisplayMode::Composite) composite(s, current, now, fx);
    fx.composite.mode = s.mode;
  }

  finishAnimations(s, now, fx);
  publish();
  return fx;
}

void TransitionCore::composite(TransitionState& s, const LayerReadings& current, double now, CoreEffects& fx) {
  CompositeParams& p = fx.composite;
  const int cur = s.roles.current, next = s.roles.next, loop = s.roles.loop;
  auto level = [&fx](int layer, float v) { fx.render.push_back({RenderCommand::SetDissolveLevel, layer, v}); };

  // The loop dissolve follows the clip on air to its end.
  if (s.isTransitioningLoop) {
    const float t = policy_.timedMixes
                        ? (s.loopAnimation.running ? clamp01(s.loopAnimation.progress(now)) : 1.0f)
                        : remainingTimeDissolve(current.remainingTimesRate, s.transitionStartedLayerRemainingTimesRate);
    p.loopDissolve = t;
    level(loop, t);
    level(cur, 1 - t);
  } else {
    p.loopDissolve = 0;
    level(loop, 1);
  }
  // The next dissolve, for a mix only: on its own time, or following the
  // outgoing clip.
  if (s.isTransitioningNext && s.transitionType == TransitionType::Mix) {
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
  // The master dissolve takes the whole output to black (End All and fades).
  if (s.isAborting) {
    const float progress = s.abortAnimation.running ? clamp01(s.abortAnimation.progress(now)) : 1.0f;
    s.masterDissolve = 1 - progress;
    level(cur, 1 - progress);
  }
  p.masterDissolve = clamp01(s.masterDissolve);
  // Inputs are refreshed only from layers that brought a new picture; the
  // others keep feeding what they last gave.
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
    if (s.isTransitioningNext)
      fx.main.push_back({policy_.timedMixes ? MainCall::EndLayerMovie : MainCall::MovieEnded, s.roles.current, s.roles});
  }
  // A timed loop mix's end leaves the swap to the end of the clip.
  if (s.loopAnimation.ended(now)) s.loopAnimation.running = false;
  if (s.abortAnimation.ended(now)) {
    s.abortAnimation.running = false;
    s.isAborting = false;
    fx.main.push_back({MainCall::AbortAnimationEnded, s.roles.current, s.roles});
  }
}

CoreEffects TransitionCore::tick(const std::array<CDKLayer*, 3>& layers, double wallNow, double now,
                                 double displayTime) {
  Pull pull;
  CoreEffects fx = beginTick(wallNow + (displayTime - now), &pull);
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
    readings.frozen = c->isFrozen();
    if (pull.mayStartMix(got))
      readings.rate = c->movieRate();
    else
      pull.rate = false;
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

// ---- the events of the main thread
//
// Each public event takes the lock once and runs the steps below on the
// state; a step may run others (a take switches looping off, the end of a
// clip links), and their effects follow one another in the order the steps
// ran.

struct TransitionCore::Event {
  TransitionState& s;
  CoreEffects& fx;
  const TransitionPolicy& policy;

  void call(MainCall::Kind k, int layer = -1, float value = 0) {
    MainCall c{k, layer, s.roles};
    c.value = value;
    fx.main.push_back(c);
  }
  void arm(CoreTimer t, double seconds) {
    s.timers[static_cast<int>(t)] = true;
    MainCall c{MainCall::ArmTimer, -1, s.roles};
    c.timer = t;
    c.value = static_cast<float>(std::max(0.0, seconds));
    fx.main.push_back(c);
  }
  void cancel(CoreTimer t) {
    s.timers[static_cast<int>(t)] = false;
    MainCall c{MainCall::CancelTimer, -1, s.roles};
    c.timer = t;
    fx.main.push_back(c);
  }
  // Cancels a timer the core knows to be armed (a timer that is not armed
  // has nothing to cancel).
  void cancelIfArmed(CoreTimer t) {
    if (s.timerArmed(t)) cancel(t);
  }

  void take(const ViewFacts& f, std::optional<double> date) {
    s.mode = gl::DisplayMode::Composite;
    if (!f.clipOnAir) {
      s.transitionType = TransitionType::Cut;
      if (date)
        startCutAtDate(*date);
      else
        startCut();
      return;
    }
    // A loop delay showing black must not bring the old clip back after the
    // take: the take replaces it.
    cancelLoopDelay();
    setLooping(false, LoopLinkSetup::LoopChangeOrigin::Take);
    setLinking(false, f);
    const float d = f.takeDuration;
    s.transitionDuration = d;
    const bool ended = f.clipEnded;
    if (d == 0) {
      s.transitionType = TransitionType::Cut;
      if (f.fadeOnTakeDuration > 0 && f.showFadeOnTake > 0 && !ended) {
        fadeFirst(f.showFadeOnTake);
      } else if (f.clipFrozen && f.clipFadeOut > 0 && !ended) {
        fadeFirst(f.clipFadeOut);
      } else {
        // A moment later, so that the document's own steps of the take run
        // first; a take at a date has waited already.
        cancelIfArmed(CoreTimer::Cut);
        s.cutTimerStartsMix = false;
        arm(CoreTimer::Cut, date ? 0.01 : 0.1);
      }
    } else if (d < 0) {
      s.transitionType = TransitionType::Mix;
      s.shouldStartNextTransition = true;
      if (date) {
        s.cutTimerStartsMix = true;
        arm(CoreTimer::Cut, 0.1);
      } else {
        startMix();
      }
    } else {
      if (!date) fx.console << QStringLiteral("         AS DELAY");
      s.transitionType = TransitionType::Delay;
      if (f.showFadeOnTake > 0 && !ended) {
        if (!date) fx.console << QStringLiteral("ABORT CURRENT");
        fadeFirst(f.showFadeOnTake);
      } else {
        s.willTransitionNext = false;
        s.isTransitioningNext = true;
        call(MainCall::ApplyRoleRuleLater);
        // The end of the clip starts the delay.
        call(MainCall::MovieEndedLater, s.roles.current);
      }
    }
  }

  // The clip on air fades out first; the cut or the delay follows the fade.
  void fadeFirst(float seconds) {
    s.willTransitionNext = false;
    s.isTransitioningNext = true;
    call(MainCall::ApplyRoleRuleLater);
    abortFor(seconds);
  }

  void startCut() {
    cancelIfArmed(CoreTimer::Cut);
    // The swap is armed first: the prerolled first picture is already
    // waiting in the next layer, so the refresh that comes while the player
    // is still being started can cut. The layer is the one cued now,
    // whatever a swap does to the roles meanwhile.
    const int next = s.roles.next;
    s.shouldSwapNextLayer = true;
    // The layer's play() only marks its render time; the clip itself starts
    // by its rate, or it would stand on its first frame once on air.
    call(MainCall::PlayLayer, next);
    call(MainCall::SetLayerRate, next, 1.0f);
    setupLoop();
  }

  void startCutAtDate(double date) {
    s.takeAtDate = date;
    s.shouldTakeAtDate = true;
  }

  void startMix() {
    cancelIfArmed(CoreTimer::Cut);
    call(MainCall::SetLayerDissolve, s.roles.next, 0.0f);
    call(MainCall::SetLayerRate, s.roles.next, 1.0f);
  }

  void link(const ViewFacts& f) {
    const float d = f.linkDuration;
    s.mode = gl::DisplayMode::Composite;
    s.transitionDuration = d;
    if (d == 0) {
      s.transitionType = TransitionType::Cut;
      s.shouldSwapNextLayer = true;
    } else if (d < 0) {
      s.transitionType = TransitionType::Mix;
      s.shouldStartNextTransition = true;
    } else {
      s.transitionType = TransitionType::Delay;
    }
    if (d < 0) call(MainCall::SetLayerDissolve, s.roles.next, 0.0f);
    if (d <= 0) call(MainCall::SetLayerRate, s.roles.next, 1.0f);
    if (d > 0) setUpDelay();
  }

  void setUpDelay() {
    // Black while the delay runs, then a cut.
    s.transitionType = TransitionType::Cut;
    s.willTransitionNext = false;
    s.isTransitioningNext = true;
    s.masterDissolve = 0;
    s.shouldForceDraw = true;
    call(MainCall::ApplyRoleRuleLater);
    s.waitingOnTimer = true;
    // Set up twice, the first timer goes: one delay, one swap.
    cancelIfArmed(CoreTimer::NextDelay);
    arm(CoreTimer::NextDelay, s.transitionDuration);
  }

  void nextDelayOver() {
    s.timers[static_cast<int>(CoreTimer::NextDelay)] = false;
    s.isTransitioningNext = false;
    s.transitionType = TransitionType::Cut;
    s.willTransitionNext = true;
    call(MainCall::ApplyRoleRuleLater);
    s.waitingOnTimer = false;
    call(MainCall::SetLayerRate, s.roles.next, 1.0f);
    s.shouldSwapNextLayer = true;
  }

  void loopDelayOver() {
    s.timers[static_cast<int>(CoreTimer::LoopDelay)] = false;
    s.waitingOnTimer = false;
    cutLoop();
  }

  void cancelLoopDelay() {
    if (!s.timerArmed(CoreTimer::LoopDelay)) return;
    cancel(CoreTimer::LoopDelay);
    s.waitingOnTimer = false;
  }

  void endAll(const ViewFacts& f) {
    // A take or a loop mix under way stops where it is: the clip that was
    // coming in is stopped and muted, so neither its picture nor its sound
    // outlives the End All, and nothing armed swaps it in during the fade.
    const bool nextComing = s.isTransitioningNext || s.shouldSwapNextLayer || s.shouldStartNextTransition ||
                            s.shouldTakeAtDate || s.timerArmed(CoreTimer::Cut);
    const bool loopComing = s.isTransitioningLoop || s.shouldSwapLoopLayer || s.shouldStartLoopTransition;
    if (nextComing && !s.waitingOnTimer) {
      cancelIfArmed(CoreTimer::Cut);
      s.shouldSwapNextLayer = false;
      s.shouldStartNextTransition = false;
      s.shouldTakeAtDate = false;
      s.mixAnimation.running = false;
      s.timedEnd = false;
      call(MainCall::SetLayerRate, s.roles.next, 0.0f);
      call(MainCall::MuteLayer, s.roles.next);
    }
    if (loopComing) {
      s.shouldSwapLoopLayer = false;
      s.shouldStartLoopTransition = false;
      s.loopAnimation.running = false;
      call(MainCall::SetLayerRate, s.roles.loop, 0.0f);
      call(MainCall::MuteLayer, s.roles.loop);
    }
    s.isLooping = false;
    s.transitionType = TransitionType::EndAll;
    s.isTransitioningNext = false;
    s.isTransitioningLoop = false;
    call(MainCall::LoopingChanged);
    if (nextComing && !f.clipOnAir && !s.waitingOnTimer) {
      // The first take of the program is stopped before its clip came on:
      // there is nothing to fade, and the fade would wait for a picture of
      // an empty layer for ever.
      call(MainCall::EmptyLayer, s.roles.next);
      endProgram();
      return;
    }
    if (s.waitingOnTimer) {
      // A delay shows black: nothing is left to fade. The clips go and the
      // program ends, so the document goes off air rather than staying on
      // air in black.
      cancelIfArmed(CoreTimer::NextDelay);
      cancelIfArmed(CoreTimer::LoopDelay);
      s.waitingOnTimer = false;
      call(MainCall::EmptyLayer, s.roles.current);
      call(MainCall::EmptyLayer, s.roles.next);
      endProgram();
      return;
    }
    abortFor(f.showAbortDuration);
  }

  void abortFor(float seconds) {
    s.abortingForDuration = std::isfinite(seconds) ? std::max(0.0f, seconds) : 0.0f;
    s.shouldAbort = true;
  }

  void mixLoop() {
    s.shouldStartLoopTransition = true;
    call(MainCall::SetLayerRate, s.roles.loop, 1.0f);
  }

  void cutLoop() {
    s.shouldSwapLoopLayer = true;
    call(MainCall::SetLayerRate, s.roles.loop, 1.0f);
  }

  void setupLoop() {
    call(MainCall::LoadLoopLayer);
    s.endSeen[s.roles.loop] = false;
    call(MainCall::ApplyRoleRule);
  }

  void setLooping(bool on, LoopLinkSetup::LoopChangeOrigin origin) {
    s.isLooping = on;
    call(MainCall::LoopingChanged);
    if (on) {
      setupLoop();
    } else {
      // A loop delay showing black would bring the clip back: it is dropped,
      // and the clip's end is handled again as the end of a clip that does
      // not loop (a link, or the end of the program).
      const bool inLoopDelay = s.timerArmed(CoreTimer::LoopDelay);
      cancelLoopDelay();
      call(MainCall::EmptyLayer, s.roles.loop);
      call(MainCall::ApplyRoleRule);
      if (inLoopDelay) call(MainCall::EndClipLater, s.roles.current);
    }
    MainCall notice{MainCall::LoopChangeNotice, -1, s.roles};
    notice.origin = origin;
    fx.main.push_back(notice);
    call(MainCall::UpdateLinkImageLater);
  }

  void setLinking(bool on, const ViewFacts& f) {
    s.isLinking = on;
    call(MainCall::LinkingChanged);
    // Linking switched on after the clip's transition point links at once.
    if (s.transitionPointPassed && on) {
      s.transitionPointPassed = false;
      link(f);
    }
    call(MainCall::UpdateLinkImageLater);
  }

  void setFreeze(bool on, const ViewFacts& f) {
    s.freezeTemp = on;
    call(MainCall::FreezeChanged);
    call(MainCall::UpdateLinkImageLater);
    if (!f.clipFrozen || on) {
      call(MainCall::ApplyRoleRule);
      return;
    }
    // Releasing a frozen clip: fade it out (then link when linking), or
    // link at once.
    if (s.isLinking) {
      if (f.clipFadeOut > 0 && f.linkDuration >= 0) {
        call(MainCall::SetLinkAfterAbort, s.roles.current);
        abortFor(f.clipFadeOut);
      } else {
        link(f);
      }
    } else {
      abortFor(f.clipFadeOut);
    }
  }

  void cueNext(bool cued) {
    s.endSeen[s.roles.next] = false;
    s.shouldTakeAtDate = false;
    s.willTransitionNext = cued;
    call(MainCall::ApplyRoleRuleLater);
    // Nothing cued: nothing to link to. (Switching linking off never links,
    // so it needs no facts.)
    if (!cued && s.isLinking) setLinking(false, ViewFacts{});
  }

  void transitionPointReached(int layer, const ViewFacts& f) {
    // A clip that has left the air (a cut in its last seconds) has no say.
    if (layer >= 0 && layer != s.roles.current) return;
    fx.playback << QStringLiteral("transitionPointReached");
    if (!s.transitionPointPassed) {
      if (s.isLooping)
        mixLoop();
      else if (s.isLinking)
        link(f);
    }
    s.transitionPointPassed = true;
  }

  void clipOver(int layer, bool standsAtEnd, const ViewFacts& f) {
    if (layer < 0 || layer > 2) return;
    if (!standsAtEnd)
      call(MainCall::EndLayerMovie, layer);
    else if (layer == s.roles.current)
      clipEnded(layer, f);
  }

  void fadeOver(int layer, bool linkAfterFade, bool standsAtEnd, const ViewFacts& f) {
    if (linkAfterFade) {
      call(MainCall::ClearLinkAfterAbort, layer);
      link(f);
      return;
    }
    s.didAbort = true;
    clipOver(layer, standsAtEnd, f);
  }

  void layerEnded(int layer, const ViewFacts& f) {
    // Only the clip on air ends the air, and only once: its natural end and
    // an end the view forced can both be reported.
    if (layer < 0 || layer > 2 || layer != s.roles.current) return;
    if (s.endSeen[layer]) return;
    s.endSeen[layer] = true;
    clipEnded(layer, f);
  }

  void clipEnded(int layer, const ViewFacts& f) {
    s.transitionPointPassed = false;
    s.timedEnd = false;
    call(MainCall::UnfreezeLayer, layer);
    if (!s.viewProgramMode.value_or(false)) return;

    if (s.isLooping && s.isTransitioningLoop) {
      // A loop mix under way: its end is the loop swap.
      s.shouldSwapLoopLayer = true;
      return;
    }
    if (s.isLooping) {
      if (f.loopDuration == 0) {
        cutLoop();
      } else {
        s.waitingOnTimer = true;
        s.masterDissolve = 0;
        s.shouldForceDraw = true;
        cancelIfArmed(CoreTimer::LoopDelay);
        arm(CoreTimer::LoopDelay, f.loopDuration);
      }
      return;
    }
    if (s.isTransitioningNext) {
      // A mix, a delay or a cut waited for this end. A timed mix under way
      // is over: its end must not end the clip that comes on air.
      if (policy.timedMixes) s.mixAnimation.running = false;
      s.didAbort = false;
      if (s.transitionDuration < 0) {
        s.shouldSwapNextLayer = true;
      } else if (s.transitionDuration > 0) {
        setUpDelay();
      } else {
        call(MainCall::SetLayerRate, s.roles.next, 1.0f);
        s.shouldSwapNextLayer = true;
      }
      return;
    }
    if (s.willTransitionNext && s.isLinking && !s.didAbort && f.linkDuration >= 0) {
      s.didAbort = false;
      link(f);
      return;
    }
    if (s.willTransitionNext)
      fx.playback << QStringLiteral("     ** Zombies Avoided **, transType = %1")
                         .arg(static_cast<int>(s.transitionType));
    endProgram();
  }

  void endProgram() {
    call(MainCall::MuteLayer, s.roles.current);
    cancelIfArmed(CoreTimer::Cut);
    cancelIfArmed(CoreTimer::NextDelay);
    cancelIfArmed(CoreTimer::LoopDelay);
    s.waitingOnTimer = false;
    s.transitionPointPassed = false;
    s.shouldForceDraw = true;
    s.willTransitionNext = false;
    s.masterDissolve = 0;
    s.isLooping = false;
    s.isLinking = false;
    s.transitionType = TransitionType::None;
    s.didAbort = false;
    s.isAborting = false;
    s.shouldSwapNextLayer = false;
    s.shouldSwapLoopLayer = false;
    s.shouldStartNextTransition = false;
    s.shouldStartLoopTransition = false;
    s.shouldAbort = false;
    s.shouldTakeAtDate = false;
    s.isTransitioningNext = false;
    s.isTransitioningLoop = false;
    s.timedEnd = false;
    s.mixAnimation.running = false;
    s.abortAnimation.running = false;
    s.loopAnimation.running = false;
    call(MainCall::LoopingChanged);
    call(MainCall::LinkingChanged);
    call(MainCall::ApplyRoleRuleLater);
    if (s.programView) call(MainCall::LayerDidSwapLater);
  }
};

template <typename Fn>
CoreEffects TransitionCore::run(Fn&& fn) {
  CoreEffects fx;
  {
    std::lock_guard lock(mutex_);
    Event e{s_, fx, policy_};
    fn(e);
    publish();
  }
  return fx;
}

CoreEffects TransitionCore::take(const ViewFacts& f, std::optional<double> wallDate) {
  return run([&](Event& e) { e.take(f, wallDate); });
}
CoreEffects TransitionCore::startCut() { return run([&](Event& e) { e.startCut(); }); }
CoreEffects TransitionCore::startCutAtDate(double wallSeconds) {
  return run([&](Event& e) { e.startCutAtDate(wallSeconds); });
}
CoreEffects TransitionCore::startMix() { return run([&](Event& e) { e.startMix(); }); }
CoreEffects TransitionCore::link(const ViewFacts& f) { return run([&](Event& e) { e.link(f); }); }
CoreEffects TransitionCore::setUpDelay() { return run([&](Event& e) { e.setUpDelay(); }); }
CoreEffects TransitionCore::endAll(const ViewFacts& f) { return run([&](Event& e) { e.endAll(f); }); }
CoreEffects TransitionCore::abortFor(float seconds) { return run([&](Event& e) { e.abortFor(seconds); }); }
CoreEffects TransitionCore::clipOver(int layer, bool standsAtEnd, const ViewFacts& f) {
  return run([&](Event& e) { e.clipOver(layer, standsAtEnd, f); });
}
CoreEffects TransitionCore::fadeOver(int layer, bool linkAfterFade, bool standsAtEnd, const ViewFacts& f) {
  return run([&](Event& e) { e.fadeOver(layer, linkAfterFade, standsAtEnd, f); });
}
CoreEffects TransitionCore::mixLoop() { return run([&](Event& e) { e.mixLoop(); }); }
CoreEffects TransitionCore::cutLoop() { return run([&](Event& e) { e.cutLoop(); }); }
CoreEffects TransitionCore::setupLoop() { return run([&](Event& e) { e.setupLoop(); }); }
CoreEffects TransitionCore::setLooping(bool on, LoopLinkSetup::LoopChangeOrigin origin) {
  return run([&](Event& e) { e.setLooping(on, origin); });
}
CoreEffects TransitionCore::setLinking(bool on, const ViewFacts& f) {
  return run([&](Event& e) { e.setLinking(on, f); });
}
CoreEffects TransitionCore::setFreeze(bool on, const ViewFacts& f) {
  return run([&](Event& e) { e.setFreeze(on, f); });
}
CoreEffects TransitionCore::setProgramMode(bool on) { return run([&](Event& e) { e.s.viewProgramMode = on; }); }
CoreEffects TransitionCore::cueNext(bool cued) { return run([&](Event& e) { e.cueNext(cued); }); }
CoreEffects TransitionCore::transitionPointReached(int layer, const ViewFacts& f) {
  return run([&](Event& e) { e.transitionPointReached(layer, f); });
}
CoreEffects TransitionCore::layerEnded(int layer, const ViewFacts& f) {
  return run([&](Event& e) { e.layerEnded(layer, f); });
}
CoreEffects TransitionCore::clipEnded(int layer, const ViewFacts& f) {
  return run([&](Event& e) { e.clipEnded(layer, f); });
}
CoreEffects TransitionCore::endProgram() { return run([&](Event& e) { e.endProgram(); }); }

CoreEffects TransitionCore::timerFired(CoreTimer t) {
  return run([&](Event& e) {
    switch (t) {
      case CoreTimer::Cut:
        e.s.timers[static_cast<int>(CoreTimer::Cut)] = false;
        if (e.s.cutTimerStartsMix)
          e.startMix();
        else
          e.startCut();
        break;
      case CoreTimer::NextDelay: e.nextDelayOver(); break;
      case CoreTimer::LoopDelay: e.loopDelayOver(); break;
    }
  });
}

CoreEffects TransitionCore::setRoles(const LayerRoles& roles) {
  return run([&](Event& e) {
    e.s.roles = roles;
    e.s.transitionPointPassed = false;
    e.s.endSeen = {false, false, false};
    e.call(MainCall::RolesChanged);
  });
}

void TransitionCore::setProgramView(bool on) {
  std::lock_guard lock(mutex_);
  s_.programView = on;
}

CoreEffects TransitionCore::takeAsPreview() {
  return run([&](Event& e) {
    e.s.mode = gl::DisplayMode::Composite;
    e.s.shouldSwapNextLayer = true;
  });
}

CoreEffects TransitionCore::clearPreview(int* oldCurrent) {
  return run([&](Event& e) {
    if (oldCurrent) *oldCurrent = e.s.roles.current;
    std::swap(e.s.roles.current, e.s.roles.next);
    e.s.masterDissolve = 1;
    e.s.transitionPointPassed = false;
    e.s.endSeen = {false, false, false};
    e.call(MainCall::RolesChanged);
  });
}

CoreEffects TransitionCore::setMode(gl::DisplayMode mode) {
  return run([&](Event& e) {
    e.s.mode = mode;
    e.s.shouldForceDraw = true;
  });
}

CoreEffects TransitionCore::forceDraw() { return run([&](Event& e) { e.s.shouldForceDraw = true; }); }

}  // namespace cdk
