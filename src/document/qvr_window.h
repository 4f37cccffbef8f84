#pragma once
// The show's main window: a titled 1280 x 720 window (at least 1020 x 700)
// holding `masterBox`, the box with all of the show's controls. The box moves
// between windows when the interface switches to and from full screen.

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace cdk {

class QVRWindow : public QWidget {
  Q_OBJECT
 public:
  explicit QVRWindow(QWidget* parent = nullptr);

  // Puts box into this window (taking it from where it was).
  void setMasterBox(QWidget* box);
  QWidget* masterBox() const { return masterBox_; }

  // The window's close control asks first; the answer closes it or not.
  std::function<void()> onCloseRequested;
  // Keys the window does not use go to the show's key map.
  std::function<bool(QKeyEvent*)> onKey;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QVBoxLayout* layout_;
  QWidget* masterBox_ = nullptr;
  bool closingForReal_ = false;

 public:
  // Closes without asking (the document has decided).
  void closeNow();
};

}  // namespace cdk
