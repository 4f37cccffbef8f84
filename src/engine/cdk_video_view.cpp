#include "engine/cdk_video_view.h"

#include "records/qvr_roll.h"
#include "records/show.h"
#include "platform/gl/composite.h"
#include "platform/gl/display_link.h"
#include "platform/gl/letterbox.h"
#include "platform/log/log.h"
#include "platform/time/clock.h"

#include <QEvent>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace cdk {

namespace {

const char* kGreenImage = "CDKGreenImage";
const char* kYellowImage = "CDKYellowImage";

// The picture for each status code; nullopt leaves the picture as it is.
std::optional<QString> linkDurationImageForCode(int code) {
  switch (code) {
    case 0: return QStringLiteral("CutEndImage");
    case 1: return QStringLiteral("CutInImage");
    case 3: return QStringLiteral("LinkCutImage");
    case 4: return QStringLiteral("LinkDelayImage");
    case 5: return QStringLiteral("LinkFadeCutImage");
    case 6: return QStringLiteral("LinkFadeDelayImage");
    case 7: return QStringLiteral("LinkMixImage");
    case 8: return QStringLiteral("LoopCutImageYellow");
    case 9: return QStringLiteral("LoopDelayImageYellow");
    case 10: return QStringLiteral("LoopMixImageYellow");
    case 11: return QStringLiteral("BlackImage");
    case 12: return QStringLiteral("FreezeImage");
    case 15: return QString();
    default: return std::nullopt;  // 2, 13, 14, 16 and unknown codes
  }
}

// An event filter that keeps an embedded output fitted to its box.
class BoxWatcher : public QObject {
 public:
  BoxWatcher(QObject* parent, std::function<void()> fn) : QObject(parent), fn_(std::move(fn)) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize || e->type() == QEvent::Show) fn_();
    return QObject::eventFilter(o, e);
  }

 private:
  std::function<void()> fn_;
};

}  // namespace

struct CDKVideoView::RenderState {
  gl::CompositeRenderer composite;
  gl::FrameReadback readback;
};

CDKVideoView::CDKVideoView(const QRect& frame, Options options, QObject* parent)
    : QObject(parent),
      options_(options),
      clock_(options.clock ? options.clock : &Clock::monotonic()),
      wallClock_(options.wallClock ? options.wallClock : &Clock::wall()),
      viewFrame_(frame),
      render_(std::make_unique<RenderState>()),
      callOwner_(new QObject(this)) {}

CDKVideoView::~CDKVideoView() { cleanUp(); }

ScheduledCall CDKVideoView::later(double seconds, std::function<void()> fn, RunLoopMode mode) {
  // Nothing scheduled by the view reaches it once it is cleaned up.
  if (!callOwner_) return {};
  return Scheduler::main().callAfter(seconds, callOwner_, std::move(fn), mode);
}

// ---- identity

void CDKVideoView::setDelegate(VideoViewDelegate* delegate) {
  delegate_ = delegate;
  Show* show = delegate_ ? delegate_->show() : nullptr;
  if (!show) return;
  setViewLinkDuration(show->linkDuration());
  setViewTakeDuration(show->takeDuration());
  setViewAbortDuration(show->abortDuration());
  setViewFadeOnTakeDuration(show->abortDurationOnTake());
}

void CDKVideoView::setViewName(const QString& name) {
  viewName_ = name;
  const bool program = isProgramView();
  core_.update([program](TransitionState& s, CoreEffects&) { s.programView = program; });
}

// ---- surface and display link

gl::RenderSurface* CDKVideoView::surface() const { return surface_.data(); }

void CDKVideoView::createSurface(QScreen* screen) {
  if (options_.headless || cleanedUp_ || surface_) return;
  if (screen) screen_ = screen;
  {
    ownedSurface_ = std::make_unique<gl::RenderSurface>(screen_);
    surface_ = ownedSurface_.get();
    if (!viewFrame_.isEmpty()) surface_->resize(viewFrame_.size());
    surface_->onDestroying = [this] {
      // The window goes (its box was deleted): the render thread stops first.
      if (link_) link_->stop();
    };
    surface_->onResized = [this](QSize size) {
      viewFrame_.setSize(size);
      applyOutputRects();
    };
  }
}

void CDKVideoView::createOpenGLContext() {
  core_.setMode(0);
  if (options_.headless || cleanedUp_) return;
  if (link_) link_->stop();
  createSurface(nullptr);
  double refresh = 60;
  if (QScreen* s = screen_ ? screen_ : surface_->screen()) refresh = s->refreshRate();
  link_ = std::make_unique<gl::DisplayLink>(surface_.data(), refresh, *clock_);
  link_->setFunctions([this] { render_->composite.create(); }, [this](const gl::FrameTiming& t) { return renderFrame(t); },
                      [this] { renderCleanup(); }, [this] { renderPrepare(); });
}

