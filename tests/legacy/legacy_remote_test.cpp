// The legacy command table in front of the standard one, performed directly
// and over TCP and UDP on loopback.

#include "legacy/legacy_remote.h"

#include "platform/ui/sheet_runner.h"
#include "remote/fake_command_target.h"
#include "remote/remote_controller.h"
#include "support/remote_loopback.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace cdk::legacy {
namespace {

using test::FakeCommandTarget;
using test::kLocal;
using test::readExactly;
using test::waitFor;

// One remote command and what it must bring about: the raw bytes sent, the calls the target must
// record in order, and the reply. An empty reply stands for a command that is not answered. onAir
// comes last with a default, so that only the rows tried off air name it.
struct Row {
  QByteArray message;
  QStringList calls;
  QString reply;
  bool onAir = true;
};

// The direct, TCP and UDP tests replay this same list, so a row must hold on all three paths. Time
// fields are hours, minutes, seconds and sixtieths: "GE 1:2:3:30" is 3600 + 120 + 3 + 30/60 =
// 3723.5. Three or five fields call nothing, while a field that is no number, as in
// "GR00:00:10:xx", counts as zero.
QList<Row> legacyTable() {
  // The call expected for a take. It follows the selection for "TI3", since a roll has the id 3,
  // and is absent for "TI99", which no roll matches.
  const QString take = QStringLiteral("programStartKey");
  return {
      // Commands of its own.
      {"GE00:01:30:00", {"gotoElapsedTime:90"}, ""},
      {"GE00:01:30:00\r\n", {"gotoElapsedTime:90"}, ""},
      {"GE 1:2:3:30", {"gotoElapsedTime:3723.5"}, ""},
      {"GE00:01:30:00", {}, "", false},
      {"GR00:00:10:00", {"gotoRemainingTime:10"}, ""},
      {"GR00:00:10:xx", {"gotoRemainingTime:10"}, ""},
      {"GR1:2:3", {}, ""},
      {"GR1:2:3:4:5", {}, ""},
      {"GE", {}, ""},
      {"GL", {}, ""},
      {"GL00:00:01:00", {}, ""},
      {"OI", {"gotoMarkInProgram"}, ""},
      {"OO", {"gotoMarkOutProgram"}, ""},
      {"OS", {"setMarkInProgram"}, ""},
      {"OE", {"setMarkOutProgram"}, ""},
      {"BF", {"bringWindowToFront"}, ""},
      // The steps the other way round.
      {"E+", {"stepBackwardPreview"}, ""},
      {"E-", {"stepForwardPreview"}, ""},
      {"O+", {"stepBackwardProgram"}, ""},
      {"O-", {"stepForwardProgram"}, ""},
      // Lengths in seconds, the clip ids between their markers.
      {"GD", {}, "00:01:05:00"},
      {"GD", {}, "N/A", false},
      {"VD", {}, "00:00:01:30"},
      {"AD", {}, "00:01:05:00,00:00:01:30"},
      {"ID", {}, "<HeaderInfoHere>3,Intro,7,Walk. on,<FooterInfoHere>"},
      // A take by id only when a clip of that id was cued.
      {"TI3", {"selectClipById:3", take}, ""},
      {"TI99", {"selectClipById:99"}, ""},
      // The standard table answers the rest.
      {"TA", {take}, ""},
      {"PR", {"selectPreviousRoll"}, ""},
      {"EI", {"gotoMarkInPreview"}, ""},
      {"GN", {}, "Intro"},
      {"GU", {}, "1"},
      {"GU", {}, "N/A", false},
      {"SF", {}, "My Show"},
      {"AN", {}, "Intro,Walk. on"},
  };
}

class LegacyRemoteTest : public ::testing::Test {
 protected:
  // Builds a two-roll show. The third argument of addRoll is the clip id that the ID and TI rows
  // use; the second is the text GU answers for the roll on air.
  void SetUp() override {
    QSettings().clear();
    SheetRunner::Responder r;
    SheetRunner::setResponder(r);
    auto intro = doc.addRoll(QStringLiteral("Intro"), QStringLiteral("1"), QStringLiteral("3"));
    intro->setSelectionDuration(65.0);  // the legacy program keeps seconds
    // The comma in this name matters: replies separate their entries with commas, so the expected
    // texts carry "Walk. on" instead.
    auto walk = doc.addRoll(QStringLiteral("Walk, on"), QStringLiteral("12"), QStringLiteral("7"));
    // 1.5 s reads as 00:00:01:30, the half second being 30 sixtieths.
    walk->setSelectionDuration(1.5);
  }
  void TearDown() override { SheetRunner::clearResponder(); }

