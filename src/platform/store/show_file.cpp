/*
 * Saves a show as an SQLite database and loads it back, with tables and columns derived from the
 * entity specs so that reading and writing agree on the order of values. Loading checks the file's
 * length, application id and integrity before it turns rows into objects, and replaces each
 * track's roll key by a position in the roll list. Saving builds a complete database in a locked
 * temporary file beside the target, sets its mode, syncs it and renames it over the old show, so a
 * failure before the rename leaves the old show as it was.
 */
#include "platform/store/show_file.h"

#include "platform/store/sqlite_db.h"
#include "platform/time/media_time.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cdk::store {

namespace {

hooks::SaveHook& saveHook() {
  static hooks::SaveHook hook;
  return hook;
}
// Upper limit on the pages of a database being saved; 0 leaves SQLite's own. Past the limit
// inserts fail as on a full disk.
int gMaxPageCount = 0;

bool passHook(hooks::SaveStage stage) {
  const auto& hook = saveHook();
  return !hook || hook(stage);
}

QString quoted(const char* identifier) {
  // Identifiers come only from the compiled-in schema.
  return QLatin1Char('"') + QLatin1String(identifier) + QLatin1Char('"');
}

// The order is that of the four integers readTime and bindValue handle. Columns are read and bound
// by position in this list, so reordering it would swap the fields of shows already saved.
const char* const kTimeSuffixes[] = {"_value", "_timescale", "_flags", "_epoch"};

// The column names of an entity, in the order values are read and written.
QStringList columnNames(const EntitySpec& spec) {
  QStringList cols;
  for (const AttributeSpec& a : spec.attributes) {
    if (a.type == AttrType::Time) {
      for (const char* s : kTimeSuffixes) cols << QLatin1Char('"') + QLatin1String(a.name) + QLatin1String(s) + QLatin1Char('"');
    } else {
      cols << quoted(a.name);
    }
  }
  return cols;
}

const char* sqlType(AttrType t) {
  switch (t) {
    case AttrType::Float:
    case AttrType::Double: return "REAL";
    case AttrType::String: return "TEXT";
    case AttrType::Binary: return "BLOB";
    default: return "INTEGER";
  }
}

QString createTableSql(const EntitySpec& spec) {
  QStringList cols;
  cols << QStringLiteral("\"_pk\" INTEGER PRIMARY KEY");
  if (spec.entity == Entity::Track)
    cols << QStringLiteral("\"_roll\" INTEGER REFERENCES \"QVRRoll\"(\"_pk\") ON DELETE CASCADE");
  for (const AttributeSpec& a : spec.attributes) {
    if (a.type == AttrType::Time) {
      for (const char* s : kTimeSuffixes)
        cols << QLatin1Char('"') + QLatin1String(a.name) + QLatin1String(s) + QLatin1String("\" INTEGER");
    } else {
      cols << quoted(a.name) + QLatin1Char(' ') + QLatin1String(sqlType(a.type));
    }
  }
  return QStringLiteral("CREATE TABLE %1 (%2) STRICT;").arg(quoted(spec.name), cols.join(QStringLiteral(", ")));
}

QString selectSql(const EntitySpec& spec) {
  QStringList cols;
  cols << QStringLiteral("\"_pk\"");
  if (spec.entity == Entity::Track) cols << QStringLiteral("\"_roll\"");
  cols << columnNames(spec);
  return QStringLiteral("SELECT %1 FROM %2 ORDER BY \"_pk\";").arg(cols.join(QStringLiteral(", ")), quoted(spec.name));
}

// The nth column listed is bound as parameter ?n, so writeEntity must bind in this order: key,
// roll key for tracks, then the attributes, a time taking four places.
QString insertSql(const EntitySpec& spec) {
  QStringList cols;
  cols << QStringLiteral("\"_pk\"");
  if (spec.entity == Entity::Track) cols << QStringLiteral("\"_roll\"");
  cols << columnNames(spec);
  QStringList params;
  for (int i = 1; i <= cols.size(); ++i) params << QStringLiteral("?%1").arg(i);
  return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);")
      .arg(quoted(spec.name), cols.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
}

// ---- reading -------------------------------------------------------------

bool readInt(const Statement& s, int col, int64_t* out) {
  if (s.columnType(col) != Statement::Type::Integer) return false;
  *out = s.columnInt64(col);
  return true;
}

// Whole numbers are accepted too, since the metadata value column has type ANY and may hold 3 as
// well as 3.0. Infinity is refused, although *out has been overwritten by then.
bool readReal(const Statement& s, int col, double* out) {
  const auto t = s.columnType(col);
  if (t == Statement::Type::Float) {
    *out = s.columnDouble(col);
  } else if (t == Statement::Type::Integer) {
    *out = double(s.columnInt64(col));
  } else {
    return false;
  }
  return std::isfinite(*out);
}

QVariant readTime(const Statement& s, int col) {
  int64_t f[4];
  bool any = false, all = true;
  for (int i = 0; i < 4; ++i) {
    const bool present = readInt(s, col + i, &f[i]);
    any = any || s.columnType(col + i) != Statement::Type::Null;
    all = all && present;
  }
  if (!any || !all) return QVariant();  // absent (also when only some fields are usable)
  MediaTime t;
  // The ranges are tested before the casts: a stored timescale of 4294967896 would otherwise
  // narrow to 600 and pass for a real one. A complete but impossible time comes back as the
  // invalid MediaTime, not as an absent value, so the two stay distinct.
  if (f[1] < 1 || f[1] > std::numeric_limits<int32_t>::max() || f[2] < 0 ||
      f[2] > std::numeric_limits<uint32_t>::max()) {
    t = MediaTime::invalid();
  } else {
    t = MediaTime{f[0], int32_t(f[1]), uint32_t(f[2]), f[3]};
    if (!t.isValid()) t = MediaTime::invalid();
  }
  return QVariant::fromValue(t);
}

// Reads the value of one attribute starting at column col; advances col.
QVariant readValue(const Statement& s, int& col, AttrType type) {
  if (type == AttrType::Time) {
    QVariant v = readTime(s, col);
    // Four columns are consumed even when the time is absent; otherwise each later attribute of
    // the row would be read from the wrong column.
    col += 4;
    return v;
  }
  const int c = col++;
  int64_t i = 0;
  double d = 0;
  switch (type) {
    case AttrType::Integer:
      return readInt(s, c, &i) ? QVariant(qint64(i)) : QVariant();
    case AttrType::Boolean:
      return readInt(s, c, &i) ? QVariant(i != 0) : QVariant();
    case AttrType::Float:
      // A double beyond float range has no defined conversion, so 1e39 counts as absent.
      if (!readReal(s, c, &d) || std::fabs(d) > std::numeric_limits<float>::max()) return QVariant();
      return QVariant(float(d));
    case AttrType::Double:
      return readReal(s, c, &d) ? QVariant(d) : QVariant();
    case AttrType::String:
      return s.columnType(c) == Statement::Type::Text ? QVariant(s.columnText(c)) : QVariant();
    case AttrType::Binary:
      return s.columnType(c) == Statement::Type::Blob ? QVariant(s.columnBlob(c)) : QVariant();
    case AttrType::Date:
      if (!readInt(s, c, &i)) return QVariant();
      {
        const QDateTime dt = QDateTime::fromMSecsSinceEpoch(i, Qt::UTC);
        return dt.isValid() ? QVariant(dt) : QVariant();
      }
    case AttrType::Time: break;
  }
  return QVariant();
}

bool tableExists(Database& db, const char* name) {
  Statement s = db.prepare(QStringLiteral("SELECT type FROM sqlite_schema WHERE name = ?1;"));
  if (!s.bindText(1, QLatin1String(name))) return false;
  return s.step() == Statement::Step::Row && s.columnText(0) == QLatin1String("table");
}

// Tested before anything opens the path, because opening a named pipe for reading would wait for a
// writer. stat follows symbolic links, so a link to a show passes.
bool isRegularFile(const QString& path, QString* error) {
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
    *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = QStringLiteral("%1: not a regular file").arg(path);
    return false;
  }
  return true;
}