void CDKVideoView::embedIn(QWidget* box) {
  if (!box || !surface_ || container_) return;
  box_ = box;
  container_ = QWidget::createWindowContainer(surface_.data(), box);
  ownedSurface_.release();  // the container owns the window now
  container_->setFocusPolicy(Qt::NoFocus);
  box->installEventFilter(new BoxWatcher(container_.data(), [this] { globalFrameDidChange(); }));
  globalFrameDidChange();
  container_->show();
}

void CDKVideoView::turnOnDisplayLink() {
  if (!link_ || link_->isRunning() || cleanedUp_) return;
  // The first tick draws: an output starts black, not with whatever the
  // window held.
  core_.forceDraw();
  if (!link_->start()) log::console(QStringLiteral("%1: no OpenGL context for its display").arg(viewName_));
}

void CDKVideoView::turnOffDisplayLink() {
  if (link_) link_->stop();
}

bool CDKVideoView::displayLinkRunning() const { return link_ && link_->isRunning(); }

QString CDKVideoView::rendererName() const { return link_ ? link_->renderer() : QString(); }

void CDKVideoView::renderPrepare() {
  render_->composite.warmUp();
  for (CDKLayer* l : layers_)
    if (l) l->prepareGLResources(4);
}

bool CDKVideoView::renderFrame(const gl::FrameTiming& t) {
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

  if (p.mode == 0) {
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
    return false;  // modes that draw nothing leave the last frame on screen
  }
  const QSize monitor(monitorWidth_.load(), monitorHeight_.load());
  if (!monitor.isEmpty()) render_->readback.capture(t.pixelSize, monitor);
  framesDrawn_.fetch_add(1);
  return true;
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
  QMetaObject::invokeMethod(
      this, [this, calls = std::move(fx.main)] { runMainCalls(calls); }, Qt::QueuedConnection);
}

void CDKVideoView::runMainCalls(const std::vector<MainCall>& calls) {
  for (const MainCall& c : calls) {
    CDKLayer* l = layerAt(c.layer);
    switch (c.kind) {
      case MainCall::SetLayers: setLayersForRoles(c.roles); break;
      case MainCall::LayerDidSwap:
        if (delegate_ && isProgramView()) delegate_->layerDidSwap();
        break;
      case MainCall::UpdateShowControls: updateShowControls(); break;
      case MainCall::MovieEnded:
        // A layer whose clip has already ended does not report again; the
        // view ends the clip itself (a mix or a delay out of a clip that
        // stands at its end).
        if (l && l->movieDidEnd()) {
          if (l == currentLayer()) endOfClip(l);
        } else if (l) {
          l->movieEnded(false);
        }
        break;
      case MainCall::SetWillAutoTakeOff:
        if (l) l->setWillAutoTake(false);
        break;
      case MainCall::UnfreezeLayer:
        if (l) l->setIsFrozen(false);
        break;
      case MainCall::FreezeIfStill:
        if (l && l->roll() && l->roll()->hasImage()) l->setIsFrozen(true);
        break;
      case MainCall::SetupLoopAfterDelay:
        later(0.2, [this] { setupLoop(); });
        break;
      case MainCall::AbortAnimationEnded:
        if (l && l->linkAfterAbort()) {
          l->setLinkAfterAbort(false);
          link();
        } else {
          core_.update([](TransitionState& s, CoreEffects&) { s.didAbort = true; });
          if (l && l->movieDidEnd()) {
            if (l == currentLayer()) endOfClip(l);
          } else if (l) {
            l->movieEnded(false);
          }
        }
        break;
      case MainCall::RolesChanged:
        // A new clip on air: its transition point and its end are still to
        // come.
        transitionPointPassed_ = false;
        endSeen_ = {false, false, false};
        emit keyChanged(QStringLiteral("currentLayer"));
        emit keyChanged(QStringLiteral("nextLayer"));
        emit keyChanged(QStringLiteral("loopLayer"));
        break;
    }
  }
}

// ---- layers

void CDKVideoView::setLayer(int index, CDKLayer* layer) {
  if (layers_[index] == layer) return;
  // Layers are set while the display link is stopped (at build time).
  if (displayLinkRunning()) turnOffDisplayLink();
  if (layers_[index]) layers_[index]->cleanUp();
  delete layers_[index];
  layers_[index] = layer;
  if (layer) {
    layer->setParent(nullptr);
    layer->setDelegate(this);
    layer->setOutputRect(QRectF(QPointF(0, 0), QSizeF(viewFrame_.size())));
  }
}

CDKLayer* CDKVideoView::currentLayer() const { return layerAt(core_.roles().current); }
CDKLayer* CDKVideoView::nextLayer() const { return layerAt(core_.roles().next); }
CDKLayer* CDKVideoView::loopLayer() const { return layerAt(core_.roles().loop); }

void CDKVideoView::setRoles(const LayerRoles& roles) {
  core_.update([roles](TransitionState& s, CoreEffects&) { s.roles = roles; });
  runMainCalls({{MainCall::RolesChanged, -1, roles}});
}

