/*
 * Runs one video output: three layer slots, of which the core's roles name one as current, next
 * and loop, plus the window and the display link that draws it. Commands, timers and layer reports
 * go to core_, often with a facts() snapshot, and come back as effects that apply() carries out on
 * the layers, the delegate and the timers. The setters also store durations and switches, from
 * which setLayersForRoles() derives fades and looping and the update methods derive status
 * pictures. createOpenGLContext() must come before embedIn() and turnOnDisplayLink(); cleanUp()
 * ends the view for good.
 */
#include "engine/cdk_video_view.h"

#include "records/qvr_roll.h"
#include "records/show.h"
#include "engine/cdk_video_view_render.h"
#include "platform/gl/display_link.h"
#include "platform/gl/letterbox.h"
#include "platform/log/log.h"
#include "platform/time/clock.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace cdk {

namespace {

// Green marks a switch that is in effect, yellow one that is on but outranked: loop outranks
// freeze, and both outrank link (see updateLinkTempImage()).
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
    // A null string inside the optional clears the picture, whereas nullopt below keeps the one
    // that was shown.
    case 15: return QString();
    default: return std::nullopt;  // 2, 13, 14, 16 and unknown codes
  }
}

// An event filter that keeps an embedded output fitted to its box.
class BoxWatcher : public QObject {
 public:
  BoxWatcher(QObject* parent, std::function<void()> fn) : QObject(parent), fn_(std::move(fn)) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    // Show counts as well as Resize, so a box that was laid out while hidden is fitted when it
    // appears.
    if (e->type() == QEvent::Resize || e->type() == QEvent::Show) fn_();
    // The base class answers false, so the box still handles the event itself.
    return QObject::eventFilter(o, e);
  }

 private:
  std::function<void()> fn_;
};

}  // namespace

// Clocks passed in the options are kept as plain pointers and must outlive the view. callOwner_ is
// the owner given with the calls made through later(); cleanUp() deletes it ahead of the view.
CDKVideoView::CDKVideoView(const QRect& frame, Options options, QObject* parent)
    : QObject(parent),
      options_(options),
      clock_(options.clock ? options.clock : &Clock::monotonic()),
      wallClock_(options.wallClock ? options.wallClock : &Clock::wall()),
      viewFrame_(frame),
      render_(std::make_unique<VideoViewRenderState>()),
      callOwner_(new QObject(this)) {}

// cleanUp() returns at once if it has already run, so an owner may tear the view down earlier.
CDKVideoView::~CDKVideoView() { cleanUp(); }

ScheduledCall CDKVideoView::later(double seconds, std::function<void()> fn, RunLoopMode mode) {
  // Nothing scheduled by the view reaches it once it is cleaned up.
  if (!callOwner_) return {};
  return Scheduler::main().callAfter(seconds, callOwner_, std::move(fn), mode);
}

// ---- identity

void CDKVideoView::setDelegate(VideoViewDelegate* delegate) {
  // The view keeps its own copies of the show's durations. They go through the setters so that
  // layer rules and status pictures follow; without a show the former values stay. The loop
  // duration is not taken from the show here.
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
  core_.setProgramView(isProgramView());
}

// ---- surface and display link

gl::RenderSurface* CDKVideoView::surface() const { return surface_.data(); }

void CDKVideoView::createSurface(QScreen* screen) {
  // Calling again is harmless: an existing window is kept, and a headless or cleaned-up view never
  // gets one.
  if (options_.headless || cleanedUp_ || surface_) return;
  if (screen) screen_ = screen;
  {
    // ownedSurface_ owns the window only until embedIn() passes it to a container; surface_ refers
    // to it in both phases.
    ownedSurface_ = std::make_unique<gl::RenderSurface>(screen_);
    surface_ = ownedSurface_.get();
    if (!viewFrame_.isEmpty()) surface_->resize(viewFrame_.size());
    surface_->onDestroying = [this] {
      // The window goes (its box was deleted): the render thread stops first.
      if (link_) link_->stop();
    };
    // Only the size is taken over; the frame's origin stays, and the layers are resized to match.
    surface_->onResized = [this](QSize size) {
      viewFrame_.setSize(size);
      applyOutputRects();
    };
    // A draw that came while the window was hidden or not yet shown drew
    // nothing, and layers without a new picture bring no other.
    surface_->onExposed = [this] { apply(core_.forceDraw()); };
  }
}

