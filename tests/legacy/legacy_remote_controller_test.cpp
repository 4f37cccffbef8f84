// The legacy program's remote controller: no remembered mode or reply port,
// UDP starting at reply port 7000, a clean-up that leaves a show-sync server
// the way the operator's "No Control" does, its console lines, its status
// colours and the background of its sheet and alerts. Sockets on loopback,
// ports chosen by the system.

#include "legacy/legacy_remote_controller.h"

#include "platform/log/log.h"
#include "platform/rpc/show_sync_test_server.h"
#include "platform/ui/sheet_runner.h"
#include "remote/fake_command_target.h"
#include "remote/kp40_controller.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace cdk::legacy {
namespace {

using Color = RemoteController::StatusColor;
using test::FakeCommandTarget;

// Drives a RemoteController through the rows of its setup sheet under the legacy rules and checks
// what it remembers in QSettings, which listeners run, what it prints and which colours it shows.
// SetUp empties the settings and installs the rules before make() builds a controller, and
// TearDown puts the default rules back. The connections are real ones on loopback, so tests that
// need one let the event loop run in waitFor() until the expected state arrives.
constexpr int kDeadlineMs = 60000;  // a safety limit, never a measured time
const QHostAddress kLocal(QStringLiteral("127.0.0.1"));

// Keeps the event loop running while it waits, which sockets and queued calls need to make
// progress, and returns as soon as done() is true.
bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kDeadlineMs); }

// WindowText is the palette role a label draws its text with, so this is the colour on screen and
// not the status value behind it.
QColor shownColor(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

class LegacyRemoteControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests check that certain keys are absent, which means something only if no earlier test
    // has left them behind.
    QSettings().clear();
    SheetRunner::Responder r;
    // Answers each alert at once with 0, so that none of them holds up a test.
    r.onAlert = [](const AlertSpec&) { return 0; };
    SheetRunner::setResponder(r);
    SheetRunner::clearRecordedAlerts();
    RemoteController::setDefaultRules(legacyRemoteRules());
  }
  void TearDown() override {
    RemoteController::setDefaultRules({});
    SheetRunner::clearResponder();
  }
  std::unique_ptr<RemoteController> make() {
    auto c = std::make_unique<RemoteController>(&doc);
    // Must come before a row is chosen, because choosing one starts its listener. Port 0 lets the
    // system pick a free port, which a test reads back with tcpListenPort().
    c->setListenPorts({0, 0, 0});
    return c;
  }

  FakeCommandTarget doc;
};

TEST_F(LegacyRemoteControllerTest, NoModeOrReplyPortIsRememberedOrBroughtBack) {
  {
    auto c = make();
    c->restoreNetworkMode(nullptr);
    EXPECT_FALSE(QSettings().contains("remoteMode")) << "not even \"none\" is written";
    // Selects a port of the operator's own, so there is a value other than the default that could
    // be written to the settings.
    c->customPortRadio()->setChecked(true);
    c->sendPortNumTextField()->setValue(7100);
    c->updateSendPort();
    // Passes through each listening mode and ends on UDP again, so a listener is still running
    // when the controller is destroyed.
    for (int row : {int(RemoteController::UdpRow), int(RemoteController::TcpRow), int(RemoteController::Kp40Row),
                    int(RemoteController::UdpRow)})
      c->chooseRow(row);
    ASSERT_TRUE(c->isUDPListening());
    // The program quits with UDP on: the show's clean-up does not run.
  }
  QSettings s;
  EXPECT_FALSE(s.contains("remoteMode"));
  EXPECT_FALSE(s.contains("portNum"));
  EXPECT_TRUE(s.contains("remoteName")) << "the name and the delay are still the controller's";
  EXPECT_TRUE(s.contains("remoteDelay"));

  // A mode remembered by Cuedeck Plus X is not this program's either.
  s.setValue("remoteMode", "tcp");
  // Differs from the 7000 expected below, so a controller that read this key would be caught.
  s.setValue("portNum", "7100");
  auto next = make();
  next->restoreNetworkMode(nullptr);
  // Runs calls that may have been queued by the restore, so that a late one cannot slip past the
  // checks.
  QCoreApplication::processEvents();
  EXPECT_EQ(next->selectedRow(), RemoteController::NoControlRow);
  EXPECT_FALSE(next->isListening());
  EXPECT_FALSE(next->isUDPListening());
  EXPECT_FALSE(next->setupRemoteWindow()->isVisible()) << "no sheet shows a restored mode";
  EXPECT_EQ(next->sendPortNumTextField()->value(), 7000) << "the reply port keeps the sheet's own value";
  EXPECT_FALSE(next->sendPortNumTextField()->isEnabled());
  EXPECT_FALSE(next->customPortRadio()->isChecked());
}

