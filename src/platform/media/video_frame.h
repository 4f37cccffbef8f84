#pragma once
// One decoded picture handed from a player's frame slot to whoever draws it.
// Copies share the picture; the planes stay mapped while a copy lives. Any
// thread.

#include <QImage>

#include <cstdint>
#include <memory>

namespace cdk::media {

class VideoFrame {
 public:
  enum class Format { None, I420, Rgba };

  VideoFrame() = default;

  bool isNull() const { return !impl_; }
  Format format() const;
  int width() const;
  int height() const;
  // I420: 3 planes (Y, U, V; U and V at half size, rounded up); Rgba: 1.
  int planeCount() const;
  const uint8_t* plane(int i) const;
  int stride(int i) const;
  int planeWidth(int i) const;
  int planeHeight(int i) const;
  // The media time of the picture (stream time) and its duration, in
  // nanoseconds; -1 when unknown.
  int64_t streamTimeNs() const;
  int64_t durationNs() const;
  // Numbers the pictures of all players of the process: within one player a
  // higher serial is a later picture; two pictures never share one (0: a
  // frame made from an image).
  uint64_t serial() const;
  // YUV to RGB: the luma weights of red and blue and whether the values use
  // the full 0..255 range (else 16..235 / 16..240).
  double kr() const;
  double kb() const;
  bool fullRange() const;

  // An upright opaque RGBX8888 copy (CPU conversion).
  QImage toImage() const;

  // Made by the player from its own sample (an opaque GstSample*): takes
  // over one reference. serial as above.
  static VideoFrame fromSample(void* sample, uint64_t serial);
  // A frame over a picture (tests, stills): RGBA, no time.
  static VideoFrame fromImage(const QImage& image);

  struct Impl;

 private:
  std::shared_ptr<const Impl> impl_;
};

}  // namespace cdk::media
