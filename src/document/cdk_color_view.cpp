/*
 * Fills the whole widget with one fixed blue, which other code can get from colour().
 */
#include "document/cdk_color_view.h"

#include <QPainter>

namespace cdk {

cdkColorView::cdkColorView(QWidget* parent) : QWidget(parent) {}

QColor cdkColorView::colour() { return QColor(Qt::blue); }

void cdkColorView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), colour());
}

}  // namespace cdk
