#include "output/local_program_monitor.h"

#include "engine/cdk_video_view.h"
#include "platform/gl/display_link.h"
#include "platform/gl/letterbox.h"
#include "platform/gl/swap_interval.h"
#include "platform/log/log.h"
#include "platform/time/clock.h"
#include "platform/ui/resource_registry.h"

#include <QEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

#include <functional>

namespace cdk {

namespace {

// The monitor's window: asks the render thread for the last picture again
// whenever the server exposes it or it changes size.
class MonitorSurface : public gl::RenderSurface {
 public:
  // Told on the main thread when the window was exposed or resized.
  std::function<void()> onShown;

  MonitorSurface(QScreen* screen, gl::MonitorTarget& target) : gl::RenderSurface(screen), target_(target) {
    QSurfaceFormat f = format();
    f.setSwapInterval(0);
    setFormat(f);
  }

 protected:
  void exposeEvent(QExposeEvent* e) override {
    gl::RenderSurface::exposeEvent(e);
    target_.redraw.store(true);
    if (onShown) onShown();
  }
  void resizeEvent(QResizeEvent* e) override {
    gl::RenderSurface::resizeEvent(e);
    target_.redraw.store(true);
    if (onShown) onShown();
  }

 private:
  gl::MonitorTarget& target_;
};

}  // namespace

LocalProgramMonitor::LocalProgramMonitor(const QRect& frame, Options options, QWidget* parent)
    : QWidget(parent), options_(options) {
  setObjectName(QStringLiteral("slaveOpenGLView"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(frame);
  if (parent) parent->installEventFilter(this);
  if (!options_.headless) {
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    auto* surface = new MonitorSurface(screen, target_);
    surface_ = surface;
    container_ = QWidget::createWindowContainer(surface, this);
    container_->setFocusPolicy(Qt::NoFocus);
    container_->setGeometry(rect());
    container_->hide();
    surface->create();
    target_.surface = surface;
    target_.window = surface->winId();
    // The monitor's own render thread draws the copies the program posts.
    link_ = std::make_unique<gl::DisplayLink>(surface, screen ? screen->refreshRate() : 60, Clock::monotonic());
    link_->setFunctions([] {}, [this](const gl::FrameTiming& t) { return drawLatest(t); },
                        [this] { renderer_.release(); });
    surface->onDestroying = [this] {
      if (link_) link_->stop();
    };
    // A monitor attached before its window had a size got no copy of the
    // frame drawn then; the output draws again for it.
    surface->onShown = [this] {
      if (master_ && target_.posted() == 0) master_->monitorNeedsFrame();
    };
    if (!link_->start()) log::console(QStringLiteral("local program monitor: no OpenGL context for its display"));
  }
}

LocalProgramMonitor::~LocalProgramMonitor() {
  // The program posts to it no more, then its own thread stops, then the
  // window goes.
  detach();
  if (link_) link_->stop();
  if (surface_) {
    surface_->onDestroying = nullptr;
    static_cast<MonitorSurface*>(surface_)->onShown = nullptr;
  }
}

bool LocalProgramMonitor::drawLatest(const gl::FrameTiming& t) {
  if (!t.exposed) return false;
  const bool again = target_.redraw.exchange(false);
  if (target_.posted() == drawn_ && !again) return false;
  quint64 posted = 0;
  const QImage image = target_.latest(&posted);
  if (image.isNull()) return false;
  const int interval = target_.swapInterval.load();
  if (interval != target_.appliedSwapInterval.load()) {
    gl::setSwapInterval(target_.window, interval);
    target_.appliedSwapInterval.store(interval);
  }
  if (!renderer_.draw(image, t.pixelSize)) return false;
  drawn_ = posted;
  target_.framesShown.fetch_add(1);
  return true;
}

void LocalProgramMonitor::detach() {
  QObject::disconnect(masterWatch_);
  QObject::disconnect(masterGone_);
  if (master_ && master_->slaveView() == &target_) master_->setSlaveView(nullptr);
  master_ = nullptr;
}

void LocalProgramMonitor::setMasterView(CDKVideoView* view) {
  if (view && view == master_.data() && view->slaveView() == &target_) return;
  detach();
  master_ = view;
  if (view) {
    view->setSlaveView(&target_);
    // Another monitor taken, or the view cleaned up: this one has no master.
    masterWatch_ = connect(view, &CDKVideoView::keyChanged, this, [this](const QString& key) {
      if (key != QLatin1String("slaveView") || !master_ || master_->slaveView() == &target_) return;
      QObject::disconnect(masterWatch_);
      master_ = nullptr;
      showFrames(false);
    });
    masterGone_ = connect(view, &QObject::destroyed, this, [this] {
      QObject::disconnect(masterWatch_);
      showFrames(false);
    });
  }
  showFrames(view != nullptr);
}

bool LocalProgramMonitor::showsDisabledPicture() const { return !master_ || (container_ && container_->isHidden()); }

void LocalProgramMonitor::showFrames(bool on) {
  if (container_) container_->setVisible(on);
  target_.redraw.store(true);
  update();
}

void LocalProgramMonitor::setEnableVSync(bool on) {
  target_.swapInterval.store(on ? 1 : 0);
  // Handed to the window at the next picture the render thread draws.
  target_.redraw.store(true);
}

void LocalProgramMonitor::setHeightFactor(float factor) {
  heightFactor_ = factor;
  forceHeight_ = true;
  setHeight();
}

void LocalProgramMonitor::setHeight() {
  QWidget* box = parentWidget();
  if (!box) return;
  // A factor the rule cannot divide by leaves the monitor over its whole
  // box: what is on air is better shown stretched than not at all.
  const auto frame = gl::letterboxFrame(box->size(), heightFactor_);
  setGeometry(frame ? *frame : box->rect());
  update();
}

void LocalProgramMonitor::globalFrameDidChange() {
  if (forceHeight_)
    setHeight();
  else if (QWidget* box = parentWidget())
    setGeometry(box->rect());
  target_.redraw.store(true);
}

void LocalProgramMonitor::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (container_) container_->setGeometry(rect());
}

bool LocalProgramMonitor::eventFilter(QObject* watched, QEvent* e) {
  if (watched == parentWidget() && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) globalFrameDidChange();
  return QWidget::eventFilter(watched, e);
}

void LocalProgramMonitor::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (showsDisabledPicture())
    p.drawPixmap(rect(), namedPixmap(QStringLiteral("LocalProgramDisabled"), size()));
  else
    p.fillRect(rect(), Qt::black);
}

}  // namespace cdk
