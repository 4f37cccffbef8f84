/*
 * Supplies the rules, status colours and document bridge that remote controllers start with. The
 * rules carry the two colour functions as callbacks, and the installer registers both the rules
 * and the bridge factory as defaults, so it has to run before the controllers it should affect are
 * made.
 */
#include "legacy/legacy_remote_controller.h"

#include "remote/show_remote_bridge.h"

#include <QComboBox>

namespace cdk::legacy {

namespace {

using StatusColor = RemoteController::StatusColor;

// Nothing is brought back when the show window has loaded.
class LegacyRemoteBridge : public ShowRemoteBridge {
 public:
  using ShowRemoteBridge::ShowRemoteBridge;
  void restoreNetworkMode(QWidget* sheetParent) override {
    if (qEnvironmentVariable("CDK_TEST_REMOTE_SETUP") != QLatin1String("1")) return;
    openSetupRemoteWindow(sheetParent);
    controller().servicePopUp()->setFocus();
  }
};

}  // namespace

QColor legacyStatusColor(const QString& text, StatusColor standard) {
  switch (standard) {
    case StatusColor::Orange: return QColor::fromRgbF(0.5f, 0.5f, 0, 1);
    case StatusColor::Green:
      // The exact text decides, not just the state: any other green status gets the darker shade,
      // about 128 against 138.
      if (text == QLatin1String("KP40 Connected")) return QColor(6, 138, 6);
      return QColor::fromRgbF(0, 0.5f, 0, 1);
    case StatusColor::Blue: return QColor(0, 0, 255);
    case StatusColor::Red: return RemoteController::colorFor(StatusColor::Red);
    case StatusColor::Label: break;
  }
  // Label ends up here, as black.
  return QColor(0, 0, 0);
}

QColor legacyRemoteTint() { return QColor::fromRgbF(0.563f, 0.55f, 0.56f, 1); }

RemoteController::Rules legacyRemoteRules() {
  RemoteController::Rules r;
  r.remembersModeAndReplyPort = false;
  r.logsUdpChoice = false;
  r.cleanUpChoosesNoControl = true;
  r.logsUdpFlagAndFirmware = true;
  r.statusColor = legacyStatusColor;
  r.tint = legacyRemoteTint;
  return r;
}

void installLegacyRemoteControl() {
  RemoteController::setDefaultRules(legacyRemoteRules());
  // The lambda captures nothing, so it can be called long after this function has returned.
  DocumentRemoteControl::setFactory([](MyDocument& d) -> std::unique_ptr<DocumentRemoteControl> {
    return std::make_unique<LegacyRemoteBridge>(d);
  });
}

}  // namespace cdk::legacy
