#pragma once
// A text label that clicks its button when clicked, as if the button itself
// had been pressed.

#include <QLabel>
#include <QAbstractButton>
#include <QPointer>


namespace cdk {

class ClickThroughTextField : public QLabel {
  Q_OBJECT
 public:
  explicit ClickThroughTextField(QWidget* parent = nullptr);
  explicit ClickThroughTextField(const QString& text, QWidget* parent = nullptr);

  QAbstractButton* buttonToClick() const { return buttonToClick_; }
  void setButtonToClick(QAbstractButton* b) { buttonToClick_ = b; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QPointer<QAbstractButton> buttonToClick_;
};

}  // namespace cdk
