// The KP40 controller mode against a fake controller on 127.0.0.2:9760: the
// heartbeat and its watchdog, the address change, the firmware update with
// its pages, its time-outs and the files it refuses, and the clean-up.
//
// The program listens on a free port (the controller's replies go to port
// 9760 of the sender whatever port the program listens on); timers run on
// virtual time, datagrams on the real loopback.

#include "platform/time/virtual_scheduler.h"
#include "platform/ui/file_panels.h"
#include "platform/ui/sheet_runner.h"
#include "remote/fake_command_target.h"
#include "remote/kp40_controller.h"
#include "remote/kp40_sheet.h"
#include "remote/remote_controller.h"

#include <QFile>
#include <QLabel>
#include <QNetworkDatagram>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace cdk;
using cdk::test::FakeCommandTarget;
using Status = RemoteController::StatusColor;
using Stage = Kp40FirmwareUpdate::Stage;

namespace {

constexpr int kDeadlineMs = 60000;  // a safety limit, never a measured time

const QHostAddress kLocal(QStringLiteral("127.0.0.1"));
const QHostAddress kController(QStringLiteral("127.0.0.2"));
const QHostAddress kStranger(QStringLiteral("127.0.0.3"));

bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kDeadlineMs); }

QString record(int count, int address, int type, const QByteArray& data) {
  QByteArray bytes;
  bytes.append(char(count));
  bytes.append(char(address >> 8));
  bytes.append(char(address & 0xff));
  bytes.append(char(type));
  bytes.append(data);
  quint8 sum = 0;
  for (const char b : std::as_const(bytes)) sum = quint8(sum + quint8(b));
  bytes.append(char(quint8(0x100 - sum)));
  return u':' + QString::fromLatin1(bytes.toHex().toUpper());
}

// A firmware of n lines, the last the end-of-file record.
QStringList firmware(int n) {
  QStringList lines;
  for (int i = 0; i < n - 1; ++i) lines << record(4, i * 4, 0, QByteArray::fromHex(QByteArray::number(0xa0b0c000 + i, 16)));
  lines << QStringLiteral(":00000001FF");
  return lines;
}

class Kp40Test : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings().clear();
    Scheduler::setMain(&vs);
    SheetRunner::Responder r;
    r.onAlert = [this](const AlertSpec&) { return alertAnswer; };
    SheetRunner::setResponder(r);
    PanelResponder panels;
    panels.onOpen = [this](const OpenPanelOptions&) { return panelAnswer; };
    setPanelResponder(panels);
    if (!fake.bind(kController, Kp40Controller::kPort, QAbstractSocket::DontShareAddress))
      GTEST_SKIP() << "port 9760 of 127.0.0.2 is in use";
    ASSERT_TRUE(stranger.bind(kStranger, 0));
    c = std::make_unique<RemoteController>(&doc);
    c->setListenPorts({0, 0, 0});
    c->chooseRow(RemoteController::Kp40Row);
    ASSERT_TRUE(c->isKP40());
    ASSERT_NE(c->udpListenPort(), 0);
  }
  void TearDown() override {
    c.reset();
    clearPanelResponder();
    SheetRunner::clearResponder();
    Scheduler::setMain(nullptr);
  }

  Kp40Controller& kp40() { return c->kp40(); }
  int tab() { return c->remoteSetupMainTab()->currentIndex(); }

  // Sends message from socket to the program and waits until it was performed.
  void send(const QByteArray& message, QUdpSocket* from = nullptr) {
    QSignalSpy processed(c.get(), &RemoteController::messageProcessed);
    (from ? from : &fake)->writeDatagram(message, kLocal, c->udpListenPort());
    ASSERT_TRUE(waitFor([&] { return !processed.isEmpty(); })) << message.toStdString();
  }
  // What the fake controller received since it last looked, in order. The
  // program sends on loopback before it reports the message performed, so
  // all of it is there.
  QList<QByteArray> received() {
    QList<QByteArray> got;
    while (fake.hasPendingDatagrams()) got << fake.receiveDatagram().data();
    return got;
  }
  // A heartbeat answered.
  void heartbeat(const QByteArray& h = "H1") {
    send(h);
    ASSERT_EQ(received(), QList<QByteArray>{"A" + h.mid(1)});
  }
  // A firmware file of n lines chosen in the panel.
  QString writeFirmware(int n, const QString& lineEnd = QStringLiteral("\n"), const QString& name = "kp40.hex") {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write((firmware(n).join(lineEnd) + lineEnd).toLatin1());
    return path;
  }
  void choose(const QString& path) { panelAnswer = {PanelOK, {path}}; }
  // Heartbeat, file, confirmation: the count packet goes out.
  void announce(int lines) {
    heartbeat();
    choose(writeFirmware(lines));
    kp40().uodateFirmware();
    ASSERT_EQ(kp40().firmware().stage(), Stage::Announced);
    packets = firmwarePackets(firmware(lines));
    ASSERT_EQ(received(), QList<QByteArray>{"R1," + QByteArray::number(packets.size()).rightJustified(5, '0')});
  }

  VirtualScheduler vs;
  FakeCommandTarget doc;
  QUdpSocket fake;
  QUdpSocket stranger;
  QTemporaryDir dir;
  std::unique_ptr<RemoteController> c;
  int alertAnswer = AlertFirstButton;
  OpenPanelResult panelAnswer;
  QStringList packets;
};

}  // namespace

