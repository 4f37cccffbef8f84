#pragma once
// A test's side of the two-letter remote over TCP: one query and its reply,
// a command without a reply, and a query asked again until its reply is the
// one awaited.

#include <QByteArray>
#include <QtGlobal>
#include <QString>

#include <functional>

class QTcpSocket;

namespace cdk::test {

// Whether the remote port can be listened on, waiting up to 30 s for
// another program that may hold it for a while.
bool portFree(quint16 port);

// Sends one query and reads its reply of any length: what has come once the
// connection stayed quiet for a moment after the first bytes (empty when
// nothing came within 10 s).
QString query(QTcpSocket& s, const QByteArray& command);

// A command without a reply; the pause keeps the next write out of its read.
void command(QTcpSocket& s, const QByteArray& command);

// Asks again until the reply satisfies done, for up to seconds; the last
// reply either way.
QString queryUntil(QTcpSocket& s, const QByteArray& command, const std::function<bool(const QString&)>& done,
                   double seconds = 20);

// Takes the cued clip until GN names it on air (a take before the clip's
// media check is refused), for up to seconds; what GN answered last.
QString takeUntilOnAir(QTcpSocket& s, const QString& name, double seconds = 30);

}  // namespace cdk::test
