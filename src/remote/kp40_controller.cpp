/*
 * Keeps the link to a KP40 controller on the network and starts the two jobs an operator can run
 * on it, an address change and a firmware update. Heartbeats supply the address and channel that
 * both jobs need, and a one-shot watchdog reports the link as lost when they stop. Each job tests
 * that a controller is known and KP40 mode is on, asks for confirmation, then tests again because
 * the state can change while the alert is open. Firmware replies are passed on to the update
 * object, which calls back here to send packets and to refresh the pages.
 */
#include "remote/kp40_controller.h"

#include "platform/ui/sheet_runner.h"
#include "remote/kp40_sheet.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <utility>

namespace cdk {

using StatusColor = RemoteController::StatusColor;

Kp40Controller::Kp40Controller(Hooks hooks, QWidget* setupRemoteWindow, QTabWidget* remoteSetupMainTab,
                               QObject* parent)
    : QObject(parent),
      hooks_(std::move(hooks)),
      setupRemoteWindow_(setupRemoteWindow),
      remoteSetupMainTab_(remoteSetupMainTab),
      firmware_(
          [this](const QByteArray& packet, const QHostAddress& to) {
            if (hooks_.send) hooks_.send(packet, to, kPort);
          },
          [this] { firmwareChanged(); }) {
  firmware_.setConsoleLine([this](const QString& line) {
    if (hooks_.consoleLine) hooks_.consoleLine(line);
  });
  // Both the pages and the sheet must exist before refreshControls() runs, since it dereferences
  // them without a test.
  pages_ = new Kp40SheetPages(remoteSetupMainTab, this);
  connect(pages_, &Kp40SheetPages::openKP40SetupSheet, this, &Kp40Controller::openKP40SetupSheet);
  connect(pages_, &Kp40SheetPages::uodateFirmware, this, &Kp40Controller::uodateFirmware);
  // Created without a parent, so the destructor has to delete it. The QPointer turns null if a
  // window that took it over destroys it first, and deleting null does nothing.
  setupKP40Window_ = new Kp40SetupSheet();
  connect(setupKP40Window_, &Kp40SetupSheet::updateKP40, this, &Kp40Controller::updateKP40);
  connect(setupKP40Window_, &Kp40SetupSheet::closeKP40SetupSheet, this, &Kp40Controller::closeKP40SetupSheet);
  refreshControls();
}

Kp40Controller::~Kp40Controller() {
  heartbeatTimer_.cancel();
  // Shown as a sheet it belongs to the set-up sheet, which may have gone.
  delete setupKP40Window_.data();
}

QWidget* Kp40Controller::makeSetupRow(QWidget* page) {
  QWidget* row = pages_->makeRow(page);
  // This row is built after the constructor's refresh, so its controls get the current state here.
  refreshControls();
  return row;
}

// ---- heartbeat ----------------------------------------------------------------------

bool Kp40Controller::isHeartbeat(const QString& command) {
  // Exactly two characters: "H0" and "H3" pass, "H4" and "H12" do not.
  return command.size() == 2 && command.at(0) == u'H' && command.at(1) >= u'0' && command.at(1) <= u'3';
}

bool Kp40Controller::isFirmwareMessage(const QString& command) {
  if (command.size() != 2) return false;
  if (command.at(0) == u'S' && command.at(1) >= u'0' && command.at(1) <= u'3') return true;
  return command == QLatin1String("V,") || command == QLatin1String("W,") || command == QLatin1String("Z0");
}

QString Kp40Controller::heartbeat(const QString& channel, const QHostAddress& from) {
  // Cancelled ahead of the mode test, so a heartbeat arriving outside KP40 mode also ends an old
  // wait.
  heartbeatTimer_.cancel();
  if (!hooks_.isKP40 || !hooks_.isKP40()) return QString();
  connected_ = true;
  if (hooks_.connection) hooks_.connection(true, QStringLiteral("KP40 Connected"), StatusColor::Green);
  // Each accepted heartbeat starts the full wait again: with the default 10 seconds, heartbeats at
  // 0 and 8 seconds move the expiry to 18.
  heartbeatTimer_ = Scheduler::main().callAfter(heartbeatTimeout_, this, [this] { heartbeatTimerFired(); });
  kp40ChannelNumberString_ = channel;
  // A null sender leaves the last known address in place. If no address was known,
  // controllerHeard() stays false although connected_ is now true.
  if (!from.isNull()) {
    kp40Address_ = from;
    kp40Ip_ = from.toString();
  }
  refreshControls();
  return QStringLiteral("A") + channel;
}

// Only the connected state is dropped. The address and channel stay, so controllerHeard() remains
// true after a timeout and the controls stay enabled until the mode changes.
void Kp40Controller::heartbeatTimerFired() {
  heartbeatTimer_ = ScheduledCall();
  connected_ = false;
  if (hooks_.connection) hooks_.connection(false, QStringLiteral("KP40 Listening"), StatusColor::Orange);
  refreshControls();
}

void Kp40Controller::modeWillChange() {
  // Stopped first so that the old wait cannot report "KP40 Listening" once another mode is on.
  heartbeatTimer_.cancel();
  // A new mode starts without a controller; one that is still there is heard
  // again at its next heartbeat.
  firmware_.stop();
  connected_ = false;
  // Clearing this text is what makes controllerHeard() false and blocks both jobs until the next
  // heartbeat with an address.
  kp40Ip_.clear();
  kp40Address_.clear();
  kp40ChannelNumberString_.clear();
  refreshControls();
}

void Kp40Controller::cleanUp() {
  modeWillChange();
  if (setupKP40Window_) SheetRunner::endSheet(setupKP40Window_);
}

// ---- address change -------------------------------------------------------------------

void Kp40Controller::openKP40SetupSheet() {
  setupKP40Window_->fillSegments(kp40Ip_);
  refreshControls();
  SheetRunner::runSheet(setupKP40Window_, setupRemoteWindow_, false);
}

void Kp40Controller::closeKP40SetupSheet() { SheetRunner::endSheet(setupKP40Window_); }

void Kp40Controller::updateKP40() {
  // The order matters: an address is stored only after heartbeat() has found the isKP40 hook set,
  // so the hook can be called here without testing it.
  if (!controllerHeard() || !hooks_.isKP40()) return;
  AlertSpec question;
  question.message = QStringLiteral(
      "You are about to change the ip address for the KP40 Controller.  Selecting Okay will start the update "
      "process.  The controller will flash 3 times if successful.");
  question.informativeText = QStringLiteral(
      "If successful, you will need to change the network address of this and any connected machine to restore "
      "communication.  To reset the controller back to default, power up while holding Take and End buttons.");
  question.buttons = {QStringLiteral("Okay"), QStringLiteral("Cancel")};
  // The first button is Okay, as listed above; any other answer ends the call with nothing sent.
  if (SheetRunner::runAlert(question) != AlertFirstButton) return;
  updateKP40Defaults();
}

void Kp40Controller::updateKP40Defaults() {
  // The controller may have gone while the question was open.
  if (!controllerHeard() || !hooks_.isKP40() || !hooks_.send) return;
  // Segment values that give no packet end the call before anything is sent.
  const std::optional<QByteArray> packet = addressChangePacket(setupKP40Window_->segmentValues());
  if (!packet) return;
  // No answer comes: the controller flashes and moves to its new address.
  hooks_.send(*packet, kp40Address_, kPort);
}

// ---- firmware ---------------------------------------------------------------------------

void Kp40Controller::uodateFirmware() {
  if (!controllerHeard() || !hooks_.isKP40()) return;
  OpenPanelOptions options;
  options.allowedExtensions = {QStringLiteral("hex")};
  options.allowsMultiple = false;
  options.prompt = QStringLiteral("Update");
  options.title = QStringLiteral("KP40 Controller Firmware");
  firmwareFileSheetReturn(runOpenPanel(options, setupRemoteWindow_));
}

// Reads, checks and splits the file before asking the operator, so an unreadable or invalid file
// never reaches the confirmation or the controller. A cancelled panel or an empty selection
// returns silently.
void Kp40Controller::firmwareFileSheetReturn(const OpenPanelResult& result) {
  if (result.code != PanelOK || result.paths.isEmpty()) return;
  const QString path = result.paths.first();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    alert(QStringLiteral("The firmware file could not be read."),
          QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
    return;
  }
  const QStringList lines = firmwareLines(QString::fromUtf8(file.readAll()));
  const IntelHexCheck check = checkIntelHex(lines);
  if (!check.valid) {
    alert(QStringLiteral("The file is not a KP40 Controller firmware file."),
          QStringLiteral("%1: %2 Nothing was sent to the controller.").arg(QFileInfo(path).fileName(), check.problem));
    return;
  }
  const QStringList packets = firmwarePackets(lines);
  if (hooks_.consoleLine) hooks_.consoleLine(QStringLiteral("finalArray count %1").arg(packets.size()));
  // Tested again because the mode may have changed while the file panel was open.
  if (!controllerHeard() || !hooks_.isKP40()) return;

  AlertSpec question;
  question.message = QStringLiteral("You are about to update the firmware of the KP40 Controller.");
  question.informativeText =
      QStringLiteral("%1 goes to the controller at %2 in %3 packets.  Keep the controller powered and this show "
                     "open until the update has finished.")
          .arg(QFileInfo(path).fileName(), kp40Ip_)
          .arg(packets.size());
  question.buttons = {QStringLiteral("Okay"), QStringLiteral("Cancel")};
  if (SheetRunner::runAlert(question) != AlertFirstButton) return;
  // The controller may have gone while the question was open.
  if (!controllerHeard() || !hooks_.isKP40()) return;
  firmware_.announce(packets, kp40Address_, kp40ChannelNumberString_);
}

void Kp40Controller::firmwareMessage(const QString& command, const QHostAddress& from) {
  // Unlike the operator's actions, this can run before any heartbeat, so the hook itself is tested
  // too.
  if (!hooks_.isKP40 || !hooks_.isKP40()) return;
  firmware_.handle(command, from);
}

void Kp40Controller::firmwareChanged() {
  pages_->showProgress(firmware_.packetsAcknowledged(), firmware_.packetCount());
  // The page is switched only for a tab above 0; otherwise the operator's current page stays.
  if (firmware_.tab() > 0 && remoteSetupMainTab_) remoteSetupMainTab_->setCurrentIndex(firmware_.tab());
  refreshControls();
}

// ---- controls ------------------------------------------------------------------------------

void Kp40Controller::refreshControls() {
  // The same condition the two actions test, so the buttons are enabled only when an action would
  // get past its first check.
  const bool ready = controllerHeard() && hooks_.isKP40 && hooks_.isKP40();
  setupKP40Window_->updateButton()->setEnabled(ready);
  setupKP40Window_->showController(kp40Ip_, kp40ChannelNumberString_, connected_);
  if (pages_->firmwareButton()) pages_->firmwareButton()->setEnabled(ready);
  if (QLabel* note = pages_->firmwareNote()) {
    QString text;
    if (firmware_.stage() == Kp40FirmwareUpdate::Stage::Announced)
      text = QStringLiteral("Update of %1 packets announced").arg(firmware_.packetCount());
    // Also runs with an empty text, which clears the note once the update leaves the Announced
    // stage.
    note->setText(text);
  }
}

void Kp40Controller::alert(const QString& message, const QString& informative) {
  AlertSpec spec;
  spec.message = message;
  spec.informativeText = informative;
  SheetRunner::runAlert(spec);
}

}  // namespace cdk
