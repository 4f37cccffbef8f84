/*
 * Turns a left press on a label into a click of its linked button. The click comes on the press,
 * not the release; without a live button the label handles the press itself.
 */
#include "document/click_through_text_field.h"

#include <QAbstractButton>
#include <QMouseEvent>

namespace cdk {

ClickThroughTextField::ClickThroughTextField(QWidget* parent) : QLabel(parent) {}
ClickThroughTextField::ClickThroughTextField(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void ClickThroughTextField::mousePressEvent(QMouseEvent* event) {
  // A disabled button stays disabled through its label too.
  if (buttonToClick_ && buttonToClick_->isEnabled() && event->button() == Qt::LeftButton) {
    buttonToClick_->click();
    event->accept();
    return;
  }
  QLabel::mousePressEvent(event);
}

}  // namespace cdk
