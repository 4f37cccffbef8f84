#pragma once
// Helpers for the show-file tests: file digests, folder listings and hostile
// fixtures written at test time.

#include "platform/store/show_file.h"
#include "platform/store/show_schema.h"
#include "platform/time/media_time.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace cdk::test {

// SHA-256 of a file's bytes (empty when it can not be read).
QByteArray fileDigest(const QString& path);
// The names in a folder, hidden ones included, sorted.
QStringList folderEntries(const QString& dir);

// Rewrites the show file at path with the same tables but without type
// enforcement, so that a test can then store values of the wrong type
// through runSql. Answers false on failure.
bool makeTablesLoose(const QString& path);
// Runs fixed SQL on a file (the test's own fixture).
bool runSql(const QString& path, const char* sql);

// One stored row of entity e with the named attributes set, the others
// empty, for show files written straight to disk by a test.
store::StoredObject storedRecord(store::Entity e, const QList<QPair<const char*, QVariant>>& values);
// A stored roll of a movie with picture and sound, selected whole: marks
// at 0 and at its length.
store::StoredObject storedMovieRoll(qint64 index, const QString& name, const QString& number, const QString& endEffect,
                                    const QString& path, const MediaTime& length);

}  // namespace cdk::test
