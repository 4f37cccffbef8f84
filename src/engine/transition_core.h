#pragma once
// The take/transition state of one video view: its per-refresh tick and every
// event of a take.
//
// Everything the render thread and the main thread share about transitions
// lives here, behind one mutex. Every event (a take, a link, End All, a delay
// or loop timer, a layer's transition point or end, a switch, the tick) is a
// method that changes the state under the lock and returns the effects it
// asks for: layer commands for the render thread, an ordered list of work for
// the main thread (layer calls, timers to arm and cancel, notices to the view
// and its document), console and playback lines, a draw with the composite
// parameters. The caller runs them after the lock is released. Layer roles
// are indices into the view's three layers and are swapped inside the lock,
// so a swap never waits for the main thread; the main thread hears of it
// through a queued call.
//
// The core owns no timer: it says which of its timers to arm or cancel, keeps
// which are armed, and is told when one fires. Timed animations (the mix of a
// paused clip, End All and fades) are records (start, duration) read from the
// clock given to the tick; their end is found by the tick and handed to the
// main thread once.
//
// The switches the layers read during a render (looping, linking, freeze,
// program mode) are part of the state; a copy of them is published in one
// atomic word whenever an event ends, for readers that must not wait.

#include "engine/loop_link_setup.h"
#include "platform/gl/composite.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace cdk {

class CDKLayer;

// Which layer (0 = layerA, 1 = layerB, 2 = layerC) holds each role.
struct LayerRoles {
  int current = 0;
  int next = 1;
  int loop = 2;
  bool operator==(const LayerRoles&) const = default;
};

// The kind of the transition under way or last set up. The numbers are the
// ones the playback log prints.
enum class TransitionType : int {
  None = 0,
  Cut = 1,
  Mix = 2,
  Delay = 3,
  EndAll = 4,
};

// A timed animation: progress runs from 0 to 1 linearly over the duration.
struct AnimationRecord {
  bool running = false;
  double start = 0;
  double duration = 0;
  // Progress at time now, within [0, 1]; 1 for a zero or negative duration.
  double progress(double now) const;
  bool ended(double now) const { return running && progress(now) >= 1.0; }
};

// How a view runs its mixes. By default a take or link mix follows the
// outgoing clip's remaining play time (a paused clip's mix runs on its own
// time) and a loop mix follows the remaining time. With timedMixes every mix
// is a timed animation: a next mix lasts its length, or the outgoing clip's
// remaining time x rate when that is shorter and the clip is neither frozen
// nor held by the freeze; a loop mix lasts the remaining time x rate; the
// end of a next mix tells the outgoing layer to end its clip (its end then
// swaps), and the end of a loop mix leaves the swap to the end of the clip.
// With keepsOutgoingClip, a layer that leaves the air keeps its clip: it is
// stopped and muted instead of emptied.
struct TransitionPolicy {
  bool timedMixes = false;
  bool keepsOutgoingClip = false;
};

// The lengths of timed mixes, never below 0. d: the mix length asked; r:
// the outgoing clip's remaining time x rate.
double timedNextMixLength(double d, double r, bool freezeTemp, bool frozen);
double timedLoopMixLength(double r);

// What the draw step of one refresh needs, read from the state under the
// lock. Dissolve inputs name the layer whose picture feeds them, -1 for the
// opaque black background.
struct CompositeParams {
  gl::DisplayMode mode = gl::DisplayMode::Composite;
  float loopDissolve = 0;     // loop dissolve time (current -> loop)
  float nextDissolve = 0;     // next dissolve time (loop output -> next)
  float masterDissolve = 1;   // master dissolve time (black -> next output)
  int loopImage = -1;         // the loop dissolve's image
  int loopTarget = -1;        // the loop dissolve's target
  bool nextImageIsLoopOutput = false;  // else black
  int nextTarget = -1;        // the next dissolve's target
  bool operator==(const CompositeParams&) const = default;
};

// Work the render thread does on a layer after the lock is released (these
// are the layer calls allowed on the render thread).
struct RenderCommand {
  enum Kind { SetRate, EmptyLayer, SetFalseEnding, SetDissolveLevel } kind = SetRate;
  int layer = 0;
  float value = 0;
  bool operator==(const RenderCommand&) const = default;
};

// The core's timers; the view holds one scheduled call for each.
enum class CoreTimer : int {
  Cut,        // the cut (or mix start) a take starts a moment later
  NextDelay,  // the black of a delay before the next clip
  LoopDelay,  // the black of a delay before the clip loops
};
constexpr int kCoreTimers = 3;

