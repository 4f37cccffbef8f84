#pragma once
// Deferred calls on the main thread.
//
// Every call is one-shot (or a repeating timer), bound to an owner object: when
// the owner is destroyed the call never runs. Calls are scheduled in a run-loop
// mode: "default" calls wait while a sheet runs in the application's modal
// loop and run, in the order they came due, when it ends; "common" calls
// (default + event tracking) keep running during modal loops.
//
// Everything here is main-thread only (handles included); other threads post
// to the main thread instead. Negative or NaN delays count as 0; repeating
// intervals shorter than 1 ms are raised to 1 ms. Implementations:
// QtScheduler (qt_scheduler.h) and, for tests, VirtualScheduler
// (virtual_scheduler.h).

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace cdk {

enum class RunLoopMode { Default, Common };

class Scheduler;

// A handle to one scheduled call. Copies share the call; cancel() on any copy
// cancels it. A default-constructed handle refers to nothing.
class ScheduledCall {
 public:
  ScheduledCall() = default;
  void cancel();
  // True while the call is scheduled and has neither run (one-shot), been
  // cancelled nor lost its owner.
  bool isPending() const;

  struct State;
  explicit ScheduledCall(std::shared_ptr<State> state) : state_(std::move(state)) {}
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

struct ScheduledCall::State {
  std::function<void()> fn;
  QPointer<const QObject> owner;
  bool hasOwner = false;
  RunLoopMode mode = RunLoopMode::Default;
  double interval = 0;  // seconds; > 0 for repeating timers
  bool repeating = false;
  bool cancelled = false;
  bool done = false;
  quint64 sequence = 0;  // scheduling order, breaks ties between equal due times
  double due = 0;        // scheduler time at which it comes due
  void* impl = nullptr;  // owned by the scheduler implementation
  // The scheduler that holds the call; cleared when it lets go of it (run,
  // cancelled, owner gone, scheduler destroyed).
  Scheduler* scheduler = nullptr;
  bool alive() const { return !cancelled && !done && (!hasOwner || owner); }
};

class Scheduler {
 public:
  using Callback = std::function<void()>;
  // A scheduler installed with setMain() uninstalls itself when destroyed.
  virtual ~Scheduler();

  // Runs fn once, seconds from now (0 = on the next turn of the event loop).
  // owner may be null for calls that belong to the process.
  virtual ScheduledCall callAfter(double seconds, const QObject* owner, Callback fn,
                                  RunLoopMode mode = RunLoopMode::Default) = 0;
  // Runs fn every seconds until cancelled or the owner goes.
  virtual ScheduledCall repeatEvery(double seconds, const QObject* owner, Callback fn,
                                    RunLoopMode mode = RunLoopMode::Default) = 0;

  // Seconds on this scheduler's monotonic clock.
  virtual double now() const = 0;

  // Modal runs nest; while at least one is active default-mode calls are held.
  virtual void beginModal() = 0;
  virtual void endModal() = 0;
  virtual bool inModal() const = 0;

  // The process's scheduler (a QtScheduler unless a test installed another).
  static Scheduler& main();
  // Installs s as the process's scheduler (tests); null restores the default.
  static void setMain(Scheduler* s);

  // Called by ScheduledCall::cancel() on the call's scheduler so that it
  // drops the call (and its timer) at once.
  virtual void release(ScheduledCall::State& call) { (void)call; }
};

// RAII modal run: default-mode calls wait while it lives.
class ModalScope {
 public:
  explicit ModalScope(Scheduler& s = Scheduler::main()) : s_(s) { s_.beginModal(); }
  ~ModalScope() { s_.endModal(); }
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  Scheduler& s_;
};

}  // namespace cdk
