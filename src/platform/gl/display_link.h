#pragma once
// The display link of one video output: a render thread that owns its GL
// context and draws into a QWindow surface once per refresh of its screen.
//
// The GUI thread never touches GL: the surface publishes its size, device
// pixel ratio and exposed state in atomics from its resize and expose events.
// The render thread creates its context (set to the window's screen), ticks
// once per refresh (swap interval 1, and paced by time as well, since a
// server without vertical sync lets swaps run free) and calls the frame
// function with the predicted display time; it never waits for the GUI
// thread.
//
// Teardown order on the GUI thread: stop() (sets the stop flag, wakes and
// joins the thread, which runs the clean-up function with the context
// current and hands the context back), then the context is deleted, then the
// window may go. A display change is a full stop and rebuild, never a
// setScreen() on a live window.

#include <QSize>
#include <QWindow>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QOpenGLContext;
class QScreen;

namespace cdk {

class Clock;

namespace gl {

// The GL surface of one output. Embedded outputs are put in a widget with
// QWidget::createWindowContainer; the external program output is a
// top-level window of its own.
class RenderSurface : public QWindow {
  Q_OBJECT
 public:
  explicit RenderSurface(QScreen* screen = nullptr);
  ~RenderSurface() override;

  // Size in device-independent pixels (points) and the device pixel ratio,
  // as last published by the GUI thread. Any thread.
  QSize pointSize() const;
  double pixelRatio() const { return dpr_.load(); }
  bool exposed() const { return exposed_.load(); }

  // Called with the new point size after each resize (GUI thread).
  std::function<void(QSize)> onResized;
  // Called first thing in the destructor, so that whoever draws into the
  // surface can stop (and join its thread) before the window goes.
  std::function<void()> onDestroying;
  // Called when the window has become exposed, shown or uncovered (GUI
  // thread): what it showed is gone and must be drawn again.
  std::function<void()> onExposed;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void exposeEvent(QExposeEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void publish();
  std::atomic<int> width_{0}, height_{0};
  std::atomic<double> dpr_{1.0};
  std::atomic<bool> exposed_{false};
};

// One refresh as the render thread sees it.
struct FrameTiming {
  double now = 0;          // monotonic seconds when the tick began
  double displayTime = 0;  // predicted time the frame reaches the screen
  double period = 1.0 / 60;
  quint64 index = 0;
  QSize pixelSize;         // the surface in pixels
  QSize pointSize;         // the surface in points
  double pixelRatio = 1;
  bool exposed = false;
};

class DisplayLink {
 public:
  // Runs on the render thread with the context current. The frame function
  // returns whether it drew a frame that should be swapped to the screen.
  using SetupFn = std::function<void()>;
  using FrameFn = std::function<bool(const FrameTiming&)>;
  // init runs before start() returns; prepare runs after it, before the
  // first tick, for set-up that may take a while (the caller is not held).

  // refreshHz <= 0 (or absurd) means 60.
  DisplayLink(RenderSurface* surface, double refreshHz, const Clock& clock);
  ~DisplayLink();  // stops
  DisplayLink(const DisplayLink&) = delete;
  DisplayLink& operator=(const DisplayLink&) = delete;

  void setFunctions(SetupFn init, FrameFn frame, SetupFn cleanup, SetupFn prepare = {});
  // When set, the thread clears both buffers to opaque black on its way out.
  void setClearOnStop(bool on) { clearOnStop_.store(on); }

  // Starts the thread (GUI thread). False when it cannot make a context for
  // the surface; the outcome of context creation is known when start returns.
  bool start();
  // Sets stop, joins the thread and deletes the context (GUI thread). Safe
  // to call again, or when it never started.
  void stop();
  bool isRunning() const { return running_.load(); }

  double period() const { return period_; }
  // Statistics of the run (any thread).
  quint64 ticks() const { return ticks_.load(); }
  // Ticks whose work (frame function and swap) took longer than one period.
  quint64 missedRefreshes() const { return missed_.load(); }
  // Seconds of thread CPU time the render thread has used so far.
  double threadCpuSeconds() const { return cpuSeconds_.load(); }
  // Wall-clock seconds spent in the frame function and in swaps so far.
  double frameSeconds() const { return frameSeconds_.load(); }
  double swapSeconds() const { return swapSeconds_.load(); }
  // The GL renderer of the context (once started).
  QString renderer() const;

 private:
  void run();

  RenderSurface* surface_;
  QScreen* screen_ = nullptr;
  double period_;
  const Clock& clock_;
  SetupFn init_, cleanup_, prepare_;
  FrameFn frame_;

  std::thread thread_;
  QOpenGLContext* context_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> clearOnStop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  // Start-up hand-shake: the thread reports whether its context works.
  bool started_ = false;
  bool startOk_ = false;
  QString renderer_;

  std::atomic<quint64> ticks_{0};
  std::atomic<quint64> missed_{0};
  std::atomic<double> cpuSeconds_{0};
  std::atomic<double> frameSeconds_{0};
  std::atomic<double> swapSeconds_{0};
};

// A surface format for outputs: OpenGL 3.3 core, RGBA8, double buffered,
// swap interval 1.
QSurfaceFormat outputSurfaceFormat();

}  // namespace gl
}  // namespace cdk