// Work for the main thread, run in order: queued by the render thread, or run
// at once by the main thread after an event.
struct MainCall {
  enum Kind {
    // The role rule over the given `roles` (those of the moment it was made).
    SetLayers,
    LayerDidSwap,         // program view only: the document hears of the swap
    UpdateShowControls,
    MovieEnded,           // `layer`'s clip is over (ended by the view when it already stands at its end)
    SetWillAutoTakeOff,   // `layer`'s willAutoTake := NO
    UnfreezeLayer,        // `layer`'s isFrozen := NO
    FreezeIfStill,        // `layer`'s isFrozen := YES when its roll is a still image
    SetupLoopAfterDelay,  // the loop layer is loaded again 0.2 s later
    AbortAnimationEnded,  // End All or fade over: link after it, or end `layer`
    RolesChanged,         // change notice of currentLayer / nextLayer / loopLayer

    // Layer calls of the main thread.
    PlayLayer,            // `layer`'s play()
    SetLayerRate,         // `layer`'s rate := value
    SetLayerDissolve,     // `layer`'s dissolve level := value
    EmptyLayer,           // `layer` lets its clip go
    LoadLoopLayer,        // the loop layer of `roles` takes the clip of its current layer
    MuteLayer,            // `layer` is muted
    SetLinkAfterAbort,    // `layer` links once its fade is over
    ClearLinkAfterAbort,  // `layer`'s link after its fade is under way
    EndLayerMovie,        // `layer` is told to end its clip (it reports the end)

    // The view's own steps.
    ApplyRoleRule,        // the role rule over the roles as they are when it runs
    ApplyRoleRuleLater,   // the same, from the main loop (after the event)
    ArmTimer,             // `timer` in `value` seconds (a new one replaces an armed one)
    CancelTimer,          // `timer` no longer fires
    EndClipLater,         // from the main loop: the end of `layer`'s clip, if it is still on air
    MovieEndedLater,      // MovieEnded from the main loop
    LayerDidSwapLater,    // LayerDidSwap from the main loop
    LoopingChanged,       // change notices of the switches
    LinkingChanged,
    FreezeChanged,
    LoopChangeNotice,     // the delegate's loopTempChanged with `origin`, 0.1 s later
    UpdateLinkImageLater, // the link status image, 0.05 s later
  } kind = SetLayers;
  int layer = -1;
  LayerRoles roles;
  float value = 0;
  CoreTimer timer = CoreTimer::Cut;
  LoopLinkSetup::LoopChangeOrigin origin = LoopLinkSetup::LoopChangeOrigin::Operator;
  bool operator==(const MainCall& o) const {
    return kind == o.kind && layer == o.layer && roles == o.roles && value == o.value && timer == o.timer &&
           origin == o.origin;
  }
};

// Which armed step the tick ran (the first whose layer brought a picture).
enum class TickBranch {
  None,
  StartFade,     // End All or a fade of the clip on air starts
  SwapLoop,      // the loop layer goes on air (a loop cut, or a loop mix over)
  SwapNext,      // the next layer goes on air (a cut, or a mix over)
  StartLoopMix,  // a loop mix starts
  StartNextMix,  // a mix into the next clip starts
};

struct CoreEffects {
  TickBranch branch = TickBranch::None;
  std::vector<RenderCommand> render;
  std::vector<MainCall> main;
  QStringList console;
  QStringList playback;
  bool draw = false;
  CompositeParams composite;

  void append(CoreEffects&& other);
  bool hasMain(MainCall::Kind k) const;
};

// The state itself. Read it through TransitionCore::state() (a copy).
struct TransitionState {
  LayerRoles roles;
  bool programView = false;

  // Arming and running flags.
  bool shouldSwapNextLayer = false;
  bool shouldSwapLoopLayer = false;
  bool shouldStartNextTransition = false;
  bool shouldStartLoopTransition = false;
  bool shouldAbort = false;
  bool didAbort = false;
  bool timedEnd = false;
  bool isTransitioningNext = false;
  bool isTransitioningLoop = false;
  bool willTransitionNext = false;
  bool willTransitionLoop = false;
  bool isAborting = false;
  bool shouldTakeAtDate = false;
  double takeAtDate = 0;  // wall-clock seconds
  TransitionType transitionType = TransitionType::None;
  float transitionDuration = 0;
  float abortingForDuration = 0;
  double transitionStartedLayerRemainingTimesRate = 0;
  AnimationRecord mixAnimation;
  AnimationRecord abortAnimation;
  AnimationRecord loopAnimation;  // timed loop mixes only

