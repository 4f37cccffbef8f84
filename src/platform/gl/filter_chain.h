#pragma once
// The filter chain of one layer: crop, colour controls, exposure, gamma, hue,
// the geometry transform and the fade alpha, as a GLSL pass into a texture of
// the output's size, and the same maths on the CPU (the reference the tests
// compare with, and a fallback where there is no GL).
//
// Conventions: source and output coordinates are pixels with the origin at
// the bottom left (y up). Pictures (QImage, decoded frames) are stored top
// row first; the output texture is a GL texture (row 0 = bottom). Colour
// maths work on gamma-encoded values in 0..1; the result is premultiplied
// RGBA over transparent black.

#include "platform/media/video_frame.h"

#include <QImage>
#include <QSize>

#include <memory>

namespace cdk::gl {

// out = (m11 x + m21 y + dx, m12 x + m22 y + dy)
struct Affine {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  bool invert(Affine* out) const;
  void map(double x, double y, double* ox, double* oy) const {
    *ox = m11 * x + m21 * y + dx;
    *oy = m12 * x + m22 * y + dy;
  }
};

struct FilterParams {
  // Crop rectangle in source pixels (bottom-left origin).
  double cropX = 0, cropY = 0, cropW = 0, cropH = 0;
  double brightness = 0;
  double saturation = 1;
  double exposure = 0;  // EV: values times 2^EV
  double gamma = 1;     // power
  double hue = 0;       // radians, about the grey axis
  Affine transform;     // source pixels -> output pixels
  double alpha = 1;
  // False: nothing is drawn (zero or infinite extent, singular transform).
  bool visible = true;
};

// The colour part of the chain for one unpremultiplied RGB value (0..1 in,
// clamped 0..1 out).
void applyColour(const FilterParams& p, double rgb[3]);
// True when the colour steps leave every colour as it is (brightness 0,
// saturation 1, exposure 0, gamma 1, hue 0).
bool colourAtReset(const FilterParams& p);

// A source picture drawn straight from its uploaded planes by the
// composite, which then does the chain's crop, geometry and alpha itself:
// what a layer hands over when its colour steps are at their reset values,
// so that it costs no pass of its own.
struct PlaneSource {
  unsigned planes[2] = {0, 0};     // GL_TEXTURE_2D: Y and UV (RG), or RGBA in [0]
  bool yuv = false;
  float yuvScale[3] = {1, 1, 0};   // luma scale, chroma scale, luma offset
  float kr = 0.2126f, kb = 0.0722f;
  QSize sourceSize;                // pixels
  QSize outputSize;                // the units the transform maps into
  float crop[4] = {0, 0, 0, 0};    // x0, y0, x1, y1 in source pixels
  float inverse[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // output -> source, column-major mat3
  float alpha = 1;
};

// The whole chain on the CPU: a premultiplied RGBA8888 picture of
// outputSize, top row first. Bilinear sampling with edges clamped, as the
// GL pass samples.
QImage applyFilterChainCpu(const QImage& source, const FilterParams& p, QSize outputSize);

// The GL pass. Create, use and release it on one thread with a current
// context (GL 3.3).
class FilterChain {
 public:
  FilterChain();
  ~FilterChain();  // does not touch GL: call release() first
  FilterChain(const FilterChain&) = delete;
  FilterChain& operator=(const FilterChain&) = delete;

  // Uploads the source picture: RGBA, or YUV 4:2:0 as a luma texture and
  // one texture of U and V side by side (converted in the shader).
  bool upload(const media::VideoFrame& frame);
  bool upload(const QImage& image);
  // Makes texture storage ahead for pictures of `size` (RGBA, or YUV 4:2:0
  // planes) in the texture sets that lack it, at most maxTextures of them,
  // so that the upload of such a picture later only copies it. The set that
  // holds the picture on show is not touched. Returns how many textures it
  // made (0: nothing was missing).
  int reserve(QSize size, bool yuv, int maxTextures);
  bool hasSource() const;
  QSize sourceSize() const;

  // Draws the source through the chain into the output texture.
  bool render(const FilterParams& p, QSize outputSize);
  // The uploaded source with p's crop, geometry and alpha, for the
  // composite to sample directly (p's colour steps are not applied). False
  // when there is no source or nothing of it would be visible.
  bool planes(const FilterParams& p, QSize outputSize, PlaneSource* out) const;
  unsigned texture() const;
  QSize outputSize() const;
  // The output texture as a premultiplied RGBA8888 picture, top row first.
  QImage readBack() const;

  void release();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace cdk::gl
