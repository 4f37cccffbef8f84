#pragma once
// A local monitor of an output drawn by that output's render thread.
//
// Contexts on different X screens cannot share objects, so the output's
// render thread reads a monitor-sized copy of each frame back (FrameReadback)
// and draws it into the monitor's window itself, in a context of its own
// made on that thread for the monitor's screen. The monitor's window belongs
// to the GUI thread, which keeps it alive for as long as a render thread may
// draw into it: it is attached to and detached from an output under the
// output's lock, and the render thread holds that lock while it draws.

#include <QImage>
#include <QSize>

#include <atomic>
#include <memory>

class QOpenGLContext;
class QScreen;
class QSurface;

namespace cdk::gl {

class RenderSurface;

// What a render thread needs of a monitor. The GUI thread fills in the
// window fields before attaching it and keeps them until it is detached;
// the counters are written by the render thread.
struct MonitorTarget {
  RenderSurface* surface = nullptr;
  QScreen* screen = nullptr;
  quintptr window = 0;  // the native window, for its swap interval
  // 1: the monitor's swaps wait for the vertical refresh; 0: they do not,
  // so the output's render thread is never held by the monitor's screen.
  std::atomic<int> swapInterval{0};
  // Set by the GUI thread when the window was exposed or resized: the render
  // thread draws the last copy again even when the output has nothing new.
  std::atomic<bool> redraw{false};

  // The interval last handed to the window's drawable (-1: none yet).
  std::atomic<int> appliedSwapInterval{-1};
  std::atomic<quint64> framesShown{0};

  // The monitor's size in pixels (any thread).
  QSize pixelSize() const;
};

// The drawing side, owned by one render thread and used only there.
class MonitorRenderer {
 public:
  MonitorRenderer();
  ~MonitorRenderer();
  MonitorRenderer(const MonitorRenderer&) = delete;
  MonitorRenderer& operator=(const MonitorRenderer&) = delete;

  // Draws image stretched over the target's window and swaps it; the
  // output's context (back, on backSurface) is current again afterwards.
  // The first draw for a target makes the context. False when nothing was
  // drawn (no context for the monitor's screen, an empty image).
  bool draw(MonitorTarget& target, const QImage& image, QOpenGLContext* back, QSurface* backSurface);
  // Lets the context go (with its objects); the next draw makes a new one.
  // Called when the monitor is detached or the render thread ends.
  void release();
  bool hasContext() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace cdk::gl