void CDKVideoView::applyOutputRects() {
  const QRectF rect(QPointF(0, 0), QSizeF(viewFrame_.size()));
  for (CDKLayer* l : layers_)
    if (l) l->setOutputRect(rect);
}

// ---- geometry

void CDKVideoView::setHeightFactor(float factor) {
  heightFactor_ = factor;
  forceHeight_ = true;
  setHeight();
}

void CDKVideoView::setHeight() {
  if (!box_ || !container_) return;
  const auto frame = gl::letterboxFrame(box_->size(), heightFactor_);
  if (!frame) {
    // A factor or a box the rule cannot divide by: nothing is shown.
    container_->hide();
    return;
  }
  container_->setGeometry(*frame);
  container_->show();
  viewFrame_ = *frame;
  applyOutputRects();
}

void CDKVideoView::globalFrameDidChange() {
  if (forceHeight_) {
    setHeight();
  } else if (box_ && container_) {
    container_->setGeometry(box_->rect());
    viewFrame_ = box_->rect();
    applyOutputRects();
  } else if (surface_) {
    viewFrame_ = surface_->geometry();
    applyOutputRects();
  }
}

void CDKVideoView::setBackingScaleFactor() {
  if (surface_)
    backingScaleFactor_ = surface_->devicePixelRatio();
  else if (QScreen* s = screen_ ? screen_ : QGuiApplication::primaryScreen())
    backingScaleFactor_ = s->devicePixelRatio();
}

void CDKVideoView::setSlaveTextureSize(const QSize& pixels) {
  monitorWidth_.store(pixels.isEmpty() ? 0 : pixels.width());
  monitorHeight_.store(pixels.isEmpty() ? 0 : pixels.height());
}

QImage CDKVideoView::monitorFrame() const { return render_->readback.latest(); }

// ---- drawing

int CDKVideoView::mode() const { return core_.state().mode; }

void CDKVideoView::setDisplayModeToBlack() {
  core_.setMode(5);
  emit keyChanged(QStringLiteral("mode"));
}

void CDKVideoView::setHidesCursor(bool on) {
  hidesCursor_ = on;
  if (!surface_) return;
  // A blank pointer while it is over the output, the normal one elsewhere.
  if (on)
    surface_->setCursor(Qt::BlankCursor);
  else
    surface_->unsetCursor();
}

// ---- durations and program mode

void CDKVideoView::setViewTakeDuration(float v) {
  viewTakeDuration_ = v;
  emit keyChanged(QStringLiteral("viewTakeDuration"));
  setLayers();
  updateTakeDurationImage();
}

void CDKVideoView::setViewLinkDuration(float v) {
  viewLinkDuration_ = v;
  emit keyChanged(QStringLiteral("viewLinkDuration"));
  setLayers();
  updateLinkTempImage();
}

void CDKVideoView::setViewLoopDuration(float v) {
  viewLoopDuration_ = v;
  loopIsCut_ = v == 0;
  loopIsMix_ = v < 0;
  loopIsDelay_ = v > 0;
  setLayers();
  emit keyChanged(QStringLiteral("viewLoopDuration"));
  updateLinkTempImage();
}

void CDKVideoView::setViewFadeOnTakeDuration(float v) {
  viewFadeOnTakeDuration_ = v;
  emit keyChanged(QStringLiteral("viewFadeOnTakeDuration"));
  updateTakeDurationImage();
}

void CDKVideoView::setViewAbortDuration(float v) {
  viewAbortDuration_ = v;
  emit keyChanged(QStringLiteral("viewAbortDuration"));
  updateAbortDurationImage();
}

void CDKVideoView::setViewProgramMode(bool on) {
  viewProgramMode_.store(on ? 1 : 0);
  core_.update([on](TransitionState& s, CoreEffects&) { s.viewProgramMode = on; });
  emit keyChanged(QStringLiteral("viewProgramMode"));
  updateAbortDurationImage();
}

std::optional<bool> CDKVideoView::viewProgramMode() const {
  const int v = viewProgramMode_.load();
  if (v < 0) return std::nullopt;
  return v == 1;
}

// ---- switches

bool CDKVideoView::freezeTemp() const {
  if (!freezeTemp_.load()) return false;
  const TransitionState s = core_.state();
  return !(s.isTransitioningNext && s.transitionType == 2);
}

void CDKVideoView::setIsLooping(bool on, LoopLinkSetup::LoopChangeOrigin origin) {
  isLooping_.store(on);
  core_.update([on](TransitionState& s, CoreEffects&) { s.isLooping = on; });
  emit keyChanged(QStringLiteral("isLooping"));
  if (on) {
    setupLoop();
  } else {
    // A loop delay showing black would bring the clip back: it is dropped,
    // and the clip's end is handled again as the end of a clip that does
    // not loop (a link, or the end of the program).
    const bool inLoopDelay = loopDelayTimer_.isPending();
    cancelLoopDelay();
    if (CDKLayer* l = loopLayer()) l->setRoll(nullptr);
    setLayers();
    if (inLoopDelay) {
      QPointer<CDKLayer> cur = currentLayer();
      later(0, [this, cur] {
        if (cur && cur == currentLayer()) endOfClip(cur);
      });
    }
  }
  later(0.1, [this, origin] {
    if (delegate_) delegate_->loopTempChanged(origin);
  });
  later(0.05, [this] { updateLinkTempImage(); });
}