void CDKVideoView::createOpenGLContext() {
  // Set ahead of the early return, so that a headless view is in composite mode too.
  core_.setMode(gl::DisplayMode::Composite);
  if (options_.headless || cleanedUp_) return;
  // A link from an earlier call must not be drawing while its successor is built on the same
  // window.
  if (link_) link_->stop();
  createSurface(nullptr);
  // 60 stands when neither a chosen screen nor the window's own screen is known.
  double refresh = 60;
  if (QScreen* s = screen_ ? screen_ : surface_->screen()) refresh = s->refreshRate();
  link_ = std::make_unique<gl::DisplayLink>(surface_.data(), refresh, *clock_);
  attachRenderCallbacks();
}

void CDKVideoView::embedIn(QWidget* box) {
  if (!box || !surface_) return;
  if (container_) {
    // Embedded already: moved back into this box (the preview, when the
    // program output gives its place back).
    if (box_ == box && container_->parentWidget() == box) return;
    // The old box must stop reporting its size changes, or they would go on refitting a container
    // that has moved elsewhere.
    if (box_ && boxWatcher_) box_->removeEventFilter(boxWatcher_);
    box_ = box;
    // QWidget::setParent() hides the widget, which is why show() is needed below for a move as
    // well as for a first embedding.
    container_->setParent(box);
  } else {
    box_ = box;
    container_ = QWidget::createWindowContainer(surface_.data(), box);
    ownedSurface_.release();  // the container owns the window now
    container_->setFocusPolicy(Qt::NoFocus);
    boxWatcher_ = new BoxWatcher(container_.data(), [this] { globalFrameDidChange(); });
  }
  // Qt moves a filter that is already installed on the same object instead of adding it twice, so
  // each event is still handled once.
  box->installEventFilter(boxWatcher_);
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

// The order matters: log lines, then render commands on the layers, then main calls. A main call
// can re-enter apply(), for example through clipOver(), and by then this batch's render commands
// have been run.
void CDKVideoView::apply(CoreEffects&& fx) {
  for (const QString& line : fx.console) log::console(line);
  for (const QString& line : fx.playback) log::playback(line);
  if (!fx.render.empty()) TransitionCore::runRenderCommands(fx.render, layers_);
  runMainCalls(fx.main);
}

void CDKVideoView::armTimer(CoreTimer timer, double seconds) {
  // There is one slot for each kind of timer, and arming cancels what is pending in it. A timer
  // armed for 2 seconds and at once again for 1 second fires once, after 1 second.
  ScheduledCall& call = timers_[static_cast<int>(timer)];
  call.cancel();
  // The delays go on while a sheet runs its modal loop; the cut of a take
  // waits for it, as the take's other steps do.
  const RunLoopMode mode = timer == CoreTimer::Cut ? RunLoopMode::Default : RunLoopMode::Common;
  call = later(seconds, [this, timer] { apply(core_.timerFired(timer)); }, mode);
}

void CDKVideoView::clipOver(int index) {
  // The layer's own end flag is read now, not when the report was queued, and goes to the core
  // beside the facts of the current layer.
  if (CDKLayer* l = layerAt(index)) apply(core_.clipOver(index, l->movieDidEnd(), facts()));
}

// Carries out the core's calls in the order given. A call may name no layer, hence the null tests.
// Delayed lambdas copy what they need out of the call, because the vector is gone by the time they
// run.
void CDKVideoView::runMainCalls(const std::vector<MainCall>& calls) {
  for (const MainCall& c : calls) {
    CDKLayer* l = layerAt(c.layer);
    switch (c.kind) {
      // Uses the roles carried by the call, which need not be the ones the core holds by now;
      // ApplyRoleRule below reads the core's.
      case MainCall::SetLayers: setLayersForRoles(c.roles); break;
      case MainCall::LayerDidSwap:
        if (delegate_ && isProgramView()) delegate_->layerDidSwap();
        break;
      case MainCall::UpdateShowControls: updateShowControls(); break;
      case MainCall::MovieEnded: clipOver(c.layer); break;
      case MainCall::SetWillAutoTakeOff:
        if (l) l->setWillAutoTake(false);
        break;
      case MainCall::UnfreezeLayer:
        if (l) l->setIsFrozen(false);
        break;
      case MainCall::FreezeIfStill:
        // A layer with a movie, or with no roll, is left unfrozen here.
        if (l && l->roll() && l->roll()->hasImage()) l->setIsFrozen(true);
        break;
      case MainCall::SetupLoopAfterDelay:
        later(0.2, [this] { apply(core_.setupLoop()); });
        break;
      case MainCall::AbortAnimationEnded:
        // An empty slot is reported as -1 with both flags false, so the core still learns that the
        // fade is over.
        apply(core_.fadeOver(l ? c.layer : -1, l && l->linkAfterAbort(), l && l->movieDidEnd(), facts()));
        break;
      case MainCall::RolesChanged:
        emit keyChanged(QStringLiteral("currentLayer"));
        emit keyChanged(QStringLiteral("nextLayer"));
        emit keyChanged(QStringLiteral("loopLayer"));
        break;
      case MainCall::PlayLayer:
        if (l) l->play();
        break;
      case MainCall::SetLayerRate:
        if (l) l->setMovieRate(c.value);
        break;
      case MainCall::SetLayerDissolve:
        if (l) l->setDissolveLevel(c.value);
        break;
      case MainCall::EmptyLayer:
        if (l) l->setRoll(nullptr);
        break;
      case MainCall::LoadLoopLayer: {
        CDKLayer* loop = layerAt(c.roles.loop);
        CDKLayer* cur = layerAt(c.roles.current);
        // The loop layer is handed the very roll object of the clip on air, not a copy of it.
        if (loop && cur) loop->setRoll(cur->roll());
        break;
      }
      case MainCall::MuteLayer:
        if (l) l->setMute(true);
        break;
      case MainCall::SetLinkAfterAbort:
        if (l) l->setLinkAfterAbort(true);
        break;
      case MainCall::ClearLinkAfterAbort:
        if (l) l->setLinkAfterAbort(false);
        break;
      case MainCall::EndLayerMovie:
        if (l) l->movieEnded(false);
        break;
      case MainCall::ApplyRoleRule: setLayers(); break;
      case MainCall::ApplyRoleRuleLater: queueSetLayers(); break;
      case MainCall::ArmTimer: armTimer(c.timer, c.value); break;
      case MainCall::CancelTimer: timers_[static_cast<int>(c.timer)].cancel(); break;
      case MainCall::EndClipLater: {
        const int index = c.layer;
        later(0, [this, index] {
          // The roles can change before this runs; a clip that is no longer the current one must
          // not be ended on its behalf.
          CDKLayer* cur = layerAt(index);
          if (cur && cur == currentLayer()) endOfClip(cur);
        });
        break;
      }
      case MainCall::MovieEndedLater: {
        const int index = c.layer;
        later(0, [this, index] { clipOver(index); });
        break;
      }
      case MainCall::LayerDidSwapLater:
        later(0, [this] {
          if (delegate_) delegate_->layerDidSwap();
        });
        break;
      case MainCall::LoopingChanged: emit keyChanged(QStringLiteral("isLooping")); break;
      case MainCall::LinkingChanged: emit keyChanged(QStringLiteral("isLinking")); break;
      case MainCall::FreezeChanged: emit keyChanged(QStringLiteral("freezeTemp")); break;
      case MainCall::LoopChangeNotice: {
        const auto origin = c.origin;
        later(0.1, [this, origin] {
          if (delegate_) delegate_->loopTempChanged(origin);
        });
        break;
      }
      case MainCall::UpdateLinkImageLater:
        // The picture is worked out from the state at the time the call runs, not from the state
        // that caused it.
        later(0.05, [this] { updateLinkTempImage(); });
        break;
    }
  }
}

ViewFacts CDKVideoView::facts() const {
  // A snapshot for one core call. Without a current layer the clip fields keep their defaults; a
  // current layer without a roll counts as not on air and has a fade-out of 0.
  ViewFacts f;
  f.takeDuration = viewTakeDuration_;
  f.linkDuration = viewLinkDuration_;
  f.loopDuration = viewLoopDuration_;
  // The view's stored copy goes in here, while the next two lines ask the show for its present
  // value and fall back on the view's copy.
  f.fadeOnTakeDuration = viewFadeOnTakeDuration_;
  f.showFadeOnTake = showFadeOnTake();
  f.showAbortDuration = showAbortDuration();
  if (CDKLayer* cur = currentLayer()) {
    const auto roll = cur->roll();
    f.clipOnAir = roll != nullptr;
    f.clipEnded = cur->movieDidEnd();
    f.clipFrozen = cur->isFrozen();
    f.clipFadeOut = roll ? roll->fadeOutDuration() : 0;
  }
  return f;
}

// ---- layers

void CDKVideoView::setLayer(int index, CDKLayer* layer) {
  // The view takes ownership of the layer, and the index must be 0 to 2, as it is not checked.
  // Setting the same layer again has to stop here, since the code below would delete the layer it
  // is about to keep.
  if (layers_[index] == layer) return;
  // Layers are set while the display link is stopped (at build time).
  if (displayLinkRunning()) turnOffDisplayLink();
  if (layers_[index]) layers_[index]->cleanUp();
  delete layers_[index];
  layers_[index] = layer;
  if (layer) {
    // The slot is the only owner: a QObject parent would delete the layer as well.
    layer->setParent(nullptr);
    layer->setDelegate(this);
    layer->setOutputRect(QRectF(QPointF(0, 0), QSizeF(viewFrame_.size())));
  }
}

int CDKVideoView::indexOf(const CDKLayer* layer) const {
  // The null test keeps a null layer from matching an empty slot; it yields -1 like an unknown
  // one.
  for (int i = 0; i < 3; ++i)
    if (layer && layers_[i] == layer) return i;
  return -1;
}

// Roles are indexes into the slots, so a swap changes the core's roles while the layers stay in
// place. Look a layer up again after a call that may change the roles.
CDKLayer* CDKVideoView::currentLayer() const { return layerAt(core_.roles().current); }
CDKLayer* CDKVideoView::nextLayer() const { return layerAt(core_.roles().next); }
CDKLayer* CDKVideoView::loopLayer() const { return layerAt(core_.roles().loop); }

void CDKVideoView::setRoles(const LayerRoles& roles) { apply(core_.setRoles(roles)); }

void CDKVideoView::applyOutputRects() {
  // Layers draw in window coordinates, so the frame's position is dropped: a frame of 640 by 360
  // placed at (0, 60) gives a rectangle of 640 by 360 at (0, 0).
  const QRectF rect(QPointF(0, 0), QSizeF(viewFrame_.size()));
  for (CDKLayer* l : layers_)
    if (l) l->setOutputRect(rect);
}

// ---- geometry

void CDKVideoView::setHeightFactor(float factor) {
  heightFactor_ = factor;
  // From here on a change of the box goes through the letterbox rule instead of filling the box.
  forceHeight_ = true;
  setHeight();
}

void CDKVideoView::setHeight() {
  // Before embedding there is nothing to fit. The factor is kept, and embedIn() applies it through
  // globalFrameDidChange().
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
  // Three cases: letterboxed by the height factor, filling the box, or a window of its own whose
  // geometry is taken as it is.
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
  // The window's own ratio comes first, then that of the chosen screen, then the primary screen's;
  // with none of them the old value stays.
  if (surface_)
    backingScaleFactor_ = surface_->devicePixelRatio();
  else if (QScreen* s = screen_ ? screen_ : QGuiApplication::primaryScreen())
    backingScaleFactor_ = s->devicePixelRatio();
}

void CDKVideoView::setSlaveTextureSize(const QSize& pixels) {
  // A size with either side at zero or less is stored as 0 by 0, so 1920 by 0 leaves no stray
  // width behind.
  monitorWidth_.store(pixels.isEmpty() ? 0 : pixels.width());
  monitorHeight_.store(pixels.isEmpty() ? 0 : pixels.height());
}

void CDKVideoView::setSlaveView(gl::MonitorTarget* monitor) {
  {
    // The lock covers only the swap of the pointer. It must be released before the draw and the
    // signal, because a listener that calls slaveView() takes the same non-recursive mutex and
    // would hang.
    std::lock_guard<std::mutex> lock(slaveLock_);
    if (slave_ == monitor) return;
    slave_ = monitor;
  }
  // A new monitor gets a picture at once, not at the next new frame.
  if (monitor) apply(core_.forceDraw());
  emit keyChanged(QStringLiteral("slaveView"));
}

void CDKVideoView::monitorNeedsFrame() {
  if (!slaveView()) return;
  apply(core_.forceDraw());
}

gl::MonitorTarget* CDKVideoView::slaveView() const {
  std::lock_guard<std::mutex> lock(slaveLock_);
  return slave_;
}

// ---- drawing

gl::DisplayMode CDKVideoView::mode() const { return core_.state().mode; }

void CDKVideoView::setDisplayModeToBlack() {
  core_.setMode(gl::DisplayMode::Black);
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
  // The sign selects the kind of take: in program mode -1.5 shows as a mix, 0 as a cut and 2 as a
  // delay. Link and loop durations follow the same convention.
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
  // For a duration of -1 only loopIsMix_ is true. setLayers() must follow the change, since it
  // sets the player's own looping from the duration.
  loopIsCut_ = v == 0;
  loopIsMix_ = v < 0;
  loopIsDelay_ = v > 0;
  setLayers();
  emit keyChanged(QStringLiteral("viewLoopDuration"));
  updateLinkTempImage();
}

// The layer rules do not read this value, so only the take picture is refreshed.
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
  apply(core_.setProgramMode(on));
  emit keyChanged(QStringLiteral("viewProgramMode"));
  updateAbortDurationImage();
}