  // Sets the legacy commands on this controller alone, leaving the default for new controllers as
  // it is. With port 0 the system picks a free port, so the tests ask tcpListenPort() where to
  // connect.
  std::unique_ptr<RemoteController> make() {
    auto c = std::make_unique<RemoteController>(&doc);
    c->setCommandPolicy(std::make_shared<LegacyRemoteCommands>());
    c->setListenPorts({0, 0, 0});
    return c;
  }
  // Runs before every row, since calls left from the row before would be compared again. Intro
  // (index 0) is on air or nothing is (-1), and Walk (index 1) is cued either way, which is why VD
  // still has a clip to measure.
  void reset(const Row& row) {
    doc.onAir = row.onAir;
    doc.onAirIndex = row.onAir ? 0 : -1;
    doc.cueIndex = 1;
    doc.calls.clear();
  }
  // The caller supplies only the way a message travels; resetting and comparing are done here.
  // Percent-encoding the trace makes line ends visible, "\r\n" showing as %0D%0A.
  void replay(const std::function<QString(const Row&)>& send) {
    for (const Row& row : legacyTable()) {
      SCOPED_TRACE(QString::fromLatin1(row.message.toPercentEncoding()).toStdString());
      reset(row);
      test::expectOutcome(doc, row.calls, row.reply, send(row));
    }
  }

  FakeCommandTarget doc;
};

TEST_F(LegacyRemoteTest, CommandTableDirect) {
  auto c = make();
  replay([&](const Row& row) {
    c->setLastMessage(RemoteController::tcpMessageText(row.message));
    return c->processLastMessage();
  });
  EXPECT_EQ(doc.lastSender, c.get()) << "commands pass the controller as their sender";
}

TEST_F(LegacyRemoteTest, CommandTableOverTcp) {
  auto c = make();
  c->chooseRow(RemoteController::TcpRow);
  ASSERT_TRUE(c->isListening());
  QSignalSpy processed(c.get(), &RemoteController::messageProcessed);
  QTcpSocket client;
  client.connectToHost(kLocal, c->tcpListenPort());
  // connectToHost returns before the connection is made, so the test waits until the controller
  // has its end of it. The one client then carries all the rows.
  ASSERT_TRUE(waitFor([&] { return c->isConnected(); }));
  replay([&](const Row& row) { return test::tcpExchange(client, processed, row.message, row.reply); });
}

TEST_F(LegacyRemoteTest, CommandTableOverUdp) {
  auto c = make();
  c->chooseRow(RemoteController::UdpRow);
  ASSERT_TRUE(c->isUDPListening());
  QUdpSocket peer;
  ASSERT_TRUE(test::replyToPeer(*c, peer));
  QSignalSpy processed(c.get(), &RemoteController::messageProcessed);
  // The exchange is told only whether an answer is due; replay compares its text.
  replay([&](const Row& row) { return test::udpExchange(peer, *c, processed, row.message, !row.reply.isEmpty()); });
}

TEST_F(LegacyRemoteTest, LongRepliesAreSentWhole) {
  doc.addRoll(QStringLiteral("\u00e9").repeated(20000), QStringLiteral("2"));
  auto c = make();
  c->chooseRow(RemoteController::TcpRow);
  QTcpSocket client;
  client.connectToHost(kLocal, c->tcpListenPort());
  ASSERT_TRUE(waitFor([&] { return c->isConnected(); }));
  client.write("AN");
  // Each é is two bytes in UTF-8, so the reply is 15 + 40000 = 40015 bytes for 20015 characters.
  // The length to read must therefore be counted in bytes.
  const QString expected = QStringLiteral("Intro,Walk. on,") + QStringLiteral("\u00e9").repeated(20000);
  EXPECT_EQ(QString::fromUtf8(readExactly(client, expected.toUtf8().size())), expected);
}

TEST_F(LegacyRemoteTest, InstalledItIsEveryNewControllersTable) {
  installLegacyRemoteCommands();
  auto legacy = std::make_unique<RemoteController>(&doc);
  legacy->setLastMessage(QStringLiteral("ID"));
  EXPECT_EQ(legacy->processLastMessage(), "<HeaderInfoHere>3,Intro,7,Walk. on,<FooterInfoHere>");
  // The default command policy is shared by the whole process. Setting it to null gives the next
  // controller the standard table, and also keeps the legacy one from reaching later tests.
  RemoteController::setDefaultCommandPolicy(nullptr);
  auto standard = std::make_unique<RemoteController>(&doc);
  standard->setLastMessage(QStringLiteral("ID"));
  EXPECT_EQ(standard->processLastMessage(), "<>3,Intro,7,Walk. on,<>");
}

// Exactly four fields are needed, empty ones included: ":::" has four and gives 0, "::::" has five
// and gives nothing. Each field counts by the number it starts with, so "01x" is 1 and "aa" is 0.
// "01:02:05:15" is 3600 + 120 + 5 + 15/60 = 3725.25.
TEST(LegacyTimeText, FourFieldsEachItsLeadingNumber) {
  const struct {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"00:01:30:00", 90.0},
      {"01:02:05:15", 3725.25},
      {"1:2:3:30\r\n", 3723.5},
      {" 00: 01 :30:00", 90.0},
      {"00:01x:30:00", 90.0},
      {"aa:01:30:00", 90.0},
      {"::::", std::nullopt},
      {":::", 0.0},
      {"1:2:3", std::nullopt},
      {"", std::nullopt},
      {"00:00:01.5:00", 1.5},
  };
  for (const auto& c : cases) EXPECT_EQ(legacyTimeTextSeconds(QString::fromLatin1(c.text)), c.seconds) << c.text;
}

}  // namespace
}  // namespace cdk::legacy
