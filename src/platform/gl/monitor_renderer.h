#pragma once
// A local monitor of an output, fed with copies of the output's frames.
//
// Contexts on different X screens cannot share objects, so the output's
// render thread reads a monitor-sized copy of each frame back (FrameReadback)
// and posts it to the monitor; the monitor's own render thread (a display
// link on the monitor's window) draws the latest copy posted. The output's
// thread never switches contexts or waits for the monitor's screen. The
// output refers to the monitor only while it is attached; attaching and
// detaching happen under the output's lock, which its render thread holds
// while it posts.

#include <QImage>
#include <QSize>

#include <atomic>
#include <memory>
#include <mutex>

namespace cdk::gl {

class RenderSurface;

// What an output's render thread needs of a monitor.
struct MonitorTarget {
  RenderSurface* surface = nullptr;  // set by the GUI thread before attaching
  quintptr window = 0;               // the native window, for its swap interval
  // 1: the monitor's swaps wait for the vertical refresh; 0: they do not.
  std::atomic<int> swapInterval{0};
  // Set when the window was exposed or resized: the last copy is drawn again.
  std::atomic<bool> redraw{false};
  // The interval last handed to the window's drawable (-1: none yet).
  std::atomic<int> appliedSwapInterval{-1};
  std::atomic<quint64> framesShown{0};

  // The monitor's size in pixels (any thread).
  QSize pixelSize() const;
  // A new copy to show (the output's render thread).
  void post(const QImage& frame);
  // The latest copy and how many were posted so far (the monitor's thread).
  QImage latest(quint64* posted = nullptr) const;
  quint64 posted() const { return posted_.load(); }

 private:
  mutable std::mutex frameLock_;
  QImage frame_;
  std::atomic<quint64> posted_{0};
};

// The drawing of the monitor's render thread: the image stretched over the
// current context's surface. Used on that thread only, with its context
// current.
class MonitorRenderer {
 public:
  MonitorRenderer();
  ~MonitorRenderer();
  MonitorRenderer(const MonitorRenderer&) = delete;
  MonitorRenderer& operator=(const MonitorRenderer&) = delete;

  // False when nothing was drawn (an empty image or viewport, no shaders).
  bool draw(const QImage& image, const QSize& viewport);
  // Deletes the GL objects (with the context current).
  void release();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace cdk::gl
