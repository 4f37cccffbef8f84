#include "platform/screens/x11_display_capture.h"

#include "platform/screens/screen_provider.h"
#include "platform/screens/shield_window.h"
#include "platform/screens/x11_screens.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QtDebug>

namespace cdk {

X11DisplayCapture::X11DisplayCapture(ScreenProvider* screens, QObject* parent)
    : QObject(parent), screens_(screens) {
  if (qGuiApp) connect(qGuiApp, &QGuiApplication::screenRemoved, this, &X11DisplayCapture::screenRemoved);
}

X11DisplayCapture::~X11DisplayCapture() {
  // While the application object is being torn down the window system is
  // going away too: windows and the screensaver suspension end with the
  // connection.
  if (QCoreApplication::closingDown() || !QCoreApplication::instance()) return;
  releaseAll();
}

ScreenProvider& X11DisplayCapture::screens() const { return screens_ ? *screens_ : ScreenProvider::main(); }

void X11DisplayCapture::capture(int screenIndex, quint32 displayId) {
  QScreen* screen = screens().qscreen(screenIndex);
  if (!screen) {
    qWarning("Display %u (screen %d) cannot be captured: no such screen", displayId, screenIndex);
    return;
  }
  auto it = shields_.find(screenIndex);
  if (it != shields_.end() && it->window && it->screen == screen) {
    // Already captured: keep it where it is in the stacking order (the
    // program window may sit above it) and fit it to the screen.
    it->displayId = displayId;
    if (it->window->geometry() != screen->geometry()) it->window->cover(screen, screen->geometry());
    return;
  }
  // Not captured, or the index now names another screen.
  drop(screenIndex);
  Shield s;
  s.screen = screen;
  s.displayId = displayId;
  s.window = new ShieldWindow(screen, screen->geometry());
  s.window->setObjectName(QStringLiteral("displayCaptureShield%1").arg(screenIndex));
  s.follow = connect(screen, &QScreen::geometryChanged, this, [this, screen] { screenGeometryChanged(screen); });
  shields_.insert(screenIndex, s);
  s.window->show();
  s.window->raise();
  updateScreenSaver();
}

void X11DisplayCapture::releaseAll() {
  const QList<int> keys = shields_.keys();
  for (int i : keys) drop(i);
  updateScreenSaver();
}

QSet<int> X11DisplayCapture::capturedScreens() const {
  QSet<int> out;
  for (auto it = shields_.cbegin(); it != shields_.cend(); ++it) out.insert(it.key());
  return out;
}

QWidget* X11DisplayCapture::shieldWindow(int screenIndex) const {
  auto it = shields_.constFind(screenIndex);
  return it == shields_.cend() ? nullptr : it->window.data();
}

quint32 X11DisplayCapture::capturedDisplayId(int screenIndex) const {
  auto it = shields_.constFind(screenIndex);
  return it == shields_.cend() ? 0 : it->displayId;
}

void X11DisplayCapture::drop(int screenIndex) {
  auto it = shields_.find(screenIndex);
  if (it == shields_.end()) return;
  disconnect(it->follow);
  if (ShieldWindow* w = it->window) {
    w->hide();
    delete w;
  }
  shields_.erase(it);
}

void X11DisplayCapture::screenRemoved(QScreen* screen) {
  // Qt moves the windows of a vanished screen to another one: a shield must
  // not follow and black out the interface.
  QList<int> gone;
  for (auto it = shields_.cbegin(); it != shields_.cend(); ++it)
    if (it->screen == screen || !it->screen) gone.append(it.key());
  for (int i : gone) drop(i);
  updateScreenSaver();
}

void X11DisplayCapture::screenGeometryChanged(QScreen* screen) {
  for (auto it = shields_.begin(); it != shields_.end(); ++it)
    if (it->screen == screen && it->window) it->window->cover(screen, screen->geometry());
}

void X11DisplayCapture::updateScreenSaver() {
  const bool want = !shields_.isEmpty();
  if (want == saverSuspended_) return;
  if (x11::suspendScreenSaver(want) || !want) saverSuspended_ = want;
}

}  // namespace cdk