void CDKVideoView::setIsLinking(bool on) {
  isLinking_.store(on);
  core_.update([on](TransitionState& s, CoreEffects&) { s.isLinking = on; });
  emit keyChanged(QStringLiteral("isLinking"));
  if (transitionPointPassed_ && on) {
    transitionPointPassed_ = false;
    link();
  }
  later(0.05, [this] { updateLinkTempImage(); });
}

void CDKVideoView::setFreezeTemp(bool on) {
  freezeTemp_.store(on);
  core_.update([on](TransitionState& s, CoreEffects&) { s.freezeTemp = on; });
  emit keyChanged(QStringLiteral("freezeTemp"));
  later(0.05, [this] { updateLinkTempImage(); });
  CDKLayer* cur = currentLayer();
  if (!cur || !cur->isFrozen() || on) {
    setLayers();
    return;
  }
  // Releasing a frozen clip: fade it out (then link when linking), or link
  // at once.
  const float fadeOut = cur->roll() ? cur->roll()->fadeOutDuration() : 0;
  if (isLinking()) {
    if (fadeOut > 0 && viewLinkDuration_ >= 0) {
      cur->setLinkAfterAbort(true);
      abortFor(fadeOut);
    } else {
      link();
    }
  } else {
    abortFor(fadeOut);
  }
}

// ---- roles and status

void CDKVideoView::setLayers() { setLayersForRoles(core_.roles()); }

void CDKVideoView::setLayersForRoles(const LayerRoles& roles) {
  CDKLayer* cur = layerAt(roles.current);
  CDKLayer* next = layerAt(roles.next);
  CDKLayer* loop = layerAt(roles.loop);
  if (cur) {
    const TransitionState s = core_.state();
    const bool programMode = viewProgramMode().value_or(false);
    auto fades = [](CDKLayer* l, bool in, bool out) {
      if (!l) return;
      l->setAllowLayerFadeIn(in);
      l->setAllowLayerFadeOut(out);
    };
    if (isLooping() && viewLoopDuration_ < 0 && programMode && !s.isTransitioningLoop) {
      // A: a loop mix is armed; the clip reports its transition point.
      cur->setLayerNextTransitionStartTimeFromTransitionDuration(viewLoopDuration_);
      cur->setHardLoop(false);
      cur->setWillAutoTake(true);
      fades(cur, true, false);
      fades(loop, false, true);
    } else if (isLooping()) {
      // B
      cur->setWillAutoTake(false);
      fades(cur, true, true);
      cur->setHardLoop(viewLoopDuration_ == 0);
      fades(loop, true, true);
    } else if (freezeTempSwitch() || cur->isFrozen()) {
      // C
      cur->setHardLoop(false);
      cur->setWillAutoTake(false);
      fades(cur, true, false);
      fades(next, true, true);
    } else if (viewLinkDuration_ < 0 && programMode && s.willTransitionNext) {
      // D: a linked mix is armed for any cued clip; the view links from the
      // point only when linking.
      cur->setHardLoop(false);
      cur->setLayerNextTransitionStartTimeFromTransitionDuration(viewLinkDuration_);
      Show* show = delegate_ ? delegate_->show() : nullptr;
      cur->setWillAutoTake(show && show->autotakePreview());
      fades(cur, true, false);
      fades(next, false, true);
    } else {
      // E
      cur->setHardLoop(false);
      cur->setWillAutoTake(false);
      fades(cur, true, true);
      fades(next, true, true);
    }
  }
  QMetaObject::invokeMethod(this, [this] { updateShowControls(); }, Qt::QueuedConnection);
}

void CDKVideoView::takeAsPreview() {
  if (CDKLayer* n = nextLayer()) n->gotoMarkIn();
  core_.takeAsPreview();
  emit keyChanged(QStringLiteral("mode"));
}

void CDKVideoView::clearPreview() {
  if (CDKLayer* n = nextLayer()) n->setRoll(nullptr);
  int oldCurrent = -1;
  CoreEffects fx = core_.clearPreview(&oldCurrent);
  if (CDKLayer* old = layerAt(oldCurrent)) {
    old->setMute(true);
    old->setMovieRate(0);
    old->setIsFrozen(false);
  }
  runMainCalls(fx.main);
  setLayers();
}

QImage CDKVideoView::currentMovieImage() const {
  CDKLayer* cur = currentLayer();
  return cur ? cur->currentImage() : QImage();
}

void CDKVideoView::setImageKey(QString& field, const QString& value, const char* key) {
  field = value;
  emit keyChanged(QString::fromLatin1(key));
}

