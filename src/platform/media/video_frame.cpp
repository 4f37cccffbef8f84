/*
 * Wraps one picture, either a mapped GStreamer sample or a QImage, behind a single read-only
 * interface of planes, strides, timing and colour data. The two factories fill an Impl once and
 * then share it as const, so copies of a VideoFrame are cheap and the last one to go releases the
 * picture. The accessors answer for a null frame as well, with zeros, -1 or default weights.
 * toImage reads through those same planes to convert on the CPU.
 */
#include "platform/media/video_frame.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>

namespace cdk::media {

// Holds either a sample with its mapping or an image. The plane accessors tell the two apart by
// whether image is null.
struct VideoFrame::Impl {
  GstSample* sample = nullptr;
  GstVideoFrame frame{};
  bool mapped = false;
  QImage image;  // fromImage: RGBA8888
  Format format = Format::None;
  int width = 0, height = 0;
  int64_t streamTimeNs = -1, durationNs = -1;
  uint64_t serial = 0;
  double kr = 0.2126, kb = 0.0722;
  bool fullRange = false;

  ~Impl() {
    // The mapping goes before the sample that owns the buffer behind it.
    if (mapped) gst_video_frame_unmap(&frame);
    if (sample) gst_sample_unref(sample);
  }
};

VideoFrame VideoFrame::fromSample(void* opaque, uint64_t serial) {
  auto* sample = static_cast<GstSample*>(opaque);
  if (!sample) return {};
  auto impl = std::make_shared<Impl>();
  // Stored before any check, so the reference taken over from the caller is released by ~Impl on
  // every early return below.
  impl->sample = sample;
  impl->serial = serial;
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstVideoInfo info;
  if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return {};
  const GstVideoFormat fmt = GST_VIDEO_INFO_FORMAT(&info);
  if (fmt == GST_VIDEO_FORMAT_I420) {
    impl->format = Format::I420;
  } else if (fmt == GST_VIDEO_FORMAT_RGBA || fmt == GST_VIDEO_FORMAT_RGBx) {
    impl->format = Format::Rgba;
  } else {
    return {};
  }
  if (!gst_video_frame_map(&impl->frame, &info, buffer, GST_MAP_READ)) return {};
  impl->mapped = true;
  impl->width = GST_VIDEO_INFO_WIDTH(&info);
  impl->height = GST_VIDEO_INFO_HEIGHT(&info);
  if (impl->width <= 0 || impl->height <= 0) return {};
  double kr = 0, kb = 0;
  // The stream's own matrix comes first. Without usable weights the height decides: under 720
  // lines the BT.601 weights are taken, otherwise the BT.709 defaults of Impl stay.
  if (gst_video_color_matrix_get_Kr_Kb(info.colorimetry.matrix, &kr, &kb)) {
    impl->kr = kr;
    impl->kb = kb;
  } else if (impl->height < 720) {
    impl->kr = 0.299;
    impl->kb = 0.114;
  }
  impl->fullRange = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
  if (GST_BUFFER_PTS_IS_VALID(buffer)) {
    const GstSegment* segment = gst_sample_get_segment(sample);
    guint64 stream = GST_BUFFER_PTS(buffer);
    if (segment && segment->format == GST_FORMAT_TIME) {
      guint64 st = 0;
      // Only a result of 1, a stream time that is not negative, replaces the buffer's own
      // timestamp.
      if (gst_segment_to_stream_time_full(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer), &st) == 1)
        stream = st;
    }
    impl->streamTimeNs = int64_t(stream);
  }
  if (GST_BUFFER_DURATION_IS_VALID(buffer)) {
    impl->durationNs = int64_t(GST_BUFFER_DURATION(buffer));
  } else if (GST_VIDEO_INFO_FPS_N(&info) > 0) {
    // Without a duration on the buffer, one frame at the nominal rate is used: 30000/1001 frames a
    // second gives 33366666 ns. With no rate either, it stays -1.
    impl->durationNs =
        int64_t(gst_util_uint64_scale(GST_SECOND, GST_VIDEO_INFO_FPS_D(&info), GST_VIDEO_INFO_FPS_N(&info)));
  }
  VideoFrame f;
  f.impl_ = std::move(impl);
  return f;
}

VideoFrame VideoFrame::fromImage(const QImage& image) {
  if (image.isNull()) return {};
  auto impl = std::make_shared<Impl>();
  // Converting here lets the rest of the class count on four bytes a pixel in RGBA order.
  impl->image = image.convertToFormat(QImage::Format_RGBA8888);
  impl->format = Format::Rgba;
  impl->width = impl->image.width();
  impl->height = impl->image.height();
  VideoFrame f;
  f.impl_ = std::move(impl);
  return f;
}

