#pragma once
// A remote controller's peers on loopback for the tests of its command
// tables: a TCP client and a UDP peer that send one message each and read
// its reply, and the check of what one message did to the show. Header only,
// so the shared test support still links no remote code.

#include "remote/fake_command_target.h"
#include "remote/remote_controller.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QIODevice>
#include <QNetworkDatagram>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <functional>

namespace cdk::test {

inline constexpr int kLoopbackDeadlineMs = 60000;  // a safety limit, never a measured time

// The controller listens on the first; a peer on the second is not the
// controller's own host, so replies to it are replies to someone else.
inline const QHostAddress kLocal{QStringLiteral("127.0.0.1")};
inline const QHostAddress kPeer{QStringLiteral("127.0.0.2")};

inline bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kLoopbackDeadlineMs); }

// n bytes, however many reads they take (fewer only at the deadline).
inline QByteArray readExactly(QIODevice& d, qsizetype n) {
  QByteArray got;
  waitFor([&] {
    got += d.read(n - got.size());
    return got.size() >= n;
  });
  return got;
}

// Writes one message on the client's connection and, once the controller
// has processed it, reads its reply: as many bytes as the expected reply
// has, or what has come by then when none is expected.
inline QString tcpExchange(QTcpSocket& client, const QSignalSpy& processed, const QByteArray& message,
                           const QString& expectedReply) {
  const qsizetype before = processed.size();
  client.write(message);
  client.flush();
  EXPECT_TRUE(waitFor([&] { return processed.size() > before; }));
  const QByteArray expected = expectedReply.toUtf8();
  return QString::fromUtf8(expected.isEmpty() ? client.readAll() : readExactly(client, expected.size()));
}

// Binds the peer on the second loopback address and makes its port the
// controller's custom reply port.
inline bool replyToPeer(RemoteController& c, QUdpSocket& peer) {
  if (!peer.bind(kPeer, 0)) return false;
  c.customPortRadio()->setChecked(true);
  c.sendPortNumTextField()->setValue(peer.localPort());
  c.updateSendPort();
  return true;
}

// Sends one datagram from the peer and, once the controller has processed
// it, its reply: waited for when one is expected, otherwise whatever is
// already there (a reply that should not be comes on the same turn).
inline QString udpExchange(QUdpSocket& peer, RemoteController& c, const QSignalSpy& processed,
                           const QByteArray& message, bool replyExpected) {
  const qsizetype before = processed.size();
  peer.writeDatagram(message, kLocal, c.udpListenPort());
  EXPECT_TRUE(waitFor([&] { return processed.size() > before; }));
  if (!replyExpected) {
    QCoreApplication::processEvents();
    return peer.hasPendingDatagrams() ? QString::fromUtf8(peer.receiveDatagram().data()) : QString();
  }
  waitFor([&] { return peer.hasPendingDatagrams(); });
  return QString::fromUtf8(peer.receiveDatagram().data());
}

// What one message did: the calls it must make (a take runs on a later turn
// of the event loop) and nothing else, and its reply.
inline void expectOutcome(const FakeCommandTarget& doc, const QStringList& calls, const QString& reply,
                          const QString& got) {
  if (!calls.isEmpty()) waitFor([&] { return doc.calls.size() >= calls.size(); });
  QCoreApplication::processEvents();
  EXPECT_EQ(doc.calls, calls);
  EXPECT_EQ(got, reply);
}

}  // namespace cdk::test