  // Timers armed, by CoreTimer; the armed cut timer starts a mix instead.
  std::array<bool, kCoreTimers> timers{};
  bool cutTimerStartsMix = false;
  // A delay (next or loop) shows black until its timer fires.
  bool waitingOnTimer = false;
  // The clip on air passed its transition point (a link or loop that comes
  // on later starts at once).
  bool transitionPointPassed = false;
  // Which layers already reported the end of their clip since they became
  // current or were loaded: a clip ends once, whatever reports it.
  std::array<bool, 3> endSeen{};

  // Switches the layers read during a render.
  bool isLooping = false;
  bool isLinking = false;
  bool freezeTemp = false;
  std::optional<bool> viewProgramMode;

  // Per-tick image flags, by layer index (so they follow their layer through
  // a swap), and a forced draw.
  std::array<bool, 3> dirty{};
  bool shouldForceDraw = false;

  // Draw state.
  gl::DisplayMode mode = gl::DisplayMode::Composite;
  float masterDissolve = 1;
  int loopImage = -1, loopTarget = -1, nextTarget = -1;
  bool nextImageIsLoopOutput = false;

  bool timerArmed(CoreTimer t) const { return timers[static_cast<int>(t)]; }
  // What the clip on air is told of the freeze: not while a mix into the
  // next clip runs (the mix's outgoing clip must end, never stand).
  bool freezeHeldOnAir() const {
    return freezeTemp && !(isTransitioningNext && transitionType == TransitionType::Mix);
  }
};

// What the tick reads of the layers (render thread). Tests give fixed values.
struct LayerReadings {
  double remainingTimesRate = 0;  // of the current layer
  float rate = 0;                 // of the current layer, when it was read
  bool frozen = false;            // the current layer stands frozen
};

// What the view knows when an event comes: its copies of the show's
// durations, the show's own take fade and End All duration, and the clip on
// air (its current layer).
struct ViewFacts {
  float takeDuration = 0;
  float linkDuration = 0;
  float loopDuration = 0;
  float fadeOnTakeDuration = 0;  // the view's copy
  float showFadeOnTake = 0;      // the show's, at the moment of the take
  float showAbortDuration = 0;   // the show's End All duration
  bool clipOnAir = false;        // the current layer holds a clip
  bool clipEnded = false;        // it stands at its end
  bool clipFrozen = false;
  float clipFadeOut = 0;         // its clip's fade-out duration
};

// The switches as the last event left them, for readers on any thread.
struct Switches {
  bool looping = false;
  bool linking = false;
  bool freeze = false;        // as the document set it
  bool freezeOnAir = false;   // TransitionState::freezeHeldOnAir
  std::optional<bool> programMode;
};

class TransitionCore {
 public:
  explicit TransitionCore(bool programView = false);

  TransitionState state() const;
  void setPolicy(const TransitionPolicy& policy);
  TransitionPolicy policy() const;
  LayerRoles roles() const;
  // Without a lock (any thread, render thread included).
  Switches switches() const;
  // Runs fn on the state under the lock; fn may add effects. For set-ups
  // that no event makes (tests, benchmarks).
  CoreEffects update(const std::function<void(TransitionState&, CoreEffects&)>& fn);

  // --- the tick, in two halves so that the layers render outside the lock.
  struct Pull {
    LayerRoles roles;
    bool current = true;
    bool next = false;
    bool loop = false;
    // A mix is armed: the current layer's rate is read, but only on the
    // tick that may start the mix (mayStartMix): reading it writes a
    // console line, which must not come 60 times a second.
    bool rate = false;
    // The steps armed before the mix start, as they stood.
    bool abortArmed = false, loopArmed = false, nextSwapArmed = false;
    // Whether the pictures got (by role) let the mix start on this tick.
    bool mayStartMix(const std::array<bool, 3>& gotByRole) const;
  };
  // The take at a date and the choice of layers to ask for pictures.
  // wallAtDisplay: the wall clock predicted for the moment the refresh is
  // shown.
  CoreEffects beginTick(double wallAtDisplay, Pull* pull);
  // The first armed step whose layer brought a picture, then the draw
  // decision and the composite parameters. got: which of the asked layers
  // made a new picture, by role as in pull. now: the monotonic clock
  // (animations). current.rate counts only when pull.rate was set and the
  // rate was read.
  CoreEffects finishTick(const Pull& pull, std::array<bool, 3> gotByRole, const LayerReadings& current,
                         double now);