// ---- switches

void CDKVideoView::setIsLooping(bool on, LoopLinkSetup::LoopChangeOrigin origin) {
  apply(core_.setLooping(on, origin));
}

void CDKVideoView::setIsLinking(bool on) { apply(core_.setLinking(on, facts())); }

void CDKVideoView::setFreezeTemp(bool on) { apply(core_.setFreeze(on, facts())); }

// ---- roles and status

void CDKVideoView::setLayers() { setLayersForRoles(core_.roles()); }

// Sets fades, hard loop and auto take for the given roles; the first matching case wins. With a
// loop of duration 0 and a link of -1 both set, the cut loop applies: the player loops by itself,
// auto take is off, and the link mix is not considered. Without a current layer only the controls
// are refreshed.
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
    // Once the loop mix is running, isTransitioningLoop sends later calls to the next case, where
    // both clips may fade and hard loop is off because the duration is not 0.
    if (isLooping() && viewLoopDuration_ < 0 && programMode && !s.isTransitioningLoop) {
      // A loop mix is armed on air: the clip reports its transition point,
      // the loop clip fades in with the mix, not on its own.
      cur->setLayerNextTransitionStartTimeFromTransitionDuration(viewLoopDuration_);
      cur->setHardLoop(false);
      cur->setWillAutoTake(true);
      fades(cur, true, false);
      fades(loop, false, true);
    } else if (isLooping()) {
      // A loop by cut or delay: a cut loop makes the player loop on its own
      // (no gap); both clips fade as they are set.
      cur->setWillAutoTake(false);
      fades(cur, true, true);
      cur->setHardLoop(viewLoopDuration_ == 0);
      fades(loop, true, true);
    } else if (freezeTempSwitch() || cur->isFrozen()) {
      // A freeze is armed or held: the clip on air must not fade out of it.
      cur->setHardLoop(false);
      cur->setWillAutoTake(false);
      fades(cur, true, false);
      fades(next, true, true);
    } else if (viewLinkDuration_ < 0 && programMode && s.willTransitionNext) {
      // A linked mix is armed for any cued clip: the clip reports its
      // transition point (the view links from it only when linking) and
      // rolls through on its own when the show says so.
      cur->setHardLoop(false);
      cur->setLayerNextTransitionStartTimeFromTransitionDuration(viewLinkDuration_);
      Show* show = delegate_ ? delegate_->show() : nullptr;
      // Without a show the clip does not take on its own.
      cur->setWillAutoTake(show && show->autotakePreview());
      fades(cur, true, false);
      fades(next, false, true);
    } else {
      // Nothing armed: every clip fades as it is set.
      cur->setHardLoop(false);
      cur->setWillAutoTake(false);
      fades(cur, true, true);
      fades(next, true, true);
    }
  }
  // Queued, so the delegate is called after the present step has finished; Qt drops the call if
  // the view is destroyed first.
  QMetaObject::invokeMethod(this, [this] { updateShowControls(); }, Qt::QueuedConnection);
}

