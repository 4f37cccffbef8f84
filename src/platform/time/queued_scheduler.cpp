/*
 * Keeps deferred calls ordered by due time and runs them one at a time when a subclass asks.
 * entries_ holds the state of a call by sequence number, while the two sets hold only (due,
 * sequence) keys, so a key must be erased before due changes. schedule() fills both, runNext()
 * takes the key out before running the callback, and forget() drops the entry. Callbacks can
 * re-enter the scheduler, so a repeating call's entry is looked up again after its callback
 * returns.
 */
#include "platform/time/queued_scheduler.h"

#include <QLoggingCategory>

#include <cmath>

namespace cdk {

namespace {
// Repeating timers never spin faster than this.
constexpr double kMinimumInterval = 0.001;
}  // namespace

QueuedScheduler::QueuedScheduler() = default;

QueuedScheduler::~QueuedScheduler() {
  auto entries = std::move(entries_);
  entries_.clear();
  default_.clear();
  common_.clear();
  for (auto& [seq, entry] : entries) {
    QObject::disconnect(entry.ownerGone);
    // Handles can outlive the scheduler; with this pointer cleared, a later cancel() no longer
    // calls release() on it.
    entry.state->scheduler = nullptr;
    entry.state->cancelled = true;
  }
  // Callbacks (and what they captured) go last, when nothing refers to them.
  for (auto& [seq, entry] : entries) {
    Callback dead = std::move(entry.state->fn);
    entry.state->fn = nullptr;
  }
}

ScheduledCall QueuedScheduler::callAfter(double seconds, const QObject* owner, Callback fn,
                                         RunLoopMode mode) {
  return schedule(seconds, 0, owner, std::move(fn), mode);
}

ScheduledCall QueuedScheduler::repeatEvery(double seconds, const QObject* owner, Callback fn,
                                           RunLoopMode mode) {
  // A NaN fails the comparison and also gets the minimum. The result must stay above 0, since
  // schedule() marks a call as repeating only for a positive interval.
  const double interval = seconds >= kMinimumInterval ? seconds : kMinimumInterval;
  return schedule(interval, interval, owner, std::move(fn), mode);
}

ScheduledCall QueuedScheduler::schedule(double seconds, double interval, const QObject* owner,
                                        Callback fn, RunLoopMode mode) {
  if (!(seconds >= 0)) seconds = 0;  // negative and NaN
  auto state = std::make_shared<ScheduledCall::State>();
  state->fn = std::move(fn);
  state->mode = mode;
  state->interval = interval;
  state->repeating = interval > 0;
  state->sequence = nextSequence_++;
  const double start = now();
  state->due = start + seconds;
  state->scheduler = this;

  Entry entry;
  entry.state = state;
  entry.origin = start;
  entry.ticks = 1;
  if (owner) {
    state->owner = owner;
    state->hasOwner = true;
    const quint64 seq = state->sequence;
    entry.ownerGone = QObject::connect(owner, &QObject::destroyed, &guard_,
                                       [this, seq] { ownerDestroyed(seq); });
  }
  entries_.emplace(state->sequence, std::move(entry));
  queueFor(mode).insert({state->due, state->sequence});
  queueChanged();
  return ScheduledCall(std::move(state));
}

void QueuedScheduler::beginModal() {
  ++modalDepth_;
  queueChanged();
}

void QueuedScheduler::endModal() {
  if (modalDepth_ == 0) {
    qWarning("Scheduler: endModal() without a matching beginModal()");
    return;
  }
  // Only the outermost end makes held default-mode calls runnable again, so inner ends change
  // nothing.
  if (--modalDepth_ == 0) queueChanged();
}

void QueuedScheduler::release(ScheduledCall::State& call) {
  if (call.scheduler != this) return;
  const quint64 seq = call.sequence;
  queueFor(call.mode).erase({call.due, seq});
  forget(seq);
  queueChanged();
}

size_t QueuedScheduler::pendingCount() const {
  size_t n = 0;
  for (const auto& [seq, entry] : entries_)
    if (entry.state->alive()) ++n;
  return n;
}

const std::set<QueuedScheduler::Key>* QueuedScheduler::earliestQueue(double limit,
                                                                     quint64 sequenceLimit,
                                                                     Key* key) const {
  const std::set<Key>* best = nullptr;
  auto consider = [&](const std::set<Key>& queue) {
    for (const Key& k : queue) {
      // Keys are sorted by due time, so nothing further on can qualify. A too-new sequence is
      // skipped instead, because an older call may sit behind it.
      if (k.first > limit) break;
      if (k.second >= sequenceLimit) continue;
      if (!best || k < *key) {
        best = &queue;
        *key = k;
      }
      break;
    }
  };
  consider(common_);
  if (!inModal()) consider(default_);
  return best;
}

std::optional<double> QueuedScheduler::nextDue() const {
  Key key;
  if (!earliestQueue(INFINITY, UINT64_MAX, &key)) return std::nullopt;
  return key.first;
}

bool QueuedScheduler::runNext(double limit, quint64 sequenceLimit) {
  Key key;
  const std::set<Key>* found = earliestQueue(limit, sequenceLimit, &key);
  if (!found) return false;
  const quint64 seq = key.second;
  // Removed before the callback so that a nested event loop cannot pick the same call again. The
  // cast drops a const that only earliestQueue() added.
  const_cast<std::set<Key>*>(found)->erase(key);

  auto it = entries_.find(seq);
  if (it == entries_.end()) return true;
  std::shared_ptr<ScheduledCall::State> state = it->second.state;
  if (!state->alive()) {
    forget(seq);
    return true;
  }

  aboutToRun(key.first);
  // The callback runs from a local: cancelling the call, or destroying its
  // owner, from inside the callback releases nothing that is still running.
  Callback fn = std::move(state->fn);
  state->fn = nullptr;
  if (!state->repeating) {
    // Marked done and forgotten first, so inside its own callback a one-shot call is no longer
    // pending and cancelling it finds nothing to release.
    state->done = true;
    forget(seq);
    if (fn) fn();
    return true;
  }

  if (fn) fn();
  auto again = entries_.find(seq);
  if (again == entries_.end()) return true;  // cancelled or owner gone meanwhile
  if (!state->alive()) {
    forget(seq);
    return true;
  }
  Entry& entry = again->second;
  state->fn = std::move(fn);
  const double t = now();
  // Counting from origin keeps small delays from adding up. With interval 1, origin 10 and ticks
  // 1, a run ending at 11.2 is next due at 12; one ending at 13.5 has missed 12, so the phase
  // restarts there and the next is due at 14.5.
  const double onPhase = entry.origin + double(entry.ticks + 1) * state->interval;
  if (onPhase > t) {
    ++entry.ticks;
    state->due = onPhase;
  } else {
    // Late by a whole interval or more: skip the missed ticks.
    entry.origin = t;
    entry.ticks = 1;
    state->due = t + state->interval;
  }
  queueFor(state->mode).insert({state->due, seq});
  queueChanged();
  return true;
}

void QueuedScheduler::forget(quint64 seq) {
  auto it = entries_.find(seq);
  if (it == entries_.end()) return;
  Entry entry = std::move(it->second);
  entries_.erase(it);
  QObject::disconnect(entry.ownerGone);
  if (entry.state->scheduler == this) entry.state->scheduler = nullptr;
  // entry (and maybe the last reference to the state) goes here, after the
  // map is consistent again.
}

void QueuedScheduler::ownerDestroyed(quint64 seq) {
  auto it = entries_.find(seq);
  if (it == entries_.end()) return;
  // This reference keeps the state alive past forget(), so the callback is destroyed only once
  // queue and map no longer mention the call.
  std::shared_ptr<ScheduledCall::State> state = it->second.state;
  queueFor(state->mode).erase({state->due, seq});
  forget(seq);
  Callback dead = std::move(state->fn);
  state->fn = nullptr;
  queueChanged();
}

}  // namespace cdk
