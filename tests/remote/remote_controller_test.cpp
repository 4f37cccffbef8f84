// The remote controller: modes and their sockets, status texts, settings,
// the two-letter commands over TCP and UDP on loopback, and remote takes.

#include "platform/log/log.h"
#include "platform/time/virtual_scheduler.h"
#include "platform/ui/sheet_runner.h"
#include "remote/fake_command_target.h"
#include "remote/remote_controller.h"
#include "support/remote_loopback.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHostInfo>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <limits>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>

using namespace cdk;
using cdk::test::FakeCommandTarget;
using cdk::test::kLocal;
using cdk::test::kPeer;
using cdk::test::readExactly;
using cdk::test::waitFor;
using Status = RemoteController::StatusColor;

namespace {

// Reads the setting afresh, so it sees what the controller wrote, not what it holds in memory. A
// missing key reads as an empty text. The UDP mode is stored as "upd", and the tests rely on that
// spelling.
QString storedMode() { return QSettings().value("remoteMode").toString(); }

// Gives a test empty settings, a fake document and a responder that notes the sheets opened.
// make() builds the controller on that document; tests of the network paths then reach it with
// real sockets on loopback.
class RemoteControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings outlive a test, so a mode, delay or reply port left by the one before would change
    // how the next controller starts.
    QSettings().clear();
    SheetRunner::Responder r;
    r.onSheet = [this](QDialog* sheet) { sheetsShown << sheet; };
    SheetRunner::setResponder(r);
  }
  // The responder holds a pointer to this fixture and must be gone before it is.
  void TearDown() override { SheetRunner::clearResponder(); }

  // A controller whose listeners take free ports.
  std::unique_ptr<RemoteController> make() {
    auto c = std::make_unique<RemoteController>(&doc);
    // Port 0 lets the system pick a free port, so tests do not collide with each other or with a
    // running program; tcpListenPort() and udpListenPort() tell which one it was.
    c->setListenPorts({0, 0, 0});
    return c;
  }

  // The show every command of the table sees.
  void setUpShow() {
    auto intro = doc.addRoll(QStringLiteral("Intro"), QStringLiteral("1"), QStringLiteral("3"));
    // 600 * 65 units at 600 a second are 65 s, read back as 00:01:05:00; the 90 units at 60 a
    // second below are 1.5 s, read back as 00:00:01:30.
    intro->setSelectionDurationCMTime(MediaTime::make(600 * 65, 600));
    auto walk = doc.addRoll(QStringLiteral("Walk, on"), QStringLiteral("12"), QStringLiteral("7"));
    walk->setSelectionDurationCMTime(MediaTime::make(90, 60));
    resetShowState();
  }
  // Rows of the table can move the cue and add calls, so this runs before each of them and no row
  // depends on the one before. The rolls stay as setUpShow() added them.
  void resetShowState() {
    doc.onAir = true;
    doc.onAirIndex = 0;
    doc.cueIndex = 1;
    doc.rate = 1.0;
    doc.remaining = 61.5;
    doc.elapsed = 2.0;
    doc.looping = false;
    doc.calls.clear();
  }

  FakeCommandTarget doc;
  QList<QDialog*> sheetsShown;
};

// ---- the command table ----------------------------------------------------------

struct Row {
  // One message with the document calls it must cause, in order, and the reply, where an empty
  // text means that nothing is sent back.
  QByteArray message;
  QStringList calls;
  QString reply;
  bool ascii = true;  // false: a datagram of these bytes is no text
};

QList<Row> commandTable() {
  const QString take = QStringLiteral("programStartKey");
  // SL and EL act only as the whole message, so a line end or a tail turns them into nothing,
  // while GN answers whatever follows it. A bare GO, GT, SI or TI does nothing, but a bare Go
  // searches for the empty number. GT99 and TI99 find no clip, so the search is made and the take
  // left out.
  QList<Row> rows = {
      {"TA", {take}, ""},
      {"PR", {"selectPreviousRoll"}, ""},
      {"NX", {"selectNextRoll"}, ""},
      {"KL", {"programAbort"}, ""},
      {"CL", {"clearPreview"}, ""},
      {"10", {"goto10Button"}, ""},
      {"20", {"goto20Button"}, ""},
      {"30", {"goto30Button"}, ""},
      {"SL", {"startLoop"}, ""},
      {"EL", {"endLoop"}, ""},
      {"SL\n", {}, ""},
      {"EL now", {}, ""},
      {"PA", {"setMovieRate:0.0"}, ""},
      {"PL", {"setMovieRate:1.0"}, ""},
      {"GN", {}, "Intro"},
      {"GU", {}, "1"},
      {"GD", {}, "00:01:05:00"},
      {"VN", {}, "Walk, on"},
      {"VU", {}, "12"},
      {"VD", {}, "00:00:01:30"},
      {"TR", {}, "00:01:01:30"},
      {"TE", {}, "00:00:02:00"},
      {"PS", {}, "1.00"},
      {"LS", {}, "NO"},
      {"AN", {}, "Intro,Walk. on"},
      {"AU", {}, "1,12"},
      {"AD", {}, "00:01:05:00,00:00:01:30"},
      {"SA", {"saveDocument"}, ""},
      {"SF", {}, "My Show"},
      {"Go", {"selectFirstRollWithNumberString:"}, ""},
      {"Go12", {"selectFirstRollWithNumberString:12"}, ""},
      {"GO", {}, ""},
      {"GO12", {"selectFirstRollWithNumberString:12"}, ""},
      {"GT12", {"selectFirstRollWithNumberString:12", take}, ""},
      {"GT99", {"selectFirstRollWithNumberString:99"}, ""},
      {"GT", {}, ""},
      {"SI7", {"selectClipById:7"}, ""},
      {"SI", {}, ""},
      {"TI3", {"selectClipById:3", take}, ""},
      {"TI99", {"selectClipById:99"}, ""},
      {"TI", {}, ""},
      {"ID", {}, "<>3,Intro,7,Walk. on,<>"},
      {"H0", {}, ""},  // a heartbeat outside the controller's mode
      {"H3", {}, ""},
      {"S0", {}, ""},
      {"V,", {}, ""},
      {"W,", {}, ""},
      {"Z0", {}, ""},
      {"TO", {"selectCueIndex:0"}, ""},
      {"BO", {"selectCueIndex:1"}, ""},
      // Only the first two characters choose; line ends are part of the
      // message; two commands in one message are one message.
      {"GN\r\n", {}, "Intro"},
      {"GNGU", {}, "Intro"},
      {"GO\xc3\xa9", {QStringLiteral("selectFirstRollWithNumberString:\u00e9")}, "", false},
      // No command.
      {"XY", {}, ""},
      {"ta", {}, ""},
      {"gn", {}, ""},
      {"T", {}, ""},
      {"\xff\xfeGN", {}, "", false},
      {"G\xc3", {}, "", false},
  };
  // Commands and calls are paired by position, from EI with gotoMarkInPreview to FT with
  // toggleFreezeTemp. A new command needs its call at the same place in ops, since the loop below
  // runs to the length of sent and indexes both.
  const QStringList sent = {"EI", "EO", "ER", "EF", "E+", "E-", "ES", "EE", "EP", "OR", "OF", "O+", "O-",
                            "OP", "I-", "I+", "L-", "L+", "T-", "T+", "K-", "K+", "F-", "F+", "IT", "LT", "FT"};
  const QStringList ops = {"gotoMarkInPreview",   "gotoMarkOutPreview",  "fastReverse",        "fastForward",
                           "stepForwardPreview",  "stepBackwardPreview", "setMarkIn",          "setMarkOut",
                           "togglePlay",          "fastReverseProgram",  "fastForwardProgram", "stepForwardProgram",
                           "stepBackwardProgram", "togglePlayProgram",   "linkMinus",          "linkPlus",
                           "loopMinus",           "loopPlus",            "takeMinus",          "takePlus",
                           "killMinus",           "killPlus",            "fadeOnTakeMinus",    "fadeOnTakePlus",
                           "toggleLinkTemp",      "toggleLoopTemp",      "toggleFreezeTemp"};
  for (qsizetype i = 0; i < sent.size(); ++i) rows.append({sent[i].toLatin1(), {ops[i]}, ""});
  return rows;
}

