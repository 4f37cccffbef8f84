/*
 * Speaks a symmetric call and reply protocol of CBOR maps over a TCP socket. Each side sends a
 * hello first, and nothing else is accepted until the peer's hello has matched. Outgoing calls
 * wait in pending_ under their id until a reply, an error, a time-out or close() ends them.
 * Incoming calls are checked against the served method table before the handler runs. Handlers and
 * signals may delete the connection, which is why several methods watch themselves through a
 * QPointer.
 */
#include "platform/rpc/rpc_connection.h"

#include <QCborMap>
#include <QTcpSocket>

namespace cdk::rpc {

namespace {

// A peer that leaves this much of what we sent unread is dropped.
constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;

QCborMap hello() {
  QCborMap m;
  m.insert(QStringLiteral("t"), QStringLiteral("hello"));
  m.insert(QStringLiteral("proto"), QString::fromLatin1(kProtocolName));
  m.insert(QStringLiteral("v"), kProtocolVersion);
  return m;
}

}  // namespace

Connection::Connection(const MethodTable* served, QObject* parent) : QObject(parent), served_(served) {}

Connection::~Connection() {
  if (socket_) {
    // Disconnected first, so that abort() cannot signal back into an object that is being
    // destroyed.
    socket_->disconnect(this);
    socket_->abort();
  }
}

void Connection::connectToHost(const QHostAddress& address, quint16 port) {
  auto* socket = new QTcpSocket(this);
  attach(socket);
  connect(socket, &QTcpSocket::connected, this, [this] { sendHello(); });
  socket->connectToHost(address, port);
}

void Connection::adopt(QTcpSocket* socket) {
  socket->setParent(this);
  attach(socket);
  if (socket->state() == QAbstractSocket::ConnectedState) {
    sendHello();
    // Bytes that came before the signals were attached may bring no readyRead of their own, so
    // they are read now.
    if (socket->bytesAvailable() > 0) readIncoming();
  } else {
    close(QStringLiteral("not connected"));
  }
}

void Connection::attach(QTcpSocket* socket) {
  socket_ = socket;
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  connect(socket, &QTcpSocket::readyRead, this, &Connection::readIncoming);
  connect(socket, &QTcpSocket::disconnected, this, [this] { close(QStringLiteral("closed by the peer")); });
  connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
    close(socket_ ? socket_->errorString() : QStringLiteral("socket error"));
  });
  // Connecting and the peer's hello together take no longer than a reply.
  helloTimeout_ = Scheduler::main().callAfter(replyTimeout_, &owner_, [this] {
    if (!helloReceived_) close(QStringLiteral("no hello from the peer"));
  });
}

QHostAddress Connection::peerAddress() const { return socket_ ? socket_->peerAddress() : QHostAddress(); }
quint16 Connection::peerPort() const { return socket_ ? socket_->peerPort() : 0; }

void Connection::sendHello() { send(hello()); }

void Connection::send(const QCborMap& message) {
  if (closed_ || !socket_) return;
  socket_->write(encodeFrame(message));
  // The socket queues without a limit of its own, so a peer that stops reading would make this
  // side's memory grow.
  if (socket_->bytesToWrite() > kMaxUnsentBytes) close(QStringLiteral("the peer reads nothing"));
}

// Puts bytes on the wire without a frame around them and without the limit on unsent data that
// send() applies.
void Connection::writeRaw(const QByteArray& bytes) {
  if (!closed_ && socket_) socket_->write(bytes);
}

void Connection::call(const QString& method, const QCborArray& args, ReplyHandler handler) {
  if (!isOpen()) {
    const QString why = closed_ ? closeReason_ : QStringLiteral("not connected");
    // The failure is reported from the scheduler, so the caller is not called back before call()
    // has returned.
    Scheduler::main().callAfter(0, &owner_, [handler = std::move(handler), why] {
      if (handler) handler({false, {}, why});
    });
    return;
  }
  const qint64 id = nextId_++;
  Pending p;
  p.handler = std::move(handler);
  p.timeout = Scheduler::main().callAfter(replyTimeout_, &owner_, [this, id] {
    finish(id, {false, {}, QStringLiteral("no reply within the time-out")});
  });
  // Registered before sending, because send() may close the connection, and close() must then find
  // this call and fail it.
  pending_.emplace(id, std::move(p));
  QCborMap m;
  m.insert(QStringLiteral("t"), QStringLiteral("call"));
  m.insert(QStringLiteral("id"), id);
  m.insert(QStringLiteral("m"), method);
  m.insert(QStringLiteral("a"), args);
  m.insert(QStringLiteral("ow"), false);
  send(m);
}

bool Connection::callOneway(const QString& method, const QCborArray& args) {
  if (!isOpen()) return false;
  QCborMap m;
  m.insert(QStringLiteral("t"), QStringLiteral("call"));
  // A one-way call gets no reply but carries an id all the same, as handleCall refuses calls
  // without one.
  m.insert(QStringLiteral("id"), nextId_++);
  m.insert(QStringLiteral("m"), method);
  m.insert(QStringLiteral("a"), args);
  m.insert(QStringLiteral("ow"), true);
  send(m);
  return true;
}

void Connection::finish(qint64 id, const Reply& reply) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;  // a late reply after its time-out
  // Taken out of the map before the handler runs. The handler may then start new calls or delete
  // the connection, since no member is touched after it.
  Pending p = std::move(it->second);
  pending_.erase(it);
  p.timeout.cancel();
  if (p.handler) p.handler(reply);
}

