#pragma once
// LegacyMovie: the legacy program's movie. One GStreamer pipeline that plays
// a local file on its own absolute time line (times are media times, so a
// selection from 3 s to 5 s reads 3..5, never 0..2), confined to a
// selection, with pre-roll, a hard loop and an end at the selection's stop.
//
// Selection: [in, max(in, out)] of the media, clamped to the media's length
// once it is known. Every seek is a segment seek over the selection, so the
// pipeline tells us when it reaches the stop without draining: then the
// movie either loops (a non-flushing segment seek back to the in point, so
// the running time goes on without a gap and no end is reported) or ends
// (ended() once, and the movie pauses at the stop).
//
// Pictures go into the same kind of frame slot as the main program's player
// (the latest decoded picture, media::VideoFrame); sound goes through a
// one-band level (the mono mix's peak, 0..1, before the volume) and the
// volume element to the desktop's sink, or a fake sink without a device.
//
// Opening: only a local regular file that can be read is handed to
// GStreamer (media_file.h), the check runs with a time-out so a dead mount
// cannot hang the caller, and the pipeline is built in code. waitForPreroll
// gives the synchronous open the legacy clip media relies on (its length is
// known when it returns).
//
// Threads: control calls and signals on the main thread; the queries
// (position, takeFrame, level, rate, duration) from any thread, without
// waiting for the main thread. The pipeline is stopped on a worker thread
// when the movie goes.

#include "platform/media/video_frame.h"

#include <QObject>
class QTimer;
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace cdk::media {

class LegacyMovie : public QObject {
  Q_OBJECT
 public:
  enum class Status { Loading, Ready, Failed };

  // How long the file check may take before the open is given up.
  static constexpr double kDefaultOpenTimeout = 5.0;

  // Null when the path is not a readable local regular file (or the check
  // did not answer in time), or no pipeline could be made. The movie starts
  // prerolling paused at the media's start at once.
  static std::shared_ptr<LegacyMovie> open(const QString& path, double timeoutSeconds = kDefaultOpenTimeout,
                                           bool meter = true);
  ~LegacyMovie() override;
  // Waits until every movie let go has stopped its pipeline (tests, exit).
  static void waitForTeardowns();

  // Blocks until the first preroll is done or failed, at most `seconds`;
  // answers the status then.
  Status waitForPreroll(double seconds);
  Status status() const { return status_.load(); }
  bool hasVideo() const { return hasVideo_.load(); }
  bool hasAudio() const { return hasAudio_.load(); }
  // The media's length, -1 while unknown (or when the media has none).
  int64_t durationNs() const { return durationNs_.load(); }

  // ---- selection and looping (main thread)
  // The movie plays only [inNs, max(inNs, outNs)]; a negative out is the
  // media's end. The playhead is moved into the new selection when it lies
  // outside it.
  void setSelection(int64_t inNs, int64_t outNs);
  int64_t selectionStartNs() const { return selIn_.load(); }
  // The selection's stop as it is played (the media's end when open).
  int64_t selectionStopNs() const;
  void setLoops(bool on);
  bool loops() const { return loops_.load(); }
  // Times the selection started over by itself.
  uint64_t loopCount() const { return loopCount_.load(); }

  // ---- transport (main thread)
  // 0 pauses; a positive rate plays forward. Negative rates are not played
  // by this movie: they pause it.
  void setRate(double rate);
  double rate() const { return rate_.load(); }
  // Accurate seek to an absolute time, clamped to the selection.
  void seek(int64_t absoluteNs);
  void gotoBeginning() { seek(selIn_.load()); }
  // Makes the movie ready to start at once at the playhead: paused, the
  // picture there decoded. A later setRate starts it without delay.
  void preroll();
  void stepForward();
  void stepBackward();
  void setVolume(double volume);  // 0..10
  double volume() const { return volume_.load(); }

  // ---- queries (any thread)
  // The playhead in absolute media time.
  int64_t positionNs() const;
  int64_t frameDurationNs() const { return frameDurationNs_.load(); }
  std::optional<VideoFrame> takeFrame();
  VideoFrame lastFrame() const;
  // The mono mix's peak of the latest sound, 0..1 (0 without sound).
  float monoLevel() const { return level_.load(); }
  bool ended() const { return ended_.load(); }

  // Told on the streaming thread for every picture that reaches the frame
  // slot, with its media time and its running time (tests and benchmarks;
  // set it before playing).
  using FrameObserver = std::function<void(int64_t streamNs, int64_t runningNs)>;
  void setFrameObserver(FrameObserver observer);

  struct Shared;

 signals:
  void statusChanged(cdk::media::LegacyMovie::Status status);
  // The selection's stop was reached while not looping (once per play
  // through the stop).
  void reachedEnd();
  void looped();
  void errorOccurred(const QString& message);

 private:
  LegacyMovie();
  bool build(const QByteArray& uri, bool meter);
  void handleMessage(int type, int64_t seqnum);
  void segmentSeek(int64_t fromNs, bool flush);
  void applyState();
  void checkDrained();
  std::shared_ptr<Shared> shared() const;

  std::shared_ptr<Shared> shared_;
  mutable std::mutex sharedMutex_;
  std::atomic<Status> status_{Status::Loading};
  std::atomic<bool> hasVideo_{false}, hasAudio_{false};
  std::atomic<int64_t> durationNs_{-1};
  std::atomic<int64_t> frameDurationNs_{-1};
  std::atomic<int64_t> selIn_{0}, selOut_{-1};
  std::atomic<bool> loops_{false};
  std::atomic<uint64_t> loopCount_{0};
  std::atomic<double> rate_{0}, volume_{1};
  std::atomic<float> level_{0};
  std::atomic<bool> ended_{false};
  mutable std::atomic<int64_t> lastPositionNs_{0};

  // main thread
  std::atomic<bool> prerolled_{false};  // read by the queries of any thread
  bool playing_ = false;
  static constexpr int kDrainPollMs = 5;
  bool draining_ = false;
  int drainStarted_ = 0;
  QTimer* drainTimer_ = nullptr;
  std::optional<int64_t> pendingSeek_;
  VideoFrame lastFrame_;
  mutable std::mutex frameMutex_;
};

}  // namespace cdk::media