void CDKVideoView::updateTakeDurationImage() {
  CDKLayer* next = nextLayer();
  const TransitionState s = core_.state();
  QString image;
  if (!next || !next->roll() || s.isAborting) {
    image.clear();
  } else if (!viewProgramMode().value_or(false)) {
    image = QStringLiteral("CutInImage");
  } else if (viewTakeDuration_ < 0) {
    image = QStringLiteral("LinkMixImage");
  } else if (viewTakeDuration_ > 0) {
    image = viewFadeOnTakeDuration_ > 0 ? QStringLiteral("LinkFadeDelayImage") : QStringLiteral("LinkDelayImage");
  } else {
    image = viewFadeOnTakeDuration_ > 0 ? QStringLiteral("LinkFadeCutImage") : QStringLiteral("LinkCutImage");
  }
  setImageKey(takeDurationImage_, image, "takeDurationImage");
}

void CDKVideoView::updateAbortDurationImage() {
  QString image;
  if (viewProgramMode().value_or(false))
    image = viewAbortDuration_ > 0 ? QStringLiteral("FadeEndImage") : QStringLiteral("CutEndImage");
  setImageKey(endDurationImage_, image, "endDurationImage");
}

void CDKVideoView::updateLinkTempImage() {
  const TransitionState s = core_.state();
  CDKLayer* cur = currentLayer();
  CDKLayer* next = nextLayer();
  int code;
  if (s.shouldStartNextTransition)
    code = s.transitionDuration < 0 ? 7 : 4;
  else if (isLooping())
    code = viewLoopDuration_ < 0 ? 10 : viewLoopDuration_ > 0 ? 9 : 8;
  else if (freezeTempSwitch())
    code = cur && cur->isFrozen() ? 16 : 12;
  else if (next && next->roll() && isLinking() && !s.isAborting)
    code = viewLinkDuration_ < 0 ? 7 : viewLinkDuration_ > 0 ? 4 : 3;
  else
    code = viewProgramMode().value_or(false) ? 0 : 15;
  setLinkTransitionImageNumber(code);

  setImageKey(loopTempImage_, isLooping() ? QString::fromLatin1(kGreenImage) : QString(), "loopTempImage");
  setImageKey(freezeTempImage_,
              freezeTempSwitch() ? QString::fromLatin1(isLooping() ? kYellowImage : kGreenImage) : QString(),
              "freezeTempImage");
  setImageKey(linkTempImage_,
              isLinking() ? QString::fromLatin1(isLooping() || freezeTempSwitch() ? kYellowImage : kGreenImage) : QString(),
              "linkTempImage");
}

void CDKVideoView::setLinkTransitionImageNumber(int code) {
  const int old = linkTransitionImageNumber_;
  linkTransitionImageNumber_ = code;
  emit keyChanged(QStringLiteral("linkTransitionImageNumber"));
  emit linkTransitionImageNumberChanged(old, code);
  if (const auto image = linkDurationImageForCode(code)) setImageKey(linkDurationImage_, *image, "linkDurationImage");
}

// ---- transition steps

float CDKVideoView::showFadeOnTake() const {
  Show* show = delegate_ ? delegate_->show() : nullptr;
  return show ? show->abortDurationOnTake() : viewFadeOnTakeDuration_;
}

float CDKVideoView::showAbortDuration() const {
  Show* show = delegate_ ? delegate_->show() : nullptr;
  return show ? show->abortDuration() : viewAbortDuration_;
}

void CDKVideoView::queueSetLayers() {
  later(0, [this] { setLayers(); });
}

void CDKVideoView::take() { takeWith(std::nullopt); }

void CDKVideoView::takeAtDate(double wallSeconds) { takeWith(wallSeconds); }