TEST_F(Kp40Test, HeartbeatIsAnsweredAndTheWatchdogGivesUpWithoutOne) {
  kp40().setHeartbeatTimeout(2.0);
  EXPECT_EQ(c->statusText(), "KP40 Listening");
  EXPECT_EQ(c->statusColor(), Status::Orange);

  heartbeat("H2");
  EXPECT_TRUE(c->kp40Connected());
  EXPECT_EQ(c->statusText(), "KP40 Connected");
  EXPECT_EQ(c->statusColor(), Status::Green);
  EXPECT_EQ(c->networkStatusTextFieldForMainWindow()->text(), "KP40 Connected");
  EXPECT_EQ(kp40().kp40Ip(), "127.0.0.2");
  EXPECT_EQ(kp40().kp40ChannelNumberString(), "2");

  // Each heartbeat starts the watchdog again.
  vs.advance(1.9);
  heartbeat("H2");
  vs.advance(1.9);
  EXPECT_TRUE(c->kp40Connected());
  vs.advance(0.1);
  EXPECT_FALSE(c->kp40Connected());
  EXPECT_EQ(c->statusText(), "KP40 Listening");
  EXPECT_EQ(c->statusColor(), Status::Orange);
  // The mode stays and the socket listens on.
  EXPECT_TRUE(c->isKP40());
  // A longer heartbeat's channel is all of its rest.
  heartbeat("H1\r");
  EXPECT_EQ(kp40().kp40ChannelNumberString(), "1\r");
  EXPECT_TRUE(c->kp40Connected());
}

