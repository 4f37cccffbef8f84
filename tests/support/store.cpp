/*
 * Reads, prepares and alters show files on disk, and builds the rows that go into them.
 * storedRecord turns named values into the positional row of an entity, and storedMovieRoll is one
 * such row. For values of the wrong type, makeTablesLoose runs first and runSql then writes them.
 * Each SQL helper opens its own database connection for the length of the call.
 */
#include "support/store.h"

#include "platform/store/sqlite_db.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <utility>
#include <vector>

namespace cdk::test {

QByteArray fileDigest(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(&f);
  return h.result().toHex();
}

QStringList folderEntries(const QString& dir) {
  // Hidden and System also bring in dot files and special files, so that stray leftovers show up
  // in a comparison.
  QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  names.sort();
  return names;
}

bool runSql(const QString& path, const char* sql) {
  store::Database db;
  return db.open(path, store::Database::Mode::ReadWriteCreate) && db.exec(sql);
}

bool makeTablesLoose(const QString& path) {
  store::Database db;
  if (!db.open(path, store::Database::Mode::ReadWriteCreate)) return false;
  // The whole list is read, and the statement ended, before the loop below changes the schema it
  // was read from.
  std::vector<std::pair<QString, QString>> tables;
  {
    store::Statement s = db.prepare(QStringLiteral("SELECT name, sql FROM sqlite_schema WHERE type = 'table';"));
    while (s.step() == store::Statement::Step::Row) tables.emplace_back(s.columnText(0), s.columnText(1));
  }
  if (tables.empty()) return false;
  // A strict table "A" is renamed "A_old", created again as "A" from its edited SQL, filled from
  // "A_old", and "A_old" is dropped. SELECT * fits because both have the same columns in the same
  // order.
  for (const auto& [name, sql] : tables) {
    QString loose = sql;
    // The match is exact, one space and capitals included.
    loose.replace(QStringLiteral(") STRICT"), QStringLiteral(")"));
    const QString quotedName = QLatin1Char('"') + name + QLatin1Char('"');
    const QString old = QLatin1Char('"') + name + QStringLiteral("_old\"");
    const QByteArray script = (QStringLiteral("ALTER TABLE %1 RENAME TO %2; %3; INSERT INTO %1 SELECT * FROM %2; "
                                              "DROP TABLE %2;")
                                   .arg(quotedName, old, loose))
                                  .toUtf8();
    if (!db.exec(script.constData())) return false;
  }
  return true;
}

store::StoredObject storedRecord(store::Entity e, const QList<QPair<const char*, QVariant>>& values) {
  const store::EntitySpec& spec = store::entitySpec(e);
  store::StoredObject o;
  // One slot for each attribute in the entity's order; those not named stay empty.
  o.values.resize(spec.attributes.size());
  // Each name must be an attribute of e, as the index found is used directly.
  for (const auto& [name, value] : values) o.values[size_t(spec.indexOf(QLatin1String(name)))] = value;
  return o;
}

store::StoredObject storedMovieRoll(qint64 index, const QString& name, const QString& number, const QString& endEffect,
                                    const QString& path, const MediaTime& length) {
  // The start mark takes the length's own timescale: a length of 3000 at 1000 gives 0 at 1000.
  return storedRecord(store::Entity::Roll, {{"index", index},
                                            {"name", name},
                                            {"number", number},
                                            {"endEffect", endEffect},
                                            {"path", path},
                                            {"hasVideo", true},
                                            {"hasAudio", true},
                                            {"markInCMTime", QVariant::fromValue(MediaTime::make(0, length.timescale))},
                                            {"markOutCMTime", QVariant::fromValue(length)},
                                            {"absoluteDurationCMTime", QVariant::fromValue(length)},
                                            {"selectionDurationCMTime", QVariant::fromValue(length)}});
}

}  // namespace cdk::test
