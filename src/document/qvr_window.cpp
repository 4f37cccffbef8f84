#include "document/qvr_window.h"

#include "platform/log/log.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QWindow>
#include <QVBoxLayout>

namespace cdk {

QVRWindow::QVRWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("previewWindow");
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  setMinimumSize(1020, 700);
  resize(1280, 720);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor::fromRgbF(0.6f, 0.6f, 0.6f));
  setPalette(p);
  setAutoFillBackground(true);
}

void QVRWindow::setMasterBox(QWidget* box) {
  if (masterBox_ == box) return;
  if (masterBox_) layout_->removeWidget(masterBox_);
  masterBox_ = box;
  if (box) {
    box->setParent(this);
    layout_->addWidget(box);
    box->show();
  }
}

void QVRWindow::closeEvent(QCloseEvent* event) {
  if (closingForReal_ || !onCloseRequested) {
    event->accept();
    return;
  }
  event->ignore();
  onCloseRequested();
}

void QVRWindow::closeNow() {
  closingForReal_ = true;
  close();
}

void QVRWindow::keyPressEvent(QKeyEvent* event) {
  if (onKey) onKey(event);
  event->accept();
}

void QVRWindow::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  // The window's menu bar, once it is complete.
  if (event->type() == QEvent::ChildPolished)
    if (auto* bar = qobject_cast<QMenuBar*>(event->child())) bar->installEventFilter(this);
}

bool QVRWindow::eventFilter(QObject* watched, QEvent* event) {
  // A menu closed with Escape leaves its menu bar holding the keyboard: the
  // next Escape would only let go of it. Escape is End All at every press, so
  // the show gets it too, as the menu bar lets go.
  if (event->type() == QEvent::KeyPress && qobject_cast<QMenuBar*>(watched) &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && onKey)
    onKey(static_cast<QKeyEvent*>(event));
  return QWidget::eventFilter(watched, event);
}

void QVRWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    if (onBecameKey) onBecameKey();
  } else if (event->type() == QEvent::WindowStateChange) {
    const auto* e = static_cast<QWindowStateChangeEvent*>(event);
    if (((e->oldState() ^ windowState()) & Qt::WindowMaximized) && onZoomed) onZoomed();
  }
}

void QVRWindow::setZoomEnabled(bool on) {
  zoomEnabled_ = on;
  // A shown window changes its platform window's hint in place; the
  // widget's own flags would re-create (and hide) it.
  if (QWindow* w = windowHandle())
    w->setFlag(Qt::WindowMaximizeButtonHint, on);
  else
    setWindowFlag(Qt::WindowMaximizeButtonHint, on);
}

bool QVRWindow::allowsAutomaticWindowTabbing() {
  log::console(QStringLiteral("****************tab*******************"));
  return false;
}

}  // namespace cdk
