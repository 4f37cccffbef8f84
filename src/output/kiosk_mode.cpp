#include "output/kiosk_mode.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace cdk {

KioskMode::KioskMode(KioskHost& host, QObject* parent) : QObject(parent), host_(host) {}

KioskMode::~KioskMode() = default;

bool KioskMode::realFullScreen() const {
  if (useOlder_) return windowFullScreen_;
  QWidget* w = host_.mainWindow();
  return w && (w->windowState() & Qt::WindowFullScreen);
}

void KioskMode::setKioskMode(bool on) {
  if (kioskMode_ != on) {
    kioskMode_ = on;
    emit kioskModeChanged(on);
  }
  QWidget* w = host_.mainWindow();
  if (useOlder_) {
    if (!w || windowFullScreen_ != on) on ? enterFullScreenPreview() : exitFullScreenPreview();
  } else if (w && bool(w->windowState() & Qt::WindowFullScreen) != on) {
    // The platform's own full screen; on a window not shown yet the state
    // is kept and taken when it shows.
    w->setWindowState(w->windowState() ^ Qt::WindowFullScreen);
  } else if (!w) {
    // No window yet: the titled one is built, then put in full screen.
    exitFullScreenPreview();
    if (on && host_.mainWindow()) host_.mainWindow()->setWindowState(Qt::WindowFullScreen);
  }
  updateControls();
}

void KioskMode::toggleKiosk() { setKioskMode(!realFullScreen()); }

void KioskMode::fullscreenButtonPushed() { setKioskMode(!realFullScreen()); }

void KioskMode::setFullscreenButton(QAbstractButton* button) {
  button_ = button;
  updateControls();
}

void KioskMode::updateControls() {
  const bool shown = realFullScreen();
  if (button_) button_->setChecked(shown);
  if (QAction* item = host_.fullScreenMenuItem()) item->setChecked(shown);
}

void KioskMode::watch(QWidget* window) {
  if (window) window->installEventFilter(this);
}

bool KioskMode::eventFilter(QObject* watched, QEvent* event) {
  // The window's state changed, by the program or by the window manager.
  if (event->type() == QEvent::WindowStateChange && watched == host_.mainWindow()) updateControls();
  return QObject::eventFilter(watched, event);
}

void KioskMode::enterFullScreenPreview() {
  QWidget* old = host_.mainWindow();
  host_.prepareForNewWindow();
  if (old) previewWindowFrame_ = old->geometry();
  // The interface screen: the one the window is on, else the first.
  QScreen* screen = old && old->screen() ? old->screen() : QGuiApplication::primaryScreen();
  const QRect r = screen ? screen->geometry() : kWindowedFrame;
  const bool shown = old && old->isVisible();
  if (old) old->hide();

  QWidget* w = host_.makeMainWindow(KioskHost::WindowStyle::Borderless);
  w->setWindowFlag(Qt::FramelessWindowHint, true);
  w->setMinimumSize(0, 0);
  if (screen) w->setScreen(screen);
  w->setGeometry(r);
  if (QLayout* l = w->layout()) {
    // The menu bar takes the top strip; the box starts under it when it is
    // taller than the strip.
    QMargins m = kFullScreenInsets;
    if (QWidget* bar = l->menuBar()) m.setTop(std::max(0, m.top() - bar->sizeHint().height()));
    l->setContentsMargins(m);
  }
  windowFullScreen_ = true;
  replaceWindow(old, w, shown);
}

void KioskMode::exitFullScreenPreview() {
  QWidget* old = host_.mainWindow();
  host_.prepareForNewWindow();
  QScreen* screen = old && old->screen() ? old->screen() : QGuiApplication::primaryScreen();
  const bool shown = old && old->isVisible();
  if (old) old->hide();
  previewWindowFrame_ = kWindowedFrame;

  QWidget* w = host_.makeMainWindow(KioskHost::WindowStyle::Titled);
  w->setWindowFlag(Qt::FramelessWindowHint, false);
  if (QLayout* l = w->layout()) l->setContentsMargins(QMargins());
  if (screen) w->setScreen(screen);
  // Centred on the interface screen, whatever size the operator had given
  // the window before.
  QRect frame(QPoint(0, 0), kWindowedFrame.size());
  if (screen) frame.moveCenter(screen->availableGeometry().center());
  w->setGeometry(frame);
  windowFullScreen_ = false;
  replaceWindow(old, w, shown);
}

void KioskMode::replaceWindow(QWidget* old, QWidget* replacement, bool show) {
  if (old && old != replacement) {
    // Sheets and panels that belong to the old window go with the show.
    for (QObject* o : old->children()) {
      auto* child = qobject_cast<QWidget*>(o);
      if (!child || !child->isWindow()) continue;
      const bool visible = child->isVisible();
      child->setParent(replacement, child->windowFlags());
      if (visible) child->show();
    }
  }
  watch(replacement);
  host_.setMainWindow(replacement, show);
  if (show) {
    replacement->show();
    replacement->raise();
    replacement->activateWindow();
  }
  host_.outputsMoved();
  // Later, not now: the switch may have come from the old window's own menu.
  if (old && old != replacement) old->deleteLater();
  updateControls();
}

}  // namespace cdk
