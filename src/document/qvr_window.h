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
  // Every key typed in the window goes to the show's key map; the window
  // itself handles none.
  std::function<bool(QKeyEvent*)> onKey;
  // The window became the one that takes the keyboard.
  std::function<void()> onBecameKey;
  // The window was zoomed (maximised or restored).
  std::function<void()> onZoomed;

  // Windows are never gathered into tabs (asked each time; the answer is
  // logged).
  static bool allowsAutomaticWindowTabbing();

  // The zoom (maximise) button of the title bar: off while a show is on air.
  void setZoomEnabled(bool on);
  bool zoomEnabled() const { return zoomEnabled_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void childEvent(QChildEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QVBoxLayout* layout_;
  QWidget* masterBox_ = nullptr;
  bool closingForReal_ = false;
  bool zoomEnabled_ = true;

 public:
  // Closes without asking (the document has decided).
  void closeNow();
};

}  // namespace cdk