// Replays the table through send(); each row's calls must come (the take
// runs on a later turn of the event loop) and nothing else.
void replayTable(FakeCommandTarget& doc, const std::function<void()>& reset,
                 const std::function<QString(const Row&)>& send, bool overUdp) {
  for (const Row& row : commandTable()) {
    SCOPED_TRACE(QString::fromLatin1(row.message.toPercentEncoding()).toStdString());
    reset();
    // Over UDP a datagram that is not ASCII is dropped before it becomes a command, so GO followed
    // by an accented letter calls nothing there, though over TCP it searches for that text.
    const QStringList expected = overUdp && !row.ascii ? QStringList() : row.calls;
    cdk::test::expectOutcome(doc, expected, row.reply, send(row));
  }
}

}  // namespace

TEST_F(RemoteControllerTest, CommandTableDirect) {
  setUpShow();
  auto c = make();
  replayTable(doc, [&] { resetShowState(); }, [&](const Row& row) {
    c->setLastMessage(RemoteController::tcpMessageText(row.message));
    return c->processLastMessage();
  }, false);
  // Commands pass the controller as their sender.
  EXPECT_EQ(doc.lastSender, c.get());
}

TEST_F(RemoteControllerTest, CommandTableOverTcp) {
  setUpShow();
  auto c = make();
  c->chooseRow(RemoteController::TcpRow);
  ASSERT_TRUE(c->isListening());
  QSignalSpy processed(c.get(), &RemoteController::messageProcessed);
  QTcpSocket client;
  client.connectToHost(kLocal, c->tcpListenPort());
  // The client and the controller live on this one thread, so the connection gets on only while
  // waitFor() lets events run.
  ASSERT_TRUE(waitFor([&] { return c->isConnected(); }));
  EXPECT_EQ(c->statusText(), "TCP/IP Connected");
  EXPECT_EQ(c->statusColor(), Status::Green);

  replayTable(doc, [&] { resetShowState(); }, [&](const Row& row) {
    return cdk::test::tcpExchange(client, processed, row.message, row.reply);
  }, false);
}

TEST_F(RemoteControllerTest, CommandTableOverUdpWithACustomReplyPort) {
  setUpShow();
  auto c = make();
  c->chooseRow(RemoteController::UdpRow);
  ASSERT_TRUE(c->isUDPListening());
  QUdpSocket peer;
  // replyToPeer() leaves the controller answering to the port of peer; the check below sees that
  // this choice is saved as text under portNum.
  ASSERT_TRUE(cdk::test::replyToPeer(*c, peer));
  EXPECT_EQ(QSettings().value("portNum").toString(), QString::number(peer.localPort()));
  QSignalSpy processed(c.get(), &RemoteController::messageProcessed);

  replayTable(doc, [&] { resetShowState(); }, [&](const Row& row) {
    const bool replyExpected = !row.reply.isEmpty() && row.ascii;
    const QString reply = cdk::test::udpExchange(peer, *c, processed, row.message, replyExpected);
    if (replyExpected) EXPECT_EQ(c->returnHost(), "127.0.0.2");
    return reply;
  }, true);
}

TEST_F(RemoteControllerTest, UdpRepliesGoToPort7000OfTheSenderByDefault) {
  QUdpSocket peer;
  if (!peer.bind(kPeer, RemoteController::kDefaultReplyPort, QAbstractSocket::DontShareAddress))
    GTEST_SKIP() << "port 7000 of 127.0.0.2 is in use";
  // sender and peer share the address but not the port: the command leaves from a free port while
  // the answer must come to 7000. The reply thus uses the sender's address with the set port, not
  // the port the command came from.
  QUdpSocket sender;
  ASSERT_TRUE(sender.bind(kPeer, 0));
  auto c = make();
  c->chooseRow(RemoteController::UdpRow);
  sender.writeDatagram("SF", kLocal, c->udpListenPort());
  ASSERT_TRUE(waitFor([&] { return peer.hasPendingDatagrams(); }));
  EXPECT_EQ(peer.receiveDatagram().data(), "My Show");
  EXPECT_EQ(c->sendPortNumInt(), 7000);
}