void CDKVideoView::takeWith(std::optional<double> date) {
  core_.update([](TransitionState& s, CoreEffects&) { s.mode = 0; });
  CDKLayer* cur = currentLayer();
  if (!cur || !cur->roll()) {
    core_.update([](TransitionState& s, CoreEffects&) { s.transitionType = 1; });
    if (date)
      startNextTransitionAsCutAtDate(*date);
    else
      startNextTransitionAsCut();
    return;
  }
  // A loop delay showing black must not bring the old clip back after the
  // take: the take replaces it.
  cancelLoopDelay();
  setIsLooping(false, LoopLinkSetup::LoopChangeOrigin::Take);
  setIsLinking(false);
  const float d = viewTakeDuration_;
  core_.update([d](TransitionState& s, CoreEffects&) { s.transitionDuration = d; });
  const bool ended = cur->movieDidEnd();
  // The clip on air fades out first; the cut or the delay follows the fade.
  auto fadeFirst = [this](float seconds) {
    core_.update([](TransitionState& s, CoreEffects&) {
      s.willTransitionNext = false;
      s.isTransitioningNext = true;
    });
    queueSetLayers();
    abortFor(seconds);
  };
  if (d == 0) {
    core_.update([](TransitionState& s, CoreEffects&) { s.transitionType = 1; });
    const float fadeOut = cur->roll()->fadeOutDuration();
    if (viewFadeOnTakeDuration_ > 0 && showFadeOnTake() > 0 && !ended) {
      fadeFirst(showFadeOnTake());
    } else if (cur->isFrozen() && fadeOut > 0 && !ended) {
      fadeFirst(fadeOut);
    } else {
      cutCall_.cancel();
      cutCall_ = later(date ? 0.01 : 0.1, [this] { startNextTransitionAsCut(); });
    }
  } else if (d < 0) {
    core_.update([](TransitionState& s, CoreEffects&) {
      s.transitionType = 2;
      s.shouldStartNextTransition = true;
    });
    if (date)
      cutCall_ = later(0.1, [this] { startNextTransitionAsMix(); });
    else
      startNextTransitionAsMix();
  } else {
    if (!date) log::console(QStringLiteral("         AS DELAY"));
    core_.update([](TransitionState& s, CoreEffects&) { s.transitionType = 3; });
    if (showFadeOnTake() > 0 && !ended) {
      if (!date) log::console(QStringLiteral("ABORT CURRENT"));
      fadeFirst(showFadeOnTake());
    } else {
      core_.update([](TransitionState& s, CoreEffects&) {
        s.willTransitionNext = false;
        s.isTransitioningNext = true;
      });
      queueSetLayers();
      // The end of the clip starts the delay.
      const int index = core_.roles().current;
      later(0, [this, index] { runMainCalls({{MainCall::MovieEnded, index, core_.roles()}}); });
    }
  }
}

void CDKVideoView::startNextTransitionAsCut() {
  cutCall_.cancel();
  // The swap is armed first: the prerolled first picture is already waiting
  // in the next layer, so the refresh that comes while the player is still
  // being started can cut. The layer is the one cued now, whatever a swap
  // does to the roles meanwhile.
  CDKLayer* next = nextLayer();
  core_.update([](TransitionState& s, CoreEffects&) { s.shouldSwapNextLayer = true; });
  // The layer's play() only marks its render time; the clip itself starts
  // by its rate, or it would stand on its first frame once on air.
  if (next) {
    next->play();
    next->setMovieRate(1.0f);
  }
  setupLoop();
}

void CDKVideoView::startNextTransitionAsCutAtDate(double wallSeconds) {
  core_.update([wallSeconds](TransitionState& s, CoreEffects&) {
    s.takeAtDate = wallSeconds;
    s.shouldTakeAtDate = true;
  });
}

void CDKVideoView::startNextTransitionAsMix() {
  cutCall_.cancel();
  if (CDKLayer* next = nextLayer()) {
    next->setDissolveLevel(0);
    next->setMovieRate(1.0f);
  }
}

void CDKVideoView::setNextRoll(std::shared_ptr<QVRRoll> roll) {
  const bool cued = roll != nullptr;
  const LayerRoles roles = core_.roles();
  if (CDKLayer* next = layerAt(roles.next)) next->setRoll(std::move(roll));
  endSeen_[roles.next] = false;
  core_.update([cued](TransitionState& s, CoreEffects&) {
    s.shouldTakeAtDate = false;
    s.willTransitionNext = cued;
  });
  queueSetLayers();
  if (cued) {
    if (CDKLayer* next = nextLayer()) next->setAllowLayerFadeIn(true);
  } else {
    if (CDKLayer* cur = currentLayer()) cur->setAllowLayerFadeOut(true);
    if (isLinking()) setIsLinking(false);
  }
  updateTakeDurationImage();
}

void CDKVideoView::abortFor(float seconds) {
  const float d = std::isfinite(seconds) ? std::max(0.0f, seconds) : 0.0f;
  core_.update([d](TransitionState& s, CoreEffects&) {
    s.abortingForDuration = d;
    s.shouldAbort = true;
  });
}

void CDKVideoView::abortProgram() {
  isLooping_.store(false);
  core_.update([](TransitionState& s, CoreEffects&) {
    s.isLooping = false;
    s.transitionType = 4;
    s.isTransitioningNext = false;
    s.isTransitioningLoop = false;
  });
  emit keyChanged(QStringLiteral("isLooping"));
  if (waitingOnTimer_) {
    // A delay shows black: nothing is left to fade. The clips go and the
    // program ends, so the document goes off air rather than staying on air
    // in black.
    nextDelayTimer_.cancel();
    loopDelayTimer_.cancel();
    waitingOnTimer_ = false;
    if (CDKLayer* l = currentLayer()) l->setRoll(nullptr);
    if (CDKLayer* l = nextLayer()) l->setRoll(nullptr);
    endOfProgram();
    return;
  }
  abortFor(showAbortDuration());
}

