#pragma once
// What a media file holds: duration, tracks, picture size, still or movie.
//
// probe() answers synchronously (the import waits for it); probeAsync() runs
// on a small worker pool and hands the result to the main thread (the
// background check of clips of an opened show). Both accept only regular
// local files (see media_file.h) and both give up after their time-out, so a
// FIFO, a device, a stalled mount or a file that trips up a demuxer cannot
// hang the program.

#include "platform/media/media_file.h"
#include "platform/time/media_time.h"

#include <QObject>
#include <QString>

#include <functional>

namespace cdk::media {

inline constexpr int32_t kProbeTimescale = 1000000000;  // GStreamer counts nanoseconds

struct ProbeResult {
  ProbeStatus status = ProbeStatus::NotMedia;
  // Length of the media at time scale kProbeTimescale; invalid when the file
  // is not media or its length is unknown (a still image has none).
  MediaTime duration;
  // At least one moving-picture track (a still image is not one).
  bool hasVideo = false;
  // At least one sound track.
  bool hasAudio = false;
  // The file is a single picture: one Qt's image reader takes by content
  // (its size read from the header, nothing decoded), or, rarely, a picture
  // stream only the discoverer knows. hasVideo and hasAudio are then false and
  // the duration invalid. A picture format Qt cannot read is NotMedia: stills
  // are decoded by loadStillImage() only, never by GStreamer.
  bool isStillImage = false;
  // First picture track (the movie's, else the still's); 0 when none.
  int width = 0;
  int height = 0;
  double pixelAspectRatio = 1.0;  // width of a pixel over its height
  double frameRate = 0;           // frames per second; 0 when unknown or variable
  // First sound track; 0 when none.
  int audioChannels = 0;
  int audioSampleRate = 0;
  bool seekable = false;
  // The file as the gate checked it: its cleaned absolute path and file URI
  // (set whenever the file passed the gate, whatever the answer after it).
  QString path;
  QByteArray uri;
  // Why the file is not media, for logs (empty when Ok).
  QString error;

  bool ok() const { return status == ProbeStatus::Ok; }
};

class MediaProbe {
 public:
  using Callback = std::function<void(ProbeResult)>;
  static constexpr double kDefaultTimeout = 10.0;  // seconds

  virtual ~MediaProbe() = default;

  // Probes path and returns within about timeoutSeconds (plus a moment for
  // the media framework to stop) whatever happens to the file. Any thread.
  virtual ProbeResult probe(const QString& path, double timeoutSeconds = kDefaultTimeout);

  // Probes path on a worker thread and calls callback on the main thread with
  // the result, exactly once, unless receiver (an object of the main thread)
  // has been destroyed by then, in which case nothing is called. A null
  // receiver ties the result to nothing (it is always delivered). Results
  // arrive in no particular order. Call from the main thread.
  virtual void probeAsync(const QString& path, double timeoutSeconds, const QObject* receiver,
                          Callback callback);

  // The process's probe (the GStreamer one unless a test installed another).
  static MediaProbe& shared();
  // Installs p as the process's probe (tests); null restores the default.
  static void setShared(MediaProbe* p);

  // Waits up to timeoutSeconds until no asynchronous probe is running;
  // results already handed to the main thread still arrive with its event
  // loop. True when the pool is idle. Tests and shutdown.
  static bool waitForAsyncProbes(double timeoutSeconds);
};

// The probe without the time-out guard or the worker thread: blocks for as
// long as the file system and the discoverer take (the discoverer's own
// time-out still applies). What probe() runs on its worker.
ProbeResult probeBlocking(const QString& path, double timeoutSeconds);

}  // namespace cdk::media

Q_DECLARE_METATYPE(cdk::media::ProbeResult)
