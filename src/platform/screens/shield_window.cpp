#include "platform/screens/shield_window.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace cdk {

ShieldWindow::ShieldWindow(QScreen* screen, const QRect& rect)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("shieldWindow"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  // A shield left on screen must not keep the start panel from coming back
  // when the last real window closes, nor end the program when closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::black);
  setPalette(p);
  setCursor(Qt::BlankCursor);
  cover(screen, rect);
}

void ShieldWindow::cover(QScreen* screen, const QRect& rect) {
  if (!screen) screen = QGuiApplication::screenAt(rect.center());
  if (screen && screen != this->screen()) setScreen(screen);
  setGeometry(rect);
}

void ShieldWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}

ShieldWindow* createShieldWindowForRect(const QRect& rect, QScreen* screen, QWidget* previous) {
  if (previous) {
    previous->hide();
    previous->deleteLater();
  }
  auto* w = new ShieldWindow(screen, rect);
  w->show();
  w->raise();
  return w;
}

}  // namespace cdk