void CDKVideoView::link() {
  CDKLayer* next = nextLayer();
  const float d = viewLinkDuration_;
  core_.update([d](TransitionState& s, CoreEffects&) {
    s.mode = 0;
    s.transitionDuration = d;
    if (d == 0) {
      s.transitionType = 1;
      s.shouldSwapNextLayer = true;
    } else if (d < 0) {
      s.transitionType = 2;
      s.shouldStartNextTransition = true;
    } else {
      s.transitionType = 3;
    }
  });
  if (d < 0 && next) next->setDissolveLevel(0);
  if (d <= 0 && next) next->setMovieRate(1.0f);
  if (d > 0) setUpDelay();
}

void CDKVideoView::setupLoop() {
  const LayerRoles roles = core_.roles();
  CDKLayer* loop = layerAt(roles.loop);
  CDKLayer* cur = layerAt(roles.current);
  if (loop && cur) loop->setRoll(cur->roll());
  endSeen_[roles.loop] = false;
  setLayers();
}

void CDKVideoView::takeLoop() { mixLoop(-viewLoopDuration_); }

void CDKVideoView::mixLoop(float) {
  core_.update([](TransitionState& s, CoreEffects&) { s.shouldStartLoopTransition = true; });
  if (CDKLayer* loop = loopLayer()) loop->setMovieRate(1.0f);
}

void CDKVideoView::cutLoop() {
  core_.update([](TransitionState& s, CoreEffects&) { s.shouldSwapLoopLayer = true; });
  if (CDKLayer* loop = loopLayer()) loop->setMovieRate(1.0f);
}

void CDKVideoView::loopDelayTimerFired() {
  loopDelayTimer_.cancel();
  waitingOnTimer_ = false;
  cutLoop();
}

void CDKVideoView::cancelLoopDelay() {
  if (!loopDelayTimer_.isPending()) return;
  loopDelayTimer_.cancel();
  waitingOnTimer_ = false;
}

void CDKVideoView::setUpDelay() {
  float seconds = 0;
  core_.update([&seconds](TransitionState& s, CoreEffects&) {
    s.transitionType = 1;
    s.willTransitionNext = false;
    s.isTransitioningNext = true;
    s.masterDissolve = 0;  // black while the delay runs
    s.shouldForceDraw = true;
    seconds = s.transitionDuration;
  });
  queueSetLayers();
  waitingOnTimer_ = true;
  // Set up twice, the first timer goes: one delay, one swap.
  nextDelayTimer_.cancel();
  nextDelayTimer_ = later(std::max(0.0f, seconds), [this] { nextDelayTimerFired(); }, RunLoopMode::Common);
}

void CDKVideoView::nextDelayTimerFired() {
  nextDelayTimer_.cancel();
  core_.update([](TransitionState& s, CoreEffects&) {
    s.isTransitioningNext = false;
    s.transitionType = 1;
    s.willTransitionNext = true;
  });
  queueSetLayers();
  waitingOnTimer_ = false;
  if (CDKLayer* next = nextLayer()) next->setMovieRate(1.0f);
  core_.update([](TransitionState& s, CoreEffects&) { s.shouldSwapNextLayer = true; });
}

void CDKVideoView::clearView() {
  turnOffDisplayLink();
  for (CDKLayer* l : {nextLayer(), currentLayer(), loopLayer()})
    if (l) l->setRoll(nullptr);
}

// ---- forwards

void CDKVideoView::nextPreRoll() {
  if (CDKLayer* l = nextLayer()) l->preroll();
}
void CDKVideoView::currentPreRollInPlace() {
  if (CDKLayer* l = currentLayer()) l->prerollInPlace();
}
void CDKVideoView::setCurrentMovieRate(float rate) {
  if (CDKLayer* l = currentLayer()) l->setMovieRate(rate);
}
void CDKVideoView::currentStepForward() {
  if (CDKLayer* l = currentLayer()) l->stepMovieForward();
}
void CDKVideoView::currentStepBackward() {
  if (CDKLayer* l = currentLayer()) l->stepMovieBackward();
}
void CDKVideoView::currentGotoMarkIn() {
  if (CDKLayer* l = currentLayer()) l->gotoMarkIn();
}
void CDKVideoView::currentGotoMarkOut() {
  if (CDKLayer* l = currentLayer()) l->gotoMarkOut();
}
void CDKVideoView::currentSetMarkIn() {
  if (CDKLayer* l = currentLayer()) l->setMarkIn();
}
void CDKVideoView::currentSetMarkOut() {
  CDKLayer* l = currentLayer();
  if (!l) return;
  if (viewProgramMode().value_or(false)) l->setMovieRate(0);
  l->setMarkOut();
}
void CDKVideoView::updateNextInOut() {
  if (CDKLayer* l = nextLayer()) l->setupVideo();
}

// ---- reports of the layers

void CDKVideoView::transitionPointReachedInLayer(CDKLayer* layer) {
  // A clip that has left the air (a cut in its last seconds) has no say.
  if (layer && layer != currentLayer()) return;
  log::playback(QStringLiteral("transitionPointReached"));
  if (!transitionPointPassed_) {
    if (isLooping())
      takeLoop();
    else if (isLinking())
      link();
  }
  transitionPointPassed_ = true;
}

