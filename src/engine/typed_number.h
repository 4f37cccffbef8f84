#pragma once
// The clip number the operator types on the show window: digits and letters
// collect into a text that is cued 1.5 s after the last key, or at once when
// Return or Enter is pressed (cueNow()).
//
// The wait is a default-mode call of the scheduler, so it holds while a
// sheet runs; it belongs to this object and never fires after it is gone.
//
// Two rules keep the wrong clip off the air:
//  - cueing with nothing typed does nothing (an empty number would match a
//    clip whose number is empty, just before the take);
//  - a key that types no text (a function key, a bare modifier) neither joins
//    the number nor restarts the wait.

#include "platform/time/scheduler.h"

#include <QObject>
#include <QString>

#include <functional>

namespace cdk {

class TypedNumber {
 public:
  static constexpr double kWaitSeconds = 1.5;
  using CueHandler = std::function<void(const QString& number)>;

  // cue is called with the typed text whenever it is due and not empty.
  explicit TypedNumber(CueHandler cue, Scheduler* scheduler = nullptr);
  ~TypedNumber();
  TypedNumber(const TypedNumber&) = delete;
  TypedNumber& operator=(const TypedNumber&) = delete;

  // A typed key's text: appended, and the 1.5 s wait starts again.
  void keyTyped(const QString& text);
  // Delete: the typed text is forgotten and the wait stops.
  void clear();
  // Return / Enter (and the wait's end): cues the text as it stands, if any,
  // then empties it; a pending wait is stopped.
  void cueNow();
  // Stops the wait without cueing (clean-up).
  void cancel();

  const QString& text() const { return text_; }
  bool isWaiting() const { return timer_.isPending(); }

 private:
  Scheduler& scheduler() const { return scheduler_ ? *scheduler_ : Scheduler::main(); }

  CueHandler cue_;
  Scheduler* scheduler_;
  QObject owner_;
  QString text_;
  ScheduledCall timer_;
};

}  // namespace cdk