TEST_F(LegacyRemoteControllerTest, UdpStartsAtReplyPort7000AndTheRadiosOnlyEnableTheField) {
  auto c = make();
  c->customPortRadio()->setChecked(true);
  c->updateSendPort();
  EXPECT_TRUE(c->sendPortNumTextField()->isEnabled());
  c->sendPortNumTextField()->setValue(7100);
  c->updateSendPort();
  // This row writes its own port into the field, so the 7000 seen after choosing UDP is neither
  // left over nor the 7100 typed before.
  c->chooseRow(RemoteController::Kp40Row);
  EXPECT_EQ(c->sendPortNumTextField()->value(), 9760);

  c->chooseRow(RemoteController::UdpRow);
  ASSERT_TRUE(c->isUDPListening());
  EXPECT_EQ(c->sendPortNumTextField()->value(), 7000);
  EXPECT_TRUE(c->customPortRadio()->isChecked()) << "the radio buttons keep their state";
  EXPECT_TRUE(c->sendPortNumTextField()->isEnabled());

  // A value other than 7000, to show that going back to the default button disables the field
  // without rewriting it.
  c->sendPortNumTextField()->setValue(7200);
  c->defaultPortRadio()->setChecked(true);
  c->updateSendPort();
  EXPECT_FALSE(c->sendPortNumTextField()->isEnabled());
  EXPECT_EQ(c->sendPortNumTextField()->value(), 7200) << "the field keeps its value";
  EXPECT_FALSE(QSettings().contains("portNum"));
}

TEST_F(LegacyRemoteControllerTest, CleanUpUnregistersAConnectedServer) {
  // Declared before the controller and so destroyed after it, because the resolver below keeps a
  // reference to it.
  rpc::ShowSyncTestServer server;
  ASSERT_TRUE(server.listen());
  auto c = make();
  // Stands in for the network lookup. The answer is queued, so done() runs from the event loop
  // after the resolver has returned, and the port is copied so that the queued call does not need
  // the server.
  c->setServiceResolver([&server](const QString&, double, auto done) {
    const quint16 port = server.port();
    QMetaObject::invokeMethod(qApp, [done, port] { done(true, QHostAddress::LocalHost, port); }, Qt::QueuedConnection);
  });
  c->serverFound(QStringLiteral("Stage"));
  // The server just found is the last row of the list, after the fixed ones.
  c->chooseRow(c->rowCount() - 1);
  ASSERT_TRUE(waitFor([&] { return c->remoteActive(); }));
  EXPECT_FALSE(QSettings().contains("remoteMode")) << "a server connection writes no mode";
  // Forgets the calls made while connecting, so the one awaited below must come from the clean-up.
  server.clearCalls();

  c->cleanUp();
  ASSERT_TRUE(waitFor([&] { return server.methodNames().contains("unregisterClient:"); }));
  EXPECT_FALSE(c->remoteActive());
  EXPECT_EQ(c->selectedRow(), RemoteController::NoControlRow);
  EXPECT_EQ(c->statusText(), "Not Connected");
  EXPECT_EQ(c->networkStatusTextFieldForMainWindow()->text(), "Not Connected");
  // The server's answer ends the connection, which then goes.
  EXPECT_TRUE(waitFor([&] { return server.openConnectionCount() == 0; }));
  // The count above is the server's view; this leaves the event loop a moment for what is still
  // pending before both ends are destroyed.
  QTest::qWait(50);
}

