#include "platform/media/media_file.h"

#include "platform/media/media_init.h"

#include <QDir>
#include <QFile>
#include <QImageReader>

#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>

#include <cerrno>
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

}  // namespace cdk::media