uint32_t bigEndian(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// SQLite reads a file cut short (or grown) without complaint as long as the
// pages it visits are there, so a damaged show could open with values the
// operator never saved. The database header says how long the file must be:
// its page size and, when the header's own count is current, the number of
// pages.
bool checkDatabaseHeader(const QString& path, QString* error) {
  constexpr int kHeaderBytes = 100;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  unsigned char h[kHeaderBytes];
  struct stat st;
  const bool statted = ::fstat(fd, &st) == 0;
  ssize_t got = 0;
  // pread may deliver less than asked, so the loop continues after the bytes already there; end of
  // file leaves got below 100, which is refused below.
  while (got < kHeaderBytes) {
    const ssize_t n = ::pread(fd, h + got, size_t(kHeaderBytes - got), got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  ::close(fd);
  if (!statted || got < kHeaderBytes || std::memcmp(h, "SQLite format 3", 16) != 0) {
    *error = QStringLiteral("not a database");
    return false;
  }
  // The field has two bytes and 65536 does not fit, so the format writes 1 for it. Valid sizes are
  // powers of two: 4096 & 4095 is 0, while 3000 & 2999 is not.
  uint64_t pageSize = bigEndian(h + 16, 2);
  if (pageSize == 1) pageSize = 65536;
  if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) {
    *error = QStringLiteral("damaged: page size %1").arg(pageSize);
    return false;
  }
  const uint64_t size = uint64_t(st.st_size);
  const uint32_t pages = bigEndian(h + 28, 4);
  // The page count at offset 28 holds only if the change counter at 24 equals the copy at 92; a
  // writer that does not maintain the count leaves the two different.
  const bool countIsCurrent = pages != 0 && bigEndian(h + 24, 4) == bigEndian(h + 92, 4);
  // With 4096-byte pages and a current count of 3 the file must have exactly 12288 bytes. Without
  // a current count only whole pages can be demanded: 10000 bytes leave a rest of 1808 and are
  // refused.
  if (countIsCurrent ? size != pageSize * pages : size % pageSize != 0) {
    *error = QStringLiteral("damaged: %1 bytes is not a whole number of pages").arg(size);
    return false;
  }
  return true;
}

// Opens a show file for reading and checks that it is one of ours.
bool openShowFile(Database& db, const QString& path, QString* error) {
  if (!isRegularFile(path, error)) return false;
  if (!checkDatabaseHeader(path, error)) return false;
  if (!db.open(path, Database::Mode::ReadOnlyImmutable)) {
    *error = db.error();
    return false;
  }
  // The first read of the header fails for files that are not SQLite at all.
  const int64_t appId = db.pragmaInt("PRAGMA application_id;", -1);
  if (appId != kApplicationId) {
    *error = appId == -1 ? QStringLiteral("not a database (%1)").arg(db.error())
                         : QStringLiteral("not a show file");
    return false;
  }
  if (!tableExists(db, "metadata")) {
    *error = QStringLiteral("not a show file: no metadata");
    return false;
  }
  return true;
}

// Keeps a failed query, which sets *failed, apart from a missing version: no row, or a value that
// is not a finite number, gives nullopt with *failed false.
std::optional<double> readVersion(Database& db, bool* failed) {
  *failed = false;
  Statement s = db.prepare(QStringLiteral("SELECT value FROM \"metadata\" WHERE key = ?1;"));
  if (!s.isValid() || !s.bindText(1, QStringLiteral("versionNumber"))) {
    *failed = true;
    return std::nullopt;
  }
  const Statement::Step st = s.step();
  if (st == Statement::Step::Error) {
    *failed = true;
    return std::nullopt;
  }
  double v = 0;
  if (st == Statement::Step::Row && readReal(s, 0, &v)) return v;
  return std::nullopt;
}

// Rows come in key order and each adds one element to every list that is given, so out, pks and
// rollRefs share an index. rollRefs must not be null for tracks. On failure out keeps the rows
// read so far, which readShowFile discards.
bool readEntity(Database& db, const EntitySpec& spec, std::vector<StoredObject>* out,
                std::vector<int64_t>* pks, std::vector<int64_t>* rollRefs, QString* error) {
  Statement s = db.prepare(selectSql(spec));
  if (!s.isValid()) {
    *error = QStringLiteral("%1: %2").arg(QLatin1String(spec.name), db.error());
    return false;
  }
  for (;;) {
    const Statement::Step st = s.step();
    if (st == Statement::Step::Done) return true;
    if (st == Statement::Step::Error) {
      *error = QStringLiteral("%1: %2").arg(QLatin1String(spec.name), db.error());
      return false;
    }
    int col = 0;
    if (pks) pks->push_back(s.columnInt64(col));
    ++col;
    if (spec.entity == Entity::Track) {
      int64_t ref = 0;
      // A null or non-integer roll key becomes the smallest int64; writeEntity numbers keys from
      // 1, so the later look-up finds no roll for it.
      rollRefs->push_back(readInt(s, col, &ref) ? ref : std::numeric_limits<int64_t>::min());
      ++col;
    }
    StoredObject o;
    o.values.reserve(spec.attributes.size());
    for (const AttributeSpec& a : spec.attributes) o.values.push_back(readValue(s, col, a.type));
    out->push_back(std::move(o));
  }
}

// ---- writing -------------------------------------------------------------

bool bindValue(Statement& s, int& param, AttrType type, const QVariant& v) {
  // Takes one parameter, or four for a time: a time at 5 fills 5 to 8 and leaves param at 9,
  // whether or not it has a value.
  const int p = param++;
  if (type == AttrType::Time) {
    param += 3;
    if (!v.isValid() || v.metaType() != QMetaType::fromType<MediaTime>()) {
      for (int i = 0; i < 4; ++i)
        if (!s.bindNull(p + i)) return false;
      return true;
    }
    const MediaTime t = v.value<MediaTime>();
    return s.bindInt64(p, t.value) && s.bindInt64(p + 1, t.timescale) && s.bindInt64(p + 2, t.flags) &&
           s.bindInt64(p + 3, t.epoch);
  }
  if (!v.isValid()) return s.bindNull(p);
  bool ok = true;
  switch (type) {
    case AttrType::Integer: {
      // A value that cannot be converted is stored as null, so that attribute is absent on reload
      // but does not make the whole save fail.
      const qlonglong i = v.toLongLong(&ok);
      return ok ? s.bindInt64(p, i) : s.bindNull(p);
    }
    case AttrType::Boolean:
      return s.bindInt64(p, v.toBool() ? 1 : 0);
    case AttrType::Float:
    case AttrType::Double: {
      const double d = v.toDouble(&ok);
      return ok && std::isfinite(d) ? s.bindDouble(p, d) : s.bindNull(p);
    }
    case AttrType::String:
      return s.bindText(p, v.toString());
    case AttrType::Binary:
      return s.bindBlob(p, v.toByteArray());
    case AttrType::Date: {
      const QDateTime dt = v.toDateTime();
      return dt.isValid() ? s.bindInt64(p, dt.toMSecsSinceEpoch()) : s.bindNull(p);
    }
    case AttrType::Time: break;
  }
  return s.bindNull(p);
}

// Keys are given out by position, row r getting r + 1, so a track with roll index 2 refers to roll
// key 3. That holds only while the rolls are written in the order the indexes refer to.
bool writeEntity(Database& db, const EntitySpec& spec, const std::vector<const StoredObject*>& rows,
                 const std::vector<int>* rollIndexes, QString* error) {
  Statement s = db.prepare(insertSql(spec));
  if (!s.isValid()) {
    *error = db.error();
    return false;
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    int param = 1;
    bool ok = s.bindInt64(param++, int64_t(r) + 1);
    if (spec.entity == Entity::Track) {
      const int ri = (*rollIndexes)[r];
      ok = ok && (ri >= 0 ? s.bindInt64(param, ri + 1) : s.bindNull(param));
      ++param;
    }
    const StoredObject& o = *rows[r];
    for (size_t a = 0; ok && a < spec.attributes.size(); ++a) {
      // An object with fewer values than the schema has attributes gets nulls for the rest.
      const QVariant v = a < o.values.size() ? o.values[a] : QVariant();
      ok = bindValue(s, param, spec.attributes[a].type, v);
    }
    if (!ok || s.step() != Statement::Step::Done || !s.reset()) {
      *error = db.error();
      return false;
    }
  }
  return true;
}

QString errnoText(const QString& what) {
  return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

// The process's umask, read without changing it.
mode_t currentUmask() {
  // umask() can report the mask only by setting another, which would briefly affect files created
  // by other threads. The kernel's status text gives it in octal: a value of 0022 yields a new
  // show with 0666 & ~022 = 0644.
  QFile f(QStringLiteral("/proc/self/status"));
  if (f.open(QIODevice::ReadOnly)) {
    while (!f.atEnd()) {
      const QByteArray line = f.readLine();
      if (line.startsWith("Umask:")) {
        bool ok = false;
        const uint m = line.mid(6).trimmed().toUInt(&ok, 8);
        if (ok) return mode_t(m & 0777);
      }
    }
  }
  return 022;
}

// The start of a save's temporary name beside the show called base; mkstemp
// adds six letters or digits.
QString tempPrefix(const QString& base) { return QStringLiteral(".") + base.left(100) + QStringLiteral(".saving-"); }
constexpr int kTempRandomLength = 6;
const QLatin1String kJournalSuffix("-journal");

// Where a save to path writes: a symbolic link's target.
QFileInfo saveTarget(const QString& path) {
  QFileInfo target(path);
  // Renaming onto a link would replace the link itself and leave its target as it was. A link that
  // cannot be resolved gives an empty path, and then the link's own name is used.
  if (target.isSymLink()) {
    const QString resolved = target.canonicalFilePath();
    if (!resolved.isEmpty()) target = QFileInfo(resolved);
  }
  return target;
}

// Whether name is one of the temporary files of the show called base (or
// the journal SQLite left beside one); answers the temporary file's name.
std::optional<QString> strayTempOf(const QString& name, const QString& base) {
  const QString prefix = tempPrefix(base);
  if (!name.startsWith(prefix)) return std::nullopt;
  // For a show named a, .a.saving-Xy12Zq matches, and .a.saving-Xy12Zq-journal leads back to that
  // same temporary name. The length and character tests keep a file such as .a.saving-old from
  // being deleted.
  QStringView rest = QStringView(name).mid(prefix.size());
  if (rest.endsWith(kJournalSuffix)) rest.chop(kJournalSuffix.size());
  if (rest.size() != kTempRandomLength) return std::nullopt;
  for (QChar c : rest) {
    const char16_t u = c.unicode();
    if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'))) return std::nullopt;
  }
  return prefix + rest.toString();
}

// Whether a save holds the file open (its lock); false when there is no
// such file.
bool saveInProgress(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // The lock belongs to the open file, not to the process, so a save running in this same process
  // is seen too. If the lock is obtained no save has the file, and closing gives it up again.
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

// Whether we may replace the file at path. The mode bits decide first:
// access() says yes to root whatever they are, and a file nobody may write,
// or whose owner (we) may not, was made read-only on purpose.
bool mayReplace(const QByteArray& path, const struct stat& st) {
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  // For our own file the owner bit alone decides: mode 0464 is refused even though the group may
  // write.
  if (st.st_uid == ::geteuid()) return (st.st_mode & S_IWUSR) != 0;
  return ::access(path.constData(), W_OK) == 0;
}

// Owns the temporary file's descriptor and name. Until release() clears the name, leaving scope
// closes and deletes the file, which is how the early returns of writeShowFile clean up. The
// descriptor stays open while SQLite writes by name, because it carries the lock.
class TempFile {
 public:
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.isEmpty()) ::unlink(QFile::encodeName(path_).constData());
  }
  bool create(const QString& dir, const QString& base, QString* error) {
    QByteArray templ = QFile::encodeName(dir + QLatin1Char('/') + tempPrefix(base) + QStringLiteral("XXXXXX"));
    fd_ = ::mkstemp(templ.data());
    if (fd_ < 0) {
      *error = errnoText(QStringLiteral("can not create a temporary file in %1").arg(dir));
      return false;
    }
    path_ = QFile::decodeName(templ);
    // Held until the file is closed: a clean-up of stray files (ours or
    // another instance's) leaves a save in progress alone.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    return true;
  }
  int fd() const { return fd_; }
  const QString& path() const { return path_; }
  // The file now has its final name and is no longer ours to remove.
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
  }

 private:
  int fd_ = -1;
  QString path_;
};

// Fills the empty temporary file with a complete show, tables and rows in one transaction. A false
// return may leave a partial database behind, which the caller's TempFile deletes.
bool writeDatabase(const QString& tempPath, const ShowFileContents& c, double versionNumber, QString* error) {
  Database db;
  if (!db.open(tempPath, Database::Mode::ReadWriteCreate)) {
    *error = db.error();
    return false;
  }
  // The file is new and private until it is renamed, and we sync it
  // ourselves once it is complete. The defensive setting refuses to turn the
  // journal off, so it is kept in memory: nothing but the file itself is
  // written beside the show.
  if (!db.exec("PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA foreign_keys=ON;")) {
    *error = db.error();
    return false;
  }
  if (gMaxPageCount > 0) {
    const QByteArray pragma = "PRAGMA max_page_count=" + QByteArray::number(gMaxPageCount) + ";";
    db.exec(pragma.constData());
  }
  const QByteArray header = "PRAGMA application_id=" + QByteArray::number(kApplicationId) +
                            "; PRAGMA user_version=" + QByteArray::number(kSchemaRevision) + ";";
  if (!db.exec(header.constData()) || !db.exec("BEGIN;") ||
      !db.exec("CREATE TABLE \"metadata\" (key TEXT PRIMARY KEY NOT NULL, value ANY) STRICT;")) {
    *error = db.error();
    return false;
  }
  for (Entity e : {Entity::Show, Entity::Roll, Entity::Track, Entity::LogEntry}) {
    const QByteArray sql = createTableSql(entitySpec(e)).toUtf8();
    if (!db.exec(sql.constData())) {
      *error = db.error();
      return false;
    }
  }
  {
    Statement s = db.prepare(QStringLiteral("INSERT INTO \"metadata\" (key, value) VALUES (?1, ?2);"));
    if (!s.bindText(1, QStringLiteral("versionNumber")) || !s.bindDouble(2, versionNumber) ||
        s.step() != Statement::Step::Done) {
      *error = db.error();
      return false;
    }
  }
  auto pointers = [](const std::vector<StoredObject>& v) {
    std::vector<const StoredObject*> out;
    for (const auto& o : v) out.push_back(&o);
    return out;
  };
  std::vector<const StoredObject*> tracks;
  std::vector<int> rollIndexes;
  for (const StoredTrack& t : c.tracks) {
    tracks.push_back(&t.object);
    // An index outside the roll list becomes -1 and is stored as a null key. With 2 rolls, index 2
    // would otherwise name key 3, which no row has, and the foreign key would make the save fail.
    rollIndexes.push_back(t.rollIndex >= 0 && size_t(t.rollIndex) < c.rolls.size() ? t.rollIndex : -1);
  }
  // Rolls come before tracks because a track's foreign key must find its roll already there.
  if (!writeEntity(db, entitySpec(Entity::Show), pointers(c.shows), nullptr, error) ||
      !writeEntity(db, entitySpec(Entity::Roll), pointers(c.rolls), nullptr, error) ||
      !writeEntity(db, entitySpec(Entity::Track), tracks, &rollIndexes, error) ||
      !writeEntity(db, entitySpec(Entity::LogEntry), pointers(c.logEntries), nullptr, error)) {
    return false;
  }
  if (!passHook(hooks::SaveStage::RecordsWritten)) {
    *error = QStringLiteral("write failed: no space left on device");
    return false;
  }
  if (!db.exec("COMMIT;")) {
    *error = db.error();
    return false;
  }
  // Closed here so that SQLite has nothing pending when the caller sets the mode and syncs the
  // file.
  db.close();
  return true;
}

}  // namespace