void CDKVideoView::takeAsPreview() {
  if (CDKLayer* n = nextLayer()) n->gotoMarkIn();
  core_.takeAsPreview();
  emit keyChanged(QStringLiteral("mode"));
}

void CDKVideoView::clearPreview() {
  if (CDKLayer* n = nextLayer()) n->setRoll(nullptr);
  // The core writes the slot of the clip that was current, which has to be silenced by index
  // because the roles may no longer point at it.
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

// Announces on every call, even when the value is unchanged, so listeners must bear repeats.
void CDKVideoView::setImageKey(QString& field, const QString& value, const char* key) {
  field = value;
  emit keyChanged(QString::fromLatin1(key));
}

void CDKVideoView::updateTakeDurationImage() {
  CDKLayer* next = nextLayer();
  const TransitionState s = core_.state();
  QString image;
  // Nothing cued, or an abort under way, clears the picture. In program mode a take duration of 0
  // with a fade of 0.5 gives LinkFadeCutImage; a mix shows the same picture whatever the fade.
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
  // The order ranks the states: a pending transition, loop, freeze, link, then idle. With a loop
  // of 2 and a link of -1 both on, the code is 9, so LoopDelayImageYellow is shown, the loop light
  // is green and the link light yellow.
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
  // Both signals go out before the picture is set; a listener that reads linkDurationImage at this
  // moment still finds the former one.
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
  // The roles are read when the call runs, so a swap made in the meantime is taken into account.
  later(0, [this] { setLayers(); });
}

void CDKVideoView::take() { apply(core_.take(facts())); }

void CDKVideoView::takeAtDate(double wallSeconds) { apply(core_.take(facts(), wallSeconds)); }

void CDKVideoView::startNextTransitionAsCut() { apply(core_.startCut()); }

void CDKVideoView::setNextRoll(std::shared_ptr<QVRRoll> roll) {
  // Noted before the move below, which leaves roll empty.
  const bool cued = roll != nullptr;
  if (CDKLayer* next = nextLayer()) next->setRoll(std::move(roll));
  apply(core_.cueNext(cued));
  if (cued) {
    // The layer is looked up again because the core has acted since. Cueing allows the new clip to
    // fade in; clearing the cue lets the clip on air fade out again, which an armed link mix had
    // forbidden.
    if (CDKLayer* next = nextLayer()) next->setAllowLayerFadeIn(true);
  } else if (CDKLayer* cur = currentLayer()) {
    cur->setAllowLayerFadeOut(true);
  }
  updateTakeDurationImage();
}

void CDKVideoView::abortProgram() { apply(core_.endAll(facts())); }

void CDKVideoView::link() { apply(core_.link(facts())); }

void CDKVideoView::setUpDelay() { apply(core_.setUpDelay()); }

void CDKVideoView::clearView() {
  // Stopped first, so that no render runs while the layers are emptied. The link is not started
  // again here.
  turnOffDisplayLink();
  for (CDKLayer* l : {nextLayer(), currentLayer(), loopLayer()})
    if (l) l->setRoll(nullptr);
}

// ---- forwards

void CDKVideoView::nextPreRoll() {
  // These forwards look the layer up by role at each call and do nothing when the role has no
  // layer.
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
  // In program mode the clip is stopped before its mark out is set; otherwise it keeps its rate.
  if (viewProgramMode().value_or(false)) l->setMovieRate(0);
  l->setMarkOut();
}
void CDKVideoView::updateNextInOut() {
  // On the program view a player covers only the selection, with time 0 at the mark in, so changed
  // marks need a new player.
  if (CDKLayer* l = nextLayer()) l->setupVideo();
}

// ---- reports of the layers

void CDKVideoView::transitionPointReachedInLayer(CDKLayer* layer) {
  const int index = indexOf(layer);
  // A layer that is not in a slot is ignored, while a null layer goes on to the core as -1.
  if (layer && index < 0) return;
  apply(core_.transitionPointReached(index, facts()));
}

void CDKVideoView::movieDidEndInLayer(CDKLayer* layer) { apply(core_.layerEnded(indexOf(layer), facts())); }

void CDKVideoView::endOfClip(CDKLayer* layer) { apply(core_.clipEnded(indexOf(layer), facts())); }

void CDKVideoView::updateShowControls() {
  if (delegate_) delegate_->updateShowControls();
}

// ---- tear-down

void CDKVideoView::cleanUp() {
  if (cleanedUp_) return;
  // Set before anything is torn down, so that a call arriving meanwhile cannot create a window or
  // start the link again.
  cleanedUp_ = true;
  if (surface_) surface_->onExposed = nullptr;
  // The render thread goes first (both buffers black on its way out, its GL
  // objects and the layers' released with its context current), then the
  // layers, then the window.
  if (link_) {
    link_->setClearOnStop(true);
    link_->stop();
  }
  setSlaveView(nullptr);
  for (CDKLayer* l : {currentLayer(), nextLayer(), loopLayer()})
    if (l) l->cleanUp();
  // The reference empties the slot itself, so a listener to the signal below finds no layer
  // instead of a deleted one.
  for (CDKLayer*& l : layers_) {
    delete l;
    l = nullptr;
  }
  emit keyChanged(QStringLiteral("currentLayer"));
  for (ScheduledCall& t : timers_) t.cancel();
  // The pointer is nulled with the delete, since later() tests it to refuse further calls.
  delete callOwner_;
  callOwner_ = nullptr;
  // The link draws into the window, so it goes before the window does.
  link_.reset();
  if (surface_) surface_->onDestroying = nullptr;
  if (container_) {
    delete container_.data();  // owns the window
  } else {
    // Frees a window that was never embedded. If the box has already deleted the container,
    // ownership was given up in embedIn() and this does nothing.
    ownedSurface_.reset();
  }
}

}  // namespace cdk