TEST_F(LegacyRemoteControllerTest, CleanUpStopsEitherListener) {
  for (int row : {int(RemoteController::TcpRow), int(RemoteController::UdpRow), int(RemoteController::Kp40Row)}) {
    SCOPED_TRACE(row);
    auto c = make();
    c->chooseRow(row);
    // The rows use different listeners, so either one running will do as a start.
    ASSERT_TRUE(c->isListening() || c->isUDPListening());
    c->cleanUp();
    EXPECT_FALSE(c->isListening());
    EXPECT_FALSE(c->isUDPListening());
    EXPECT_FALSE(c->isKP40());
    // Port 0 means that nothing is listening, since a running listener reports the port the system
    // gave it.
    EXPECT_EQ(c->tcpListenPort(), 0);
    EXPECT_EQ(c->udpListenPort(), 0);
    EXPECT_EQ(c->statusText(), "Not Connected");
    EXPECT_FALSE(c->sendPortNumViewShown());
  }
}

TEST_F(LegacyRemoteControllerTest, ConsoleLinesOfTheUdpFlagAndTheFirmwareUpdate) {
  log::Capture console;
  auto c = make();
  c->chooseRow(RemoteController::UdpRow);
  c->chooseRow(RemoteController::Kp40Row);
  // The first line comes from choosing UDP. Moving on to KP40 stops that listener, which prints 0,
  // and starts it again with the KP40 flag set, which prints the third.
  EXPECT_EQ(console.consoleLines(), (QStringList{"UDP isListening 1 isKP40 = 0", "UDP isListening 0 isKP40 = 0",
                                                  "UDP isListening 1 isKP40 = 1"}))
      << "no \"UDP\" line when UDP is chosen";

  // A controller heard, a firmware file of one packet read.
  const QHostAddress controller(QStringLiteral("127.0.0.2"));
  c->kp40().heartbeat(QStringLiteral("1"), controller);
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("kp40.hex")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(":00000001FF\n");
  // Closed before its name is handed over, because written bytes may still be in QFile's buffer.
  file.close();
  console.clear();
  c->kp40().firmwareFileSheetReturn({PanelOK, {file.fileName()}});  // the question is answered Cancel
  EXPECT_EQ(console.consoleLines(), QStringList{"finalArray count 1"});

  Kp40FirmwareUpdate& update = c->kp40().firmware();
  console.clear();
  update.announce({QStringLiteral("a"), QStringLiteral("b")}, controller, QStringLiteral("1"));
  ASSERT_TRUE(update.handle(QStringLiteral("S1"), controller));
  ASSERT_TRUE(update.handle(QStringLiteral("V,"), controller));
  ASSERT_TRUE(update.handle(QStringLiteral("V,"), controller));
  // There are two lines to send: 2 is still within the count, 3 is past it, and so the update
  // reports the end and stops its watchdog.
  EXPECT_EQ(console.consoleLines(),
            (QStringList{"NextLine 2, count 2", "NextLine 3, count 2", "No More Lines", "stopTimer"}));
  console.clear();
  update.handle(QStringLiteral("Z0"), controller);
  // The watchdog already stopped after the last line, so neither the further message nor leaving
  // the row may print "stopTimer" again.
  c->chooseRow(RemoteController::NoControlRow);
  EXPECT_FALSE(console.consoleLines().contains("stopTimer")) << "only a running watchdog is stopped";
}

TEST(LegacyStatusColors, EachStatusInItsColour) {
  // Built from fractions on purpose. QColor keeps 16 bits a channel, where 0.5 is stored as 32768
  // but an 8-bit 128 as 32896, and the comparison would tell them apart.
  const QColor olive = QColor::fromRgbF(0.5f, 0.5f, 0, 1), green = QColor::fromRgbF(0, 0.5f, 0, 1);
  const QColor black(0, 0, 0);
  const struct {
    const char* text;
    Color standard;
    // The text counts as well as the standard colour: Green gives one shade for "TCP/IP Connected"
    // and another for "KP40 Connected". Red passes through as the controller's own colour.
    QColor shown;
  } cases[] = {
      {"TCP/IP Listening (4647)", Color::Orange, olive},
      {"KP40 Listening", Color::Orange, olive},
      {"TCP/IP Connected", Color::Green, green},
      {"KP40 Connected", Color::Green, QColor(6, 138, 6)},
      {"UDP Listening (7000)", Color::Blue, QColor(0, 0, 255)},
      {"", Color::Label, black},
      {"Not Connected", Color::Label, black},
      {"Stage", Color::Label, black},
      {"TCP/IP Port 4647 Unavailable", Color::Red, RemoteController::colorFor(Color::Red)},
  };
  for (const auto& k : cases) EXPECT_EQ(legacyStatusColor(QString::fromLatin1(k.text), k.standard), k.shown) << k.text;
}