TEST_F(Kp40Test, TheAddressComesOnlyFromHeartbeatsAndTheChangeWaitsForOne) {
  Kp40SetupSheet* sheet = kp40().setupKP40Window();
  QPushButton* change = sheet->updateButton();
  QPushButton* firmwareButton = kp40().pages()->firmwareButton();
  EXPECT_FALSE(change->isEnabled());
  EXPECT_FALSE(firmwareButton->isEnabled());
  // Any other datagram leaves the controller unknown.
  send("XY");
  EXPECT_EQ(kp40().kp40Ip(), "");
  EXPECT_FALSE(change->isEnabled());
  kp40().updateKP40();
  EXPECT_TRUE(SheetRunner::recordedAlerts().isEmpty());
  EXPECT_TRUE(received().isEmpty());

  heartbeat();
  EXPECT_TRUE(change->isEnabled());
  EXPECT_TRUE(firmwareButton->isEnabled());
  send("XY", &stranger);
  EXPECT_EQ(kp40().kp40Ip(), "127.0.0.2");

  kp40().openKP40SetupSheet();
  EXPECT_EQ(sheet->segmentValues(), (std::array<int, 4>{127, 0, 0, 2}));
  // An address of fewer than four parts leaves the fields as they were.
  sheet->fillSegments(QStringLiteral("10.0.1"));
  EXPECT_EQ(sheet->segmentValues(), (std::array<int, 4>{127, 0, 0, 2}));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sheet->kp40IpSeg(i)->minimum(), 0);
    EXPECT_EQ(sheet->kp40IpSeg(i)->maximum(), 255);
  }
  // A part above 255 cannot be typed.
  sheet->kp40IpSeg(3)->selectAll();
  QTest::keyClicks(sheet->kp40IpSeg(3), "300");
  EXPECT_EQ(sheet->kp40IpSeg(3)->value(), 30);

  const std::array<int, 4> address{192, 168, 1, 30};
  for (int i = 0; i < 4; ++i) sheet->kp40IpSeg(i)->setValue(address[size_t(i)]);
  alertAnswer = AlertSecondButton;  // Cancel
  kp40().updateKP40();
  EXPECT_TRUE(received().isEmpty());
  alertAnswer = AlertFirstButton;  // Okay
  SheetRunner::clearRecordedAlerts();
  kp40().updateKP40();
  ASSERT_EQ(SheetRunner::recordedAlerts().size(), 1);
  const AlertSpec question = SheetRunner::recordedAlerts().first();
  EXPECT_EQ(question.message,
            "You are about to change the ip address for the KP40 Controller.  Selecting Okay will start the update "
            "process.  The controller will flash 3 times if successful.");
  EXPECT_EQ(question.informativeText,
            "If successful, you will need to change the network address of this and any connected machine to "
            "restore communication.  To reset the controller back to default, power up while holding Take and End "
            "buttons.");
  EXPECT_EQ(question.buttons, QStringList({"Okay", "Cancel"}));
  EXPECT_EQ(received(), QList<QByteArray>{QByteArray::fromHex("4232c0a8011e")});

  // Another mode forgets the controller.
  kp40().closeKP40SetupSheet();
  c->chooseRow(RemoteController::UdpRow);
  EXPECT_EQ(kp40().kp40Ip(), "");
  EXPECT_FALSE(change->isEnabled());
  EXPECT_FALSE(firmwareButton->isEnabled());
}

TEST_F(Kp40Test, FirmwareGoesOutPacketByPacketWithThePages) {
  // CRLF line ends: still 25 lines, three packets.
  heartbeat();
  choose(writeFirmware(25, QStringLiteral("\r\n")));
  kp40().uodateFirmware();
  ASSERT_EQ(recordedOpenPanels().size(), 1);
  const OpenPanelOptions panel = recordedOpenPanels().first();
  EXPECT_EQ(panel.prompt, "Update");
  EXPECT_EQ(panel.allowedExtensions, QStringList{"hex"});
  EXPECT_FALSE(panel.allowsMultiple);
  ASSERT_EQ(SheetRunner::recordedAlerts().size(), 1);
  EXPECT_EQ(SheetRunner::recordedAlerts().first().buttons, QStringList({"Okay", "Cancel"}));
  EXPECT_EQ(received(), QList<QByteArray>{"R1,00003"});
  packets = firmwarePackets(firmware(25));
  ASSERT_EQ(packets.size(), 3);
  EXPECT_EQ(tab(), 0);

  send("S1");
  EXPECT_EQ(received(), QList<QByteArray>{"U100001" + packets[0].toLatin1()});
  EXPECT_EQ(tab(), 0);
  EXPECT_TRUE(kp40().firmware().packetTimerRunning());
  // Only the controller the update was announced to is heard.
  send("V,", &stranger);
  EXPECT_TRUE(received().isEmpty());

  send("V,");
  EXPECT_EQ(received(), QList<QByteArray>{"U100002" + packets[1].toLatin1()});
  EXPECT_EQ(tab(), 1);
  EXPECT_EQ(kp40().pages()->progressBar()->value(), 1);
  EXPECT_EQ(kp40().pages()->progressBar()->maximum(), 3);
  send("V,");
  EXPECT_EQ(received(), QList<QByteArray>{"U100003" + packets[2].toLatin1()});
  EXPECT_EQ(tab(), 1);
  // A heartbeat on the way is still answered and changes nothing.
  heartbeat();
  send("V,");
  EXPECT_TRUE(received().isEmpty());
  EXPECT_EQ(tab(), 2);
  EXPECT_FALSE(kp40().firmware().packetTimerRunning());
  EXPECT_TRUE(kp40().firmware().restartTimerRunning());

  vs.advance(59);
  send("Z0");
  EXPECT_EQ(tab(), 3);
  EXPECT_FALSE(kp40().firmware().restartTimerRunning());
  EXPECT_EQ(kp40().firmware().stage(), Stage::Restarted);
  EXPECT_TRUE(received().isEmpty());
  // The set-up sheet opens on its first page again.
  c->willDisplayAsSheet();
  EXPECT_EQ(tab(), 0);
}

