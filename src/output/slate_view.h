#pragma once
// SlateView: a box that letterboxes itself inside its parent by a height
// factor (output height / width), by the same rule as the outputs and the
// local monitor. Until a height factor is set it stays where it was put;
// afterwards it keeps the letterbox whenever its parent changes size.

#include <QFrame>

namespace cdk {

class SlateView : public QFrame {
  Q_OBJECT
 public:
  explicit SlateView(QWidget* parent = nullptr);

  void setHeightFactor(float factor);
  float heightFactor() const { return heightFactor_; }
  bool forceHeight() const { return forceHeight_; }
  // The letterbox by the stored factor, in the parent (the whole parent for
  // a factor the rule cannot divide by); the parent is repainted.
  void setHeight();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void watchParent();
  QWidget* watched_ = nullptr;
  float heightFactor_ = 0;
  bool forceHeight_ = false;
};

}  // namespace cdk
