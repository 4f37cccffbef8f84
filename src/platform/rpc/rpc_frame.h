#pragma once
// Frames of the show-sync wire protocol: a 4-byte big-endian length, then
// that many bytes of one CBOR map. A frame longer than the cap is never
// buffered: the reader reports it and the connection is dropped, since the
// stream cannot be resynchronised.

#include <QByteArray>
#include <QCborMap>

#include <optional>

namespace cdk::rpc {

inline constexpr qsizetype kMaxFrameBytes = 1024 * 1024;

// The bytes of one frame holding message.
QByteArray encodeFrame(const QCborMap& message);

// Collects bytes as they arrive and hands out whole messages.
class FrameReader {
 public:
  enum class Status { NeedMore, Message, TooLarge, NotAMap };
  explicit FrameReader(qsizetype maxFrameBytes = kMaxFrameBytes) : max_(maxFrameBytes) {}
  void append(const QByteArray& bytes) { buffer_.append(bytes); }
  // The next message when one is whole. After TooLarge or NotAMap the reader
  // stays broken and the connection must go.
  Status next(QCborMap* message);
  qsizetype buffered() const { return buffer_.size(); }

 private:
  qsizetype max_;
  QByteArray buffer_;
  bool broken_ = false;
  Status brokenStatus_ = Status::TooLarge;
};

}  // namespace cdk::rpc
