#pragma once
// The KP40 controller mode's own part of the remote controller: the
// heartbeat and its watchdog, the controller's address and channel, the
// address change, and the firmware update with its file, its confirmation
// and its pages of the set-up sheet.
//
// The controller is known only from its heartbeats ("H0" to "H3"): their
// sender is its address and the rest of the message its channel. Until one
// has come in the current KP40 mode, neither the address change nor a
// firmware update can be started. Leaving the mode (or closing the show)
// forgets the controller, drops an update under way and stops every timer.
//
// Main thread only; the timers are default-mode calls on the Scheduler.

#include "platform/ui/file_panels.h"
#include "remote/kp40_firmware.h"
#include "remote/kp40_sheet.h"
#include "remote/remote_controller.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QTabWidget;
class QWidget;

namespace cdk {

class Kp40Controller : public QObject {
  Q_OBJECT
 public:
  static constexpr quint16 kPort = RemoteController::kKp40Port;
  // A heartbeat keeps the controller connected this long.
  static constexpr double kHeartbeatTimeoutSeconds = 10.0;

  struct Hooks {
    // KP40 mode is on.
    std::function<bool()> isKP40{};
    // The controller was heard (true) or lost (false); the status line says so.
    std::function<void(bool connected, const QString& status, RemoteController::StatusColor color)> connection{};
    // Sends bytes on the mode's UDP socket; false when none is open.
    std::function<bool(const QByteArray& bytes, const QHostAddress& to, quint16 port)> send{};
    // Console lines of the firmware update (none when empty): "finalArray
    // count %d" once a file is read, and those of the exchange.
    std::function<void(const QString& line)> consoleLine{};
  };

  // Adds the firmware pages to remoteSetupMainTab; setupRemoteWindow carries
  // the controller's sheet and the firmware file panel.
  Kp40Controller(Hooks hooks, QWidget* setupRemoteWindow, QTabWidget* remoteSetupMainTab, QObject* parent = nullptr);
  ~Kp40Controller() override;

  // The KP40 row of the set-up sheet's first page (parented to page).
  QWidget* makeSetupRow(QWidget* page);

  // ---- messages of the two-letter table
  static bool isHeartbeat(const QString& command);
  static bool isFirmwareMessage(const QString& command);
  // A heartbeat from the host from; the rest of the message after the "H"
  // is the channel. Answers the reply: "A" and the channel in KP40 mode,
  // nothing otherwise (the watchdog stops either way).
  QString heartbeat(const QString& channel, const QHostAddress& from);
  // A firmware message; heard only in KP40 mode, during an update, from the
  // controller it was announced to.
  void firmwareMessage(const QString& command, const QHostAddress& from);

  // Every mode switch, before the new mode starts.
  void modeWillChange();
  // The show's clean-up.
  void cleanUp();

  // ---- the operator's actions
  void openKP40SetupSheet();
  void closeKP40SetupSheet();
  // Asks for confirmation, then sends the new address.
  void updateKP40();
  void updateKP40Defaults();
  // Chooses the firmware file, checks it, asks for confirmation and
  // announces the update.
  void uodateFirmware();
  void firmwareFileSheetReturn(const OpenPanelResult& result);

  // ---- state
  bool controllerHeard() const { return !kp40Ip_.isEmpty(); }
  QString kp40Ip() const { return kp40Ip_; }
  QString kp40ChannelNumberString() const { return kp40ChannelNumberString_; }
  bool heartbeatTimerRunning() const { return heartbeatTimer_.isPending(); }
  void setHeartbeatTimeout(double seconds) { heartbeatTimeout_ = seconds; }
  double heartbeatTimeout() const { return heartbeatTimeout_; }
  Kp40FirmwareUpdate& firmware() { return firmware_; }
  const Kp40FirmwareUpdate& firmware() const { return firmware_; }
  Kp40SetupSheet* setupKP40Window() const { return setupKP40Window_; }
  Kp40SheetPages* pages() const { return pages_; }

 private:
  void heartbeatTimerFired();
  void firmwareChanged();
  void refreshControls();
  void alert(const QString& message, const QString& informative);

  Hooks hooks_;
  QPointer<QWidget> setupRemoteWindow_;
  QPointer<QTabWidget> remoteSetupMainTab_;
  QPointer<Kp40SetupSheet> setupKP40Window_;
  Kp40SheetPages* pages_ = nullptr;
  QString kp40Ip_;
  QHostAddress kp40Address_;
  QString kp40ChannelNumberString_;
  bool connected_ = false;
  double heartbeatTimeout_ = kHeartbeatTimeoutSeconds;
  ScheduledCall heartbeatTimer_;
  Kp40FirmwareUpdate firmware_;
};

}  // namespace cdk