TEST_F(RemoteControllerTest, OurOwnRepliesComingBackAreNoCommands) {
  // A reply port set to our own: the answer to "VN" reaches our socket and
  // must not take.
  doc.addRoll(QStringLiteral("TA take"), QStringLiteral("1"));
  // The cued roll is named TA take, so the answer to VN starts with the letters of the take
  // command and would act as one if it were read as a message.
  doc.cueIndex = 0;
  auto c = make();
  c->chooseRow(RemoteController::UdpRow);
  c->customPortRadio()->setChecked(true);
  c->sendPortNumTextField()->setValue(c->udpListenPort());
  QSignalSpy processed(c.get(), &RemoteController::messageProcessed);
  QSignalSpy dropped(c.get(), &RemoteController::ownDatagramDropped);
  QUdpSocket peer;
  ASSERT_TRUE(peer.bind(kPeer, 0));
  peer.writeDatagram("VN", kLocal, c->udpListenPort());
  ASSERT_TRUE(waitFor([&] { return dropped.size() == 1; }));
  // A take would run on a later turn of the event loop, so one more turn is given before the empty
  // call list proves anything. The one processed message is VN itself.
  QCoreApplication::processEvents();
  EXPECT_EQ(processed.size(), 1);
  EXPECT_TRUE(doc.calls.isEmpty());
}

// ---- replies --------------------------------------------------------------------------

TEST(RemoteReply, CutAt9216CharactersNeverInsideACharacter) {
  // One UTF-16 unit but two bytes in UTF-8, so a limit that counted bytes would cut these cases at
  // half the length.
  const QString e = QStringLiteral("\u00e9");
  const QString smile = QStringLiteral("\U0001F600");  // two UTF-16 units
  struct Case {
    QString reply;
    qsizetype length;
  };
  // The limit counts UTF-16 units. 9215 units and the pair make 9217, one too many, and dropping a
  // single unit would leave half a character; 9214 and the pair make 9216, which fits.
  const Case cases[] = {
      {e.repeated(9215), 9215},
      {e.repeated(9216), 9216},
      {e.repeated(9217), 9216},
      {e.repeated(20000), 9216},
      {e.repeated(9215) + smile, 9215},   // the pair would be split: it goes whole
      {e.repeated(9214) + smile, 9216},   // ends exactly after the pair
      {e.repeated(9214) + smile + e, 9216},
  };
  for (const Case& c : cases) {
    const QString cut = RemoteController::cutReply(c.reply);
    EXPECT_EQ(cut.size(), c.length);
    EXPECT_TRUE(c.reply.startsWith(cut));
    EXPECT_FALSE(cut.back().isHighSurrogate());
  }
}

TEST_F(RemoteControllerTest, LongListsAreCutOverTcp) {
  doc.addRoll(QStringLiteral("\u00e9").repeated(9000), QStringLiteral("1"));
  doc.addRoll(QStringLiteral("\u00e8").repeated(1000), QStringLiteral("2"));
  auto c = make();
  c->chooseRow(RemoteController::TcpRow);
  QTcpSocket client;
  client.connectToHost(kLocal, c->tcpListenPort());
  ASSERT_TRUE(waitFor([&] { return c->isConnected(); }));
  client.write("AN");
  // 9000 characters, the comma and 215 of the second name make 9216. The read below is asked for
  // bytes, and in UTF-8 these are 18000 + 1 + 430 = 18431.
  const QString expected = QStringLiteral("\u00e9").repeated(9000) + u',' + QStringLiteral("\u00e8").repeated(215);
  EXPECT_EQ(QString::fromUtf8(readExactly(client, expected.toUtf8().size())), expected);
}

// ---- remote takes -------------------------------------------------------------------------

TEST_F(RemoteControllerTest, TakeWaitsForTheRemoteDelayAndTheDelayOnTake) {
  VirtualScheduler vs;
  // The scheduler is replaced before the controller is made, and vs is declared before the
  // controller so that it outlives it.
  Scheduler::setMain(&vs);
  auto c = make();
  const auto ta = [&] {
    c->setLastMessage(QStringLiteral("TA"));
    EXPECT_EQ(c->processLastMessage(), "");
  };

  // No delay: on the next turn of the event loop.
  ta();
  EXPECT_TRUE(doc.calls.isEmpty());
  vs.advance(0);
  EXPECT_EQ(doc.calls, QStringList{"programStartKey"});

  // "2 Sec" on top of half a second.
  doc.calls.clear();
  // The two delays add up: 0.5 s here and 2 s from the pop-up make 2.5 s. Nothing may happen at
  // 2.49 s, and the last 0.01 s brings the take.
  c->setRemoteDelay(0.5);
  c->delayOnTakeCheckbox()->setChecked(true);
  EXPECT_TRUE(c->delayOnTakePopup()->isEnabled());
  c->delayOnTakePopup()->setCurrentIndex(1);
  ta();
  vs.advance(2.49);
  EXPECT_TRUE(doc.calls.isEmpty());
  vs.advance(0.01);
  EXPECT_EQ(doc.calls, QStringList{"programStartKey"});

  // Any other title: no take at all.
  doc.calls.clear();
  // The delay is read from the title of the entry, not from its position, which is still 1.
  // pendingTakeCount() shows that the take was not merely put off.
  c->delayOnTakePopup()->setItemText(1, QStringLiteral("8 Sec"));
  ta();
  EXPECT_EQ(c->pendingTakeCount(), 0);
  vs.advance(20);
  EXPECT_TRUE(doc.calls.isEmpty());

  // GT and TI take at once, without any delay.
  doc.addRoll(QStringLiteral("Intro"), QStringLiteral("5"));
  // The remote delay of 0.5 s and the check box are both still set and no virtual time is
  // advanced, so this programStartKey can come only from a take made inside the call.
  c->setLastMessage(QStringLiteral("GT5"));
  c->processLastMessage();
  EXPECT_EQ(doc.calls.last(), "programStartKey");
  Scheduler::setMain(nullptr);
}

TEST_F(RemoteControllerTest, PendingTakesAreDroppedWhenTheShowCloses) {
  VirtualScheduler vs;
  Scheduler::setMain(&vs);
  auto c = make();
  c->setRemoteDelay(1.0);
  c->setLastMessage(QStringLiteral("TA"));
  c->processLastMessage();
  // Processing does not use up the last message, so the second call handles TA again and plans a
  // second take; the two are counted separately.
  c->processLastMessage();
  EXPECT_EQ(c->pendingTakeCount(), 2);
  c->cleanUp();
  EXPECT_EQ(c->pendingTakeCount(), 0);
  vs.advance(5);
  EXPECT_TRUE(doc.calls.isEmpty());

  // The document going first drops them as well; a closed show takes nothing.
  c->processLastMessage();
  // The take planned just before waits one second; closing the document must stop it although the
  // controller is still alive. The TA after that finds a closed show.
  doc.close();
  vs.advance(5);
  c->processLastMessage();
  vs.advance(5);
  EXPECT_TRUE(doc.calls.isEmpty());
  Scheduler::setMain(nullptr);
}

