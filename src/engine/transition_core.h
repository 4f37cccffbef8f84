#pragma once
// The take/transition state of one video view and its per-refresh tick.
//
// Everything the render thread and the main thread share about transitions
// lives here, behind one mutex. Every event is a method that changes the
// state under the lock and returns the effects it asks for (layer commands
// for the render thread, calls queued on the main thread, console and
// playback lines, a draw with the composite parameters); the caller runs them
// after the lock is released. Layer roles are indices into the view's three
// layers and are swapped inside the lock, so a swap never waits for the main
// thread; the main thread hears of it through a queued call.
//
// Timed animations (the mix of a paused clip, End All and fades) are records
// (start, duration) read from the clock given to the tick; their end is found
// by the tick and handed to the main thread once.

#include <QString>
#include <QStringList>

#include <array>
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

// A timed animation: progress runs from 0 to 1 linearly over the duration.
struct AnimationRecord {
  bool running = false;
  double start = 0;
  double duration = 0;
  // Progress at time now, within [0, 1]; 1 for a zero or negative duration.
  double progress(double now) const;
  bool ended(double now) const { return running && progress(now) >= 1.0; }
};

// What the draw step of one refresh needs, read from the state under the
// lock. Dissolve inputs name the layer whose picture feeds them, -1 for the
// opaque black background.
struct CompositeParams {
  int mode = 0;               // 0 composite, 5 black, 6 clear red, 7 clear green, other: draw nothing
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

// Work queued on the main thread, first in first out.
struct MainCall {
  enum Kind {
    SetLayers,            // the role rule, applied to `roles` (the roles when it was queued)
    LayerDidSwap,         // program view only
    UpdateShowControls,
    MovieEnded,           // `layer`'s movieEnded (the view's nil sender)
    SetWillAutoTakeOff,   // `layer`'s willAutoTake := NO
    UnfreezeLayer,        // `layer`'s isFrozen := NO
    FreezeIfStill,        // `layer`'s isFrozen := YES when its roll is a still image
    SetupLoopAfterDelay,
    AbortAnimationEnded,  // End All or fade over: link after it, or end `layer`
    RolesChanged,         // change notice of currentLayer / nextLayer / loopLayer
  } kind = SetLayers;
  int layer = -1;
  LayerRoles roles;
  bool operator==(const MainCall& o) const { return kind == o.kind && layer == o.layer && roles == o.roles; }
};

struct CoreEffects {
  // Which branch of the tick ran: 'a' End All/fade start, 'b' loop swap,
  // 'c' next swap, 'd' loop mix start, 'e' next mix start, 0 none.
  char branch = 0;
  std::vector<RenderCommand> render;
  std::vector<MainCall> main;
  QStringList console;
  QStringList playback;
  bool draw = false;
  CompositeParams composite;

  void append(CoreEffects&& other);
  bool hasMain(MainCall::Kind k) const;
};

// The state itself. Read it through TransitionCore::state() (a copy) and
// change it through TransitionCore::update().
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
  int transitionType = 0;
  float transitionDuration = 0;
  float abortingForDuration = 0;
  double transitionStartedLayerRemainingTimesRate = 0;
  AnimationRecord mixAnimation;
  AnimationRecord abortAnimation;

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
  int mode = 0;
  float masterDissolve = 1;
  int loopImage = -1, loopTarget = -1, nextTarget = -1;
  bool nextImageIsLoopOutput = false;
};

// What the tick reads of the layers (render thread). Tests give fixed values.
struct LayerReadings {
  double remainingTimesRate = 0;  // of the current layer
  float rate = 0;                 // of the current layer
};

class TransitionCore {
 public:
  explicit TransitionCore(bool programView = false);

  TransitionState state() const;
  LayerRoles roles() const;
  // Runs fn on the state under the lock; fn may add effects.
  CoreEffects update(const std::function<void(TransitionState&, CoreEffects&)>& fn);

  // --- the tick, in two halves so that the layers render outside the lock.
  struct Pull {
    LayerRoles roles;
    bool current = true;
    bool next = false;
    bool loop = false;
    // The current layer's rate is read only for the tick that may start a
    // mix: reading it writes a console line, which must not come 60 times
    // a second.
    bool rate = false;
  };
  // Step 1 (take at a date) and the choice of layers to ask for pictures.
  // wallNow: seconds on the wall clock.
  CoreEffects beginTick(double wallNow, Pull* pull);
  // Steps 3 (the first armed branch) and 4 (the draw decision and the
  // composite parameters). got: which of the asked layers made a new picture,
  // by role as in pull. now: the monotonic clock (animations).
  CoreEffects finishTick(const Pull& pull, std::array<bool, 3> gotByRole, const LayerReadings& current,
                         double now);

  // One whole tick over real layers (tests and the view): begins, runs the
  // render commands of the first half, pulls pictures for displayTime,
  // reads the current layer, finishes. The returned effects hold both
  // halves; their render commands of the second half are NOT yet run.
  CoreEffects tick(const std::array<CDKLayer*, 3>& layers, double wallNow, double now, double displayTime);

  // Runs render commands on layers (render thread).
  static void runRenderCommands(const std::vector<RenderCommand>& commands, const std::array<CDKLayer*, 3>& layers);

  // --- main-thread events that belong to the draw and the roles.
  // Preview cue: the next layer becomes current on its first new picture.
  CoreEffects takeAsPreview();
  // Preview clear: roles of current and next exchanged (the emptied next
  // layer becomes current); the old current is left for the caller to mute,
  // stop and unfreeze. Returns the old current's index in *oldCurrent.
  CoreEffects clearPreview(int* oldCurrent);
  CoreEffects setMode(int mode);
  CoreEffects forceDraw();

 private:
  void composite(TransitionState& s, const LayerReadings& current, double now, CoreEffects& fx);
  void finishAnimations(TransitionState& s, double now, CoreEffects& fx);

  mutable std::mutex mutex_;
  TransitionState s_;
};

// The dissolve time of a loop mix or a mix that follows the outgoing clip's
// remaining play time: 1 - r / r0, within [0, 1]; 1 when r0 <= 0 (the clip
// stood still when the mix began, so there is nothing to follow).
float remainingTimeDissolve(double r, double r0);

}  // namespace cdk
