/*
 * Turns the text of a firmware file into packets and runs the exchange that delivers them, one
 * packet per acknowledgement. The free functions keep no state and chain in order: firmwareLines()
 * gives the list that checkIntelHex() judges and firmwarePackets() joins, and the packets then go
 * to announce(). From there handle() moves the exchange on, testing each message against stage_
 * first, while two watchdogs end a wait that lasts too long. Progress lives in stage_, tab_,
 * nextHexLine_ and acknowledged_, which a listener reads back when changed_ is called.
 */
#include "remote/kp40_firmware.h"

#include <QRegularExpression>

#include <utility>

namespace cdk {

namespace {

constexpr int kLinesPerPacket = 10;

// Compares code units, so only ASCII digits pass and digits of other scripts give -1, which the
// caller tests before combining two values.
int hexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  return -1;
}

// Five is a minimum width: 42 gives "00042", while 123456 would keep all six digits.
QString fiveDigits(qint64 n) { return QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0')); }

}  // namespace

QStringList firmwareLines(const QString& text) {
  // The two-character line end has to come first in the pattern; otherwise "\r\n" would match as
  // two ends with an empty line between them.
  static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
  // Empty parts are kept here, so a blank line in the middle survives and checkIntelHex() can
  // report it under its true number.
  QStringList lines = text.split(lineEnd);
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Stops at the first fault. ":00000001FF" passes: ten digits make the bytes 00 00 00 01 FF, the
// count 0 asks for 0 + 5 bytes, the sum is 0x100 and so 0 in eight bits, and type 1 ends the file.
IntelHexCheck checkIntelHex(const QStringList& lines) {
  const auto fault = [](int line, QString problem) { return IntelHexCheck{false, line, std::move(problem)}; };
  if (lines.isEmpty()) return fault(0, QStringLiteral("The file is empty."));
  for (int i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    const int n = i + 1;
    if (line.isEmpty()) return fault(n, QStringLiteral("Line %1 is empty.").arg(n));
    if (line.at(0) != u':') return fault(n, QStringLiteral("Line %1 does not begin with a colon.").arg(n));
    const qsizetype digits = line.size() - 1;
    // Byte count, two address bytes, record type and checksum at least.
    if (digits < 10) return fault(n, QStringLiteral("Line %1 is too short for a record.").arg(n));
    // An even number of digits also guarantees that the pair loop below finds a character at k +
    // 1.
    if (digits % 2 != 0) return fault(n, QStringLiteral("Line %1 has an odd number of digits.").arg(n));
    QByteArray bytes;
    bytes.reserve(digits / 2);
    for (qsizetype k = 1; k < line.size(); k += 2) {
      const int hi = hexValue(line.at(k));
      const int lo = hexValue(line.at(k + 1));
      if (hi < 0 || lo < 0)
        return fault(n, QStringLiteral("Line %1 holds a character that is not a hexadecimal digit.").arg(n));
      bytes.append(char(hi * 16 + lo));
    }
    // Read through quint8 because char may be signed: a count of 0x80 would otherwise come out as
    // -128.
    const int count = quint8(bytes.at(0));
    if (bytes.size() != count + 5)
      return fault(n, QStringLiteral("Line %1 does not hold the %2 data bytes its count gives.").arg(n).arg(count));
    // The sum wraps at 256, and the checksum byte is included, so an intact record comes to
    // exactly 0.
    quint8 sum = 0;
    for (const char b : std::as_const(bytes)) sum = quint8(sum + quint8(b));
    if (sum != 0) return fault(n, QStringLiteral("The checksum of line %1 is wrong.").arg(n));
    const int type = quint8(bytes.at(3));
    if (type > 5) return fault(n, QStringLiteral("Line %1 has the unknown record type %2.").arg(n).arg(type));
    if (type == 1) {
      if (count != 0) return fault(n, QStringLiteral("The end-of-file record on line %1 holds data.").arg(n));
      if (n != lines.size())
        return fault(n + 1, QStringLiteral("Line %1 follows the end-of-file record.").arg(n + 1));
      return IntelHexCheck{true, 0, QString()};
    }
  }
  // Reached only when each line was a good record but none had type 1.
  return fault(0, QStringLiteral("The file has no end-of-file record."));
}

// 23 lines give packets of 10, 10 and 3 lines. After the replacement a comma opens each record, so
// it is also what separates the records within a packet.
QStringList firmwarePackets(const QStringList& lines) {
  QStringList packets;
  QString packet;
  int inPacket = 0;
  for (const QString& line : lines) {
    packet += line;
    if (++inPacket == kLinesPerPacket) {
      // replace() edits packet in place, so it must be cleared before the next line is added.
      packets.append(packet.replace(u':', u','));
      packet.clear();
      inPacket = 0;
    }
  }
  if (!packet.isEmpty()) packets.append(packet.replace(u':', u','));
  return packets;
}

// The parts go out as raw bytes, not digits: 192, 168, 1, 50 become C0 A8 01 32 after the "B2".
// Sent as text through toUtf8(), values above 127 would grow to two bytes.
std::optional<QByteArray> addressChangePacket(const std::array<int, 4>& parts) {
  QByteArray packet("B2");
  for (const int part : parts) {
    if (part < 0 || part > 255) return std::nullopt;
    packet.append(char(quint8(part)));
  }
  return packet;
}

// ---- the exchange ---------------------------------------------------------------

Kp40FirmwareUpdate::Kp40FirmwareUpdate(Send send, Changed changed)
    : send_(std::move(send)), changed_(std::move(changed)) {}

// Both watchdog calls capture this, so neither may outlive the object.
Kp40FirmwareUpdate::~Kp40FirmwareUpdate() {
  kp40PacketTimer_.cancel();
  kp40RestartTimer_.cancel();
}

void Kp40FirmwareUpdate::setTimeouts(int packetSeconds, int restartSeconds) {
  kp40PacketTimeout_ = packetSeconds;
  kp40RestartTimeout_ = restartSeconds;
}

QString Kp40FirmwareUpdate::countPacket(const QString& channel, int count) {
  return QStringLiteral("R") + channel + u',' + fiveDigits(count);
}

// No separator is added after the number; a packet from firmwarePackets() brings its own leading
// comma.
QString Kp40FirmwareUpdate::dataPacket(const QString& channel, int number, const QString& text) {
  return QStringLiteral("U") + channel + fiveDigits(number) + text;
}

// hexArray_, target_ and channel_ must be set before sendPacket(), which draws on them. No
// watchdog starts here, so the Announced stage waits for its "S" without a time limit.
void Kp40FirmwareUpdate::announce(const QStringList& hexArray, const QHostAddress& target, const QString& channel) {
  stopKP40PacketTimoutTimer();
  stopKP40RestartTimoutTimer();
  hexArray_ = hexArray;
  nextHexLine_ = 1;
  acknowledged_ = 0;
  target_ = target;
  channel_ = channel;
  stage_ = Stage::Announced;
  tab_ = 0;
  sendPacket(countPacket(channel_, packetCount()));
  if (changed_) changed_();
}

// When already idle it reports no change. tab_ and acknowledged_ keep their last values until the
// next announce(), while packetCount() falls to 0.
void Kp40FirmwareUpdate::stop() {
  stopKP40PacketTimoutTimer();
  stopKP40RestartTimoutTimer();
  if (stage_ == Stage::Idle) return;
  stage_ = Stage::Idle;
  hexArray_.clear();
  target_.clear();
  channel_.clear();
  if (changed_) changed_();
}

bool Kp40FirmwareUpdate::handle(const QString& command, const QHostAddress& from) {
  // The tolerant comparison lets an IPv4 controller match when its address arrives in IPv6-mapped
  // form, such as ::ffff:10.0.0.5.
  if (stage_ == Stage::Idle || target_.isNull() || !from.isEqual(target_, QHostAddress::TolerantConversion))
    return false;
  const bool isStart = command.size() == 2 && command.at(0) == u'S' && command.at(1) >= u'0' && command.at(1) <= u'3';
  if (isStart) {
    // The controller may ask again for the first packet until the last is sent.
    if (stage_ != Stage::Announced && stage_ != Stage::Sending) return false;
    updateControllerWithHexArrayFirstLine();
    return true;
  }
  if (command == QLatin1String("V,")) {
    if (stage_ != Stage::Sending) return false;
    updateControllerWithHexArrayNextLine();
    return true;
  }
  if (command == QLatin1String("W,")) {
    if (stage_ != Stage::Announced && stage_ != Stage::Sending && stage_ != Stage::AllSent) return false;
    controllerFault();
    return true;
  }
  if (command == QLatin1String("Z0")) {
    // A restart reported after its watchdog gave up still tells the truth.
    if (stage_ != Stage::AllSent && stage_ != Stage::RestartTimedOut) return false;
    controllerRestarted();
    return true;
  }
  return false;
}

// Sets the stage directly instead of calling enter(), so tab_ stays as it is until the first "V,".
// A repeated "S" starts the count over from packet 1.
void Kp40FirmwareUpdate::updateControllerWithHexArrayFirstLine() {
  acknowledged_ = 0;
  stage_ = Stage::Sending;
  sendPacket(dataPacket(channel_, 1, hexArray_.value(0)));
  nextHexLine_ = 2;
  startKP40PacketTimoutTimer();
  if (changed_) changed_();
}

// With three packets, nextHexLine_ is 2 after the "S". The first "V," acknowledges 1 and sends 2,
// the second acknowledges 2 and sends 3, and the third finds 4 > 3, so it acknowledges 3 and
// begins the wait for the restart.
void Kp40FirmwareUpdate::updateControllerWithHexArrayNextLine() {
  console(QStringLiteral("NextLine %1, count %2").arg(nextHexLine_).arg(packetCount()));
  acknowledged_ = nextHexLine_ - 1;
  if (nextHexLine_ > packetCount()) {
    console(QStringLiteral("No More Lines"));
    stopKP40PacketTimoutTimer();
    startKP40RestartTimoutTimer();
    enter(Stage::AllSent, 2);
    return;
  }
  sendPacket(dataPacket(channel_, nextHexLine_, hexArray_.at(nextHexLine_ - 1)));
  startKP40PacketTimoutTimer();
  ++nextHexLine_;
  enter(Stage::Sending, 1);
}

void Kp40FirmwareUpdate::controllerFault() {
  // The update is over: a watchdog left running would cover this page with
  // its own.
  stopKP40PacketTimoutTimer();
  stopKP40RestartTimoutTimer();
  enter(Stage::ControllerFault, 5);
}

void Kp40FirmwareUpdate::controllerRestarted() {
  stopKP40RestartTimoutTimer();
  enter(Stage::Restarted, 3);
}

void Kp40FirmwareUpdate::startKP40PacketTimoutTimer() {
  // A new watchdog takes the old one's place: that is no stop.
  kp40PacketTimer_.cancel();
  kp40PacketTimer_ = Scheduler::main().callAfter(kp40PacketTimeout_, &callOwner_,
                                                  [this] { kp40PacketTimeoutTimerFired(); });
}

void Kp40FirmwareUpdate::stopKP40PacketTimoutTimer() {
  if (kp40PacketTimer_.isPending()) console(QStringLiteral("stopTimer"));
  kp40PacketTimer_.cancel();
  kp40PacketTimer_ = ScheduledCall();
}

// In PacketTimedOut handle() accepts no message, so only announce() or stop() leads out of it.
void Kp40FirmwareUpdate::kp40PacketTimeoutTimerFired() {
  kp40PacketTimer_ = ScheduledCall();
  enter(Stage::PacketTimedOut, 4);
}

void Kp40FirmwareUpdate::startKP40RestartTimoutTimer() {
  stopKP40RestartTimoutTimer();
  kp40RestartTimer_ = Scheduler::main().callAfter(kp40RestartTimeout_, &callOwner_,
                                                   [this] { kp40RestartTimeoutTimerFired(); });
}

void Kp40FirmwareUpdate::stopKP40RestartTimoutTimer() {
  kp40RestartTimer_.cancel();
  kp40RestartTimer_ = ScheduledCall();
}

void Kp40FirmwareUpdate::kp40RestartTimeoutTimerFired() {
  kp40RestartTimer_ = ScheduledCall();
  enter(Stage::RestartTimedOut, 6);
}

void Kp40FirmwareUpdate::sendPacket(const QString& text) {
  if (send_) send_(text.toUtf8(), target_);
}

// Callers make this their last step, since changed_ may read the new state or call back into this
// object.
void Kp40FirmwareUpdate::enter(Stage stage, int tab) {
  stage_ = stage;
  tab_ = tab;
  if (changed_) changed_();
}

}  // namespace cdk