// ---- modes --------------------------------------------------------------------------------

TEST_F(RemoteControllerTest, RowsOfTheModePopUp) {
  auto c = make();
  // Asserted because the titles are read by index. A new controller selects row 0 and opens no
  // socket by itself.
  ASSERT_EQ(c->rowCount(), 4);
  EXPECT_EQ(c->rowTitle(0), "No Control");
  EXPECT_EQ(c->rowTitle(1), "UDP Listen");
  EXPECT_EQ(c->rowTitle(2), "TCP/IP Listen");
  EXPECT_EQ(c->rowTitle(3), "KP40 Controller");
  EXPECT_TRUE(c->rowEnabled(0) && c->rowEnabled(1) && c->rowEnabled(2) && c->rowEnabled(3));
  EXPECT_EQ(c->selectedRow(), 0);
  EXPECT_FALSE(c->isListening() || c->isUDPListening() || c->isConnected() || c->isKP40());
}

TEST_F(RemoteControllerTest, ModeSwitchTable) {
  struct Step {
    int row;
    bool tcp, udp;
    const char* status;  // %1: the port listened on
    Status color;
    const char* mode;
    bool portView;
  };
  // The steps run on one controller, so each starts from the mode before it. They cover direct
  // switches between listening modes, which must close the old socket, and TCP chosen twice in a
  // row, which must come up listening once more.
  const Step steps[] = {
      {RemoteController::UdpRow, false, true, "UDP Listening (%1)", Status::Blue, "upd", true},
      {RemoteController::TcpRow, true, false, "TCP/IP Listening (%1)", Status::Orange, "tcp", false},
      {RemoteController::Kp40Row, false, true, "KP40 Listening", Status::Orange, "kp40", false},
      {RemoteController::UdpRow, false, true, "UDP Listening (%1)", Status::Blue, "upd", true},
      {RemoteController::NoControlRow, false, false, "Not Connected", Status::Label, "none", false},
      {RemoteController::TcpRow, true, false, "TCP/IP Listening (%1)", Status::Orange, "tcp", false},
      {RemoteController::TcpRow, true, false, "TCP/IP Listening (%1)", Status::Orange, "tcp", false},
      {RemoteController::NoControlRow, false, false, "Not Connected", Status::Label, "none", false},
  };
  auto c = make();
  log::Capture capture;
  QSignalSpy statuses(c.get(), &RemoteController::statusChanged);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.row);
    statuses.clear();
    c->chooseRow(s.row);
    EXPECT_EQ(c->selectedRow(), s.row);
    EXPECT_EQ(c->isListening(), s.tcp);
    EXPECT_EQ(c->tcpListenPort() != 0, s.tcp);
    EXPECT_EQ(c->isUDPListening(), s.udp);
    EXPECT_EQ(c->udpListenPort() != 0, s.udp);
    // KP40 listens over UDP as well, so its port is the UDP one; with nothing listening the port
    // is 0 and is not compared.
    const quint16 port = s.tcp ? c->tcpListenPort() : c->udpListenPort();
    if (s.tcp || s.udp) {
      EXPECT_EQ(c->recievePortNumInt(), port);
    }
    const QString status = QString::fromLatin1(s.status);
    // The KP40 text and Not Connected have no place for a port, and arg() on a text without a
    // marker logs a warning, so it is left out for them.
    EXPECT_EQ(c->statusText(), status.contains(u'%') ? status.arg(port) : status);
    EXPECT_EQ(c->statusColor(), s.color);
    EXPECT_EQ(c->networkStatusTextField()->text(), c->statusText());
    EXPECT_EQ(c->networkStatusTextFieldForMainWindow()->text(), c->statusText());
    EXPECT_EQ(storedMode(), s.mode);
    EXPECT_EQ(c->sendPortNumViewShown(), s.portView);
    // Every switch first empties the status.
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.first().first().toString(), "");
  }
  EXPECT_EQ(capture.consoleLines().count("UDP"), 2);
}

TEST_F(RemoteControllerTest, RestoreFromEachStoredMode) {
  struct Case {
    const char* stored;  // nullptr: absent
    bool restored;
    int row;
    bool tcp, udp;
    const char* modeAfter;
  };
  // A mode that is not known stays in the settings as it was and starts nothing; a missing one is
  // written as "none". The set-up sheet opens just for the three modes that listen.
  const Case cases[] = {
      {nullptr, false, 0, false, false, "none"},
      {"none", false, 0, false, false, "none"},
      {"tcp", true, 2, true, false, "tcp"},
      {"upd", true, 1, false, true, "upd"},
      {"kp40", true, 3, false, true, "kp40"},
      {"LS-Studio", false, 0, false, false, "LS-Studio"},
      {"bogus", false, 0, false, false, "bogus"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stored ? k.stored : "absent");
    QSettings().clear();
    if (k.stored) QSettings().setValue("remoteMode", QString::fromLatin1(k.stored));
    sheetsShown.clear();
    auto c = make();
    QWidget window;
    c->restoreNetworkMode(&window);
    EXPECT_EQ(c->selectedRow(), k.row);
    EXPECT_EQ(c->isListening(), k.tcp);
    EXPECT_EQ(c->isUDPListening(), k.udp);
    EXPECT_EQ(storedMode(), k.modeAfter);
    EXPECT_EQ(sheetsShown.size(), k.restored ? 1 : 0);
    if (k.restored) {
      EXPECT_EQ(sheetsShown.first(), c->setupRemoteWindow());
      EXPECT_EQ(c->remoteSetupMainTab()->currentIndex(), 0);
    }
  }
}

