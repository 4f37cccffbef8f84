/*
 * Collects typed text and hands it to the cue handler after a pause or on demand.
 */
#include "engine/typed_number.h"

namespace cdk {

TypedNumber::TypedNumber(CueHandler cue, Scheduler* scheduler) : cue_(std::move(cue)), scheduler_(scheduler) {}

TypedNumber::~TypedNumber() { timer_.cancel(); }

void TypedNumber::keyTyped(const QString& text) {
  if (text.isEmpty()) return;
  text_ += text;
  timer_.cancel();
  timer_ = scheduler().callAfter(kWaitSeconds, &owner_, [this] { cueNow(); }, RunLoopMode::Default);
}

void TypedNumber::clear() {
  text_.clear();
  timer_.cancel();
}

void TypedNumber::cueNow() {
  timer_.cancel();
  // Copied and emptied before the handler runs, so a key typed from within it starts a new number.
  const QString number = text_;
  text_.clear();
  if (!number.isEmpty() && cue_) cue_(number);
}

void TypedNumber::cancel() { timer_.cancel(); }

}  // namespace cdk
