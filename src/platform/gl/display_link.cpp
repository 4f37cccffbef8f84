/*
 * Draws a window's frames from a thread of its own, paced by a clock. The window's GUI events
 * store its size, pixel ratio and exposed state, which the render loop loads for each frame.
 * start() creates the native window, launches run() and blocks until the context and the init
 * callback have succeeded or failed. run() then calls the frame callback about once per period
 * until stop() sets a flag, wakes it and joins it. Callbacks must be set before start(), since
 * they are stored without a lock.
 */
#include "platform/gl/display_link.h"

#include "platform/log/log.h"
#include "platform/time/clock.h"

#include <QCoreApplication>
#include <QExposeEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>

#include <chrono>
#include <cmath>
#include <ctime>

namespace cdk::gl {

QSurfaceFormat outputSurfaceFormat() {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setVersion(3, 3);
  f.setProfile(QSurfaceFormat::CoreProfile);
  f.setRedBufferSize(8);
  f.setGreenBufferSize(8);
  f.setBlueBufferSize(8);
  f.setAlphaBufferSize(8);
  f.setDepthBufferSize(0);
  f.setStencilBufferSize(0);
  f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  f.setSwapInterval(1);
  return f;
}

// --- RenderSurface ---

RenderSurface::RenderSurface(QScreen* screen) : QWindow(screen) {
  setSurfaceType(QSurface::OpenGLSurface);
  setFormat(outputSurfaceFormat());
  // Clicks on an output must not take the keyboard from the main window.
  setFlag(Qt::WindowDoesNotAcceptFocus, true);
}

// The callback runs while the QWindow base is still intact, so a render thread can still be
// stopped before the native window goes.
RenderSurface::~RenderSurface() {
  if (onDestroying) onDestroying();
}

QSize RenderSurface::pointSize() const { return {width_.load(), height_.load()}; }

void RenderSurface::publish() {
  width_.store(width());
  height_.store(height());
  dpr_.store(devicePixelRatio());
}

void RenderSurface::resizeEvent(QResizeEvent* e) {
  QWindow::resizeEvent(e);
  publish();
  if (onResized) onResized(size());
}

void RenderSurface::exposeEvent(QExposeEvent* e) {
  QWindow::exposeEvent(e);
  publish();
  // Stored after publish(), so a render thread that sees the window exposed also finds its size.
  exposed_.store(isExposed());
  if (isExposed() && onExposed) onExposed();
}

bool RenderSurface::event(QEvent* e) {
  // Nothing is painted on the GUI thread; the render thread draws.
  if (e->type() == QEvent::UpdateRequest) return true;
  if (e->type() == QEvent::Hide) exposed_.store(false);
  return QWindow::event(e);
}

// --- DisplayLink ---

namespace {

double threadCpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

}  // namespace

DisplayLink::DisplayLink(RenderSurface* surface, double refreshHz, const Clock& clock)
    : surface_(surface), clock_(clock) {
  // Written as a negated range so that NaN, which fails both comparisons, falls back to 60 too.
  if (!(refreshHz >= 10 && refreshHz <= 500)) refreshHz = 60;
  period_ = 1.0 / refreshHz;
  if (surface_) screen_ = surface_->screen();
}

DisplayLink::~DisplayLink() { stop(); }

void DisplayLink::setFunctions(SetupFn init, FrameFn frame, SetupFn cleanup, SetupFn prepare) {
  init_ = std::move(init);
  prepare_ = std::move(prepare);
  frame_ = std::move(frame);
  cleanup_ = std::move(cleanup);
}

QString DisplayLink::renderer() const {
  auto* self = const_cast<DisplayLink*>(this);
  std::lock_guard lock(self->mutex_);
  return renderer_;
}

bool DisplayLink::start() {
  if (running_.load() || !surface_) return running_.load();
  // The native window must exist before another thread makes it current.
  surface_->create();
  stop_.store(false);
  {
    std::lock_guard lock(mutex_);
    started_ = false;
    startOk_ = false;
  }
  running_.store(true);
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return started_; });
  const bool ok = startOk_;
  lock.unlock();
  if (!ok) stop();
  return ok;
}