VideoFrame::Format VideoFrame::format() const { return impl_ ? impl_->format : Format::None; }
int VideoFrame::width() const { return impl_ ? impl_->width : 0; }
int VideoFrame::height() const { return impl_ ? impl_->height : 0; }
int VideoFrame::planeCount() const {
  if (!impl_) return 0;
  return impl_->format == Format::I420 ? 3 : 1;
}

const uint8_t* VideoFrame::plane(int i) const {
  if (!impl_ || i < 0 || i >= planeCount()) return nullptr;
  if (!impl_->image.isNull()) return impl_->image.constBits();
  return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&impl_->frame, i));
}

int VideoFrame::stride(int i) const {
  if (!impl_ || i < 0 || i >= planeCount()) return 0;
  if (!impl_->image.isNull()) return int(impl_->image.bytesPerLine());
  return GST_VIDEO_FRAME_PLANE_STRIDE(&impl_->frame, i);
}

int VideoFrame::planeWidth(int i) const {
  if (!impl_ || i < 0 || i >= planeCount()) return 0;
  // Chroma planes are half as wide, rounded up so that an odd last column has its sample: width 5
  // gives 3. planeHeight does the same for rows.
  return (i == 0 || impl_->format != Format::I420) ? impl_->width : (impl_->width + 1) / 2;
}

int VideoFrame::planeHeight(int i) const {
  if (!impl_ || i < 0 || i >= planeCount()) return 0;
  return (i == 0 || impl_->format != Format::I420) ? impl_->height : (impl_->height + 1) / 2;
}

int64_t VideoFrame::streamTimeNs() const { return impl_ ? impl_->streamTimeNs : -1; }
int64_t VideoFrame::durationNs() const { return impl_ ? impl_->durationNs : -1; }
uint64_t VideoFrame::serial() const { return impl_ ? impl_->serial : 0; }
double VideoFrame::kr() const { return impl_ ? impl_->kr : 0.2126; }
double VideoFrame::kb() const { return impl_ ? impl_->kb : 0.0722; }
bool VideoFrame::fullRange() const { return impl_ && impl_->fullRange; }

QImage VideoFrame::toImage() const {
  if (!impl_) return {};
  if (!impl_->image.isNull()) return impl_->image.convertToFormat(QImage::Format_RGBX8888);
  const int w = impl_->width, h = impl_->height;
  QImage out(w, h, QImage::Format_RGBX8888);
  if (impl_->format == Format::Rgba) {
    for (int y = 0; y < h; ++y)
      std::copy_n(plane(0) + size_t(y) * stride(0), size_t(w) * 4, out.scanLine(y));
    return out;
  }
  const double kr = impl_->kr, kb = impl_->kb, kg = 1 - kr - kb;
  const bool full = impl_->fullRange;
  for (int y = 0; y < h; ++y) {
    const uint8_t* yr = plane(0) + size_t(y) * stride(0);
    // One chroma row serves two luma rows, and one chroma sample two pixels: rows 0 and 1 both
    // read chroma row 0.
    const uint8_t* ur = plane(1) + size_t(y / 2) * stride(1);
    const uint8_t* vr = plane(2) + size_t(y / 2) * stride(2);
    uchar* o = out.scanLine(y);
    for (int x = 0; x < w; ++x) {
      double Y = yr[x], U = ur[x / 2], V = vr[x / 2];
      // Scales luma to 0..1 and centres chroma on zero. In the limited range luma 16 becomes 0 and
      // 235 becomes 1, while chroma 240 becomes 0.5.
      Y = full ? Y / 255.0 : (Y - 16) / 219.0;
      U = full ? (U - 128) / 255.0 : (U - 128) / 224.0;
      V = full ? (V - 128) / 255.0 : (V - 128) / 224.0;
      // With kr 0.299 in the limited range, Y 81 and V 240 give 0.297 + 1.402 * 0.5 = 0.998,
      // stored as 254.
      const double r = Y + 2 * (1 - kr) * V;
      const double b = Y + 2 * (1 - kb) * U;
      // Luma is kr * r + kg * g + kb * b, solved here for green. It needs r and b before they are
      // clamped.
      const double g = (Y - kr * r - kb * b) / kg;
      // Valid YUV triples can fall outside the RGB cube, so the rounded value is clamped before it
      // is narrowed to a byte.
      auto px = [](double v) { return uchar(std::clamp(std::lround(v * 255), 0L, 255L)); };
      o[4 * x] = px(r);
      o[4 * x + 1] = px(g);
      o[4 * x + 2] = px(b);
      o[4 * x + 3] = 255;
    }
  }
  return out;
}

}  // namespace cdk::media
