#pragma once
// MediaPlayer: one GStreamer pipeline that plays one local movie or sound
// for a layer.
//
// The pipeline is built in code: the file's decoder, pictures into a frame
// slot (the latest decoded picture, the prerolled one included), sound
// through a level probe, then the volume element, then the desktop's audio
// sink (a fake sink that keeps time where there is no audio device).
//
// Playback range: a player built with a range plays exactly [startNs,
// stopNs) of the media (an accurate seek with a stop: its end of stream is
// the end of the range) and its times count from startNs ("layer time").
// Without a range it plays the whole media and layer time is media time.
//
// A new player prerolls paused at its initial position, so a later
// setRate(1) starts it at once. Seeks are accurate; while one is in flight a
// newer target replaces any waiting one (scrubbing). Rates: 0 pauses, 1 and
// other positive rates play forward (an instant rate change where the
// direction holds), negative rates play backwards to the range start. A
// reverse that the media cannot do leaves the player paused and usable.
//
// Threads: control calls, signals and teardown belong to the main thread;
// takeFrame(), lastFrame(), positionNs(), rate(), levels() and the other
// const queries may be called from any thread and never block on the main
// thread. Destroying the player (from any thread) never waits for the
// pipeline: it is stopped on a teardown thread of its own.

#include "platform/media/video_frame.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace cdk::media {

class FileWatch;

struct PlayerSetup {
  QString path;
  bool video = true;           // play the picture track (when the file has one)
  bool audio = true;           // play the first sound track (when the file has one)
  int64_t startNs = 0;         // range start (media time)
  int64_t stopNs = -1;         // range end; -1: the end of the media
  bool hasRange = false;       // layer time counts from startNs
  int64_t initialNs = 0;       // layer time to preroll at
  bool meter = true;           // run the level probe
  // Pictures as the decoder gives them (I420 planes) rather than converted
  // to RGBx in the streaming thread: less to upload, but a software GL reads
  // two planes about as slowly as two RGBA pictures.
  bool yuvFrames = false;
};

struct PictureFormat {
  QSize size;  // empty until the first picture
  bool yuv = false;  // I420 planes; otherwise RGBx
};

struct PlayerLevels {
  float leftPeak = -160, leftAverage = -160, rightPeak = -160, rightAverage = -160;
};

class MediaPlayer : public QObject {
  Q_OBJECT
 public:
  enum class Status { Loading, Ready, Failed };

  // A new player that starts building at once. The shared pointer may be
  // released on any thread (the object is then deleted on the main thread).
  static std::shared_ptr<MediaPlayer> create(const PlayerSetup& setup);
  ~MediaPlayer() override;

  const PlayerSetup& setup() const { return setup_; }
  Status status() const { return status_.load(); }
  bool hasVideo() const { return hasVideo_.load(); }
  bool hasAudio() const { return hasAudio_.load(); }

  // ---- transport (main thread)
  void setRate(double rate);
  // Accurate seek to a layer time (clamped to the range).
  void seek(int64_t layerNs);
  void stepForward();
  void stepBackward();
  void setVolume(double volume);  // 0..10, above 1 amplifies
  // Once the position passes layerNs while playing forward, boundaryReached
  // is sent once. A negative value disarms it.
  void setBoundary(int64_t layerNs);

  // ---- queries (any thread)
  double rate() const { return rate_.load(); }
  double volume() const { return volume_.load(); }
  // The playhead in layer time (0 before anything is known).
  int64_t positionNs() const;
  // The length of what plays: the range, or the media's duration; -1 unknown.
  int64_t durationNs() const;
  // The picture of one frame (nanoseconds), -1 when unknown.
  int64_t frameDurationNs() const { return frameDurationNs_.load(); }
  bool seekPending() const { return seekInFlight_.load(); }
  // The picture that arrived since the last take, if any.
  std::optional<VideoFrame> takeFrame();
  // The last picture taken.
  VideoFrame lastFrame() const;
  // The size and format of the pictures the player makes, known from the
  // first picture that arrives (the prerolled one) before it is taken.
  PictureFormat pictureFormat() const;
  PlayerLevels levels() const;
  void resetLevels();
  // Pictures the sinks dropped as late (QoS).
  uint64_t droppedFrames() const { return dropped_.load(); }
  // Why the player failed, when it knows (main thread); empty otherwise.
  QString failure() const { return failure_; }

  struct Shared;

 signals:
  void statusChanged(cdk::media::MediaPlayer::Status status);
  void endOfStream();
  // A backward play reached the range start (the player pauses).
  void reachedStart();
  void boundaryReached();
  // Sent for every error; one that ends the player is followed by
  // statusChanged(Failed). Damage to the file while it plays (cut shorter or
  // written over) ends the player: it sends no end of stream for it, its
  // rate reads 0 and its position stays at the last picture that came.
  void errorOccurred(const QString& message);

 private:
  explicit MediaPlayer(const PlayerSetup& setup);
  bool build(int64_t initialLayerNs);
  void teardownPipeline();
  void handleMessage(void* message, uint64_t generation);  // GstMessage*, on main
  void sendSeek(double rate, int64_t startStream, int64_t stopStream, bool instant);
  void seekDone();
  void issuePendingSeek();
  void applyRateAfterSeek();
  void recover(const QString& why);
  void checkBoundary();
  int64_t toStream(int64_t layerNs) const;
  int64_t toLayer(int64_t streamNs) const;
  int64_t stopStream() const;
  void setPlaying(bool playing);
  void checkFile();
  void fileChecked(bool damaged);
  bool fileDamagedNow() const;
  void fail(const QString& why);

  PlayerSetup setup_;
  std::shared_ptr<Shared> shared_;
  std::atomic<Status> status_{Status::Loading};
  std::atomic<bool> hasVideo_{false}, hasAudio_{false};
  std::atomic<double> rate_{0};
  std::atomic<double> volume_{1};
  std::atomic<int64_t> frameDurationNs_{-1};
  std::atomic<int64_t> durationNs_{-1};
  mutable std::atomic<int64_t> lastPositionNs_{0};  // layer time
  std::atomic<bool> seekInFlight_{false};
  std::atomic<uint64_t> dropped_{0};

  // main-thread state
  bool prerolled_ = false;       // the first preroll is done
  bool initialSeekDone_ = false;
  double segmentRate_ = 1;       // rate of the current segment (sign = direction)
  bool playing_ = false;
  std::optional<int64_t> pendingSeek_;  // layer time
  std::optional<double> pendingRate_;
  int64_t boundaryNs_ = -1;
  uint64_t seekGeneration_ = 0;
  int recoveries_ = 0;
  QObject* boundaryTimer_ = nullptr;
  QObject* seekTimer_ = nullptr;
  // The file the pipeline reads, checked while playing: damage to it ends
  // the player (the demuxer takes a cut file for an end, and a decoder
  // silently drops pictures written over).
  std::shared_ptr<FileWatch> watch_;
  QObject* watchTimer_ = nullptr;
  bool watchInFlight_ = false;
  struct Guard;
  std::shared_ptr<Guard> guard_;  // lets a worker's answer find a player still alive
  QString failure_;

  mutable std::mutex frameMutex_;  // consumers only (never a streaming thread)
  VideoFrame lastFrame_;
};

// The audio sink the players use: "auto" (the desktop's) or "fake". Decided
// once per process (CDK_AUDIO_SINK=fake forces the fake one).
QString audioSinkKind();

// Waits until every player's pipeline has been stopped (tests, exit).
void waitForPlayerTeardowns();

// Player pipelines built and not yet freed (diagnostics, tests).
int livePlayerPipelines();

}  // namespace cdk::media
