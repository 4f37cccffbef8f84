#include "output/local_program_monitor.h"

#include "engine/cdk_video_view.h"
#include "platform/gl/display_link.h"
#include "platform/gl/letterbox.h"
#include "platform/ui/resource_registry.h"

#include <QEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

namespace cdk {

namespace {

// The monitor's window: asks the render thread for the last picture again
// whenever the server exposes it or it changes size.
class MonitorSurface : public gl::RenderSurface {
 public:
  MonitorSurface(QScreen* screen, gl::MonitorTarget& target) : gl::RenderSurface(screen), target_(target) {
    QSurfaceFormat f = format();
    f.setSwapInterval(0);
    setFormat(f);
  }

 protected:
  void exposeEvent(QExposeEvent* e) override {
    gl::RenderSurface::exposeEvent(e);
    target_.redraw.store(true);
  }
  void resizeEvent(QResizeEvent* e) override {
    gl::RenderSurface::resizeEvent(e);
    target_.redraw.store(true);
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
    target_.screen = screen;
    target_.window = surface->winId();
  }
}

LocalProgramMonitor::~LocalProgramMonitor() {
  // Nothing may draw into the window once it starts to go.
  detach();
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
