#include "platform/media/media_file.h"

#include "platform/media/media_init.h"

#include <QDir>
#include <QFile>
#include <QImageReader>

#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cdk::media {

const char* toString(ProbeStatus status) {
  switch (status) {
    case ProbeStatus::Ok: return "ok";
    case ProbeStatus::NotLocalFile: return "notLocalFile";
    case ProbeStatus::NotFound: return "notFound";
    case ProbeStatus::NotRegularFile: return "notRegularFile";
    case ProbeStatus::Unreadable: return "unreadable";
    case ProbeStatus::TimedOut: return "timedOut";
    case ProbeStatus::NotMedia: return "notMedia";
  }
  return "?";
}

namespace {

ProbeStatus statusOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ProbeStatus::NotFound;
    default:
      return ProbeStatus::Unreadable;
  }
}

}  // namespace

bool isLocalFilePath(const QString& path) {
  // A NUL would cut the native path short and name another file; a relative
  // path would depend on the program's working folder. Neither is a local
  // file of a show.
  return !path.isEmpty() && !path.contains(QChar(0)) && QDir::isAbsolutePath(path);
}

LocalFile checkLocalFile(const QString& path) {
  LocalFile out;
  if (!isLocalFilePath(path)) return out;
  // The URI call folds "." and ".." by text; stat the same text so both name
  // one file.
  out.path = QDir::cleanPath(path);
  const QByteArray native = QFile::encodeName(out.path);

  struct stat st {};
  if (::stat(native.constData(), &st) != 0) {
    out.status = statusOfErrno(errno);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.status = ProbeStatus::NotRegularFile;
    return out;
  }
  // Opening a regular file does not block; O_NONBLOCK also keeps a FIFO that
  // replaced the file since the stat from blocking the open, and the fstat
  // below catches it.
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    out.status = errno == ENOENT ? ProbeStatus::NotFound : ProbeStatus::Unreadable;
    return out;
  }
  struct stat opened {};
  const bool stillRegular = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  ::close(fd);
  if (!stillRegular) {
    out.status = ProbeStatus::NotRegularFile;
    return out;
  }

  ensureInitialized();
  GError* error = nullptr;
  gchar* uri = gst_filename_to_uri(native.constData(), &error);
  if (error) g_error_free(error);
  if (!uri) {
    out.status = ProbeStatus::NotLocalFile;
    return out;
  }
  out.uri = QByteArray(uri);
  g_free(uri);
  out.status = ProbeStatus::Ok;
  return out;
}

namespace {
long long mtimeNsOf(const struct stat& st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}
}  // namespace

std::shared_ptr<FileWatch> FileWatch::open(const QString& path) {
  if (!isLocalFilePath(path)) return nullptr;
  const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::shared_ptr<FileWatch> watch(new FileWatch);
  watch->fd_ = fd;
  watch->size_ = static_cast<long long>(st.st_size);
  watch->mtimeNs_ = mtimeNsOf(st);
  return watch;
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileWatch::damaged() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;  // says nothing about the data
  const long long size = static_cast<long long>(st.st_size);
  if (size < size_) return true;
  return size == size_ && mtimeNsOf(st) != mtimeNs_;
}

bool hasPictureContent(const LocalFile& file) {
  if (file.status != ProbeStatus::Ok) return false;
  {
    QImageReader reader(file.path);
    reader.setDecideFormatFromContent(true);
    if (reader.canRead()) return true;
  }
  QFile f(file.path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(4096);
  if (head.isEmpty() || !ensureInitialized()) return false;
  GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
  GstCaps* caps = gst_type_find_helper_for_data(nullptr, reinterpret_cast<const guint8*>(head.constData()),
                                                gsize(head.size()), &probability);
  bool picture = false;
  if (caps) {
    if (gst_caps_get_size(caps) > 0) {
      const gchar* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
      picture = name && g_str_has_prefix(name, "image/");
    }
    gst_caps_unref(caps);
  }
  return picture;
}

namespace detail {

namespace {

// Idle workers wait for their next task; a worker that has been idle for a
// while ends. The pool is never destroyed (workers may outlive main).
struct WorkerPool {
  struct Worker {
    std::condition_variable wake;
    std::function<void()> task;
  };
  static constexpr auto kIdleExpiry = std::chrono::seconds(10);
  static constexpr size_t kMaxIdle = 16;

  std::mutex mutex;
  std::vector<std::shared_ptr<Worker>> idle;

  static WorkerPool& instance() {
    static WorkerPool* pool = new WorkerPool;
    return *pool;
  }

  void loop(std::shared_ptr<Worker> self) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      while (self->task) {
        std::function<void()> task = std::move(self->task);
        self->task = nullptr;
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
      }
      if (idle.size() >= kMaxIdle) return;
      idle.push_back(self);
      const bool woken = self->wake.wait_for(lock, kIdleExpiry, [&] { return bool(self->task); });
      if (!woken) {
        // Expired: leave the idle list, unless a task arrives right now.
        auto it = std::find(idle.begin(), idle.end(), self);
        if (it != idle.end()) {
          idle.erase(it);
          return;
        }
      }
    }
  }
};

}  // namespace

bool runOnWorker(std::function<void()> task) {
  WorkerPool& pool = WorkerPool::instance();
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (!pool.idle.empty()) {
      std::shared_ptr<WorkerPool::Worker> w = std::move(pool.idle.back());
      pool.idle.pop_back();
      w->task = std::move(task);
      w->wake.notify_one();
      return true;
    }
  }
  auto w = std::make_shared<WorkerPool::Worker>();
  w->task = std::move(task);
  try {
    std::thread([&pool, w] { pool.loop(w); }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace detail

}  // namespace cdk::media