TEST_F(RemoteControllerTest, RestoredUdpModeKeepsItsCustomReplyPort) {
  // The stored port must be there before make(), since the controller takes it up while it is
  // built: the field shows 7100 and is enabled before a mode is chosen. setMode() must then not
  // fall back to 7000.
  QSettings().setValue("remoteMode", "upd");
  QSettings().setValue("portNum", "7100");
  auto c = make();
  EXPECT_EQ(c->sendPortNumTextField()->value(), 7100);
  EXPECT_TRUE(c->sendPortNumTextField()->isEnabled());
  EXPECT_TRUE(c->setMode(QStringLiteral("upd")));
  EXPECT_TRUE(c->customPortRadio()->isChecked());
  EXPECT_EQ(c->sendPortNumTextField()->value(), 7100);

  // Back to the default radio: port 7000 again.
  c->defaultPortRadio()->setChecked(true);
  c->updateSendPort();
  EXPECT_FALSE(c->sendPortNumTextField()->isEnabled());
  EXPECT_EQ(c->sendPortNumTextField()->value(), 7000);
  EXPECT_EQ(QSettings().value("portNum").toString(), "7000");
}

TEST_F(RemoteControllerTest, StoredReplyPortsOutsideTheirRangeReadAsTheDefault) {
  // 0, 70000 and -5 are numbers outside 1 to 65535, abc and the empty text are no numbers. The
  // five end alike at 7000 with the field disabled, and choosing UDP afterwards does not bring the
  // stored value back.
  for (const char* stored : {"0", "70000", "-5", "abc", ""}) {
    SCOPED_TRACE(stored);
    QSettings().setValue("portNum", QString::fromLatin1(stored));
    auto c = make();
    EXPECT_EQ(c->sendPortNumTextField()->value(), 7000);
    EXPECT_FALSE(c->sendPortNumTextField()->isEnabled());
    c->setMode(QStringLiteral("upd"));
    EXPECT_FALSE(c->customPortRadio()->isChecked());
  }
  auto c = make();
  EXPECT_EQ(c->sendPortNumTextField()->minimum(), 1);
  EXPECT_EQ(c->sendPortNumTextField()->maximum(), 65535);
}

TEST_F(RemoteControllerTest, APortInUseIsRefusedWithTheAlert) {
  // Both blockers hold a real port on the IPv4 wildcard address for the whole test, so the
  // listeners of the controller cannot open it. DontShareAddress keeps the UDP port from being
  // bound a second time.
  QTcpServer tcpBlocker;
  ASSERT_TRUE(tcpBlocker.listen(QHostAddress::AnyIPv4, 0));
  QUdpSocket udpBlocker;
  ASSERT_TRUE(udpBlocker.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
  struct Case {
    int row;
    QString failure;
    const char* mode;
  };
  const Case cases[] = {
      {RemoteController::TcpRow, QStringLiteral("TCP/IP Port %1 Unavailable").arg(tcpBlocker.serverPort()), "tcp"},
      {RemoteController::UdpRow, QStringLiteral("UDP Port %1 Unavailable").arg(udpBlocker.localPort()), "upd"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.row);
    // Recorded alerts would carry over from one case to the next, and first() would then show the
    // alert of the case before.
    SheetRunner::clearRecordedAlerts();
    auto c = std::make_unique<RemoteController>(&doc);
    c->setListenPorts({tcpBlocker.serverPort(), udpBlocker.localPort(), 0});
    log::Capture capture;
    c->chooseRow(k.row);
    // A port that failed never shows as listening.
    EXPECT_EQ(c->statusText().contains("Listening"), false);
    ASSERT_TRUE(waitFor([] { return !SheetRunner::recordedAlerts().isEmpty(); }));
    const AlertSpec alert = SheetRunner::recordedAlerts().first();
    EXPECT_EQ(alert.message, "Cuedeck was unable to create Listening Port");
    EXPECT_EQ(alert.informativeText, "Try again or relaunch application");
    EXPECT_TRUE(capture.hasConsole("invalid port"));
    EXPECT_EQ(c->selectedRow(), RemoteController::NoControlRow);
    EXPECT_FALSE(c->isListening());
    EXPECT_FALSE(c->isUDPListening());
    EXPECT_EQ(c->statusText(), k.failure);
    EXPECT_EQ(c->statusColor(), Status::Red);
    // The mode is kept, so the next show window tries again.
    EXPECT_EQ(storedMode(), k.mode);
  }
}

// ---- TCP connections -----------------------------------------------------------------------------

TEST_F(RemoteControllerTest, TheNewestConnectionWinsAndRepliesGoWhereTheCommandCameFrom) {
  setUpShow();
  auto c = make();
  c->chooseRow(RemoteController::TcpRow);
  const quint16 port = c->tcpListenPort();
  QTcpSocket a;
  a.connectToHost(kLocal, port);
  ASSERT_TRUE(waitFor([&] { return c->isConnected(); }));

  // A's command and B's connection arrive together: A is answered, on A.
  a.write("SF");
  // flush() hands the bytes to the system now, before b connects, so the command and the new
  // connection are both waiting when events next run.
  a.flush();
  QTcpSocket b;
  b.connectToHost(kLocal, port);
  EXPECT_EQ(QString::fromUtf8(readExactly(a, 7)), "My Show");
  // The replaced connection is closed.
  EXPECT_TRUE(waitFor([&] { return a.state() == QAbstractSocket::UnconnectedState; }));
  // One more turn lets the controller take in the end of the old connection. If that were treated
  // as the current one closing, the checks below would find it listening instead of connected.
  QCoreApplication::processEvents();
  // ... and its closing leaves the newer one connected.
  EXPECT_TRUE(c->isConnected());
  EXPECT_EQ(c->statusText(), "TCP/IP Connected");
  b.write("GN");
  EXPECT_EQ(QString::fromUtf8(readExactly(b, 5)), "Intro");
  EXPECT_EQ(b.bytesAvailable(), 0);

  b.disconnectFromHost();
  ASSERT_TRUE(waitFor([&] { return !c->isConnected(); }));
  EXPECT_EQ(c->statusText(), QStringLiteral("TCP/IP Listening (%1)").arg(port));
  EXPECT_EQ(c->statusColor(), Status::Orange);
  EXPECT_TRUE(c->isListening());
}

TEST_F(RemoteControllerTest, OneTcpReadIsBounded) {
  auto c = make();
  c->chooseRow(RemoteController::TcpRow);
  QSignalSpy processed(c.get(), &RemoteController::messageProcessed);
  QTcpSocket client;
  client.connectToHost(kLocal, c->tcpListenPort());
  ASSERT_TRUE(waitFor([&] { return c->isConnected(); }));
  const qsizetype total = 1024 * 1024;
  client.write(QByteArray(total, 'x'));
  qsizetype seen = 0;
  ASSERT_TRUE(waitFor([&] {
    // Each signal carries one read as text. The bytes are ASCII, so its length is the number of
    // bytes. Reads are taken off the spy as they are counted, and the wait ends when they add up
    // to the full 1048576, which shows that none of the input was lost.
    for (; processed.size() > 0; processed.removeFirst()) {
      const qsizetype n = processed.first().first().toString().size();
      EXPECT_LE(n, RemoteController::kTcpReadBufferSize);
      seen += n;
    }
    return seen == total;
  }));
  client.write("SF");
  EXPECT_EQ(QString::fromUtf8(readExactly(client, 7)), "My Show");
}

// A client of the plain sockets, which can end its side and go on reading:
// `printf SF | nc -q1 host 4647`.
struct HalfClosingClient {
  int fd = -1;
  explicit HalfClosingClient(quint16 port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // This connect blocks the thread, yet it returns: the system completes the handshake for a
    // listening socket before the controller accepts the connection.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~HalfClosingClient() {
    if (fd >= 0) ::close(fd);
  }
  // The write side is shut while the read side stays open, so the controller sees the end of input
  // and can still answer. MSG_NOSIGNAL makes a send to a closed connection fail with an error
  // instead of ending the test program by a signal.
  void sendAndEnd(const QByteArray& bytes) {
    if (!bytes.isEmpty()) ASSERT_EQ(::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL), bytes.size());
    ::shutdown(fd, SHUT_WR);
  }
  // Everything until the other side closes; false when it did not in time.
  bool readToEnd(QByteArray* got) {
    return waitFor([&] {
      char buf[4096];
      // recv returns 0 once the other side has closed and the bytes before that were read, which
      // ends the wait. A negative value, as when nothing has come yet, gives false, so the wait
      // goes on and tries again; the bytes read so far stay in got.
      for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
          got->append(buf, n);
          continue;
        }
        return n == 0;
      }
    });
  }
};

