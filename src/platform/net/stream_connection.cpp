/*
 * Runs a connected socket from the event loop with two notifiers, one for each direction. Incoming
 * chunks go out through received(), and the end of the peer's stream is noted without closing, so
 * replies can still be written. Outgoing bytes are sent at once, and what the socket refuses waits
 * in out_ until it is writable. Closing, whether asked for or after a failure, goes through
 * finish().
 */
#include "platform/net/stream_connection.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cdk {

quint64 StreamConnection::nextId_ = 1;

StreamConnection::StreamConnection(qintptr descriptor, qint64 readChunkSize, QObject* parent)
    : QObject(parent), id_(nextId_++), fd_(int(descriptor)), chunk_(readChunkSize > 0 ? readChunkSize : 4096) {
  if (fd_ < 0) {
    // Marked as finished from the start: closed() is never emitted for such an object, so its
    // maker has to look at isOpen().
    finished_ = true;
    return;
  }
  const int flags = ::fcntl(fd_, F_GETFL, 0);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  // Replies are small and awaited: send each at once.
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(readNotifier_, &QSocketNotifier::activated, this, [this] { readOnce(); });
  writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
  // A socket is writable nearly all the time, so this notifier is on only while flush() has bytes
  // the kernel would not take.
  writeNotifier_->setEnabled(false);
  connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { flush(); });
}

StreamConnection::~StreamConnection() {
  delete readNotifier_;
  delete writeNotifier_;
  if (fd_ >= 0) ::close(fd_);
}

void StreamConnection::setReading(bool on) {
  reading_ = on;
  // Reading is not switched on again after the end of input, as a socket at its end stays readable
  // and would fire without pause.
  if (readNotifier_) readNotifier_->setEnabled(on && !inputEnded_);
}

void StreamConnection::readPending() {
  while (fd_ >= 0 && !inputEnded_ && readOnce()) {
  }
}

// One chunk off the socket; true when there may be more.
bool StreamConnection::readOnce() {
  if (fd_ < 0 || inputEnded_) return false;
  QByteArray bytes(chunk_, Qt::Uninitialized);
  const ssize_t n = ::recv(fd_, bytes.data(), size_t(chunk_), MSG_DONTWAIT);
  if (n > 0) {
    bytes.truncate(n);
    emit received(bytes);
    return true;
  }
  if (n == 0) {
    inputEnded_ = true;
    if (readNotifier_) readNotifier_->setEnabled(false);
    emit inputEnded();
    return false;
  }
  // Nothing to take just now, or a signal interrupted the call; the notifier fires again when
  // there are bytes.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
  // Reset by the peer or failed: nothing more goes either way.
  inputEnded_ = true;
  finish();
  return false;
}

void StreamConnection::write(const QByteArray& bytes) {
  if (!isOpen() || bytes.isEmpty()) return;
  if (outSent_ > 0 && outSent_ == out_.size()) {
    out_.clear();
    outSent_ = 0;
  }
  out_.append(bytes);
  flush();
}

void StreamConnection::flush() {
  while (fd_ >= 0 && outSent_ < out_.size()) {
    const ssize_t n = ::send(fd_, out_.constData() + outSent_, size_t(out_.size() - outSent_), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      outSent_ += n;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (errno != EINTR) {
        writeNotifier_->setEnabled(true);
        return;
      }
      // Interrupted by a signal before anything was sent, so the same bytes are tried again.
      continue;
    }
    // The peer is gone.
    finish();
    return;
  }
  if (fd_ < 0) return;
  out_.clear();
  outSent_ = 0;
  writeNotifier_->setEnabled(false);
  // The close asked for by closeWhenWritten() happens here, once the queue has drained.
  if (closing_) finish();
}

void StreamConnection::closeWhenWritten() {
  if (fd_ < 0) return;
  closing_ = true;
  if (bytesToWrite() == 0) finish();
}

void StreamConnection::abort() {
  if (fd_ < 0) return;
  out_.clear();
  outSent_ = 0;
  finish();
}

void StreamConnection::finish() {
  if (fd_ < 0) return;
  // This may run inside a notifier's own signal: they go once it is over,
  // and say nothing more of a descriptor that is closed.
  for (QSocketNotifier* n : {readNotifier_, writeNotifier_}) {
    n->setEnabled(false);
    n->disconnect(this);
    n->deleteLater();
  }
  readNotifier_ = nullptr;
  writeNotifier_ = nullptr;
  ::close(fd_);
  // Cleared before closed() is emitted, so a handler that calls write() or abort() finds the
  // connection shut and returns at once.
  fd_ = -1;
  closing_ = false;
  out_.clear();
  outSent_ = 0;
  if (!finished_) {
    finished_ = true;
    emit closed();
  }
}

}  // namespace cdk
