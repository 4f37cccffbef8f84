#pragma once
// The KP40 controller's firmware: checking an Intel HEX file, cutting it into
// the text packets the controller takes, and the exchange that carries them.
//
// The exchange, as the controller leads it:
//   program    "R<channel>,<count>"            an update of <count> packets is ready
//   controller "S0".."S3"                       send the first packet
//   program    "U<channel>00001<packet 1>"
//   controller "V,"                             received, send the next
//   program    "U<channel>00002<packet 2>" ...
//   controller "V,"  (after the last packet)    all sent; the controller restarts
//   controller "Z0"                             restarted
// "W," from the controller reports a failure. Counts and packet numbers are
// decimal, zero-padded to five digits.
//
// The controller the update was announced to is the only one heard: its
// address and channel are fixed when the update is announced, and messages
// from any other host, or when no update runs, change nothing.
//
// The set-up sheet shows the progress on its pages 1 to 6:
//   1 sending (from the first "V,"), 2 all sent and waiting for the restart,
//   3 restarted, 4 no answer to a packet in time, 5 the controller reported a
//   failure, 6 no restart in time.
// Nothing is resent: after a failure the operator starts over.
//
// Main thread only; the two watchdogs are default-mode calls on the Scheduler.

#include "platform/time/scheduler.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace cdk {

// The lines of a firmware file's text without their line ends (LF, CRLF or
// CR). Empty lines at the end of the file are not lines.
QStringList firmwareLines(const QString& text);

struct IntelHexCheck {
  bool valid = false;
  int line = 0;       // 1-based line of the first fault; 0 when it is the whole file's
  QString problem{};  // what is wrong, in the operator's words
};

// Every line one record: a colon, hexadecimal digits in pairs, a byte count
// that matches the data, a known record type, a checksum that adds up, and
// the end-of-file record last.
IntelHexCheck checkIntelHex(const QStringList& lines);

// Ten lines per packet, joined without separators, the last packet the one
// to nine lines left; every ":" becomes ",".
QStringList firmwarePackets(const QStringList& lines);

// The six bytes that give the controller a new address: "B2" and the four
// parts. Parts outside 0-255 give no packet.
std::optional<QByteArray> addressChangePacket(const std::array<int, 4>& parts);

class Kp40FirmwareUpdate {
 public:
  enum class Stage {
    Idle,             // nothing announced
    Announced,        // "R" sent, waiting for "S"
    Sending,          // packets going out one per "V,"
    AllSent,          // the last packet acknowledged, waiting for "Z0"
    Restarted,        // "Z0" came: done
    PacketTimedOut,   // no "V," in time
    ControllerFault,  // "W," came
    RestartTimedOut,  // no "Z0" in time
  };

  // Sends one text packet to the controller's address.
  using Send = std::function<void(const QByteArray& packet, const QHostAddress& to)>;
  // The stage or the progress changed.
  using Changed = std::function<void()>;

  Kp40FirmwareUpdate(Send send, Changed changed);
  ~Kp40FirmwareUpdate();
  Kp40FirmwareUpdate(const Kp40FirmwareUpdate&) = delete;
  Kp40FirmwareUpdate& operator=(const Kp40FirmwareUpdate&) = delete;

  // Seconds to wait for the answer to a packet, and for the restart after
  // the last one.
  int kp40PacketTimeout() const { return kp40PacketTimeout_; }
  int kp40RestartTimeout() const { return kp40RestartTimeout_; }
  void setTimeouts(int packetSeconds, int restartSeconds);
  // Where the exchange's console lines go (none unless given): "NextLine %d,
  // count %d" on each "V,", "No More Lines" on the one after the last
  // packet, "stopTimer" whenever a running packet watchdog is stopped.
  void setConsoleLine(std::function<void(const QString&)> line) { consoleLine_ = std::move(line); }

  // Announces hexArray to the controller at target on channel and listens to
  // that controller only. An update under way is dropped first.
  void announce(const QStringList& hexArray, const QHostAddress& target, const QString& channel);
  // A firmware message ("S0".."S3", "V,", "W,", "Z0") from the host from.
  // Answers whether it belonged to the update and acted.
  bool handle(const QString& command, const QHostAddress& from);
  // Drops the update: the watchdogs stop and nothing more is heard.
  void stop();

  Stage stage() const { return stage_; }
  // The page of the set-up sheet the last event asked for (1 to 6), or 0
  // when none since the update was announced.
  int tab() const { return tab_; }
  int packetCount() const { return int(hexArray_.size()); }
  // Packets the controller has acknowledged.
  int packetsAcknowledged() const { return acknowledged_; }
  QHostAddress target() const { return target_; }
  QString channel() const { return channel_; }
  bool packetTimerRunning() const { return kp40PacketTimer_.isPending(); }
  bool restartTimerRunning() const { return kp40RestartTimer_.isPending(); }

  // The texts of the packets.
  static QString countPacket(const QString& channel, int count);
  static QString dataPacket(const QString& channel, int number, const QString& text);

 private:
  void updateControllerWithHexArrayFirstLine();
  void updateControllerWithHexArrayNextLine();
  void controllerFault();
  void controllerRestarted();
  void startKP40PacketTimoutTimer();
  void stopKP40PacketTimoutTimer();
  void kp40PacketTimeoutTimerFired();
  void startKP40RestartTimoutTimer();
  void stopKP40RestartTimoutTimer();
  void kp40RestartTimeoutTimerFired();
  void sendPacket(const QString& text);
  void enter(Stage stage, int tab);

  void console(const QString& line) const {
    if (consoleLine_) consoleLine_(line);
  }

  Send send_;
  Changed changed_;
  std::function<void(const QString&)> consoleLine_;
  Stage stage_ = Stage::Idle;
  int tab_ = 0;
  QStringList hexArray_;
  int nextHexLine_ = 1;  // 1-based number of the next packet to send
  int acknowledged_ = 0;
  QHostAddress target_;
  QString channel_;
  int kp40PacketTimeout_ = 10;
  int kp40RestartTimeout_ = 60;
  ScheduledCall kp40PacketTimer_;
  ScheduledCall kp40RestartTimer_;
  QObject callOwner_;  // owns the watchdogs
};

}  // namespace cdk
