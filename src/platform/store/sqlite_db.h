#pragma once
// A small RAII layer over the SQLite C API. Every value reaches SQL as a bound
// parameter; SQL text comes only from compiled-in constants.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace cdk::store {

class Statement;

class Database {
 public:
  enum class Mode {
    // Opened with immutable=1: no locks, no journal, no side files; the file
    // is never written. For files from outside.
    ReadOnlyImmutable,
    // A new (or empty) file that we write.
    ReadWriteCreate,
  };

  Database() = default;
  ~Database();
  // Statements point back at their database, so it never moves.
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens path. Extensions, triggers and views are off, trusted_schema is off
  // and the defensive flag is on. Answers false with error() set on failure.
  bool open(const QString& path, Mode mode);
  void close();
  bool isOpen() const { return db_ != nullptr; }

  // Runs fixed SQL (no values; may hold several statements).
  bool exec(const char* sql);
  // Prepares one fixed statement.
  Statement prepare(const QString& sql);

  // The first column of the first row of a fixed query (a pragma), or
  // fallback when it has no row or fails.
  int64_t pragmaInt(const char* sql, int64_t fallback);

  QString error() const { return error_; }
  void setError(const QString& e) { error_ = e; }
  int lastErrorCode() const;
  sqlite3* handle() const { return db_; }

 private:
  void takeError(const char* what);
  sqlite3* db_ = nullptr;
  QString error_;
  friend class Statement;
};

class Statement {
 public:
  enum class Step { Row, Done, Error };
  enum class Type { Integer, Float, Text, Blob, Null };

  Statement() = default;
  ~Statement();
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool isValid() const { return stmt_ != nullptr; }

  // Parameters are 1-based, as in SQLite.
  bool bindNull(int i);
  bool bindInt64(int i, int64_t v);
  bool bindDouble(int i, double v);
  bool bindText(int i, const QString& v);
  bool bindBlob(int i, const QByteArray& v);

  Step step();
  bool reset();

  int columnCount() const;
  Type columnType(int i) const;  // 0-based
  int64_t columnInt64(int i) const;
  double columnDouble(int i) const;
  QString columnText(int i) const;
  QByteArray columnBlob(int i) const;

 private:
  friend class Database;
  Statement(sqlite3_stmt* s, Database* db) : stmt_(s), db_(db) {}
  bool checkBind(int rc);
  sqlite3_stmt* stmt_ = nullptr;
  Database* db_ = nullptr;
};

}  // namespace cdk::store
