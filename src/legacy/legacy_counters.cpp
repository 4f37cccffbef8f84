#include "legacy/legacy_counters.h"

#include "engine/cdk_layer.h"
#include "output/counter_views.h"

#include <QFont>

#include <cmath>
#include <cstdint>

namespace cdk::legacy {

namespace {

enum { kHour1, kHour2, kMin1, kMin2, kSec1, kSec2, kFrame1, kFrame2 };

// Two digits of a field, changing `redraw` when they differ from the shown
// ones.
void setPair(CounterDigits& d, int first, int64_t n) {
  const int tens = int(n / 10), ones = int(n % 10);
  if (d.digits[first] != tens || d.digits[first + 1] != ones) d.needsDisplay = true;
  d.digits[first] = tens;
  d.digits[first + 1] = ones;
}

}  // namespace

CounterDigits calcCounterDigits(const CounterDigits& shown, const std::optional<MovieTime>& t, int counterType) {
  CounterDigits d = shown;
  if (!t) return d;  // a redraw still due stays due
  double interval = t->seconds();
  d.needsDisplay = false;
  if (interval == 0 || !std::isfinite(interval)) {
    bool anySet = d.negative;
    for (int v : d.digits) anySet = anySet || v != 0;
    if (anySet) d.needsDisplay = true;
    d.negative = false;
    d.digits.fill(0);
    return d;
  }
  const bool newNegative = interval < 0;
  if (newNegative) interval = -interval;
  if (newNegative != d.negative) d.needsDisplay = true;
  d.negative = newNegative;

  int64_t hours = 0, minutes = 0, seconds = 0, frames = 0;
  if (interval >= 100 * 3600.0) {
    // Two hour digits hold no more than 99 hours: the counter stands at its
    // highest time rather than showing a digit it has no picture for.
    hours = 99;
    minutes = 59;
    seconds = 59;
    frames = 59;
  } else {
    if (interval >= 3600) {
      hours = static_cast<int64_t>(interval / 3600);
      interval -= double(hours) * 3600;
    }
    if (interval >= 60) {
      minutes = static_cast<int64_t>(interval / 60);
      interval -= double(minutes) * 60;
    }
    if (interval >= 1) {
      seconds = static_cast<int64_t>(interval);
      interval -= double(seconds);
    }
    frames = static_cast<int64_t>(interval * 60);
  }
  setPair(d, kHour1, hours);
  setPair(d, kMin1, minutes);
  setPair(d, kSec1, seconds);
  if (counterType == 0 || counterType == 1) setPair(d, kFrame1, frames);
  return d;
}

void setCounterViewTime(CounterView& view, CounterDigits& state, const std::optional<MovieTime>& t) {
  state = calcCounterDigits(state, t, view.counterType());
  if (!state.needsDisplay) return;
  view.setNegative(state.negative);
  view.setDigits(state.digits);
}

CounterJob counterJob(int task, bool programMode, bool enableAudioLevel, bool enableScrubber) {
  switch (task) {
    case 0: return CounterJob::ElapsedCounter;
    case 1: return !programMode || enableAudioLevel ? CounterJob::AudioLevel : CounterJob::Nothing;
    case 2: return !programMode || enableScrubber ? CounterJob::Scrubber : CounterJob::Nothing;
    case 3: return CounterJob::RemainingCounter;
    default: return CounterJob::Nothing;
  }
}

LegacyCounterTask::LegacyCounterTask(Sources sources, Counters counters, const QColor& green, const QColor& red,
                                     QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
  counters_ = {counters.previewElapsed, counters.previewRemaining, counters.programElapsed,
               counters.programRemaining};
  QFont font(QStringLiteral("Helvetica"));
  font.setPointSize(24);
  for (size_t i = 0; i < counters_.size(); ++i) {
    if (!counters_[i]) continue;
    const bool elapsed = i % 2 == 0;
    counters_[i]->setStringAttributes(font, elapsed ? green : red);
    counters_[i]->setCounterTime(0);
  }
}

LegacyCounterTask::~LegacyCounterTask() { stop(); }

void LegacyCounterTask::start() {
  if (stopped_ || timer_.isPending()) return;
  timer_ = Scheduler::main().repeatEvery(0.1, this, [this] { tick(); }, RunLoopMode::Common);
}

void LegacyCounterTask::stop() {
  stopped_ = true;
  timer_.cancel();
}

void LegacyCounterTask::tick() {
  if (stopped_) return;
  const int task = currentDisplayTask_;
  currentDisplayTask_ = (currentDisplayTask_ + 1) % 4;
  const bool program = sources_.programMode && sources_.programMode();
  const bool level = sources_.enableAudioLevel && sources_.enableAudioLevel();
  const bool scrubber = sources_.enableScrubber && sources_.enableScrubber();
  CDKLayer* layer = sources_.currentLayer ? sources_.currentLayer(program) : nullptr;
  if (!layer) return;
  SecondsCounterView* elapsed = counters_[program ? 2 : 0];
  SecondsCounterView* remaining = counters_[program ? 3 : 1];
  switch (counterJob(task, program, level, scrubber)) {
    case CounterJob::ElapsedCounter:
      if (elapsed) elapsed->setCounterTime(layer->elapsedTimeDouble());
      break;
    case CounterJob::AudioLevel: layer->audioLevelTimerFired(); break;
    case CounterJob::Scrubber: layer->scrubberUpdateTimerFired(); break;
    case CounterJob::RemainingCounter:
      if (remaining) remaining->setCounterTime(layer->remainingTimeDouble());
      break;
    case CounterJob::Nothing: break;
  }
}

}  // namespace cdk::legacy
