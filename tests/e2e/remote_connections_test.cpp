// The real program's TCP remote when connections end at awkward moments: a
// client that writes a command and ends its side (`printf SF | nc -q1 ...`)
// gets its reply; a client that goes, or is replaced by a newer one, while
// its save asks the operator (the save panel, the failed-save alert) leaves a
// program that goes on and answers the next client.

#include "support/program_runner.h"
#include "support/program_show.h"
#include "support/remote_client.h"

#include <QDir>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace cdk;
using cdk::test::ProgramRunner;
using cdk::test::portFree;
using cdk::test::query;

namespace {

constexpr quint16 kPort = test::kRemotePort;

// Connects with the plain sockets, sends the bytes, ends its side and reads
// until the program closes: what came back, or "<no end>" when the program
// never closed.
QByteArray sendEndAndRead(const QByteArray& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return "<no connection>";
  }
  ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  QByteArray got;
  const bool ended = QTest::qWaitFor(
      [&] {
        char buf[4096];
        for (;;) {
          const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
          if (n > 0) {
            got.append(buf, n);
            continue;
          }
          return n == 0;
        }
      },
      ProgramRunner::kDeadlineSeconds * 1000);
  ::close(fd);
  return ended ? got : QByteArray("<no end>");
}

// While the operator is asked (the window of that title is up), the client
// that sent "SA" closes, or a newer client connects; then the operator
// answers with the key. The program must still run and answer the probe
// query as before.
enum class Meanwhile { ClientCloses, NewerClientConnects };

struct Probe {
  QByteArray query;
  QString reply;
};

void saveAskedThenConnectionGoes(ProgramRunner& program, const Probe& probe, const QString& asking,
                                 const QString& answerKey, Meanwhile meanwhile) {
  SCOPED_TRACE(meanwhile == Meanwhile::ClientCloses ? "the client closes" : "a newer client connects");
  auto client = std::make_unique<QTcpSocket>();
  ASSERT_TRUE(ProgramRunner::connectWhenListening(*client, kPort));
  ASSERT_EQ(query(*client, probe.query), probe.reply);
  client->write("SA");
  client->flush();
  const QString window = program.waitForWindow(asking);
  ASSERT_FALSE(window.isEmpty()) << program.stderrLines().join('\n').toStdString();
  QTcpSocket newer;
  if (meanwhile == Meanwhile::ClientCloses) {
    client->disconnectFromHost();
    client.reset();
  } else {
    ASSERT_TRUE(ProgramRunner::connectWhenListening(newer, kPort));
  }
  // Give the program's loop the time to see the connection change.
  QTest::qWait(500);
  ASSERT_TRUE(program.pressKeys(window, answerKey));
  ASSERT_TRUE(program.waitForWindowGone(asking));
  QTest::qWait(300);
  ASSERT_EQ(program.process().state(), QProcess::Running) << program.stderrLines().join('\n').toStdString();
  if (meanwhile == Meanwhile::NewerClientConnects) {
    EXPECT_EQ(query(newer, probe.query), probe.reply);
    newer.disconnectFromHost();
  }
  QTcpSocket next;
  ASSERT_TRUE(ProgramRunner::connectWhenListening(next, kPort));
  EXPECT_EQ(query(next, probe.query), probe.reply);
}

}  // namespace

TEST(RemoteConnections, TheSavePanelOfANeverSavedShowOutlivesItsClient) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  if (!portFree(kPort)) GTEST_SKIP() << "port 4647 is in use";
  ProgramRunner program;
  program.setDefault("remoteMode", "tcp");
  const QString window = program.startWithNewShow();
  ASSERT_FALSE(window.isEmpty()) << program.stderrLines().join('\n').toStdString();
  // The restored mode shows its set-up sheet; Return is its Done.
  const QString sheet = program.waitForWindow("Remote Control");
  ASSERT_FALSE(sheet.isEmpty());
  ASSERT_TRUE(program.pressKeys(sheet, "Return"));
  ASSERT_TRUE(program.waitForWindowGone("Remote Control"));
  {
    QTcpSocket probe;
    ASSERT_TRUE(ProgramRunner::connectWhenListening(probe, kPort));
    // Nothing is on air in a new show.
    if (query(probe, "GN") != "N/A" && program.remotePortTakenAtStart())
      GTEST_SKIP() << "port 4647 was taken by another program";
  }
  // Escape cancels the panel.
  for (Meanwhile m : {Meanwhile::ClientCloses, Meanwhile::NewerClientConnects})
    saveAskedThenConnectionGoes(program, {"GN", "N/A"}, "Save As", "Escape", m);
  program.process().kill();
}

TEST(RemoteConnections, AFailedSaveAlertOutlivesItsClientAndAHalfClosedClientIsAnswered) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  if (!portFree(kPort)) GTEST_SKIP() << "port 4647 is in use";
  ProgramRunner program;
  const QString folder = QDir(program.home()).filePath("shows");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString still = test::saveCard(program.home());
  ASSERT_FALSE(still.isEmpty());
  const QString name = test::uniqueShowName("Matinee");
  const QString file = test::writeProgramShow(
      folder, name, {test::storedStillRoll(0, QStringLiteral("Card"), QStringLiteral("1"), still)},
      {{"colorDepth", qint64(2)}});
  ASSERT_FALSE(file.isEmpty());

  program.setDefault("remoteMode", "tcp");
  ASSERT_TRUE(program.start({file}));
  ASSERT_TRUE(program.waitForLine("Cuedeck Plus X has launched.")) << program.stderrLines().join('\n').toStdString();
  const QString sheet = program.waitForWindow("Remote Control");
  ASSERT_FALSE(sheet.isEmpty());
  ASSERT_TRUE(program.pressKeys(sheet, "Return"));
  ASSERT_TRUE(program.waitForWindowGone("Remote Control"));

  // Half-closed: the command that came before the end is answered, then the
  // connection closes.
  const QByteArray answered = sendEndAndRead("SF");
  if (answered != name.toUtf8() && program.remotePortTakenAtStart()) GTEST_SKIP() << "port 4647 was taken by another program";
  EXPECT_EQ(answered, name.toUtf8());

  // The show's folder goes (even root cannot save into it then): each save
  // fails with its alert, whose Return is OK.
  ASSERT_TRUE(QDir(folder).removeRecursively());
  for (Meanwhile m : {Meanwhile::ClientCloses, Meanwhile::NewerClientConnects})
    saveAskedThenConnectionGoes(program, {"SF", name}, QStringLiteral("Cuedeck Plus X"), "Return", m);
  EXPECT_EQ(sendEndAndRead("SF"), name.toUtf8());
  program.process().kill();
}
