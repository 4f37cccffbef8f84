#include "document/qvr_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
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
  if (onKey && onKey(event)) return;
  QWidget::keyPressEvent(event);
}

}  // namespace cdk