void CDKVideoView::movieDidEndInLayer(CDKLayer* layer) {
  // Only the clip on air ends the air, and only once: its natural end and
  // an end the view forced can both be reported.
  if (!layer || layer != currentLayer()) return;
  const int index = core_.roles().current;
  if (endSeen_[index]) return;
  endSeen_[index] = true;
  endOfClip(layer);
}

void CDKVideoView::endOfClip(CDKLayer* layer) {
  transitionPointPassed_ = false;
  core_.update([](TransitionState& s, CoreEffects&) { s.timedEnd = false; });
  if (layer) layer->setIsFrozen(false);
  if (!viewProgramMode().value_or(false)) return;

  const TransitionState s = core_.state();
  if (isLooping() && s.isTransitioningLoop) {
    core_.update([](TransitionState& st, CoreEffects&) { st.shouldSwapLoopLayer = true; });
    return;
  }
  if (isLooping()) {
    if (viewLoopDuration_ == 0) {
      cutLoop();
    } else {
      waitingOnTimer_ = true;
      core_.update([](TransitionState& st, CoreEffects&) {
        st.masterDissolve = 0;
        st.shouldForceDraw = true;
      });
      loopDelayTimer_.cancel();
      loopDelayTimer_ =
          later(std::max(0.0f, viewLoopDuration_), [this] { loopDelayTimerFired(); }, RunLoopMode::Common);
    }
    return;
  }
  if (s.isTransitioningNext) {
    core_.update([](TransitionState& st, CoreEffects&) { st.didAbort = false; });
    if (s.transitionDuration < 0) {
      core_.update([](TransitionState& st, CoreEffects&) { st.shouldSwapNextLayer = true; });
    } else if (s.transitionDuration > 0) {
      setUpDelay();
    } else {
      if (CDKLayer* next = nextLayer()) next->setMovieRate(1.0f);
      core_.update([](TransitionState& st, CoreEffects&) { st.shouldSwapNextLayer = true; });
    }
    return;
  }
  if (s.willTransitionNext && isLinking() && !s.didAbort && viewLinkDuration_ >= 0) {
    core_.update([](TransitionState& st, CoreEffects&) { st.didAbort = false; });
    link();
    return;
  }
  if (s.willTransitionNext)
    log::playback(QStringLiteral("     ** Zombies Avoided **, transType = %1").arg(s.transitionType));
  endOfProgram();
}

void CDKVideoView::endOfProgram() {
  // Black, nothing left armed or running, the document told.
  if (CDKLayer* cur = currentLayer()) cur->setMute(true);
  cutCall_.cancel();
  nextDelayTimer_.cancel();
  loopDelayTimer_.cancel();
  waitingOnTimer_ = false;
  transitionPointPassed_ = false;
  core_.update([](TransitionState& st, CoreEffects&) {
    st.shouldForceDraw = true;
    st.willTransitionNext = false;
    st.masterDissolve = 0;
    st.isLooping = false;
    st.isLinking = false;
    st.transitionType = 0;
    st.didAbort = false;
    st.isAborting = false;
    st.shouldSwapNextLayer = false;
    st.shouldSwapLoopLayer = false;
    st.shouldStartNextTransition = false;
    st.shouldStartLoopTransition = false;
    st.shouldAbort = false;
    st.shouldTakeAtDate = false;
    st.isTransitioningNext = false;
    st.isTransitioningLoop = false;
    st.timedEnd = false;
    st.mixAnimation.running = false;
    st.abortAnimation.running = false;
  });
  isLooping_.store(false);
  isLinking_.store(false);
  emit keyChanged(QStringLiteral("isLooping"));
  emit keyChanged(QStringLiteral("isLinking"));
  queueSetLayers();
  if (isProgramView())
    later(0, [this] {
      if (delegate_) delegate_->layerDidSwap();
    });
}

void CDKVideoView::updateShowControls() {
  if (delegate_) delegate_->updateShowControls();
}

// ---- tear-down

void CDKVideoView::cleanUp() {
  if (cleanedUp_) return;
  cleanedUp_ = true;
  // The render thread goes first (both buffers black on its way out, its GL
  // objects and the layers' released with its context current), then the
  // layers, then the window.
  if (link_) {
    link_->setClearOnStop(true);
    link_->stop();
  }
  for (CDKLayer* l : {currentLayer(), nextLayer(), loopLayer()})
    if (l) l->cleanUp();
  for (CDKLayer*& l : layers_) {
    delete l;
    l = nullptr;
  }
  emit keyChanged(QStringLiteral("currentLayer"));
  nextDelayTimer_.cancel();
  loopDelayTimer_.cancel();
  cutCall_.cancel();
  delete callOwner_;
  callOwner_ = nullptr;
  link_.reset();
  if (surface_) surface_->onDestroying = nullptr;
  if (container_) {
    delete container_.data();  // owns the window
  } else {
    ownedSurface_.reset();
  }
}

}  // namespace cdk