// The values start as invalid variants, one per attribute of the entity, and bindValue writes
// those as nulls.
StoredObject emptyObject(Entity e) {
  StoredObject o;
  o.values.resize(entitySpec(e).attributes.size());
  return o;
}

// Reads only the header, the schema and the metadata table, without the integrity check of
// readShowFile. On failure status keeps its default and error says why; NoVersion means a show
// file that opened but has no usable version number.
StoreVersion readStoreVersion(const QString& path) {
  StoreVersion r;
  Database db;
  if (!openShowFile(db, path, &r.error)) return r;
  bool failed = false;
  const std::optional<double> v = readVersion(db, &failed);
  if (failed) {
    r.error = db.error();
    return r;
  }
  if (v) {
    r.status = StoreVersion::Status::Version;
    r.version = *v;
  } else {
    r.status = StoreVersion::Status::NoVersion;
  }
  return r;
}

ReadResult readShowFile(const QString& path) {
  ReadResult r;
  Database db;
  if (!openShowFile(db, path, &r.error)) return r;
  {
    // The header check covers only the file's length; this goes through the structure of the
    // pages. A sound database gives a single row with the text ok, otherwise the first row
    // describes a problem.
    Statement check = db.prepare(QStringLiteral("PRAGMA quick_check;"));
    if (check.step() != Statement::Step::Row || check.columnText(0) != QLatin1String("ok")) {
      r.error = QStringLiteral("the file is damaged");
      return r;
    }
  }
  for (Entity e : {Entity::Show, Entity::Roll, Entity::Track, Entity::LogEntry}) {
    if (!tableExists(db, entitySpec(e).name)) {
      r.error = QStringLiteral("not a show file: no table %1").arg(QLatin1String(entitySpec(e).name));
      return r;
    }
  }
  std::vector<int64_t> rollPks, trackRollRefs;
  std::vector<StoredObject> trackObjects;
  if (!readEntity(db, entitySpec(Entity::Show), &r.contents.shows, nullptr, nullptr, &r.error) ||
      !readEntity(db, entitySpec(Entity::Roll), &r.contents.rolls, &rollPks, nullptr, &r.error) ||
      !readEntity(db, entitySpec(Entity::Track), &trackObjects, nullptr, &trackRollRefs, &r.error) ||
      !readEntity(db, entitySpec(Entity::LogEntry), &r.contents.logEntries, nullptr, nullptr, &r.error)) {
    r.contents = {};
    return r;
  }
  if (r.contents.shows.empty()) {
    r.error = QStringLiteral("the file holds no show record");
    r.contents = {};
    return r;
  }
  QHash<int64_t, int> rollByPk;
  // Turns roll keys into positions: keys 4 and 9 become 0 and 1, so a track with roll key 9 gets
  // index 1 and one with an unknown key gets -1.
  for (size_t i = 0; i < rollPks.size(); ++i) rollByPk.insert(rollPks[i], int(i));
  for (size_t i = 0; i < trackObjects.size(); ++i) {
    StoredTrack t;
    t.object = std::move(trackObjects[i]);
    t.rollIndex = rollByPk.value(trackRollRefs[i], -1);
    r.contents.tracks.push_back(std::move(t));
  }
  r.ok = true;
  return r;
}

