/*
 * Wraps one SQLite connection and its prepared statements so that handles are released by
 * destructors and failures come back as return values. Database::open applies the restrictive
 * settings before a caller can run SQL; prepare then hands out a Statement that is bound, stepped,
 * read and reset. Statements report their errors into the Database they came from through a plain
 * pointer, so that Database must stay alive and in place while they are in use.
 */
#include "platform/store/sqlite_db.h"

#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <utility>

namespace cdk::store {

namespace {
// Largest string or blob we accept from or write into a show file.
constexpr int kMaxValueBytes = 256 * 1024 * 1024;
}  // namespace

Database::~Database() { close(); }

// Any earlier connection is closed first, and a failure at any step leaves none open, with the
// reason kept in error_. SQLite reads the file lazily, so success here does not prove that the
// file is a database.
bool Database::open(const QString& path, Mode mode) {
  close();
  error_.clear();
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  QByteArray name;
  if (mode == Mode::ReadOnlyImmutable) {
    // A URI with the path percent-encoded, so no character of the path can
    // add or change a URI parameter.
    const QString abs = QFileInfo(path).absoluteFilePath();
    name = QUrl::fromLocalFile(abs).toEncoded(QUrl::FullyEncoded) + "?immutable=1";
    flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
  } else {
    name = QFileInfo(path).absoluteFilePath().toUtf8();
    flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  }
  const int rc = sqlite3_open_v2(name.constData(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails. It holds the message, so the text
    // is taken before close releases it.
    takeError("open");
    close();
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  int ignored = 0;
  // Each switch must be accepted or the open fails as a whole. Together they block SQL that could
  // corrupt the file directly, and keep functions, triggers and views stored in a file's schema
  // from running unexpectedly.
  bool ok = sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored) == SQLITE_OK &&
            sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ignored) == SQLITE_OK &&
            sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &ignored) == SQLITE_OK &&
            sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &ignored) == SQLITE_OK &&
            sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &ignored) == SQLITE_OK;
  if (!ok) {
    takeError("configure");
    close();
    return false;
  }
  // The limit of 268,435,456 bytes applies to a whole row as well as to a single string or blob.
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  // Makes SQLite check the cells of each b-tree page as it is read, so damage shows up earlier.
  if (!exec("PRAGMA cell_size_check=ON;")) {
    close();
    return false;
  }
  return true;
}

void Database::close() {
  if (db_) {
    // The v2 form delays the real close until the last unfinalized statement is gone, so a
    // Statement may still be finalized afterwards.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

// Reads the connection's latest error, so it must run before another SQLite call on the handle
// replaces it.
void Database::takeError(const char* what) {
  error_ = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                         db_ ? QString::fromUtf8(sqlite3_errmsg(db_))
                                             : QStringLiteral("out of memory"));
}

int Database::lastErrorCode() const { return db_ ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM; }

// Runs all statements in sql and discards any rows. The message buffer belongs to SQLite and has
// to go back through sqlite3_free, which accepts null.
bool Database::exec(const char* sql) {
  if (!db_) return false;
  char* msg = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    error_ = QString::fromUtf8(msg ? msg : sqlite3_errstr(rc));
    sqlite3_free(msg);
    return false;
  }
  return true;
}

// Compiles only the first statement in sql; the rest is ignored. Failure gives an invalid
// Statement, whose methods then answer false, Error or zero values.
Statement Database::prepare(const QString& sql) {
  if (!db_) return Statement();
  const QByteArray text = sql.toUtf8();
  sqlite3_stmt* s = nullptr;
  const int rc = sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &s, nullptr);
  if (rc != SQLITE_OK) {
    takeError("prepare");
    sqlite3_finalize(s);
    return Statement();
  }
  return Statement(s, this);
}

