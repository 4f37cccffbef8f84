// The render side of a video view: the display link's callbacks, run on the
// view's render thread. Each refresh runs the core's tick, runs the layer
// commands it returns, posts its main-thread work, and draws the composite
// from the parameters the tick read under the core's lock.
#include "engine/cdk_video_view.h"

#include "engine/cdk_video_view_render.h"
#include "platform/gl/display_link.h"
#include "platform/gl/monitor_renderer.h"
#include "platform/log/log.h"
#include "platform/time/clock.h"

namespace cdk {

void CDKVideoView::attachRenderCallbacks() {
  link_->setFunctions([this] { render_->composite.create(); }, [this](const gl::FrameTiming& t) { return renderFrame(t); },
                      [this] { renderCleanup(); }, [this] { renderPrepare(); });
}

QImage CDKVideoView::monitorFrame() const { return render_->readback.latest(); }

void CDKVideoView::renderPrepare() {
  render_->composite.warmUp();
  for (CDKLayer* l : layers_)
    if (l) l->prepareGLResources(4);
}

bool CDKVideoView::renderFrame(const gl::FrameTiming& t) {
  // The monitor's copy of the last frame drawn, one refresh on.
  postMonitorCopy();
  const bool drew = drawFrame(t);
  // A refresh that draws nothing has time to spare: the layers make the
  // texture storage of their coming pictures then, one texture at a time
  // (one 1080p texture takes about half a refresh on a software GL, more
  // than a refresh that uploads and swaps has left).
  if (!drew && clock_->now() - t.now < t.period / 4)
    for (CDKLayer* l : layers_)
      if (l && l->prepareGLResources(1)) break;
  if (refreshObserver_) refreshObserver_(t, drew);
  return drew;
}

bool CDKVideoView::drawFrame(const gl::FrameTiming& t) {
  CoreEffects fx = core_.tick(layers_, wallClock_->now(), t.now, t.displayTime);
  TransitionCore::runRenderCommands(fx.render, layers_);
  const bool draw = fx.draw;
  const CompositeParams p = fx.composite;
  postEffects(std::move(fx));
  if (!draw || !t.exposed) return false;

  if (p.mode == gl::DisplayMode::Composite) {
    auto source = [this](int index) {
      if (index < 0 || !layers_[index]) return gl::CompositeSource::black();
      const LayerImage image = layers_[index]->outputImage();
      return image.direct ? gl::CompositeSource::direct(image.planes) : gl::CompositeSource::layer(image.texture);
    };
    gl::CompositeFrame f;
    f.loopT = p.loopDissolve;
    f.nextT = p.nextDissolve;
    f.masterT = p.masterDissolve;
    f.loopImage = source(p.loopImage);
    f.loopTarget = source(p.loopTarget);
    f.nextImageIsLoopOutput = p.nextImageIsLoopOutput;
    f.nextTarget = source(p.nextTarget);
    render_->composite.draw(f, t.pixelSize);
  } else if (!gl::CompositeRenderer::clearForMode(p.mode, t.pixelSize)) {
    return false;
  }
  drawMonitor(t);
  framesDrawn_.fetch_add(1);
  return true;
}

void CDKVideoView::drawMonitor(const gl::FrameTiming& t) {
  // Under the lock the main thread swaps the monitor with: a monitor being
  // detached is not posted to, and one that went never is.
  std::lock_guard<std::mutex> lock(slaveLock_);
  if (gl::MonitorTarget* slave = slave_) {
    // The copy is collected on the next refresh (postMonitorCopy): reading
    // it back now would wait for the GL to finish the frame before its swap.
    const QSize size = slave->pixelSize();
    if (!size.isEmpty()) render_->readback.captureDeferred(t.pixelSize, size);
    return;
  }
  const QSize size(monitorWidth_.load(), monitorHeight_.load());
  if (!size.isEmpty()) render_->readback.capture(t.pixelSize, size);
}

void CDKVideoView::postMonitorCopy() {
  const QImage copy = render_->readback.takeDeferred();
  if (copy.isNull()) return;
  std::lock_guard<std::mutex> lock(slaveLock_);
  if (slave_) slave_->post(copy);
}

void CDKVideoView::renderCleanup() {
  for (CDKLayer* l : layers_)
    if (l) l->releaseGLResources();
  render_->composite.release();
  render_->readback.release();
}

void CDKVideoView::postEffects(CoreEffects&& fx) {
  for (const QString& line : fx.console) log::console(line);
  for (const QString& line : fx.playback) log::playback(line);
  if (fx.main.empty()) return;
  // Queued, first in first out; a view that is gone receives nothing (its
  // render thread is joined before it goes).
  {
    std::lock_guard<std::mutex> lock(postedCallsLock_);
    postedCalls_.push_back(std::move(fx.main));
  }
  QMetaObject::invokeMethod(this, [this] { runNextPostedCalls(); }, Qt::QueuedConnection);
}

void CDKVideoView::runNextPostedCalls() {
  // One batch per queued call: each post's calls run exactly where its
  // queued call falls among the main thread's other events.
  std::vector<MainCall> calls;
  {
    std::lock_guard<std::mutex> lock(postedCallsLock_);
    if (postedCalls_.empty()) return;
    calls = std::move(postedCalls_.front());
    postedCalls_.pop_front();
  }
  runMainCalls(calls);
}

}  // namespace cdk
