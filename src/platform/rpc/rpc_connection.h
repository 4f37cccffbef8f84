#pragma once
// One show-sync connection: a TCP stream of frames (rpc_frame.h) carrying a
// hello each way, calls with ids, their replies or errors, and one-way calls.
//
// Everything is asynchronous and on the main thread: a call returns at once
// and its handler runs when the reply arrives, when the peer answers with an
// error, when no reply came within the reply time-out, or when the
// connection ends first. Calls from the peer are dispatched only when their
// method is in the table this side serves and their arguments fit it; any
// other call is answered with an error (a one-way call is dropped).
//
// The connection ends (closed() once, then nothing more) when the peer
// closes it, on a socket error, on a frame over the cap or one that is not a
// message, or on a hello of another protocol. Timers run on the main
// Scheduler and die with the connection.

#include "platform/rpc/rpc_frame.h"
#include "platform/rpc/rpc_methods.h"
#include "platform/time/scheduler.h"

#include <QCborArray>
#include <QCborValue>
#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

class QTcpSocket;

namespace cdk::rpc {

inline constexpr const char* kProtocolName = "cdkls";
inline constexpr int kProtocolVersion = 1;
inline constexpr double kDefaultReplyTimeout = 8.0;

struct Reply {
  bool ok = false;
  QCborValue value;  // the result when ok
  QString error;     // why not, when not ok
};

class Connection : public QObject {
  Q_OBJECT
 public:
  using ReplyHandler = std::function<void(const Reply&)>;
  // A dispatched call: its method and checked arguments. The answer of a
  // call that waits is the returned value (an invalid value answers null).
  using CallHandler = std::function<QCborValue(const MethodSpec& method, const QCborArray& args)>;

  // served: the methods the peer may call here (may be null: none).
  explicit Connection(const MethodTable* served, QObject* parent = nullptr);
  ~Connection() override;

  void setCallHandler(CallHandler handler) { handler_ = std::move(handler); }
  void setReplyTimeout(double seconds) { replyTimeout_ = seconds; }
  double replyTimeout() const { return replyTimeout_; }

  // Client side: connects and sends the hello. ready() follows the peer's
  // hello; closed() follows a failure, also when no hello came within the
  // reply time-out.
  void connectToHost(const QHostAddress& address, quint16 port);
  // Server side: takes over an accepted socket and sends the hello.
  void adopt(QTcpSocket* socket);

  // A call that waits for its reply; handler runs exactly once (never
  // within this call), unless the connection object is destroyed first.
  void call(const QString& method, const QCborArray& args, ReplyHandler handler);
  // A call that expects nothing back; false when the connection is not open.
  bool callOneway(const QString& method, const QCborArray& args);

  // Hello exchanged, not closed.
  bool isOpen() const { return open_ && !closed_; }
  bool isClosed() const { return closed_; }
  QString closeReason() const { return closeReason_; }
  QHostAddress peerAddress() const;
  quint16 peerPort() const;
  int pendingCallCount() const { return int(pending_.size()); }

  // Ends the connection: pending calls fail, closed() is emitted.
  void close(const QString& reason = QStringLiteral("closed"));
  // Calls are still dispatched but never answered (a stalled peer, for
  // tests and the test server).
  void setWithholdReplies(bool on) { withholdReplies_ = on; }
  // Writes raw bytes (tests of hostile peers only).
  void writeRaw(const QByteArray& bytes);

 signals:
  void ready();
  void closed(const QString& reason);
  // A call from the peer was refused (unknown method or bad arguments).
  void callRefused(const QString& method, const QString& why);

 private:
  void attach(QTcpSocket* socket);
  void sendHello();
  void readIncoming();
  void handleMessage(const QCborMap& message);
  void handleCall(const QCborMap& message);
  void send(const QCborMap& message);
  void finish(qint64 id, const Reply& reply);

  const MethodTable* served_;
  CallHandler handler_;
  QTcpSocket* socket_ = nullptr;
  FrameReader reader_;
  double replyTimeout_ = kDefaultReplyTimeout;
  bool withholdReplies_ = false;
  bool helloReceived_ = false;
  bool open_ = false;
  bool closed_ = false;
  QString closeReason_;
  qint64 nextId_ = 1;
  struct Pending {
    ReplyHandler handler;
    ScheduledCall timeout;
  };
  std::map<qint64, Pending> pending_;
  ScheduledCall helloTimeout_;
  QObject owner_;  // owns the connection's timers and deferred handlers
};

}  // namespace cdk::rpc
