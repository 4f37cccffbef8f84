// The KP40 firmware file: its lines, the Intel HEX check, the packets, the
// address-change bytes, and the update exchange on virtual time.

#include "platform/time/virtual_scheduler.h"
#include "remote/kp40_firmware.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace cdk;
using Stage = Kp40FirmwareUpdate::Stage;

namespace {

// One Intel HEX record with its checksum.
QString record(int count, int address, int type, const QByteArray& data) {
  QByteArray bytes;
  bytes.append(char(count));
  // Address high byte first: 0x0104 goes out as 01 04. The count above is written as given, not
  // taken from the data, so a case can build a record whose count is wrong while its checksum is
  // right.
  bytes.append(char(address >> 8));
  bytes.append(char(address & 0xff));
  bytes.append(char(type));
  bytes.append(data);
  quint8 sum = 0;
  for (const char b : std::as_const(bytes)) sum = quint8(sum + quint8(b));
  // The checksum brings the sum of the bytes to 0 modulo 256. For the end record 00 00 00 01 the
  // sum is 1 and 0x100 - 1 gives FF, the last byte of kEnd; a sum of 0 gives 0x100, which the cast
  // turns back into 00.
  bytes.append(char(quint8(0x100 - sum)));
  return u':' + QString::fromLatin1(bytes.toHex().toUpper());
}

// Record i holds four bytes at address i * 4, and its data differs with i so that a swapped or
// repeated line shows in a comparison. Record 0 is 04 0000 00 10203040, which sums to A4 and ends
// in 5C.
QString dataRecord(int i) { return record(4, i * 4, 0, QByteArray::fromHex(QByteArray::number(0x10203040 + i, 16))); }
const QString kEnd = QStringLiteral(":00000001FF");

// A firmware of n lines, the last one the end-of-file record.
QStringList firmware(int n) {
  // n - 1 data records come before the end record, so firmware(1) is the end record alone.
  QStringList lines;
  for (int i = 0; i < n - 1; ++i) lines << dataRecord(i);
  lines << kEnd;
  return lines;
}

}  // namespace

TEST(Kp40Firmware, LinesLoseTheirEndsWhateverTheirKind) {
  struct Case {
    const char* text;
    QStringList lines;
  };
  // Empty lines at the end of the text go, however many there are; one between two lines stays as
  // an empty string, which the Intel HEX check then refuses by its line number.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},  // CRLF counts one line end, not two
      {"a\rb\r", {"a", "b"}},
      {"a\r\nb\nc", {"a", "b", "c"}},
      {"a\n\n\r\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(firmwareLines(QString::fromLatin1(k.text)), k.lines);
  }
  // A 25-line file with CRLF line ends is 25 lines.
  EXPECT_EQ(firmwareLines(firmware(25).join("\r\n") + "\r\n").size(), 25);
}

