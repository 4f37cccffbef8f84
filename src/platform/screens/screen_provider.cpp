/*
 * Picks the screen source the whole process uses. An installed provider takes precedence;
 * otherwise a Qt-backed one is made on first request and reused. Neither kind is deleted here.
 */
#include "platform/screens/screen_provider.h"

#include "platform/screens/gl_probe.h"
#include "platform/screens/qt_screen_provider.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

#include <ostream>

namespace cdk {
namespace {
ScreenProvider* installed = nullptr;
// Goes null when the application deletes the provider, so main() makes a new one instead of
// returning a dangling reference.
QPointer<QtScreenProvider> standard;
}  // namespace

bool ScreenProvider::openGLAccelerated(int index, QString* renderer) const {
  return openGLAcceleratedScreen(qscreen(index), renderer);
}

ScreenProvider& ScreenProvider::main() {
  if (installed) return *installed;
  // Owned by the application, so it goes before the screens it watches.
  if (!standard) standard = new QtScreenProvider(QCoreApplication::instance());
  return *standard;
}

void ScreenProvider::setMain(ScreenProvider* p) { installed = p; }

void ScreenProvider::clearMain(ScreenProvider* p) {
  // A provider already replaced by another must not remove its successor.
  if (installed == p) installed = nullptr;
}

QDebug operator<<(QDebug d, const ScreenInfo& s) {
  QDebugStateSaver saver(d);
  d.nospace() << "ScreenInfo(" << s.name << ' ' << s.geometry << ' ' << s.depth << "bpp " << s.refreshRate
              << "Hz id " << s.displayId << ')';
  return d;
}

void PrintTo(const ScreenInfo& s, std::ostream* os) {
  *os << s.name.toStdString() << ' ' << s.geometry.x() << ',' << s.geometry.y() << ' ' << s.geometry.width()
      << 'x' << s.geometry.height() << ' ' << s.depth << "bpp " << s.refreshRate << "Hz id " << s.displayId;
}

}  // namespace cdk