void Connection::close(const QString& reason) {
  if (closed_) return;
  closed_ = true;
  closeReason_ = reason;
  helloTimeout_.cancel();
  if (socket_) {
    // Without this, abort() would emit disconnected and come back here with another reason.
    socket_->disconnect(this);
    socket_->abort();
  }
  const QPointer<Connection> self(this);
  // Moved to a local map, so the loop does not depend on members while handlers run; a handler may
  // destroy the connection, and the check after each one then stops the loop.
  std::map<qint64, Pending> pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, p] : pending) {
    p.timeout.cancel();
    if (p.handler) p.handler({false, {}, reason});
    if (!self) return;
  }
  emit closed(reason);
}

void Connection::readIncoming() {
  const QPointer<Connection> self(this);
  while (self && !closed_ && socket_ && socket_->bytesAvailable() > 0) {
    // Taken in pieces of at most 64 KiB. The complete frames in reader_ are handled before more is
    // read, and a partial one stays there for the next piece.
    reader_.append(socket_->read(64 * 1024));
    QCborMap message;
    for (;;) {
      const FrameReader::Status status = reader_.next(&message);
      if (status == FrameReader::Status::NeedMore) break;
      if (status == FrameReader::Status::TooLarge) return close(QStringLiteral("frame over the size limit"));
      if (status == FrameReader::Status::NotAMap) return close(QStringLiteral("frame is not a message"));
      handleMessage(message);
      // Handling a message can close or delete the connection; frames still buffered are then
      // dropped.
      if (!self || closed_) return;
    }
  }
}

void Connection::handleMessage(const QCborMap& message) {
  const QString type = message.value(QStringLiteral("t")).toString();
  if (!helloReceived_) {
    // The first message must be a hello with the same protocol name and exactly the same version;
    // anything else ends the connection.
    if (type != QLatin1String("hello") ||
        message.value(QStringLiteral("proto")).toString() != QLatin1String(kProtocolName) ||
        !message.value(QStringLiteral("v")).isInteger() ||
        message.value(QStringLiteral("v")).toInteger() != kProtocolVersion)
      return close(QStringLiteral("the peer does not speak this protocol"));
    helloReceived_ = true;
    helloTimeout_.cancel();
    // Set before ready() is emitted, so that whoever answers the signal finds the connection
    // already open.
    open_ = true;
    emit ready();
    return;
  }
  const QCborValue id = message.value(QStringLiteral("id"));
  // Handled before the id check because a call without an id is merely refused, whereas other
  // messages without one close the connection.
  if (type == QLatin1String("call")) return handleCall(message);
  if (!id.isInteger()) return close(QStringLiteral("message without an id"));
  if (type == QLatin1String("reply")) return finish(id.toInteger(), {true, message.value(QStringLiteral("r")), {}});
  if (type == QLatin1String("error")) {
    QString text = message.value(QStringLiteral("e")).toString();
    // The text comes from the peer, so its length is capped before it reaches a reply handler.
    if (text.size() > kMaxStringChars) text.truncate(kMaxStringChars);
    return finish(id.toInteger(), {false, {}, text.isEmpty() ? QStringLiteral("error") : text});
  }
  // Anything else (a second hello included) is ignored.
}

void Connection::handleCall(const QCborMap& message) {
  const QCborValue id = message.value(QStringLiteral("id"));
  const QCborValue methodValue = message.value(QStringLiteral("m"));
  const QCborValue argsValue = message.value(QStringLiteral("a"));
  const bool oneway = message.value(QStringLiteral("ow")).toBool(false);
  const auto refuse = [&](const QString& method, const QString& why) {
    // An error goes back only when the caller waits for an answer and gave an id to address it to.
    // callRefused is emitted in either case.
    if (!oneway && id.isInteger()) {
      QCborMap e;
      e.insert(QStringLiteral("t"), QStringLiteral("error"));
      e.insert(QStringLiteral("id"), id);
      e.insert(QStringLiteral("e"), why);
      send(e);
    }
    emit callRefused(method, why);
  };
  if (!id.isInteger()) return refuse(QString(), QStringLiteral("call without an id"));
  QString method = methodValue.toString();
  // Bounds a name chosen by the peer before it is looked up, echoed in an error and passed to
  // callRefused.
  if (method.size() > 256) method.truncate(256);
  const MethodSpec* spec = served_ ? served_->find(method) : nullptr;
  if (!methodValue.isString() || !spec) return refuse(method, QStringLiteral("unknown method"));
  // Both sides must agree on whether a reply is due: a two-way call to a one-way method would
  // otherwise wait until its time-out.
  if (spec->oneway != oneway)
    return refuse(method, spec->oneway ? QStringLiteral("%1 is one-way").arg(method)
                                       : QStringLiteral("%1 waits for its reply").arg(method));
  if (!argsValue.isArray()) return refuse(method, QStringLiteral("arguments are not a list"));
  const QCborArray args = argsValue.toArray();
  const QString why = checkArguments(*spec, args);
  if (!why.isEmpty()) return refuse(method, why);
  const QPointer<Connection> self(this);
  QCborValue result = handler_ ? handler_(*spec, args) : QCborValue();
  // The handler may have deleted or closed the connection, so self is tested before any member is
  // read.
  if (!self || closed_ || oneway || withholdReplies_) return;
  // A handler without a result still owes the caller an answer, which then carries null.
  if (result.isInvalid() || result.isUndefined()) result = QCborValue(nullptr);
  QCborMap r;
  r.insert(QStringLiteral("t"), QStringLiteral("reply"));
  r.insert(QStringLiteral("id"), id);
  r.insert(QStringLiteral("r"), result);
  send(r);
}

}  // namespace cdk::rpc