TEST(Kp40Firmware, IntelHexCheckRefusesWhatIsNotAFirmwareFile) {
  const QString good = dataRecord(0);
  QString badSum = good;
  // The last digit is swapped for another valid hex digit, so the record keeps its form and length
  // and just the checksum is wrong. For record 0 the ending 5C becomes 50.
  badSum[badSum.size() - 1] = badSum.back() == u'0' ? u'1' : u'0';
  struct Case {
    const char* what;
    QStringList lines;
    bool valid;
    int line;
  };
  // line counts from 1; 0 goes with a good file and with faults of the file as a whole, such as no
  // lines or no end record. Records built by record() carry a right checksum, so the count and
  // type cases are refused for the count or the type alone.
  const Case cases[] = {
      {"a good file", firmware(25), true, 0},
      {"only the end record", {kEnd}, true, 0},
      {"lower-case digits", {good.toLower(), kEnd}, true, 0},
      {"a segment address record", {record(2, 0, 2, QByteArray::fromHex("1000")), good, kEnd}, true, 0},
      {"empty", {}, false, 0},
      {"no end record", {good, good}, false, 0},
      {"no colon", {good.mid(1), kEnd}, false, 1},
      {"a semicolon", {u';' + good.mid(1), kEnd}, false, 1},
      {"not a hex digit", {good.left(5) + u'G' + good.mid(6), kEnd}, false, 1},
      {"a blank inside", {good.left(5) + u' ' + good.mid(6), kEnd}, false, 1},
      {"an odd digit count", {good, good + u'0', kEnd}, false, 2},
      {"too short", {QStringLiteral(":000000FF"), kEnd}, false, 1},
      {"a count above the data", {record(4, 0, 0, QByteArray::fromHex("010203")), kEnd}, false, 1},
      {"a count below the data", {record(2, 0, 0, QByteArray::fromHex("01020304")), kEnd}, false, 1},
      {"a wrong checksum", {good, badSum, kEnd}, false, 2},
      {"an unknown record type", {record(0, 0, 6, {}), kEnd}, false, 1},
      {"an end record with data", {good, record(1, 0, 1, QByteArray(1, '\x55'))}, false, 2},
      {"a line after the end record", {good, kEnd, good}, false, 3},
      {"an empty line inside", {good, QString(), kEnd}, false, 2},
      {"a text file", {QStringLiteral("hello"), QStringLiteral("world")}, false, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const IntelHexCheck check = checkIntelHex(k.lines);
    EXPECT_EQ(check.valid, k.valid) << check.problem.toStdString();
    EXPECT_EQ(check.line, k.line) << check.problem.toStdString();
    EXPECT_EQ(check.problem.isEmpty(), k.valid);
  }
}

TEST(Kp40Firmware, PacketsHoldTenLinesWithCommasForColons) {
  struct Case {
    int lines;
    QList<int> perPacket;
  };
  // The last packet takes the remainder: 25 lines make 10, 10 and 5, while 30 lines make three
  // full packets with no empty fourth one.
  const Case cases[] = {{1, {1}}, {9, {9}}, {10, {10}}, {11, {10, 1}}, {25, {10, 10, 5}}, {30, {10, 10, 10}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lines);
    const QStringList lines = firmware(k.lines);
    const QStringList packets = firmwarePackets(lines);
    ASSERT_EQ(packets.size(), k.perPacket.size());
    int first = 0;
    for (qsizetype p = 0; p < packets.size(); ++p) {
      // Lines are joined with nothing between them, so the comma that replaces the colon of a
      // record is what marks where a line starts.
      QString expected = lines.mid(first, k.perPacket[p]).join(QString());
      expected.replace(u':', u',');
      EXPECT_EQ(packets[p], expected);
      EXPECT_FALSE(packets[p].contains(u':'));
      first += k.perPacket[p];
    }
  }
  // The number is padded to five digits but not cut, so 123456 keeps its six. A data packet adds
  // no comma after the number: in U200001,00 the comma is the first character of the body passed
  // in.
  EXPECT_EQ(Kp40FirmwareUpdate::countPacket("2", 3), "R2,00003");
  EXPECT_EQ(Kp40FirmwareUpdate::countPacket("1", 123456), "R1,123456");
  EXPECT_EQ(Kp40FirmwareUpdate::dataPacket("2", 1, ",00"), "U200001,00");
  EXPECT_EQ(Kp40FirmwareUpdate::dataPacket("0", 42, "x"), "U000042x");
}

TEST(Kp40Firmware, AddressChangeBytes) {
  struct Case {
    std::array<int, 4> parts;
    const char* bytes;  // hex; nullptr: refused
  };
  // After the fixed bytes 42 32 comes one byte per part in the order written: 192, 168, 1, 30 give
  // c0 a8 01 1e.
  const Case cases[] = {
      {{192, 168, 1, 30}, "4232c0a8011e"},
      {{0, 0, 0, 0}, "423200000000"},
      {{255, 255, 255, 255}, "4232ffffffff"},
      {{10, 0, 0, 1}, "42320a000001"},
      // Never cut to 8 bits: 300 would become 44.
      {{192, 168, 1, 300}, nullptr},
      {{256, 0, 0, 1}, nullptr},
      {{-1, 0, 0, 1}, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.parts));
    const auto packet = addressChangePacket(k.parts);
    ASSERT_EQ(packet.has_value(), k.bytes != nullptr);
    if (packet) {
      EXPECT_EQ(packet->toHex(), QByteArray(k.bytes));
    }
  }
}

// ---- the exchange on its own ---------------------------------------------------------

namespace {

struct Sent {
  QByteArray packet;
  QHostAddress to;
};

// Drives the exchange without sockets: replies are passed to handle() by hand, packets land in
// sent, and the timeouts run on virtual time.
class Kp40ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override { Scheduler::setMain(&vs); }
  // The update goes first, while the scheduler it ran on is still the main one; vs itself, a
  // member, lives on until the fixture is destroyed.
  void TearDown() override {
    update.reset();
    Scheduler::setMain(nullptr);
  }
  void announce(int lines) {
    packets = firmwarePackets(firmware(lines));
    update->announce(packets, controller, QStringLiteral("2"));
  }

  VirtualScheduler vs;
  QList<Sent> sent;
  int changes = 0;
  std::unique_ptr<Kp40FirmwareUpdate> update = std::make_unique<Kp40FirmwareUpdate>(
      [this](const QByteArray& p, const QHostAddress& to) { sent.append({p, to}); }, [this] { ++changes; });
  QStringList packets;
  const QHostAddress controller{QStringLiteral("127.0.0.2")};
  const QHostAddress stranger{QStringLiteral("127.0.0.3")};
};

}  // namespace