void DisplayLink::stop() {
  stop_.store(true);
  {
    // The empty lock closes a gap: a render thread that has tested stop_ but not yet gone to sleep
    // holds the mutex, so the notify below cannot slip in between and be lost.
    std::lock_guard lock(mutex_);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  running_.store(false);
  // Only after the join, when run() no longer uses the context. Deleting null is harmless, so
  // stop() can be called again.
  delete context_;
  context_ = nullptr;
}

void DisplayLink::run() {
  QThread* guiThread = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
  auto* context = new QOpenGLContext();
  context->setFormat(outputSurfaceFormat());
  if (screen_) context->setScreen(screen_);
  bool ok = context->create();
  if (!ok) {
    // Some drivers refuse a core profile; the shaders also run on a
    // compatibility context of the same version.
    QSurfaceFormat f = outputSurfaceFormat();
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    context->setFormat(f);
    ok = context->create();
  }
  ok = ok && context->makeCurrent(surface_);
  if (ok) {
    const auto* text = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
    std::lock_guard lock(mutex_);
    renderer_ = QString::fromLatin1(text ? text : "");
  }
  // Runs before started_ is set, so the thread in start() is still blocked: init_ must not wait
  // for it.
  if (ok && init_) init_();
  {
    std::lock_guard lock(mutex_);
    // Handed over even when creation failed, so that stop() deletes it.
    context_ = context;
    started_ = true;
    startOk_ = ok;
  }
  wake_.notify_all();
  // start() may already have returned here, so slow preparation holds up the first frame but not
  // the caller.
  if (ok && prepare_ && !stop_.load()) prepare_();

  // The window's first picture is opaque black, put up before the first
  // refresh: the first swap of a window also sets up its buffers in the
  // driver and the X server, which is slow and would make that refresh late.
  if (ok && !stop_.load() && surface_->exposed()) {
    QOpenGLFunctions* f = context->functions();
    const QSize pixels = surface_->pointSize() * surface_->pixelRatio();
    f->glViewport(0, 0, pixels.width(), pixels.height());
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    f->glClearColor(0, 0, 0, 0);
    context->swapBuffers(surface_);
  }

  const double cpuStart = threadCpuNow();
  double next = clock_.now() + period_;
  quint64 index = 0;
  while (ok && !stop_.load()) {
    FrameTiming t;
    t.now = clock_.now();
    t.displayTime = next;
    t.period = period_;
    t.index = index++;
    t.pointSize = surface_->pointSize();
    t.pixelRatio = surface_->pixelRatio();
    // Truncates: 1281 points at ratio 1.5 give 1921 pixels, not 1922.
    t.pixelSize = QSize(static_cast<int>(t.pointSize.width() * t.pixelRatio),
                        static_cast<int>(t.pointSize.height() * t.pixelRatio));
    t.exposed = surface_->exposed() && !t.pixelSize.isEmpty();
    if (context->makeCurrent(surface_)) {
      // Called for unexposed windows too; only the swap is skipped for them.
      const bool swap = frame_ ? frame_(t) : false;
      const double drawn = clock_.now();
      // A separate load and store, not one atomic add, so this relies on a single writer.
      frameSeconds_.store(frameSeconds_.load() + (drawn - t.now));
      if (swap && t.exposed) {
        context->swapBuffers(surface_);
        swapSeconds_.store(swapSeconds_.load() + (clock_.now() - drawn));
      }
    }
    const double after = clock_.now();
    ticks_.fetch_add(1);
    if (after - t.now > period_) missed_.fetch_add(1);
    cpuSeconds_.store(threadCpuNow() - cpuStart);

    // Pace by time: sleep until the next refresh; when late, start again
    // from now instead of racing to catch up.
    if (after >= next) {
      // With a 10 ms period and a frame due at 10, finishing at 13 moves the next due time to 23
      // and draws at once; finishing at 4 sleeps 6 ms and makes it 20.
      next = after + period_;
      continue;
    }
    const double wait = next - clock_.now();
    next += period_;
    if (wait > 0) {
      std::unique_lock lock(mutex_);
      // stop() ends this sleep early; a spurious wake-up does not.
      wake_.wait_for(lock, std::chrono::duration<double>(wait), [this] { return stop_.load(); });
    }
  }

  if (ok && context->makeCurrent(surface_)) {
    if (clearOnStop_.load() && surface_->exposed()) {
      QOpenGLFunctions* f = context->functions();
      // Twice, because the surface is double buffered and both buffers should end up black.
      for (int i = 0; i < 2; ++i) {
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
        context->swapBuffers(surface_);
      }
      f->glClearColor(0, 0, 0, 0);
    }
    // The context is still current, so the callback can delete its GL objects.
    if (cleanup_) cleanup_();
    context->doneCurrent();
  }
  // A QObject can only be pushed away by the thread it lives in, so this must happen here, before
  // the thread ends.
  if (guiThread) context->moveToThread(guiThread);
}

}  // namespace cdk::gl
