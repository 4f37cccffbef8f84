#pragma once
// Audio levels of a playing clip: the sample maths of the meters and the
// per-layer store that carries them from the streaming thread to the
// interface.
//
// Per buffer and channel: peak = the largest |sample|, average = the mean of
// |sample| (not an RMS), each in decibels as 20 * log10(max(v, 1e-10)), so
// silence and a buffer without samples read -200 dB. The left channel is the
// first, the right the second; a mono buffer reads -200 dB on the right.
//
// LevelStore is written by the streaming thread (measure...) and read by the
// main thread (read()), as four relaxed atomics without a lock: a reader may
// see values of two different buffers, which a meter refreshed every 0.1 s
// does not show. measure... allocates nothing and takes no lock.
//
// No GStreamer type appears here: a pad probe on F32 audio maps its buffer
// and hands the samples to measureInterleaved().

#include <atomic>
#include <cstddef>

namespace cdk {

// The meters' record: decibels, and the volume of the layer's player.
struct LevelRecord {
  float leftPeak = -160, leftAverage = -160, rightPeak = -160, rightAverage = -160;
  float volume = 0;
};

// 20 * log10(max(v, 1e-10)); -200 for a value that is not a number.
float levelDecibels(float v);

struct ChannelLevels {
  float peakDb = -200, averageDb = -200;
};
// Levels of n samples taken every stride-th float from samples (stride 1
// for a planar channel, the channel count for interleaved audio); -200 dB
// for no samples.
ChannelLevels measureChannel(const float* samples, size_t n, size_t stride = 1);

class LevelStore {
 public:
  static constexpr float kCleared = -160;

  LevelStore() { reset(); }
  LevelStore(const LevelStore&) = delete;
  LevelStore& operator=(const LevelStore&) = delete;

  // All four levels := -160 dB (a layer loading or emptying a clip).
  void reset();

  // One buffer of interleaved 32-bit float audio: frames frames of channels
  // channels each. Any thread.
  void measureInterleaved(const float* samples, size_t frames, int channels);
  // One buffer of planar audio: right may be null (mono). Any thread.
  void measurePlanar(const float* left, const float* right, size_t n);

  void store(ChannelLevels left, ChannelLevels right);
  // The four levels with the given player volume. Any thread.
  LevelRecord read(float volume = 0) const;

 private:
  std::atomic<float> leftPeak_, leftAverage_, rightPeak_, rightAverage_;
};

}  // namespace cdk