TEST_F(Kp40Test, NoAnswerToAPacketShowsPage4AndNothingIsResent) {
  announce(25);
  send("S2");
  ASSERT_EQ(received().size(), 1);
  send("V,");
  ASSERT_EQ(received().size(), 1);
  vs.advance(9.9);
  EXPECT_EQ(tab(), 1);
  vs.advance(0.1);
  EXPECT_EQ(tab(), 4);
  EXPECT_EQ(kp40().firmware().stage(), Stage::PacketTimedOut);
  vs.advance(120);
  EXPECT_TRUE(received().isEmpty());
  // A late acknowledgement does not revive the update.
  send("V,");
  EXPECT_TRUE(received().isEmpty());
  EXPECT_EQ(tab(), 4);
}

TEST_F(Kp40Test, NoRestartAfterTheLastPacketShowsPage6) {
  announce(5);
  send("S0");
  send("V,");
  ASSERT_EQ(received().size(), 1);
  EXPECT_EQ(tab(), 2);
  vs.advance(59.9);
  EXPECT_EQ(tab(), 2);
  vs.advance(0.1);
  EXPECT_EQ(tab(), 6);
  EXPECT_FALSE(kp40().firmware().restartTimerRunning());
  EXPECT_TRUE(received().isEmpty());
}

TEST_F(Kp40Test, AFailureReportShowsPage5) {
  announce(25);
  send("S1");
  send("W,");
  EXPECT_EQ(tab(), 5);
  vs.advance(100);
  EXPECT_EQ(tab(), 5);
}

