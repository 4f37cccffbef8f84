#pragma once
// The full-screen interface ("kiosk mode"): the show's main window filling
// the interface screen, or the titled window.
//
// Two ways, chosen when the show window loads:
//  - the platform way: the main window's own full-screen state is switched,
//    and the window manager makes it fill its screen;
//  - the old way, for a desktop whose window manager cannot do full screen
//    (a bare X server): each switch builds a new main window, borderless over
//    the interface screen or titled at 1280 x 720, moves the box with every
//    control into it and deletes the window it replaced.
//
// kioskMode is the wish; only the program's own switches set it. A switch
// happens only when the window's real state differs from the value asked,
// and the full-screen button and menu item always show the real state: they
// follow the window's state notices, so they stay true when the window
// manager (or the operator through it) changes the window. Main thread only.

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QAbstractButton;
class QAction;
class QWidget;

namespace cdk {

class KioskHost {
 public:
  enum class WindowStyle { Titled, Borderless };
  virtual ~KioskHost() = default;
  // The main window now (null before the first is built).
  virtual QWidget* mainWindow() const = 0;
  // A new main window of that style, not shown, holding the box with every
  // control and carrying the show's hooks (close question, key map, menus,
  // title). The kiosk gives it its size, place and flags.
  virtual QWidget* makeMainWindow(WindowStyle style) = 0;
  // window is the main window from now on (the previous one is about to be
  // deleted); shown says whether it was shown.
  virtual void setMainWindow(QWidget* window, bool shown) = 0;
  // Before the box leaves its window: pending edits are committed and the
  // clip table reloads.
  virtual void prepareForNewWindow() {}
  // After the box moved: the outputs learn of their new place (the program
  // view, then the preview view).
  virtual void outputsMoved() {}
  // The application's full-screen menu item (null when it has none).
  virtual QAction* fullScreenMenuItem() const { return nullptr; }
};

class KioskMode : public QObject {
  Q_OBJECT
 public:
  // The borderless window's box sits 5 points in from the sides, 20 from the
  // top (room for the menu bar) and 70 from the bottom.
  static constexpr QMargins kFullScreenInsets{5, 20, 5, 70};
  static constexpr QRect kWindowedFrame{0, 0, 1280, 720};

  explicit KioskMode(KioskHost& host, QObject* parent = nullptr);
  ~KioskMode() override;

  bool kioskMode() const { return kioskMode_; }
  // Stores the wish (kioskModeChanged when it changes), then switches the
  // interface when the window's real state is not that already. With no
  // main window yet the window of that state is built.
  void setKioskMode(bool on);
  // The menu item and the full-screen button: ask for the opposite of what
  // they show (the window's real state), so a press always switches.
  void toggleKiosk();
  void fullscreenButtonPushed();

  bool useOlderFullscreenFunctionality() const { return useOlder_; }
  void setUseOlderFullscreenFunctionality(bool on) { useOlder_ = on; }
  // The old way's borderless window is up.
  bool windowFullScreen() const { return windowFullScreen_; }
  // The old window's frame when the old-way full screen was entered,
  // (0, 0, 1280, 720) when it was left; nothing reads it.
  QRect previewWindowFrame() const { return previewWindowFrame_; }
  // Whether the interface is in full screen now, as the window shows it.
  bool realFullScreen() const;

  // The main window's full-screen button (checkable; its check shows the
  // real state). Not owned.
  void setFullscreenButton(QAbstractButton* button);
  // The button and the menu item set from the real state.
  void updateControls();
  // A main window the host built itself: its state notices are followed.
  void watch(QWidget* window);

  // The old way's two switches.
  void enterFullScreenPreview();
  void exitFullScreenPreview();

 signals:
  void kioskModeChanged(bool on);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The new window replaces the old: the old one's own windows (sheets,
  // panels) move to it, it is shown when the old one was (or when asked),
  // and the old window is deleted.
  void replaceWindow(QWidget* old, QWidget* replacement, bool show);

  KioskHost& host_;
  bool kioskMode_ = false;
  bool useOlder_ = false;
  bool windowFullScreen_ = false;
  QRect previewWindowFrame_;
  QPointer<QAbstractButton> button_;
};

}  // namespace cdk