TEST_F(LegacyRemoteControllerTest, TheStatusFieldsShowTheLegacyColours) {
  auto c = make();
  // Checks that the main window's field agrees with the sheet's and returns the shared colour, so
  // each step below tests both.
  const auto both = [&] {
    const QColor sheet = shownColor(c->networkStatusTextField());
    EXPECT_EQ(shownColor(c->networkStatusTextFieldForMainWindow()), sheet);
    return sheet;
  };
  c->chooseRow(RemoteController::TcpRow);
  EXPECT_EQ(both(), QColor::fromRgbF(0.5f, 0.5f, 0, 1));
  QTcpSocket client;
  client.connectToHost(kLocal, c->tcpListenPort());
  // connectToHost only starts the connection; the colour changes once the controller has accepted
  // the client.
  ASSERT_TRUE(waitFor([&] { return c->isConnected(); }));
  EXPECT_EQ(both(), QColor::fromRgbF(0, 0.5f, 0, 1));
  c->chooseRow(RemoteController::UdpRow);
  EXPECT_EQ(both(), QColor(0, 0, 255));
  c->chooseRow(RemoteController::NoControlRow);
  EXPECT_EQ(c->statusText(), "Not Connected");
  EXPECT_EQ(both(), QColor(0, 0, 0));
}

TEST_F(LegacyRemoteControllerTest, TheSheetAndTheAlertsHaveTheLegacyBackground) {
  auto c = make();
  c->openSetupRemoteWindow(nullptr);
  EXPECT_EQ(c->setupRemoteWindow()->palette().color(QPalette::Window), legacyRemoteTint());
  // A child widget paints its Window colour only with this set, so the palette alone would not
  // prove the background.
  EXPECT_TRUE(c->setupRemoteWindow()->autoFillBackground());
  c->setupRemoteWindow()->done();
  c->invalidPort();
  ASSERT_EQ(SheetRunner::recordedAlerts().size(), 1);
  EXPECT_EQ(SheetRunner::recordedAlerts()[0].message, "Cuedeck was unable to create Listening Port");
  EXPECT_EQ(SheetRunner::recordedAlerts()[0].tint, legacyRemoteTint());
  // The checks above compare with the function itself, so its value is pinned here in numbers.
  EXPECT_EQ(legacyRemoteTint(), QColor::fromRgbF(0.563f, 0.55f, 0.56f, 1));

  // A server of another version is refused with an alert of the same look.
  rpc::ShowSyncTestServer server;
  // Changed before the controller connects, so that the connection is made and then refused for
  // its version.
  server.version = 2.5;
  ASSERT_TRUE(server.listen());
  c->setServiceResolver([&server](const QString&, double, auto done) {
    const quint16 port = server.port();
    QMetaObject::invokeMethod(qApp, [done, port] { done(true, QHostAddress::LocalHost, port); }, Qt::QueuedConnection);
  });
  c->serverFound(QStringLiteral("Newer"));
  c->chooseRow(c->rowCount() - 1);
  // The refusal comes after an exchange with the server, so the second alert has to be waited for;
  // the first is the port alert above.
  ASSERT_TRUE(waitFor([] { return SheetRunner::recordedAlerts().size() == 2; }));
  EXPECT_EQ(SheetRunner::recordedAlerts()[1].message, "Cuedeck Plus cannot operate with this server.");
  EXPECT_EQ(SheetRunner::recordedAlerts()[1].tint, legacyRemoteTint());
  // Refusing the server must also end the connection to it, not just raise the alert.
  EXPECT_TRUE(waitFor([&] { return server.openConnectionCount() == 0; }));
  QTest::qWait(50);
}

}  // namespace
}  // namespace cdk::legacy
