/*
 * Keeps the view letterboxed in whatever parent it has: an event filter follows the parent's
 * resizes, and the view's own parent-change event moves that filter and refits the view.
 */
#include "output/slate_view.h"

#include "platform/gl/letterbox.h"

#include <QEvent>

namespace cdk {

SlateView::SlateView(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Box);
  // A parent given to the constructor is set before this class's event() can hear of it.
  watchParent();
}

void SlateView::setHeightFactor(float factor) {
  heightFactor_ = factor;
  forceHeight_ = true;
  setHeight();
}

void SlateView::setHeight() {
  QWidget* box = parentWidget();
  if (!box) return;
  box->update();
  const auto frame = gl::letterboxFrame(box->size(), heightFactor_);
  setGeometry(frame ? *frame : box->rect());
}

void SlateView::watchParent() {
  if (watched_ == parentWidget()) return;
  if (watched_) watched_->removeEventFilter(this);
  watched_ = parentWidget();
  if (watched_) watched_->installEventFilter(this);
}

bool SlateView::event(QEvent* e) {
  if (e->type() == QEvent::ParentChange) {
    watchParent();
    // The new parent need not resize, so the filter alone could leave the old geometry.
    if (forceHeight_) setHeight();
  }
  return QFrame::event(e);
}

bool SlateView::eventFilter(QObject* watched, QEvent* e) {
  // Re-applied when the parent changes size, where a view that drew itself
  // would re-apply it on its next drawing.
  if (watched == watched_ && forceHeight_ && e->type() == QEvent::Resize) setHeight();
  return QFrame::eventFilter(watched, e);
}

}  // namespace cdk
