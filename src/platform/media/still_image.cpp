/*
 * Recognises and decodes still pictures with QImageReader. The functions that take a path do their
 * file work under runWithDeadline and turn a missed deadline into an empty result, while
 * loadStillImageData reads from memory on the calling thread. Both loaders end in readGuarded,
 * which enforces the size limits.
 */
#include "platform/media/still_image.h"

#include "platform/media/media_file.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <memory>

namespace cdk::media {

namespace {

// Qt's allocation limit is in whole mebibytes: what an RGBA picture of
// maxSize needs, rounded up, plus one for the decoder's own lines.
int allocationLimitMiB(QSize maxSize) {
  // Widened before multiplying, as the default maximum already passes the int range: 16384 * 16384
  // * 4 is 1073741824 pixel bytes times one, or 1024 MiB, which makes the limit 1025.
  const qint64 bytes = qint64(std::max(1, maxSize.width())) * std::max(1, maxSize.height()) * 4;
  const qint64 mib = (bytes + (1 << 20) - 1) / (1 << 20) + 1;
  return static_cast<int>(std::min<qint64>(mib, 1 << 30));
}

QImage readGuarded(QImageReader& reader, QSize maxSize) {
  if (maxSize.width() <= 0 || maxSize.height() <= 0) return {};
  reader.setAllocationLimit(allocationLimitMiB(maxSize));
  reader.setAutoTransform(true);
  if (!reader.canRead()) return {};
  QSize size = reader.size();  // from the header; decodes nothing
  if (!size.isValid() || size.isEmpty()) return {};
  // The header gives the size before orientation, but read() returns the turned picture: a 4000 x
  // 3000 file with a quarter turn is checked as 3000 x 4000. The bit is also set for 270 degrees.
  if (reader.transformation() & QImageIOHandler::TransformationRotate90) size.transpose();
  if (size.width() > maxSize.width() || size.height() > maxSize.height()) return {};
  QImage image = reader.read();
  // Checked again on the decoded picture, which need not match its header.
  if (image.isNull() || image.width() > maxSize.width() || image.height() > maxSize.height())
    return {};
  return image;
}

}  // namespace

bool isStillImageFile(const QString& path, double timeoutSeconds) {
  return checkStillImageFile(path, timeoutSeconds).value_or(false);
}

std::optional<bool> checkStillImageFile(const QString& path, double timeoutSeconds) {
  return runWithDeadline<bool>(timeoutSeconds, [path] {
    const LocalFile file = checkLocalFile(path);
    if (file.status != ProbeStatus::Ok) return false;
    QImageReader reader(file.path);
    reader.setDecideFormatFromContent(true);
    return reader.canRead();
  });
}

QImage loadStillImage(const QString& path, QSize maxSize, double timeoutSeconds) {
  std::optional<QImage> image = runWithDeadline<QImage>(timeoutSeconds, [path, maxSize] {
    const LocalFile file = checkLocalFile(path);
    if (file.status != ProbeStatus::Ok) return QImage();
    QImageReader reader(file.path);
    reader.setDecideFormatFromContent(true);
    return readGuarded(reader, maxSize);
  });
  return image.value_or(QImage());
}

QImage loadStillImageData(const QByteArray& data, const QByteArray& format, QSize maxSize) {
  if (data.isEmpty()) return {};
  QBuffer buffer;
  buffer.setData(data);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer, format);
  // A named format is taken at its word; only an empty one makes the reader look at the content.
  reader.setDecideFormatFromContent(format.isEmpty());
  return readGuarded(reader, maxSize);
}

}  // namespace cdk::media