TEST_F(RemoteControllerTest, AClientThatEndsItsSideIsAnsweredThenClosed) {
  setUpShow();
  struct Case {
    const char* what;
    QByteArray sent;
    QByteArray reply;
  };
  const Case cases[] = {
      {"a query", "SF", "My Show"},
      {"a command without a reply", "NX", ""},
      {"nothing", "", ""},
  };
  auto c = make();
  c->chooseRow(RemoteController::TcpRow);
  const quint16 port = c->tcpListenPort();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    HalfClosingClient client(port);
    ASSERT_GE(client.fd, 0);
    ASSERT_TRUE(waitFor([&] { return c->isConnected(); }));
    client.sendAndEnd(k.sent);
    QByteArray got;
    EXPECT_TRUE(client.readToEnd(&got));
    EXPECT_EQ(got, k.reply);
    EXPECT_TRUE(waitFor([&] { return !c->isConnected(); }));
    EXPECT_EQ(c->statusText(), QStringLiteral("TCP/IP Listening (%1)").arg(port));
  }
}

// A save that asks the operator runs a modal loop; the client that asked for
// it may go, or be replaced, before the operator answers. The program goes on,
// and the reply reaches only a connection that is still there.
TEST_F(RemoteControllerTest, AConnectionThatGoesWhileItsSaveAsksTheOperator) {
  setUpShow();
  enum class Meanwhile { ClientCloses, NewerClientConnects };
  for (Meanwhile meanwhile : {Meanwhile::ClientCloses, Meanwhile::NewerClientConnects}) {
    SCOPED_TRACE(meanwhile == Meanwhile::ClientCloses ? "the client closes" : "a newer client connects");
    auto c = make();
    c->chooseRow(RemoteController::TcpRow);
    QSignalSpy processed(c.get(), &RemoteController::messageProcessed);
    auto a = std::make_unique<QTcpSocket>();
    a->connectToHost(kLocal, c->tcpListenPort());
    ASSERT_TRUE(waitFor([&] { return c->isConnected(); }));
    QTcpSocket b;
    // Called while SA is being processed. The alert callback runs where the operator's modal loop
    // would, so the client goes away while the controller is in the middle of its message, and the
    // save then reports failure.
    doc.onSave = [&] {
      SheetRunner::Responder r;
      r.onAlert = [&](const AlertSpec&) {
        if (meanwhile == Meanwhile::ClientCloses) {
          a->abort();
        } else {
          b.connectToHost(kLocal, c->tcpListenPort());
          EXPECT_TRUE(waitFor([&] { return b.state() == QAbstractSocket::ConnectedState; }));
        }
        // What the loop does meanwhile, deferred deletions included.
        QTest::qWait(200);
        return SheetRunner::alertReturnForIndex(0);
      };
      SheetRunner::setResponder(r);
      SheetRunner::runAlert({QStringLiteral("The show could not be saved."), {}, {"OK"}});
      SheetRunner::clearResponder();
      return false;
    };
    a->write("SA");
    a->flush();
    ASSERT_TRUE(waitFor([&] { return processed.size() == 1; }));
    // The callback refers to a, b and c of this pass, which are gone in the next one.
    doc.onSave = nullptr;
    if (meanwhile == Meanwhile::ClientCloses) {
      EXPECT_TRUE(waitFor([&] { return !c->isConnected(); }));
    } else {
      // The replaced client is closed once it has its answers; the newer one
      // is served.
      EXPECT_TRUE(waitFor([&] { return a->state() == QAbstractSocket::UnconnectedState; }));
      EXPECT_TRUE(c->isConnected());
      b.write("SF");
      EXPECT_EQ(QString::fromUtf8(readExactly(b, 7)), "My Show");
    }
    // The controller is whole: a new client is served.
    QTcpSocket next;
    next.connectToHost(kLocal, c->tcpListenPort());
    ASSERT_TRUE(waitFor([&] { return next.state() == QAbstractSocket::ConnectedState; }));
    next.write("SF");
    EXPECT_EQ(QString::fromUtf8(readExactly(next, 7)), "My Show");
  }
}

// ---- input during modal runs ------------------------------------------------------------------------

