/*
 * Turns a CBOR map into a length-prefixed frame and cuts such frames back out of a growing byte
 * buffer. Each next() takes out at most one frame, so one append() may need several calls. The
 * first oversized or undecodable frame empties the buffer and latches a status that later calls
 * repeat.
 */
#include "platform/rpc/rpc_frame.h"

#include <QCborValue>
#include <QtEndian>

namespace cdk::rpc {

QByteArray encodeFrame(const QCborMap& message) {
  const QByteArray body = QCborValue(message).toCbor();
  QByteArray frame(4, '\0');
  qToBigEndian<quint32>(quint32(body.size()), frame.data());
  frame.append(body);
  return frame;
}

FrameReader::Status FrameReader::next(QCborMap* message) {
  if (broken_) return brokenStatus_;
  if (buffer_.size() < 4) return Status::NeedMore;
  const quint32 length = qFromBigEndian<quint32>(buffer_.constData());
  if (qint64(length) > qint64(max_)) {
    broken_ = true;
    brokenStatus_ = Status::TooLarge;
    buffer_.clear();
    return brokenStatus_;
  }
  // The length counts the body only: a 10-byte body needs 14 bytes buffered.
  if (buffer_.size() < 4 + qsizetype(length)) return Status::NeedMore;
  QCborParserError error;
  const QCborValue value = QCborValue::fromCbor(buffer_.mid(4, length), &error);
  buffer_.remove(0, 4 + qsizetype(length));
  if (error.error != QCborError::NoError || !value.isMap()) {
    broken_ = true;
    brokenStatus_ = Status::NotAMap;
    buffer_.clear();
    return brokenStatus_;
  }
  *message = value.toMap();
  return Status::Message;
}

}  // namespace cdk::rpc
