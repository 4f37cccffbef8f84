/*
 * Talks to the program over one TCP socket, judging by silence when a reply is complete.
 * queryUntil repeats query, and takeUntilOnAir alternates command with queryUntil.
 */
#include "support/remote_client.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace cdk::test {

bool portFree(quint16 port) {
  return QTest::qWaitFor(
      [port] {
        // The probe is destroyed after each try, which frees the port again for the program.
        QTcpServer probe;
        return probe.listen(QHostAddress::AnyIPv4, port);
      },
      30000);
}

QString query(QTcpSocket& s, const QByteArray& command) {
  s.write(command);
  s.flush();
  QByteArray got;
  // Up to 10 s for the first bytes; after them, a gap of 150 ms ends the reply.
  const bool answered = QTest::qWaitFor(
      [&] {
        got += s.readAll();
        return !got.isEmpty();
      },
      10000);
  while (answered && s.waitForReadyRead(150)) got += s.readAll();
  return QString::fromUtf8(got);
}

void command(QTcpSocket& s, const QByteArray& command) {
  s.write(command);
  s.flush();
  QTest::qWait(300);
}

QString queryUntil(QTcpSocket& s, const QByteArray& command, const std::function<bool(const QString&)>& done,
                   double seconds) {
  QElapsedTimer t;
  t.start();
  QString reply;
  // Asks at least once, even when seconds is 0.
  do {
    reply = query(s, command);
    if (done(reply)) break;
    QTest::qWait(200);
  } while (t.elapsed() < seconds * 1000);
  return reply;
}

QString takeUntilOnAir(QTcpSocket& s, const QString& name, double seconds) {
  QString onAir;
  QElapsedTimer t;
  t.start();
  // Each round is one take, then up to 3 s of polling.
  while (onAir != name && t.elapsed() < seconds * 1000) {
    command(s, "TA");
    // Long enough for an accepted take to reach air, so that it is not taken twice.
    onAir = queryUntil(s, "GN", [&](const QString& r) { return r == name; }, 3);
  }
  return onAir;
}

}  // namespace cdk::test
