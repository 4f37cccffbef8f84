#pragma once
// The composite of a video output: loop, next and master dissolves over
// opaque black, drawn by one shader from a snapshot of the parameters, and a
// CPU reference of the same maths for tests.
//
//   loopOut  = mix(loopImage, loopTarget, loopT)
//   nextIn   = nextImageIsLoopOutput ? loopOut : black
//   nextOut  = mix(nextIn, nextTarget, nextT)
//   final    = mix(black, nextOut, masterT)
//   pixel    = final over opaque black
//
// A dissolve with time t is image x (1 - t) + target x t. Inputs are
// premultiplied RGBA. An input is opaque black (the background), transparent
// (a layer that shows nothing), a layer's filtered texture, or a layer's
// decoded planes sampled directly (its crop, geometry and alpha applied
// here, so a layer at its reset colour values costs no pass of its own).
// Times are clamped to [0, 1].

#include "platform/gl/filter_chain.h"

#include <QImage>
#include <QSize>
#include <QVector4D>

#include <memory>

namespace cdk::gl {

// What an output shows: the composite of its layers, or a plain colour.
enum class DisplayMode {
  Composite,
  Black,       // opaque black
  ClearRed,    // red with alpha 0
  ClearGreen,  // green with alpha 0
};

struct CompositeSource {
  enum Kind { Black, Transparent, Texture, Planes } kind = Black;
  unsigned texture = 0;  // GL_TEXTURE_2D of the current context, for Texture
  PlaneSource planes;    // for Planes
  static CompositeSource black() { return {}; }
  static CompositeSource layer(unsigned texture) {
    CompositeSource s;
    s.kind = texture ? Texture : Transparent;
    s.texture = texture;
    return s;
  }
  static CompositeSource direct(const PlaneSource& planes) {
    CompositeSource s;
    s.kind = planes.planes[0] ? Planes : Transparent;
    s.planes = planes;
    return s;
  }
};

struct CompositeFrame {
  float loopT = 0, nextT = 0, masterT = 1;
  CompositeSource loopImage, loopTarget, nextTarget;
  bool nextImageIsLoopOutput = false;
};

// The CPU reference for one pixel (each input its premultiplied colour).
QVector4D compositeReference(const CompositeFrame& f, const QVector4D& loopImage, const QVector4D& loopTarget,
                             const QVector4D& nextTarget);
// The colour an input stands for when it is not a texture.
QVector4D sourceColour(const CompositeSource& s, const QVector4D& textureColour);

// Draws the composite into the bound framebuffer. Render thread; create,
// draw and release with the same context current.
class CompositeRenderer {
 public:
  CompositeRenderer();
  ~CompositeRenderer();
  bool create();  // false when the shader does not build (logged)
  // Draws each prebuilt variant once into a corner of the bound framebuffer
  // (after create, same context): a software rasteriser makes a shader's
  // machine code at its first draw, tens of milliseconds that would
  // otherwise fall into the first frames shown.
  void warmUp();
  // How many shader variants were built so far (one per combination of
  // input kinds that a frame needed).
  int variants() const;
  // Clears to opaque black and draws the composite over the viewport.
  void draw(const CompositeFrame& f, const QSize& pixelSize);
  // The display modes other than the composite: a clear to their colour
  // (the clear colour is set back to transparent black). Returns false for
  // the composite, which is drawn by draw().
  static bool clearForMode(DisplayMode mode, const QSize& pixelSize);
  void release();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// A copy of each drawn frame for a monitor in another context (contexts on
// different X screens cannot share objects): the frame is blitted into a
// framebuffer of the monitor's size (made once per size) and read back.
class FrameReadback {
 public:
  FrameReadback();
  ~FrameReadback();
  // Copies the bound read framebuffer (srcPixels big) at size. Render thread.
  void capture(const QSize& srcPixels, const QSize& size);
  // The same copy without waiting for the GL to finish the frame: blitted
  // now, with the frame, and read by takeDeferred() on a later refresh, when
  // the frame's swap has made the GL finish the blit too. Render thread.
  void captureDeferred(const QSize& srcPixels, const QSize& size);
  // The copy captureDeferred() started (it becomes the latest too), top row
  // first; null when none is pending. Render thread.
  QImage takeDeferred();
  void release();
  // The latest copy (any thread), top row first.
  QImage latest() const;
  quint64 frames() const;
  // How often the monitor-sized framebuffer was (re)made.
  int allocations() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace cdk::gl
