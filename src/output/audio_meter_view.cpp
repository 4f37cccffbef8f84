/*
 * Draws a stereo level meter from the last level record it was given. Setting a record only stores
 * it and asks for a repaint; the paint step maps decibels to a 0 to 1 scale, multiplies by the
 * volume and draws each channel as coloured bands with a peak line.
 */
#include "output/audio_meter_view.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace cdk {

AudioMeterView::AudioMeterView(QWidget* parent) : QWidget(parent) {
  // Set here because clearing leaves the volume alone; with zero volume the bars stay empty until
  // a record arrives.
  currentLevels_.volume = 0;
  clearMeters();
}

void AudioMeterView::clearMeters() {
  currentLevels_.leftPeak = currentLevels_.leftAverage = LevelStore::kCleared;
  currentLevels_.rightPeak = currentLevels_.rightAverage = LevelStore::kCleared;
}

void AudioMeterView::setLevels(const LevelRecord& levels) {
  currentLevels_ = levels;
  update();
}

float AudioMeterView::normalizedValueFromDecibels(float db) {
  // NaN needs its own test, since it fails both range comparisons and would come out of the
  // formula as NaN. For ordinary input, -60 dB gives 0.5.
  if (std::isnan(db) || db < -120) return 0;
  if (db > 0) return 1;
  return (db + 120) / 120;
}

void AudioMeterView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const float w = static_cast<float>(width());
  const float h = static_cast<float>(height());
  // At a height of 21 each bar is 10 high, with the lower one starting at 11.
  const float b = (h - 1) / 2;
  // Screen y runs downwards: the left channel's bar is the upper one.
  const QRectF leftBar(0, 0, w, b);
  const QRectF rightBar(0, h - b, w, b);
  // A volume that is not a number shows nothing rather than garbage.
  const float volume = std::isnan(currentLevels_.volume) ? 0 : currentLevels_.volume;
  // Volume scales the mapped value, not the decibels: -12 dB maps to 0.9 and at half volume shows
  // as 0.45.
  drawIndicator(p, leftBar, normalizedValueFromDecibels(currentLevels_.leftAverage) * volume,
                normalizedValueFromDecibels(currentLevels_.leftPeak) * volume);
  drawIndicator(p, rightBar, normalizedValueFromDecibels(currentLevels_.rightAverage) * volume,
                normalizedValueFromDecibels(currentLevels_.rightPeak) * volume);
}

void AudioMeterView::drawIndicator(QPainter& p, const QRectF& bar, float level, float peak) const {
  // A volume above 1 could push the value past the bar's end.
  level = std::min(level, 1.0f);
  peak = std::min(peak, 1.0f);
  const double x = bar.x();
  const double e = bar.x() + bar.width();
  auto fill = [&](double from, double to, const QColor& c) {
    if (to > from) p.fillRect(QRectF(from, bar.y(), to - from, bar.height()), c);
  };
  // A level of 0.9 on a bar 200 wide paints green to 130, yellow to 170 and red to 180. The
  // products with the right edge hold because both bars start at x = 0.
  fill(x, std::min(level, kWarningLevel) * e, aveGreen());
  if (level > kWarningLevel) fill(kWarningLevel * e, std::min(level, kCriticalLevel) * e, aveYellow());
  if (level > kCriticalLevel) fill(kCriticalLevel * e, level * e, aveRed());

  if (peak <= 0) return;  // a clear line
  // The line takes the colour of the band the peak lies in, whatever the average level is; a peak
  // exactly on a threshold keeps the lower band's colour.
  const QColor c = peak <= kWarningLevel ? aveGreen() : peak <= kCriticalLevel ? aveYellow() : aveRed();
  const double at = peak * e;
  p.fillRect(QRectF(at - 2, bar.y(), 4, bar.height()), c);
}

}  // namespace cdk
