#pragma once
// One picture of a movie at a given time: the clip's poster frame.

#include "platform/time/media_time.h"

#include <QImage>
#include <QString>

#include <cstdint>

namespace cdk::media {

class PosterGrabber {
 public:
  static constexpr int kPosterWidth = 320;
  static constexpr double kDefaultTimeout = 10.0;  // seconds

  virtual ~PosterGrabber() = default;

  // The frame shown at `at` (an accurate seek: the frame whose time span holds
  // `at`), scaled to `width` pixels wide with the picture's display aspect
  // ratio kept (width <= 0: the display size itself), as an opaque RGBX
  // image. A null image when the file is not a regular local movie with a
  // picture track, when `at` is not a time within it, when the picture has no
  // size, when anything in the decoder fails, or when it all takes longer
  // than timeoutSeconds. Returns within about that time whatever happens; the
  // decoder is torn down completely before it returns (except after a
  // time-out, when it finishes tearing down on its own). Any thread.
  virtual QImage grabFrame(const QString& path, const MediaTime& at, int width = kPosterWidth,
                           double timeoutSeconds = kDefaultTimeout);
  // The same at a time in seconds.
  QImage grabFrame(const QString& path, double seconds, int width = kPosterWidth,
                   double timeoutSeconds = kDefaultTimeout);

  // The process's grabber (the GStreamer one unless a test installed another).
  static PosterGrabber& shared();
  // Installs g as the process's grabber (tests); null restores the default.
  static void setShared(PosterGrabber* g);
};

// The grab without the outer time-out guard: runs on the calling thread and
// stops waiting for the decoder after timeoutSeconds. positionNs is the
// stream time in nanoseconds.
QImage grabFrameBlocking(const QString& path, int64_t positionNs, int width, double timeoutSeconds);

}  // namespace cdk::media
