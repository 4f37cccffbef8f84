#pragma once
// Show files as the legacy program writes them, for the end-to-end tests of
// the legacy program: version 200, marks and lengths in seconds on the
// movie's own time line, and the program started on such a show with its
// remote on TCP.

#include "platform/store/show_file.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <vector>

namespace cdk::test {

class ProgramRunner;

// A roll of a movie with picture (number index + 1, end effect 1): its file
// by path only, no stored reference, so the layer opens the path; marks in
// seconds.
store::StoredObject storedLegacyRoll(qint64 index, const QString& name, const QString& path, double in, double out,
                                     double length);

// Writes a version-200 show of those rolls and log entries (its record:
// colour depth 2, the aspect ratio of a 1920 x 1080 screen 1, and the
// values given) as <dir>/<name>.cdkq; the file's
// path, or empty when it could not be written.
QString writeLegacyShow(const QString& dir, const QString& name, const std::vector<store::StoredObject>& rolls,
                        const std::vector<store::StoredObject>& logEntries = {},
                        const QList<QPair<const char*, QVariant>>& showValues = {});

// Starts the legacy program on the show file, its settings those of the
// legacy program with the remote on TCP chosen in its set-up sheet, once its launch line came.
bool startLegacyOnRemote(ProgramRunner& legacy, const QString& file);

}  // namespace cdk::test