int64_t Database::pragmaInt(const char* sql, int64_t fallback) {
  Statement s = prepare(QString::fromLatin1(sql));
  if (!s.isValid() || s.step() != Statement::Step::Row || s.columnType(0) != Statement::Type::Integer)
    return fallback;
  return s.columnInt64(0);
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// Emptying the source means each handle is finalized exactly once.
Statement::Statement(Statement&& o) noexcept
    : stmt_(std::exchange(o.stmt_, nullptr)), db_(std::exchange(o.db_, nullptr)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = std::exchange(o.stmt_, nullptr);
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

bool Statement::checkBind(int rc) {
  if (rc == SQLITE_OK) return true;
  if (db_) db_->takeError("bind");
  return false;
}

// Parameters count from 1, whereas the column readers count from 0.
bool Statement::bindNull(int i) { return stmt_ && checkBind(sqlite3_bind_null(stmt_, i)); }
bool Statement::bindInt64(int i, int64_t v) { return stmt_ && checkBind(sqlite3_bind_int64(stmt_, i, v)); }
bool Statement::bindDouble(int i, double v) { return stmt_ && checkBind(sqlite3_bind_double(stmt_, i, v)); }

// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because u is gone when this
// returns.
bool Statement::bindText(int i, const QString& v) {
  if (!stmt_) return false;
  const QByteArray u = v.toUtf8();
  return checkBind(sqlite3_bind_text64(stmt_, i, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT,
                                       SQLITE_UTF8));
}

bool Statement::bindBlob(int i, const QByteArray& v) {
  if (!stmt_) return false;
  // An empty blob is still a value (not NULL): bind a zero-length blob.
  if (v.isEmpty()) return checkBind(sqlite3_bind_zeroblob(stmt_, i, 0));
  return checkBind(sqlite3_bind_blob64(stmt_, i, v.constData(), sqlite3_uint64(v.size()), SQLITE_TRANSIENT));
}

Statement::Step Statement::step() {
  if (!stmt_) return Step::Error;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::Row;
  if (rc == SQLITE_DONE) return Step::Done;
  if (db_) db_->takeError("step");
  return Step::Error;
}

// All parameters go back to NULL, so each must be bound again for the next row. sqlite3_reset
// repeats the error of a failed step, so false can mean that the step failed, not the reset.
bool Statement::reset() {
  if (!stmt_) return false;
  sqlite3_clear_bindings(stmt_);
  return sqlite3_reset(stmt_) == SQLITE_OK;
}

int Statement::columnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

// Ask for the type before reading the value, since a converting read can change what SQLite
// reports.
Statement::Type Statement::columnType(int i) const {
  switch (stmt_ ? sqlite3_column_type(stmt_, i) : SQLITE_NULL) {
    case SQLITE_INTEGER: return Type::Integer;
    case SQLITE_FLOAT: return Type::Float;
    case SQLITE_TEXT: return Type::Text;
    case SQLITE_BLOB: return Type::Blob;
    default: return Type::Null;
  }
}

// SQLite converts silently: the text "12" reads as 12 and NULL as 0, so strict callers check
// columnType first.
int64_t Statement::columnInt64(int i) const { return stmt_ ? sqlite3_column_int64(stmt_, i) : 0; }
double Statement::columnDouble(int i) const { return stmt_ ? sqlite3_column_double(stmt_, i) : 0.0; }

// The text is fetched before its size because fetching may convert it to UTF-8 and change the
// length. The copy outlives the next step.
QString Statement::columnText(int i) const {
  if (!stmt_) return QString();
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  const int n = sqlite3_column_bytes(stmt_, i);
  return p ? QString::fromUtf8(p, n) : QString(QLatin1String(""));
}

// SQLite gives a null pointer for both NULL and a zero-length blob; only columnType tells them
// apart.
QByteArray Statement::columnBlob(int i) const {
  if (!stmt_) return QByteArray();
  const void* p = sqlite3_column_blob(stmt_, i);
  const int n = sqlite3_column_bytes(stmt_, i);
  return p ? QByteArray(static_cast<const char*>(p), n) : QByteArray("");
}

}  // namespace cdk::store
