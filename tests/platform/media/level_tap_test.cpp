/*
 * Checks how LevelStore turns float samples into decibels, 20 * log10 of the peak and of the mean
 * magnitude, for a left and a right channel. Most tests measure a buffer and compare the
 * LevelRecord that read() returns. Two floors must stay distinct: measured silence reads -200,
 * while a store that is new or reset reads -160.
 */
#include "platform/media/level_tap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace cdk;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Interleaved stereo: a sine of the given amplitude on the left, right scaled.
std::vector<float> stereoSine(float amplitude, float rightScale, size_t frames, double hz = 1000, double rate = 48000) {
  std::vector<float> v(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    // The phase is worked out in double and only the result narrowed. With the defaults, i = 12 is
    // a quarter period (1000 * 12 / 48000 = 0.25), so that sample equals the amplitude.
    const float s = amplitude * static_cast<float>(std::sin(2 * kPi * hz * static_cast<double>(i) / rate));
    v[2 * i] = s;
    v[2 * i + 1] = s * rightScale;
  }
  return v;
}

}  // namespace

TEST(LevelTap, DecibelsOfAGeneratedSine) {
  // 1000 Hz at 48 kHz: 480 frames hold 10 whole periods, and the peak sample
  // (every 48th) is exact.
  const std::vector<float> tone = stereoSine(0.5f, 0.0f, 480);
  LevelStore store;
  store.measureInterleaved(tone.data(), 480, 2);
  const LevelRecord r = store.read(1);
  EXPECT_NEAR(r.leftPeak, -6.0206, 0.001);
  // The mean of |sample| (not an RMS): for 48 samples a period it is a little
  // under the continuous 0.5 * 2 / pi, about -9.955 dB (the RMS would read
  // -9.03 dB).
  double sum = 0;
  // Even indexes are the left channel. This sum gives the exact mean of these samples, hence the
  // tight tolerance below; the formula for a continuous sine gets a looser one.
  for (size_t i = 0; i < 480; ++i) sum += std::fabs(tone[2 * i]);
  EXPECT_NEAR(r.leftAverage, 20 * std::log10(sum / 480), 1e-4);
  EXPECT_NEAR(r.leftAverage, 20 * std::log10(0.5 * 2 / kPi), 0.02);
  EXPECT_FLOAT_EQ(r.rightPeak, -200);  // silence
  EXPECT_FLOAT_EQ(r.rightAverage, -200);
  EXPECT_FLOAT_EQ(r.volume, 1);
}

TEST(LevelTap, ChannelLayoutsAndEdgeBuffers) {
  // Expected values follow from the samples: left magnitudes 0.1, 1, 0.1 and 0 average 0.3, about
  // -10.46 dB. A NaN on the left reads as silence there and must not spoil the right.
  struct Case {
    const char* what;
    std::vector<float> samples;
    int channels;
    float leftPeak, leftAverage, rightPeak, rightAverage;
  } cases[] = {
      {"full scale", {1.0f, -1.0f, -1.0f, 1.0f}, 2, 0, 0, 0, 0},
      {"mono reads silence on the right", {0.1f, -0.1f}, 1, -20, -20, -200, -200},
      {"peak is the largest magnitude", {0.1f, 0.0f, -1.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f}, 2, 0,
       static_cast<float>(20 * std::log10(0.3)), -200, -200},
      {"extra channels are not metered", {0.01f, 0.1f, 1.0f}, 3, -40, -40, -20, -20},
      {"no samples", {}, 2, -200, -200, -200, -200},
      {"not a number", {NAN, 0.5f}, 2, -200, -200, static_cast<float>(20 * std::log10(0.5)),
       static_cast<float>(20 * std::log10(0.5))},
  };
  for (const Case& c : cases) {
    LevelStore store;
    // Three samples in three channels make one frame. The empty case gives zero frames, and data()
    // may then be null, so nothing may be read through it.
    const size_t frames = c.samples.size() / static_cast<size_t>(c.channels);
    store.measureInterleaved(c.samples.data(), frames, c.channels);
    const LevelRecord r = store.read();
    EXPECT_NEAR(r.leftPeak, c.leftPeak, 1e-4) << c.what;
    EXPECT_NEAR(r.leftAverage, c.leftAverage, 1e-4) << c.what;
    EXPECT_NEAR(r.rightPeak, c.rightPeak, 1e-4) << c.what;
    EXPECT_NEAR(r.rightAverage, c.rightAverage, 1e-4) << c.what;
  }
  LevelStore planar;
  const float left[] = {0.5f, -0.5f};
  // A null right plane reads as silence.
  planar.measurePlanar(left, nullptr, 2);
  EXPECT_NEAR(planar.read().leftPeak, -6.0206, 1e-3);
  EXPECT_FLOAT_EQ(planar.read().rightPeak, -200);
  // A buffer without frames replaces the earlier levels with -200; it does not leave them
  // standing.
  planar.measurePlanar(nullptr, nullptr, 0);
  EXPECT_FLOAT_EQ(planar.read().leftAverage, -200);
}

TEST(LevelTap, StoreStartsAndResetsCleared) {
  LevelStore store;  // a layer that never taps keeps this
  LevelRecord r = store.read();
  EXPECT_FLOAT_EQ(r.leftPeak, -160);
  EXPECT_FLOAT_EQ(r.leftAverage, -160);
  EXPECT_FLOAT_EQ(r.rightPeak, -160);
  EXPECT_FLOAT_EQ(r.rightAverage, -160);
  EXPECT_FLOAT_EQ(r.volume, 0);
  const std::vector<float> tone = stereoSine(1.0f, 1.0f, 480);
  store.measureInterleaved(tone.data(), 480, 2);
  // Shows that the store had left its cleared state, so the -160 after reset() is reset's doing.
  EXPECT_GT(store.read().rightPeak, -1);
  store.reset();
  EXPECT_FLOAT_EQ(store.read().rightPeak, -160);
}

TEST(LevelTap, AStreamingThreadWritesWhileTheMainThreadReads) {
  LevelStore store;
  // The writer stores this same tone every time, so leftPeak has just two legal values: -160
  // before the first store and about -6.02 after it.
  const std::vector<float> tone = stereoSine(0.5f, 0.25f, 480);
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) store.measureInterleaved(tone.data(), 480, 2);
  });
  for (int i = 0; i < 2000; ++i) {
    const LevelRecord r = store.read(1);
    // Every value is either cleared or one the writer stored.
    EXPECT_TRUE(r.leftPeak == -160 || std::fabs(r.leftPeak + 6.0206f) < 0.001f);
  }
  // Only after the join is a finished measurement certain; the loop above may have run before the
  // first store.
  writer.join();
  EXPECT_NEAR(store.read().rightPeak, -18.0618, 0.001);  // 0.125
}