// While the delete question or the save-changes question runs modally,
// remote input waits and then acts, in the order it came, after the
// question has ended; a take it asks for runs before the next message. The
// remote set-up sheet runs no modal loop and holds nothing back.
TEST_F(RemoteControllerTest, InputDuringAModalQuestionActsAfterItInOrder) {
  setUpShow();
  enum class Question { DeleteAlert, SaveChangesSheet, SetUpSheet };
  struct Case {
    const char* what;
    Question question;
    bool overUdp;
    bool held;
  };
  const Case cases[] = {
      {"the delete question, over TCP", Question::DeleteAlert, false, true},
      {"the save-changes question, over TCP", Question::SaveChangesSheet, false, true},
      {"the save-changes question, over UDP", Question::SaveChangesSheet, true, true},
      {"the remote set-up sheet, over TCP", Question::SetUpSheet, false, false},
  };
  // VU is a query, so four calls answer for five messages; its reply 12 is checked on its own
  // further down.
  const QByteArray messages[] = {"KL", "TA", "NX", "GO12", "VU"};
  const QStringList performed = {"programAbort", "programStartKey", "selectNextRoll",
                                 "selectFirstRollWithNumberString:12"};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    resetShowState();
    auto c = make();
    c->chooseRow(k.overUdp ? RemoteController::UdpRow : RemoteController::TcpRow);
    QSignalSpy processed(c.get(), &RemoteController::messageProcessed);
    QTcpSocket client;
    QUdpSocket peer;
    QIODevice* replies = &client;
    if (k.overUdp) {
      ASSERT_TRUE(peer.bind(kPeer, 0));
      c->customPortRadio()->setChecked(true);
      c->sendPortNumTextField()->setValue(peer.localPort());
      c->updateSendPort();
      replies = &peer;
    } else {
      client.connectToHost(kLocal, c->tcpListenPort());
      ASSERT_TRUE(waitFor([&] { return c->isConnected(); }));
    }
    const auto send = [&](const QByteArray& m) {
      if (k.overUdp) {
        peer.writeDatagram(m, kLocal, c->udpListenPort());
      } else {
        client.write(m);
        client.flush();
      }
    };

    // Sent one at a time while the question is up, each once the controller
    // has the one before (waiting, or performed with its take run), so each
    // is a message of its own.
    QStringList callsDuring;
    // Starts at -1, a count that cannot occur, so that a question that did not come up is seen in
    // the checks below.
    int waitingAtEnd = -1;
    const auto whileAsked = [&] {
      for (int i = 0; i < int(std::size(messages)); ++i) {
        send(messages[i]);
        // A held message counts as waiting or as processed, so after message i the sum is i + 1.
        // For the sheet that holds nothing back, the take must also have run, or it could fall
        // behind the next message and change the order.
        EXPECT_TRUE(waitFor([&] {
          // Held: it waits. Not held: it is performed a turn after it came
          // in, and the take it asks for has run.
          return k.held ? c->waitingMessageCount() + processed.size() == i + 1
                        : processed.size() == i + 1 && c->pendingTakeCount() == 0;
        }));
      }
      // Both values are taken while the question is still up; once it ends, the waiting messages
      // may run.
      callsDuring = doc.calls;
      waitingAtEnd = c->waitingMessageCount();
    };
    SheetRunner::Responder r;
    r.onAlert = [&](const AlertSpec&) {
      whileAsked();
      return SheetRunner::alertReturnForIndex(1);
    };
    r.onSheet = [&](QDialog* sheet) {
      whileAsked();
      // runSheet() runs modally until the sheet is ended, so the save-changes sheet is ended here.
      // The set-up sheet blocks nothing and is left open.
      if (k.question == Question::SaveChangesSheet) SheetRunner::endSheet(sheet, 1);
    };
    SheetRunner::setResponder(r);
    QWidget window;
    QDialog saveChanges;
    switch (k.question) {
      case Question::DeleteAlert:
        SheetRunner::runAlert({QStringLiteral("Do you want to remove the clip?"), {}, {"Remove", "Cancel"}}, &window);
        break;
      case Question::SaveChangesSheet: SheetRunner::runSheet(&saveChanges, &window); break;
      case Question::SetUpSheet: c->openSetupRemoteWindow(&window); break;
    }
    // Taken before events run again: a held message must not be performed while the question is
    // being closed, but on a later turn.
    const QStringList callsRightAfter = doc.calls;

    if (k.held) {
      EXPECT_TRUE(callsDuring.isEmpty()) << callsDuring.join(", ").toStdString();
      EXPECT_EQ(waitingAtEnd, int(std::size(messages)));
      EXPECT_TRUE(callsRightAfter.isEmpty()) << "performed inside the question's end";
    } else {
      EXPECT_EQ(callsDuring.join(", ").toStdString(), performed.join(", ").toStdString());
      EXPECT_EQ(waitingAtEnd, 0);
    }
    EXPECT_TRUE(waitFor([&] { return processed.size() == int(std::size(messages)); }));
    EXPECT_EQ(doc.calls.join(", ").toStdString(), performed.join(", ").toStdString());
    // The query was answered to its sender, after the cue it followed.
    QByteArray answer;
    EXPECT_TRUE(waitFor([&] {
      if (k.overUdp) {
        while (peer.hasPendingDatagrams()) answer += peer.receiveDatagram().data();
      } else {
        answer += replies->readAll();
      }
      return answer.size() >= 2;
    }));
    EXPECT_EQ(answer, "12");
    // The responder refers to locals of this pass, so it must not outlive them.
    SheetRunner::clearResponder();
  }
}

// ---- settings, sheet and clean-up -----------------------------------------------------------------

TEST_F(RemoteControllerTest, StartUpWritesTheMissingDefaults) {
  auto c = make();
  QSettings s;
  // A machine without a host name gives an empty text, for which the name falls back to Computer
  // Name.
  const QString host = QHostInfo::localHostName();
  EXPECT_EQ(s.value("remoteName").toString(), host.isEmpty() ? QStringLiteral("Computer Name") : host);
  EXPECT_EQ(c->remoteName(), s.value("remoteName").toString());
  EXPECT_EQ(s.value("remoteDelay").toDouble(), 0.0);
  EXPECT_EQ(s.value("portNum").toString(), "7000");
  // remoteMode is not among the defaults: it is written when a mode is chosen or restored, so
  // until then its absence can be told from "none".
  EXPECT_FALSE(s.contains("remoteMode"));
  EXPECT_FALSE(c->sendPortNumTextField()->isEnabled());

  s.setValue("remoteName", "Booth");
  s.setValue("remoteDelay", 1.5);
  auto d = make();
  EXPECT_EQ(d->remoteName(), "Booth");
  EXPECT_DOUBLE_EQ(d->remoteDelay(), 1.5);
}

