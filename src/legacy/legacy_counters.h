#pragma once
// The legacy program's counters: its digit-image counter computes its own
// digits from a movie time, and one 0.1 s timer drives the four text
// counters, the meter level and the scrubber in turn (each job once every
// 0.4 s, for the output in use).

#include "legacy/legacy_rules.h"
#include "platform/time/scheduler.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

namespace cdk {
class CDKLayer;
class CounterView;
class DoubleSlider;
class SecondsCounterView;
}  // namespace cdk

namespace cdk::legacy {

// --- digit-image counter ---------------------------------------------------

// What a digit counter shows: the sign and hour1, hour2, min1, min2, sec1,
// sec2, frame1, frame2, each 0 to 9. needsDisplay stays set until a time
// comes that changes nothing.
struct CounterDigits {
  bool negative = true;
  std::array<int, 8> digits{};
  bool needsDisplay = false;
};

// The digits for time t (none: the counter has no time) in a counter of the
// given type; frames are counted (in sixtieths) only for types 0 and 1.
// needsDisplay in the answer says whether the counter must be redrawn: the
// sign or a digit changed (or, without a time, a redraw was still due).
// Times of 100 hours or more show 99:59:59:59, the most the two hour digits
// hold; a time scale of 0 reads as 0 s.
CounterDigits calcCounterDigits(const CounterDigits& shown, const std::optional<MovieTime>& t, int counterType);

// Gives a digit-image counter a movie time: computes its digits and redraws
// it only when they changed.
void setCounterViewTime(CounterView& view, CounterDigits& state, const std::optional<MovieTime>& t);

// --- the level indicators -------------------------------------------------

// The show window's one-band level: a bar from 0 to 60 (the layer's
// audioLevel), green, then yellow, then red towards the top. It only shows:
// the show window disables it, and it looks the same then.
class LegacyLevelIndicator : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaximum = 60;
  explicit LegacyLevelIndicator(QWidget* parent = nullptr);
  // Held at 0 to kMaximum.
  void setValue(int value);
  int value() const { return value_; }
  QSize sizeHint() const override { return {200, 12}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int value_ = 0;
};

// --- the round-robin counter task ------------------------------------------

enum class CounterJob { ElapsedCounter, AudioLevel, Scrubber, RemainingCounter, Nothing };

// The job of step `task` (0 to 3) of the cycle. On air the level and the
// scrubber move only when their switch is on; off air they always move.
CounterJob counterJob(int task, bool programMode, bool enableAudioLevel, bool enableScrubber);

class LegacyCounterTask : public QObject {
  Q_OBJECT
 public:
  struct Sources {
    std::function<bool()> programMode;
    std::function<bool()> enableAudioLevel;
    std::function<bool()> enableScrubber;
    // The current layer of the program view (true) or of the preview view;
    // may be null.
    std::function<CDKLayer*(bool program)> currentLayer;
  };
  struct Counters {
    SecondsCounterView* previewElapsed = nullptr;
    SecondsCounterView* previewRemaining = nullptr;
    SecondsCounterView* programElapsed = nullptr;
    SecondsCounterView* programRemaining = nullptr;
  };

  // What shows each output's level and scrubber position: the level
  // indicator follows its output's current layer's audioLevel and the slider
  // its scrubberPosition each time the layer sets them in its turn of the
  // cycle (a layer that leaves a value alone leaves the control alone, so a
  // scrubber the operator just moved keeps the operator's value).
  struct Displays {
    LegacyLevelIndicator* previewAudioMeter = nullptr;
    LegacyLevelIndicator* programAudioMeter = nullptr;
    DoubleSlider* previewScrubber = nullptr;
    DoubleSlider* programScrubber = nullptr;
  };

  // Sets the counters up (Helvetica 24 pt, green for the elapsed counters,
  // red for the remaining ones, each showing 0 s) and starts at step 0.
  LegacyCounterTask(Sources sources, Counters counters, const QColor& green, const QColor& red,
                    QObject* parent = nullptr);
  ~LegacyCounterTask() override;

  // The repeating 0.1 s timer of the main scheduler, running in every
  // run-loop mode so the counters move while a control is dragged.
  void start();
  // Stops the timer for good: after the document's clean-up no tick reaches
  // the views or the layers.
  void stop();
  bool isRunning() const { return timer_.isPending(); }

  void setDisplays(const Displays& displays);
  // The preview's level shows 0 (the first take, and a cue changed off air:
  // the preview layer's level is not the show's any more).
  void clearPreviewAudioMeter();

  // One step of the cycle (what the timer runs).
  void tick();
  int currentDisplayTask() const { return currentDisplayTask_; }

 private:
  Sources sources_;
  std::array<QPointer<SecondsCounterView>, 4> counters_;
  // Preview, program.
  std::array<QPointer<LegacyLevelIndicator>, 2> meters_;
  std::array<QPointer<DoubleSlider>, 2> scrubbers_;
  ScheduledCall timer_;
  int currentDisplayTask_ = 0;
  bool stopped_ = false;
};

}  // namespace cdk::legacy