int removeStraySaveFiles(const QString& showPath) {
  const QFileInfo target = saveTarget(showPath);
  const QString base = target.fileName();
  const QDir dir(target.absolutePath());
  if (base.isEmpty()) return 0;
  int removed = 0;
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
  for (const QString& name : names) {
    const std::optional<QString> temp = strayTempOf(name, base);
    if (!temp) continue;
    const QByteArray path = QFile::encodeName(dir.filePath(name));
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A journal is judged by the lock of its temporary file. If that file is already gone the open
    // fails, which counts as no save in progress, and the journal is removed as well.
    if (saveInProgress(QFile::encodeName(dir.filePath(*temp)))) continue;
    if (::unlink(path.constData()) == 0) ++removed;
  }
  return removed;
}

// The order of steps matters: the old show is touched only by the rename, after the new file is
// complete, has its mode and is synced. ok is set only once the rename has succeeded.
WriteResult writeShowFile(const QString& path, const ShowFileContents& contents, double versionNumber) {
  WriteResult r;
  const QFileInfo target = saveTarget(path);
  const QString targetPath = target.absoluteFilePath();
  const QString dir = target.absolutePath();

  // Keep the permissions of the file we replace; a new file gets the usual
  // ones for the process.
  mode_t mode = 0666 & ~currentUmask();
  struct stat st;
  if (::stat(QFile::encodeName(targetPath).constData(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      r.error = QStringLiteral("%1: not a regular file").arg(targetPath);
      return r;
    }
    mode = st.st_mode & 07777;
    // A file its owner made read-only is not silently replaced (the rename
    // would ignore its mode); Save As elsewhere still works.
    if (!mayReplace(QFile::encodeName(targetPath), st)) {
      r.error = QStringLiteral("%1 is read-only: you do not have permission to change it").arg(targetPath);
      return r;
    }
  }
  removeStraySaveFiles(targetPath);

  TempFile temp;
  if (!temp.create(dir, target.fileName(), &r.error)) return r;
  if (!passHook(hooks::SaveStage::TempCreated)) {
    r.error = QStringLiteral("write failed: no space left on device");
    return r;
  }
  if (!writeDatabase(temp.path(), contents, versionNumber, &r.error)) return r;
  // mkstemp creates the file for its owner only, so the final mode is set once the content is
  // complete, and before the sync so that the sync covers it.
  if (::fchmod(temp.fd(), mode) != 0) {
    r.error = errnoText(QStringLiteral("can not set the permissions of %1").arg(temp.path()));
    return r;
  }
  // SQLite ran with synchronous off, so this is where the data is forced to disk; without it a
  // power cut after the rename could leave an empty or partial show under the final name.
  if (::fsync(temp.fd()) != 0) {
    r.error = errnoText(QStringLiteral("can not write %1").arg(temp.path()));
    return r;
  }
  if (!passHook(hooks::SaveStage::FileSynced)) {
    r.error = QStringLiteral("write failed: input/output error");
    return r;
  }
  // Both names are in the same folder, so the swap is atomic: another program opening the show
  // finds either the old file or the new one, whole.
  if (::rename(QFile::encodeName(temp.path()).constData(), QFile::encodeName(targetPath).constData()) != 0) {
    r.error = errnoText(QStringLiteral("can not replace %1").arg(targetPath));
    return r;
  }
  temp.release();
  // Make the rename itself durable. Some file systems refuse to sync a
  // folder; the file is in place either way.
  const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  // The show is already replaced, so a false answer can no longer turn the save into a failure.
  passHook(hooks::SaveStage::Renamed);
  r.ok = true;
  return r;
}

namespace hooks {
void setSaveHook(SaveHook hook) { saveHook() = std::move(hook); }
void setSaveMaxPageCount(int pages) { gMaxPageCount = pages; }
}  // namespace hooks

}  // namespace cdk::store