TEST_F(RemoteControllerTest, RemoteDelayIsAFiniteTimeNotBelowZero) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double given, kept;
  };
  // NaN and values below zero become 0; too large a value, infinity included, becomes the maximum.
  // Comparisons such as NaN < 0 are false, so a plain clamp could let NaN through.
  const Case cases[] = {{2.5, 2.5},
                        {0.0, 0.0},
                        {-1.0, 0.0},
                        {std::numeric_limits<double>::quiet_NaN(), 0.0},
                        {-inf, 0.0},
                        {inf, RemoteController::kMaxRemoteDelay},
                        {1e12, RemoteController::kMaxRemoteDelay}};
  auto c = make();
  for (const Case& k : cases) {
    c->setRemoteDelay(k.given);
    EXPECT_DOUBLE_EQ(c->remoteDelay(), k.kept);
    EXPECT_DOUBLE_EQ(QSettings().value("remoteDelay").toDouble(), k.kept);
  }
  // The same rule holds on reading: the text nan converts to a real NaN, -3 is a number below
  // zero, and abc is no number at all.
  for (const char* stored : {"nan", "-3", "abc"}) {
    QSettings().setValue("remoteDelay", QString::fromLatin1(stored));
    EXPECT_DOUBLE_EQ(make()->remoteDelay(), 0.0) << stored;
  }
}

TEST_F(RemoteControllerTest, SetupSheetCommitsItsFieldsOnDone) {
  auto c = make();
  QWidget window;
  // Leaves the tabs on another page, so that index 0 below proves that opening the sheet goes back
  // to the first.
  c->remoteSetupMainTab()->setCurrentIndex(3);
  c->openSetupRemoteWindow(&window);
  EXPECT_EQ(c->remoteSetupMainTab()->currentIndex(), 0);
  EXPECT_EQ(sheetsShown.size(), 1);
  c->setupRemoteWindow()->nameField()->setText(QStringLiteral("Stage Left"));
  c->remoteDelayField()->setValue(0.75);
  // The fields are edited on the open sheet; done() is the step that hands the name and the delay
  // to the controller, saves the name and marks the document edited once.
  c->setupRemoteWindow()->done();
  EXPECT_EQ(c->remoteName(), "Stage Left");
  EXPECT_EQ(QSettings().value("remoteName").toString(), "Stage Left");
  EXPECT_DOUBLE_EQ(c->remoteDelay(), 0.75);
  EXPECT_EQ(doc.calls, QStringList{"documentEdited"});

  c->delayOnTakeCheckbox()->setChecked(true);
  EXPECT_TRUE(c->delayOnTakePopup()->isEnabled());
  c->delayOnTakeCheckbox()->setChecked(false);
  EXPECT_FALSE(c->delayOnTakePopup()->isEnabled());
}

TEST_F(RemoteControllerTest, CleanUpClosesEverything) {
  auto c = make();
  c->chooseRow(RemoteController::TcpRow);
  QTcpSocket client;
  client.connectToHost(kLocal, c->tcpListenPort());
  ASSERT_TRUE(waitFor([&] { return c->isConnected(); }));
  // Choosing No Control would store "none"; cleanUp() closes the sockets and resets the row and
  // the status without writing the mode.
  c->cleanUp();
  EXPECT_EQ(c->selectedRow(), 0);
  EXPECT_FALSE(c->isListening() || c->isConnected() || c->isUDPListening());
  EXPECT_EQ(c->statusText(), "Not Connected");
  EXPECT_EQ(c->statusColor(), Status::Label);
  EXPECT_FALSE(c->sendPortNumViewShown());
  EXPECT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
  // The mode stays remembered for the next show window.
  EXPECT_EQ(storedMode(), "tcp");
}

TEST_F(RemoteControllerTest, AFloodOfDatagramsIsServedInTurns) {
  auto c = make();
  c->chooseRow(RemoteController::UdpRow);
  QSignalSpy processed(c.get(), &RemoteController::messageProcessed);
  QUdpSocket peer;
  ASSERT_TRUE(peer.bind(kPeer, 0));
  // The datagrams are written before events run again, so they wait in the socket together. XY is
  // no command and has no reply, so the processed messages are what is left to count.
  for (int i = 0; i < 100; ++i) peer.writeDatagram("XY", kLocal, c->udpListenPort());
  EXPECT_TRUE(waitFor([&] { return processed.size() == 100; })) << processed.size() << " " << c->statusText().toStdString();
  EXPECT_TRUE(c->statusText().startsWith("UDP Listening"));
}

TEST_F(RemoteControllerTest, ControllerRowListensAndAnswersHeartbeats) {
  VirtualScheduler vs;
  Scheduler::setMain(&vs);
  auto c = make();
  EXPECT_TRUE(c->setMode(QStringLiteral("kp40")));
  EXPECT_TRUE(c->isKP40());
  EXPECT_TRUE(c->isUDPListening());
  EXPECT_EQ(c->statusText(), "KP40 Listening");
  EXPECT_EQ(c->statusColor(), Status::Orange);
  EXPECT_EQ(storedMode(), "kp40");
  // In this mode the reply port shown is 9760, not the 7000 that the UDP row starts with.
  EXPECT_EQ(c->sendPortNumTextField()->value(), 9760);

  c->setLastMessage(QStringLiteral("H2"));
  EXPECT_EQ(c->processLastMessage(), "A2");
  EXPECT_TRUE(c->kp40Connected());
  EXPECT_EQ(c->statusText(), "KP40 Connected");
  EXPECT_EQ(c->statusColor(), Status::Green);
  // 9.9 s and 0.1 s make ten seconds since the heartbeat, the point at which the status drops back
  // to listening.
  vs.advance(9.9);
  EXPECT_TRUE(c->kp40Connected());
  vs.advance(0.1);
  EXPECT_FALSE(c->kp40Connected());
  EXPECT_EQ(c->statusText(), "KP40 Listening");

  // After leaving the mode the same H2 gets an empty reply, which matches the H rows of the
  // command table.
  c->chooseRow(RemoteController::NoControlRow);
  EXPECT_FALSE(c->isKP40());
  c->setLastMessage(QStringLiteral("H2"));
  EXPECT_EQ(c->processLastMessage(), "");
  Scheduler::setMain(nullptr);
}
