#include "document/input_field.h"

#include "platform/document_framework/document.h"

#include <QKeyEvent>

namespace cdk {

InputField::InputField(QWidget* parent) : QLineEdit(parent) { setObjectName("inputField"); }

InputField::Command InputField::commandForKey(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return {QStringLiteral("programStartKey:"), true};
    case Qt::Key_Escape:
      return {QStringLiteral("programAbort:"), false};
    case Qt::Key_Up:
      return {QStringLiteral("selectPreviousRoll:"), false};
    case Qt::Key_Down:
      return {QStringLiteral("selectNextRoll:"), false};
    case Qt::Key_Left:
      return {QStringLiteral("clearPreview:"), false};
    default:
      return {};
  }
}

void InputField::keyPressEvent(QKeyEvent* event) {
  // Modifiers other than the keypad's do not change the command (Shift-Return
  // takes as Return does).
  const Command c = commandForKey(event->key());
  if (!c.action.isEmpty()) {
    emit textCommitted(text());
    if (Document* d = DocumentController::shared().currentDocument()) d->handleAction(c.action);
    if (c.handled) {
      event->accept();
      return;
    }
    // The field still moves its cursor, but the key must not go on to the
    // window's keyboard map: the command would run twice.
    QLineEdit::keyPressEvent(event);
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace cdk
