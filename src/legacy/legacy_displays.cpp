/*
 * Stores the start-up preferences that have no value yet, and decides by the number of connected
 * screens whether to capture the second one, leave things as they are or end the program.
 */
#include "legacy/legacy_displays.h"

#include "legacy/legacy_tint.h"
#include "platform/document_framework/application.h"
#include "platform/screens/display_capture.h"
#include "platform/screens/screen_provider.h"
#include "platform/ui/sheet_runner.h"

#include <QSettings>

namespace cdk::legacy {

void registerLegacyDefaults() {
  QSettings settings;
  // Testing for the key and not for its value keeps a stored false, so a user's own choice
  // outlives later starts.
  if (!settings.contains("openWithFullscreenInterface")) settings.setValue("openWithFullscreenInterface", true);
  if (!settings.contains("programLoggingEnabled")) settings.setValue("programLoggingEnabled", false);
  settings.sync();
}

void captureLegacyDisplay(ScreenProvider& screens, DisplayCapture& capture, Application& application) {
  const QList<ScreenInfo> list = screens.screens();
  if (list.size() < 2) return;  // one screen: a capture made earlier stays
  if (list.size() == 2) {
    capture.capture(1, list[1].displayId);
    return;
  }
  AlertSpec alert;
  alert.message = QString::fromLatin1(kMoreThanTwoScreensMessage);
  alert.informativeText = QString::fromLatin1(kMoreThanTwoScreensInfo);
  alert.tint = legacyTint();
  SheetRunner::runAlert(alert);
  application.terminate();
}

}  // namespace cdk::legacy
