/*
 * Chooses the capture the process uses: an installed one wins, otherwise an X11 capture is created
 * on first need and owned by the application object.
 */
#include "platform/screens/display_capture.h"

#include "platform/screens/x11_display_capture.h"

#include <QCoreApplication>
#include <QPointer>

namespace cdk {
namespace {
DisplayCapture* installed = nullptr;
QPointer<X11DisplayCapture> standard;
}  // namespace

DisplayCapture& DisplayCapture::main() {
  if (installed) return *installed;
  // The pointer clears itself when its owner deletes the capture.
  if (!standard) {
    standard = new X11DisplayCapture(nullptr, QCoreApplication::instance());
    // Nothing stays captured once the event loop has ended.
    if (QCoreApplication::instance())
      QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, standard.data(),
                       [] { standard->releaseAll(); });
  }
  return *standard;
}

void DisplayCapture::setMain(DisplayCapture* c) { installed = c; }

void DisplayCapture::clearMain(DisplayCapture* c) {
  // A capture that was already replaced leaves its successor installed.
  if (installed == c) installed = nullptr;
}

}  // namespace cdk
