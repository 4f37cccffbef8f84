#include "legacy/legacy_displays.h"

#include "legacy/legacy_tint.h"
#include "platform/document_framework/application.h"
#include "platform/document_framework/document.h"
#include "platform/screens/display_capture.h"
#include "platform/screens/screen_provider.h"
#include "platform/ui/sheet_runner.h"

#include <QSettings>

namespace cdk::legacy {

void registerLegacyDefaults() {
  QSettings settings;
  if (!settings.contains("openWithFullscreenInterface")) settings.setValue("openWithFullscreenInterface", true);
  if (!settings.contains("programLoggingEnabled")) settings.setValue("programLoggingEnabled", false);
  settings.sync();
}

LegacyDisplayRule::LegacyDisplayRule(Services services, QObject* parent) : QObject(parent), services_(services) {
  connect(&screens(), &ScreenProvider::screenParametersChanged, this, &LegacyDisplayRule::displaysChangedNotification);
  captureDisplay();
}

ScreenProvider& LegacyDisplayRule::screens() const {
  return services_.screens ? *services_.screens : ScreenProvider::main();
}
DisplayCapture& LegacyDisplayRule::capture() const {
  return services_.capture ? *services_.capture : DisplayCapture::main();
}
DocumentController& LegacyDisplayRule::documents() const {
  return services_.documents ? *services_.documents : DocumentController::shared();
}
Application& LegacyDisplayRule::application() const {
  return services_.application ? *services_.application : Application::shared();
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

void LegacyDisplayRule::captureDisplay() { captureLegacyDisplay(screens(), capture(), application()); }

void LegacyDisplayRule::displaysChangedNotification() {
  if (screens().screens().size() > 1) captureDisplay();
  // Shows already closed for the end of the program hear nothing more.
  if (application().isTerminating()) return;
  for (Document* d : documents().documents()) d->displaysChangedNotification();
}

}  // namespace cdk::legacy
