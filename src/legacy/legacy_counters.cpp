/*
 * Shows a layer's times, audio level and play position on counters, meters and scrubbers. One
 * repeating timer drives tick, which takes one of four jobs per firing in turn and picks the
 * preview or program displays by the programMode source. Separately, calcCounterDigits splits a
 * time into digits and compares them with those shown, so that setCounterViewTime writes to its
 * view only when a redraw is due. Displays may be null, and a stopped task cannot be started
 * again.
 */
#include "legacy/legacy_counters.h"

#include "engine/cdk_layer.h"
#include "output/audio_meter_view.h"
#include "output/counter_views.h"
#include "output/double_slider.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace cdk::legacy {

namespace {

// Positions in CounterDigits::digits; setPair relies on the ones digit following its tens digit.
enum { kHour1, kHour2, kMin1, kMin2, kSec1, kSec2, kFrame1, kFrame2 };

// Two digits of a field, changing `redraw` when they differ from the shown
// ones.
void setPair(CounterDigits& d, int first, int64_t n) {
  // Expects n within 0 to 99: 37 gives 3 and 7, while 100 would give a tens value of 10.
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
  // Zero and non-finite times both show as all zeros without a sign, and ask for a redraw only
  // when something else was shown. This also keeps NaN and infinity away from the integer casts
  // below.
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
  // The sign counts as a change of its own: going from 5 s to -5 s alters no digit but still needs
  // a redraw.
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
    // Less than one second is left here, so the result stays within 0 to 59.
    frames = static_cast<int64_t>(interval * 60);
  }
  setPair(d, kHour1, hours);
  setPair(d, kMin1, minutes);
  setPair(d, kSec1, seconds);
  // Other counter types keep the frame digits already stored, so a change of frames alone causes
  // no redraw.
  if (counterType == 0 || counterType == 1) setPair(d, kFrame1, frames);
  return d;
}

void setCounterViewTime(CounterView& view, CounterDigits& state, const std::optional<MovieTime>& t) {
  // The new state is stored even when nothing is drawn, because the next call compares against it.
  state = calcCounterDigits(state, t, view.counterType());
  if (!state.needsDisplay) return;
  view.setNegative(state.negative);
  view.setDigits(state.digits);
}

CounterJob counterJob(int task, bool programMode, bool enableAudioLevel, bool enableScrubber) {
  switch (task) {
    case 0: return CounterJob::ElapsedCounter;
    // The enable switches apply to program mode only; in the preview the meter and the scrubber
    // are always served.
    case 1: return !programMode || enableAudioLevel ? CounterJob::AudioLevel : CounterJob::Nothing;
    case 2: return !programMode || enableScrubber ? CounterJob::Scrubber : CounterJob::Nothing;
    case 3: return CounterJob::RemainingCounter;
    default: return CounterJob::Nothing;
  }
}

LegacyLevelIndicator::LegacyLevelIndicator(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("legacyLevelIndicator"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LegacyLevelIndicator::setValue(int value) {
  value = std::clamp(value, 0, kMaximum);
  if (value == value_) return;
  value_ = value;
  update();
}

void LegacyLevelIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QColor(90, 90, 90));
  p.setBrush(QColor(40, 40, 40));
  p.drawRect(frame);
  const QRectF inside = frame.adjusted(1.5, 1.5, -1.5, -1.5);
  const double level = double(value_) / kMaximum;
  if (level <= 0 || inside.width() <= 0) return;
  // The same bands as the main program's meter.
  const double bands[][2] = {{0, AudioMeterView::kWarningLevel},
                             {AudioMeterView::kWarningLevel, AudioMeterView::kCriticalLevel},
                             {AudioMeterView::kCriticalLevel, 1}};
  const QColor colours[] = {AudioMeterView::aveGreen(), AudioMeterView::aveYellow(), AudioMeterView::aveRed()};
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) {
    // Each band is cut off at the level, and the first band starting at or above the level ends
    // the drawing.
    const double from = bands[i][0], to = std::min(bands[i][1], level);
    if (to <= from) break;
    p.setBrush(colours[i]);
    p.drawRect(QRectF(inside.left() + from * inside.width(), inside.top(), (to - from) * inside.width(),
                      inside.height()));
  }
}

LegacyCounterTask::LegacyCounterTask(Sources sources, Counters counters, const QColor& green, const QColor& red,
                                     QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
  // This order is relied on twice: even indices are the elapsed counters, and tick finds the
  // program pair at 2 and 3.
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
  // With four jobs taken in turn every 0.1 s, each display gets its turn about every 0.4 s.
  timer_ = Scheduler::main().repeatEvery(0.1, this, [this] { tick(); }, RunLoopMode::Common);
}

void LegacyCounterTask::stop() {
  stopped_ = true;
  timer_.cancel();
}

void LegacyCounterTask::setDisplays(const Displays& displays) {
  meters_ = {displays.previewAudioMeter, displays.programAudioMeter};
  scrubbers_ = {displays.previewScrubber, displays.programScrubber};
}

void LegacyCounterTask::clearPreviewAudioMeter() {
  if (meters_[0]) meters_[0]->setValue(0);
}

namespace {

// Runs a layer's timer job and tells whether the layer set key meanwhile.
bool runSetting(CDKLayer& layer, void (CDKLayer::*job)(), const QString& key) {
  bool set = false;
  // The lambda holds references to set and key, so the connection must be gone before this
  // function returns.
  const QMetaObject::Connection watch =
      QObject::connect(&layer, &CDKLayer::keyChanged, [&set, &key](const QString& k) { set = set || k == key; });
  (layer.*job)();
  QObject::disconnect(watch);
  return set;
}

}  // namespace

void LegacyCounterTask::tick() {
  if (stopped_) return;
  const int task = currentDisplayTask_;
  // Advanced before the checks below, so a turn without a layer or with its job switched off is
  // used up rather than retried.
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
    case CounterJob::AudioLevel:
      // The job runs first in the condition, so the layer does its level work even when there is
      // no meter to show it.
      if (runSetting(*layer, &CDKLayer::audioLevelTimerFired, QStringLiteral("audioLevel")) && meters_[program])
        meters_[program]->setValue(layer->audioLevel());
      break;
    case CounterJob::Scrubber:
      if (runSetting(*layer, &CDKLayer::scrubberUpdateTimerFired, QStringLiteral("scrubberPosition")) &&
          scrubbers_[program])
      {
        // The slider spans what the layer plays: the selection on air, the
        // whole movie in the preview.
        if (layer->scrubberMaxPosition() > 0) scrubbers_[program]->setDoubleMaximum(layer->scrubberMaxPosition());
        scrubbers_[program]->setDoubleValue(layer->scrubberPosition());
      }
      break;
    case CounterJob::RemainingCounter:
      if (remaining) remaining->setCounterTime(layer->remainingTimeDouble());
      break;
    case CounterJob::Nothing: break;
  }
}

}  // namespace cdk::legacy
