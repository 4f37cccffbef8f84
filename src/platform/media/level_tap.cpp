/*
 * Turns blocks of float samples into peak and average decibels and keeps the latest four values
 * for a reader on another thread. Both measuring calls reduce each channel to a pair and publish
 * it through one store step, which overwrites the previous buffer's values with no hold or decay.
 */
#include "platform/media/level_tap.h"

#include <cmath>

namespace cdk {

static_assert(std::atomic<float>::is_always_lock_free, "levels cross threads as lock-free atomics");

float levelDecibels(float v) {
  if (std::isnan(v)) return -200;
  // The floor keeps log10 away from zero: 0 gives 20 * -10 = -200, while 0.5 gives about -6.
  return 20.0f * std::log10(std::fmax(v, 1e-10f));
}

ChannelLevels measureChannel(const float* samples, size_t n, size_t stride) {
  if (!samples || n == 0 || stride == 0) return {};
  float peak = 0;
  double sum = 0;  // a long buffer of small samples would lose them in float
  for (size_t i = 0; i < n; ++i) {
    const float a = std::fabs(samples[i * stride]);
    // A NaN sample fails this test and leaves the peak alone, but makes the sum NaN, so the
    // average reads -200.
    if (a > peak) peak = a;
    sum += a;
  }
  return {levelDecibels(peak), levelDecibels(static_cast<float>(sum / static_cast<double>(n)))};
}

void LevelStore::reset() {
  leftPeak_.store(kCleared, std::memory_order_relaxed);
  leftAverage_.store(kCleared, std::memory_order_relaxed);
  rightPeak_.store(kCleared, std::memory_order_relaxed);
  rightAverage_.store(kCleared, std::memory_order_relaxed);
}

void LevelStore::measureInterleaved(const float* samples, size_t frames, int channels) {
  // A negative count would otherwise become a huge stride.
  if (channels < 1) channels = 1;
  const size_t stride = static_cast<size_t>(channels);
  const ChannelLevels left = measureChannel(samples, frames, stride);
  // Starting one float later with the same stride picks the second channel of each frame.
  const ChannelLevels right = channels > 1 && samples ? measureChannel(samples + 1, frames, stride) : ChannelLevels{};
  store(left, right);
}

void LevelStore::measurePlanar(const float* left, const float* right, size_t n) {
  store(measureChannel(left, n), right ? measureChannel(right, n) : ChannelLevels{});
}

void LevelStore::store(ChannelLevels left, ChannelLevels right) {
  leftPeak_.store(left.peakDb, std::memory_order_relaxed);
  leftAverage_.store(left.averageDb, std::memory_order_relaxed);
  rightPeak_.store(right.peakDb, std::memory_order_relaxed);
  rightAverage_.store(right.averageDb, std::memory_order_relaxed);
}

LevelRecord LevelStore::read(float volume) const {
  LevelRecord r;
  r.leftPeak = leftPeak_.load(std::memory_order_relaxed);
  r.leftAverage = leftAverage_.load(std::memory_order_relaxed);
  r.rightPeak = rightPeak_.load(std::memory_order_relaxed);
  r.rightAverage = rightAverage_.load(std::memory_order_relaxed);
  // Passed through only; the levels are not scaled by it.
  r.volume = volume;
  return r;
}

}  // namespace cdk