TEST_F(Kp40Test, FilesThatCannotBeUsedSendNothing) {
  heartbeat();
  QFile bad(dir.filePath("bad.hex"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(":0400000001020304F1\n:00000001FF\n");  // checksum off by one
  bad.close();
  QFile text(dir.filePath("notes.hex"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("firmware 2.1\n");
  text.close();
  QFile empty(dir.filePath("empty.hex"));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  const QString good = writeFirmware(25);

  struct Case {
    const char* what;
    OpenPanelResult panel;
    int answer;          // to the confirmation
    const char* alert;   // the one alert, or nullptr for none
  };
  const Case cases[] = {
      {"Cancel in the panel", {PanelCancel, {}}, AlertFirstButton, nullptr},
      {"OK without a file", {PanelOK, {}}, AlertFirstButton, nullptr},
      {"a file that is not there", {PanelOK, {dir.filePath("gone.hex")}}, AlertFirstButton,
       "The firmware file could not be read."},
      {"a folder", {PanelOK, {dir.path()}}, AlertFirstButton, "The firmware file could not be read."},
      {"a wrong checksum", {PanelOK, {bad.fileName()}}, AlertFirstButton,
       "The file is not a KP40 Controller firmware file."},
      {"a text file", {PanelOK, {text.fileName()}}, AlertFirstButton,
       "The file is not a KP40 Controller firmware file."},
      {"an empty file", {PanelOK, {empty.fileName()}}, AlertFirstButton,
       "The file is not a KP40 Controller firmware file."},
      {"Cancel in the confirmation", {PanelOK, {good}}, AlertSecondButton,
       "You are about to update the firmware of the KP40 Controller."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SheetRunner::clearRecordedAlerts();
    panelAnswer = k.panel;
    alertAnswer = k.answer;
    kp40().uodateFirmware();
    const QList<AlertSpec> alerts = SheetRunner::recordedAlerts();
    ASSERT_EQ(alerts.size(), k.alert ? 1 : 0);
    if (k.alert) {
      EXPECT_EQ(alerts.first().message, k.alert);
    }
    EXPECT_EQ(kp40().firmware().stage(), Stage::Idle);
    EXPECT_TRUE(received().isEmpty());
    // The controller's messages find no update.
    send("S1");
    EXPECT_TRUE(received().isEmpty());
  }
}

TEST_F(Kp40Test, FirmwareRowsNeedTheModeAndAnAnnouncedUpdate) {
  // KP40 mode, controller heard, nothing announced.
  heartbeat();
  for (const char* m : {"S1", "V,", "W,", "Z0"}) {
    send(m);
    EXPECT_TRUE(received().isEmpty()) << m;
  }
  EXPECT_EQ(tab(), 0);
  // UDP mode whose replies would reach the fake controller.
  c->chooseRow(RemoteController::UdpRow);
  c->customPortRadio()->setChecked(true);
  c->sendPortNumTextField()->setValue(Kp40Controller::kPort);
  c->updateSendPort();
  kp40().uodateFirmware();  // no controller in this mode
  EXPECT_TRUE(recordedOpenPanels().isEmpty());
  for (const char* m : {"H1", "S1", "V,", "W,", "Z0"}) {
    send(m);
    EXPECT_TRUE(received().isEmpty()) << m;
  }
  EXPECT_EQ(tab(), 0);
}

TEST_F(Kp40Test, LeavingTheModeOrCleaningUpStopsEveryKp40Timer) {
  announce(25);
  send("S1");
  ASSERT_EQ(received().size(), 1);
  ASSERT_TRUE(kp40().heartbeatTimerRunning());
  ASSERT_TRUE(kp40().firmware().packetTimerRunning());
  c->cleanUp();
  EXPECT_EQ(vs.pendingCount(), 0u);
  EXPECT_EQ(kp40().firmware().stage(), Stage::Idle);
  vs.advance(120);
  EXPECT_EQ(c->statusText(), "Not Connected");
  EXPECT_EQ(tab(), 0);

  // Choosing another mode in the middle of an update drops it the same way.
  c->chooseRow(RemoteController::Kp40Row);
  announce(5);
  send("S1");
  send("V,");
  ASSERT_TRUE(kp40().firmware().restartTimerRunning());
  c->chooseRow(RemoteController::NoControlRow);
  EXPECT_EQ(vs.pendingCount(), 0u);
  vs.advance(120);
  EXPECT_EQ(tab(), 2);
  EXPECT_EQ(c->statusText(), "Not Connected");
}

TEST_F(Kp40Test, AStoredKp40ModeComesBackWhenAShowOpens) {
  c.reset();
  QSettings().setValue("remoteMode", "kp40");
  QList<QDialog*> sheets;
  SheetRunner::Responder r;
  r.onSheet = [&](QDialog* sheet) { sheets << sheet; };
  SheetRunner::setResponder(r);
  c = std::make_unique<RemoteController>(&doc);
  c->setListenPorts({0, 0, 0});
  QWidget window;
  c->restoreNetworkMode(&window);
  EXPECT_EQ(c->selectedRow(), RemoteController::Kp40Row);
  EXPECT_TRUE(c->isKP40());
  EXPECT_EQ(c->statusText(), "KP40 Listening");
  ASSERT_EQ(sheets.size(), 1);
  EXPECT_EQ(sheets.first(), c->setupRemoteWindow());
  heartbeat("H3");
}
