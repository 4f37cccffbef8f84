#pragma once
// Still pictures through Qt's image reader: a cheap test that reads only the
// file's header, and a guarded load.

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace cdk::media {

// The largest still accepted by default: 16384 x 16384 pixels (1 GiB of RGBA).
inline constexpr QSize kMaxStillSize{16384, 16384};

// True when path is a readable regular local file whose content (not its
// name) is a picture format Qt can read. Reads the header only; never
// decodes the picture. Returns within about timeoutSeconds even on a stalled
// file system (false then).
bool isStillImageFile(const QString& path, double timeoutSeconds = 5.0);
// The same, telling a file system that did not answer in time (nothing)
// from a file that is not a still (false).
std::optional<bool> checkStillImageFile(const QString& path, double timeoutSeconds = 5.0);

// Decodes the still at path, upright (orientation tags applied), or gives a
// null image when the file is not a regular readable picture, when its
// header declares more than maxSize pixels in either direction (refused
// before anything is decoded), when decoding would allocate more than such a
// picture needs, when decoding fails, or when it takes longer than
// timeoutSeconds (a stalled file system).
QImage loadStillImage(const QString& path, QSize maxSize = kMaxStillSize,
                      double timeoutSeconds = 10.0);

// The same checks and limits for a picture held in memory (a poster archived
// in a show file). format is Qt's name ("png"); empty decides by content.
QImage loadStillImageData(const QByteArray& data, const QByteArray& format,
                          QSize maxSize = kMaxStillSize);

}  // namespace cdk::media
