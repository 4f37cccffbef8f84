#pragma once
// A TCP connection on the main thread's event loop whose two directions are
// apart: a peer that ends its side (writes a command, then half-closes) still
// reads what is sent to it afterwards, until this side closes too. The socket
// layer's own TCP socket closes both ways at the end of the peer's stream.
//
// Nothing here runs a caller's code inside a nested event loop: received(),
// inputEnded() and closed() are plain notices. closed() may come from within
// write() or abort(); the object stays valid until it is deleted (use
// deleteLater() from a closed() handler).

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

class QSocketNotifier;

namespace cdk {

class StreamConnection : public QObject {
  Q_OBJECT
 public:
  // Takes the connected, non-blocking or blocking descriptor over.
  explicit StreamConnection(qintptr descriptor, qint64 readChunkSize, QObject* parent = nullptr);
  ~StreamConnection() override;

  // A number no other connection of this process has had.
  quint64 id() const { return id_; }
  // Writing is possible (not closed, failed or aborted).
  bool isOpen() const { return fd_ >= 0 && !closing_; }
  bool inputHasEnded() const { return inputEnded_; }

  // Stops or resumes taking bytes off the socket (the peer's writes then wait
  // in the kernel's buffers, and it is slowed down).
  void setReading(bool on);
  // Takes everything that has arrived now, one received() per chunk, and
  // the end of the peer's stream if it came; never waits.
  void readPending();

  // Queues bytes for the peer; sends what the socket takes at once.
  void write(const QByteArray& bytes);
  qint64 bytesToWrite() const { return out_.size() - outSent_; }
  // Closes once everything queued is sent (or sending fails).
  void closeWhenWritten();
  // Closes now; what is queued is dropped.
  void abort();

 signals:
  void received(const QByteArray& bytes);
  // The peer has ended its side; replies can still reach it.
  void inputEnded();
  void closed();

 private:
  bool readOnce();
  void flush();
  void finish();

  static quint64 nextId_;
  quint64 id_;
  int fd_ = -1;
  qint64 chunk_;
  QSocketNotifier* readNotifier_ = nullptr;
  QSocketNotifier* writeNotifier_ = nullptr;
  QByteArray out_;
  qint64 outSent_ = 0;
  bool reading_ = true;
  bool inputEnded_ = false;
  bool closing_ = false;
  bool finished_ = false;
};

// A listening TCP socket that hands each accepted connection over as a
// descriptor for a StreamConnection.
class StreamListener : public QTcpServer {
  Q_OBJECT
 public:
  using QTcpServer::QTcpServer;

 signals:
  void accepted(qintptr descriptor);

 protected:
  void incomingConnection(qintptr descriptor) override { emit accepted(descriptor); }
};

}  // namespace cdk
