#pragma once
// The gate every media file passes before GStreamer sees it: only a regular
// local file that can be read becomes a URI, so a FIFO, a device or a
// directory never reaches a demuxer, and a stalled file system (a dead network
// mount) cannot hang the caller (see runWithDeadline).

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace cdk::media {

enum class ProbeStatus {
  Ok,              // the file is media (or, for the file gate alone, a readable regular file)
  NotLocalFile,    // empty, not an absolute path, holds a NUL, or no file URI can be made of it
  NotFound,        // nothing at that path (or a path component is not a folder)
  NotRegularFile,  // a folder, FIFO, socket or device
  Unreadable,      // exists but cannot be opened for reading
  TimedOut,        // the file system or the media framework did not answer in time
  NotMedia,        // a readable file that is neither a movie nor a sound (a still is Ok with isStillImage)
};

// Short English name of a status, for logs and test output ("ok", "notFound", ...).
const char* toString(ProbeStatus status);

struct LocalFile {
  ProbeStatus status = ProbeStatus::NotLocalFile;
  QString path;    // the cleaned absolute path that was checked
  QByteArray uri;  // its file URI (made by the media library), set when status is Ok
};

// The text rules alone, without touching the file system: a non-empty
// absolute path without NUL, which a file URI can be made of. Never blocks.
bool isLocalFilePath(const QString& path);

// Checks path with stat() (following links), then opens a regular file
// without blocking to prove it readable, and makes its URI with the media
// library's file-to-URI call. Blocks for as long as the file system does: call
// it through runWithDeadline where that matters.
LocalFile checkLocalFile(const QString& path);

// True when the head of the (checked, regular) file is a picture: one Qt's
// image reader takes by content, or one GStreamer's type finders name an
// image. Pictures are decoded by Qt only, under its allocation limit (see
// still_image.h): GStreamer's image decoders would allocate whatever size a
// crafted header declares. Reads a few kilobytes.
bool hasPictureContent(const LocalFile& file);

// A media file held open while a pipeline reads it, to notice when the data
// behind it is damaged: cut shorter, or written over (a new modification
// time at the same or a smaller size). A file that only grows, is renamed,
// deleted or made unreadable still holds what the pipeline reads, so none
// of those counts. Opened with the same checks as checkLocalFile.
class FileWatch {
 public:
  // Null when the file cannot be opened. Blocks as the file system does.
  static std::shared_ptr<FileWatch> open(const QString& path);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Whether the file was damaged since it was opened. Blocks as the file
  // system does; safe from any thread.
  bool damaged() const;

 private:
  FileWatch() = default;
  int fd_ = -1;
  long long size_ = 0;
  long long mtimeNs_ = 0;
};

namespace detail {
// Hands task to an idle worker thread (kept for reuse, so a quick task costs
// no thread start), or to a new one. False when no thread could be had. A
// worker whose task is stuck stays stuck alone: others take the next tasks.
bool runOnWorker(std::function<void()> task);
}  // namespace detail

// Runs fn on a worker thread and waits for it at most `seconds`. Returns its
// result, or nothing when it did not finish in time (or no thread could be
// started); a late worker is left to finish on its own and its result is
// dropped, so fn must own everything it uses (capture by value). What fn
// holds is released before its result is returned.
template <typename R>
std::optional<R> runWithDeadline(double seconds, std::function<R()> fn) {
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<R> result;
  };
  auto state = std::make_shared<State>();
  const bool started = detail::runOnWorker([state, fn = std::move(fn)]() mutable {
    R r = fn();
    fn = nullptr;  // release what the task holds before waking the caller
    std::lock_guard<std::mutex> lock(state->mutex);
    state->result.emplace(std::move(r));
    state->done.notify_all();
  });
  if (!started) return std::nullopt;
  const auto limit = std::chrono::duration<double>(seconds > 0 ? seconds : 0);
  std::unique_lock<std::mutex> lock(state->mutex);
  if (!state->done.wait_for(lock, limit, [&] { return state->result.has_value(); })) return std::nullopt;
  return std::move(state->result);
}

}  // namespace cdk::media