  // One whole tick over real layers (tests and the view): begins, runs the
  // render commands of the first half, pulls pictures for displayTime,
  // reads the current layer, finishes. The returned effects hold both
  // halves; their render commands of the second half are NOT yet run.
  // wallNow and now are read at the same moment.
  CoreEffects tick(const std::array<CDKLayer*, 3>& layers, double wallNow, double now, double displayTime);

  // Runs render commands on layers (render thread).
  static void runRenderCommands(const std::vector<RenderCommand>& commands, const std::array<CDKLayer*, 3>& layers);

  // --- events of the main thread.
  // A take of the cued clip: a cut, a mix or a delay by the take duration,
  // with a fade of the clip on air first where set. With nothing on air, a
  // cut at once, or at the wall-clock date when one is given.
  CoreEffects take(const ViewFacts& f, std::optional<double> wallDate = std::nullopt);
  // The cut itself: the swap is armed and the next layer started.
  CoreEffects startCut();
  CoreEffects startCutAtDate(double wallSeconds);
  // The mix itself: the next layer starts from level 0.
  CoreEffects startMix();
  // A link into the cued clip by the link duration.
  CoreEffects link(const ViewFacts& f);
  // The black of a delay by the transition duration, then a cut.
  CoreEffects setUpDelay();
  CoreEffects timerFired(CoreTimer t);
  // End All: the clip on air fades out over the show's End All duration,
  // or, while a delay shows black, the program ends at once.
  CoreEffects endAll(const ViewFacts& f);
  // A fade of the clip on air over seconds (0: it ends at once).
  CoreEffects abortFor(float seconds);
  // A clip is over (a timed mix or a fade ended it, or a delay waits for
  // its end): a clip that already stands at its end is ended here (its
  // layer will not report again), else its layer is told to end it.
  CoreEffects clipOver(int layer, bool standsAtEnd, const ViewFacts& f);
  // The End All or fade animation of layer is over: the link set to follow
  // the fade goes, else the clip is over.
  CoreEffects fadeOver(int layer, bool linkAfterFade, bool standsAtEnd, const ViewFacts& f);
  CoreEffects mixLoop();
  CoreEffects cutLoop();
  // The loop layer takes the clip on air.
  CoreEffects setupLoop();
  CoreEffects setLooping(bool on, LoopLinkSetup::LoopChangeOrigin origin);
  CoreEffects setLinking(bool on, const ViewFacts& f);
  // Switching the freeze off releases a frozen clip: it fades out (then
  // links when linking), or links at once.
  CoreEffects setFreeze(bool on, const ViewFacts& f);
  CoreEffects setProgramMode(bool on);
  // A clip was cued (or the cue cleared: linking goes off) in the next
  // layer.
  CoreEffects cueNext(bool cued);
  // Reports of a layer (its index): its transition point, the end of its
  // clip. Only the layer on air is heard, and its end only once.
  CoreEffects transitionPointReached(int layer, const ViewFacts& f);
  CoreEffects layerEnded(int layer, const ViewFacts& f);
  // The end of the clip on air, whoever found it: a loop, a link or the
  // transition under way goes on; else the program ends.
  CoreEffects clipEnded(int layer, const ViewFacts& f);
  // Black, nothing left armed or running, the document told.
  CoreEffects endProgram();
  CoreEffects setRoles(const LayerRoles& roles);
  void setProgramView(bool on);

  // Preview cue: the next layer becomes current on its first new picture.
  CoreEffects takeAsPreview();
  // Preview clear: roles of current and next exchanged (the emptied next
  // layer becomes current); the old current is left for the caller to mute,
  // stop and unfreeze. Returns the old current's index in *oldCurrent.
  CoreEffects clearPreview(int* oldCurrent);
  CoreEffects setMode(gl::DisplayMode mode);
  CoreEffects forceDraw();

 private:
  struct Event;
  template <typename Fn>
  CoreEffects run(Fn&& fn);
  void composite(TransitionState& s, const LayerReadings& current, double now, CoreEffects& fx);
  void finishAnimations(TransitionState& s, double now, CoreEffects& fx);
  void publish();

  mutable std::mutex mutex_;
  TransitionState s_;
  TransitionPolicy policy_;
  std::atomic<std::uint32_t> switches_{0};
};

// The dissolve time of a loop mix or a mix that follows the outgoing clip's
// remaining play time: 1 - r / r0, within [0, 1]; 1 when r0 <= 0 (the clip
// stood still when the mix began, so there is nothing to follow).
float remainingTimeDissolve(double r, double r0);

}  // namespace cdk
