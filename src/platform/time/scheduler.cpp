#include "platform/time/scheduler.h"

#include "platform/time/qt_scheduler.h"

#include <atomic>

namespace cdk {

namespace {
std::atomic<Scheduler*> installed{nullptr};

Scheduler& defaultScheduler() {
  // Lives as long as the process: objects keep references to it, and its
  // timer must outlive every call scheduled on it.
  static QtScheduler* const scheduler = new QtScheduler;
  return *scheduler;
}
}  // namespace

void ScheduledCall::cancel() {
  if (!state_) return;
  std::shared_ptr<State> state = state_;
  state->cancelled = true;
  if (state->scheduler) state->scheduler->release(*state);
  // What the callback captured goes now, not when the last handle does.
  Scheduler::Callback dead = std::move(state->fn);
  state->fn = nullptr;
}

bool ScheduledCall::isPending() const { return state_ && state_->alive(); }

Scheduler::~Scheduler() {
  Scheduler* self = this;
  installed.compare_exchange_strong(self, nullptr);
}

Scheduler& Scheduler::main() {
  if (Scheduler* s = installed.load(std::memory_order_acquire)) return *s;
  return defaultScheduler();
}

void Scheduler::setMain(Scheduler* s) { installed.store(s, std::memory_order_release); }

}  // namespace cdk