TEST_F(Kp40ExchangeTest, MessagesOutsideTheirStageOrFromAnotherHostChangeNothing) {
  // Nothing announced: nothing is heard, nothing is sent.
  for (const char* m : {"S0", "V,", "W,", "Z0"}) EXPECT_FALSE(update->handle(m, controller)) << m;
  EXPECT_TRUE(sent.isEmpty());
  EXPECT_EQ(update->stage(), Stage::Idle);

  announce(25);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].packet, "R2,00003");
  EXPECT_EQ(sent[0].to, controller);
  sent.clear();
  struct Step {
    const char* message;
    const QHostAddress* from;
    bool acts;
    Stage after;
  };
  // Each row starts from the stage the row before left, so the order matters. A V, confirms the
  // packet last sent and brings out the next; the one after packet 3 sends nothing and ends in
  // AllSent. Until then an S message from the controller starts again from packet 1.
  const Step steps[] = {
      {"V,", &controller, false, Stage::Announced},  // no packet went out yet
      {"Z0", &controller, false, Stage::Announced},
      {"S1", &stranger, false, Stage::Announced},
      {"S1", &controller, true, Stage::Sending},
      {"V,", &stranger, false, Stage::Sending},
      {"Z0", &controller, false, Stage::Sending},  // not all sent yet
      {"S3", &controller, true, Stage::Sending},   // asked again: packet 1 again
      {"V,", &controller, true, Stage::Sending},
      {"V,", &controller, true, Stage::Sending},
      {"S0", &controller, true, Stage::Sending},
      {"V,", &controller, true, Stage::Sending},
      {"V,", &controller, true, Stage::Sending},
      {"V,", &controller, true, Stage::AllSent},
      {"V,", &controller, false, Stage::AllSent},
      {"S1", &controller, false, Stage::AllSent},
      {"Z0", &stranger, false, Stage::AllSent},
      {"Z0", &controller, true, Stage::Restarted},
      {"Z0", &controller, false, Stage::Restarted},
      {"W,", &controller, false, Stage::Restarted},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.message << " from " << s.from->toString().toStdString());
    EXPECT_EQ(update->handle(s.message, *s.from), s.acts);
    EXPECT_EQ(update->stage(), s.after);
  }
  // The first seven characters are U, the 2 and the five-digit packet number. S1 and S3 both send
  // packet 1, two V, reach packet 3, then S0 starts over, which makes 1, 1, 2, 3, 1, 2, 3.
  QStringList numbers;
  for (const Sent& s : sent) {
    EXPECT_EQ(s.to, controller);
    numbers << QString::fromLatin1(s.packet.left(7));
  }
  EXPECT_EQ(numbers, QStringList({"U200001", "U200001", "U200002", "U200003", "U200001", "U200002", "U200003"}));
  EXPECT_FALSE(update->packetTimerRunning() || update->restartTimerRunning());
}

TEST_F(Kp40ExchangeTest, AFailureReportStopsBothWatchdogs) {
  announce(25);
  update->handle("S1", controller);
  ASSERT_TRUE(update->packetTimerRunning());
  EXPECT_TRUE(update->handle("W,", controller));
  EXPECT_EQ(update->stage(), Stage::ControllerFault);
  EXPECT_EQ(update->tab(), 5);
  EXPECT_FALSE(update->packetTimerRunning());
  // The packet watchdog would otherwise cover page 5 with page 4.
  vs.advance(100);
  EXPECT_EQ(update->tab(), 5);
  EXPECT_FALSE(update->handle("V,", controller));

  // While waiting for the restart too.
  announce(5);
  update->handle("S1", controller);
  // Five lines fit in one packet, so the first V, already confirms the last packet and the restart
  // timer runs.
  update->handle("V,", controller);
  ASSERT_TRUE(update->restartTimerRunning());
  EXPECT_TRUE(update->handle("W,", controller));
  EXPECT_FALSE(update->restartTimerRunning());
  vs.advance(100);
  EXPECT_EQ(update->tab(), 5);
}

TEST_F(Kp40ExchangeTest, ANewAnnouncementStartsOverAndStopDropsTheUpdate) {
  announce(25);
  update->handle("S1", controller);
  update->handle("V,", controller);
  // Eleven lines make two packets, hence the count 00002. The announcement comes in the middle of
  // sending and must stop the packet timer of the old exchange, or it would run out during the new
  // one.
  announce(11);
  EXPECT_EQ(update->stage(), Stage::Announced);
  EXPECT_EQ(update->tab(), 0);
  EXPECT_FALSE(update->packetTimerRunning());
  EXPECT_EQ(sent.last().packet, "R2,00002");
  update->handle("S1", controller);
  EXPECT_TRUE(update->packetTimerRunning());
  update->stop();
  EXPECT_EQ(update->stage(), Stage::Idle);
  // No timer may be left in the scheduler after stop(); a late V, then finds the Idle stage and
  // sends nothing.
  EXPECT_EQ(vs.pendingCount(), 0u);
  const qsizetype before = sent.size();
  EXPECT_FALSE(update->handle("V,", controller));
  EXPECT_EQ(sent.size(), before);
}
