/*
 * Builds version-200 show files from rolls and log entries, and starts the legacy program on such
 * a file with its remote on TCP. A test makes rolls with storedLegacyRoll, passes them to
 * writeLegacyShow and hands the path it returns to startLegacyOnRemote.
 */
#include "support/legacy_show.h"

#include "platform/store/show_schema.h"
#include "support/program_runner.h"
#include "support/remote_setup.h"
#include "support/store.h"

#include <QDir>

namespace cdk::test {

store::StoredObject storedLegacyRoll(qint64 index, const QString& name, const QString& path, double in, double out,
                                     double length) {
  // The selection's length is derived from the marks, so marks at 2.0 and 5.5 store 3.5; the
  // movie's full length is stored as given and not checked against them.
  return storedRecord(store::Entity::Roll, {{"index", index},
                                            {"name", name},
                                            {"number", QString::number(index + 1)},
                                            {"endEffect", QStringLiteral("1")},
                                            {"path", path},
                                            {"hasVideo", true},
                                            {"markIn", in},
                                            {"markOut", out},
                                            {"selectionDuration", out - in},
                                            {"absoluteDuration", length}});
}

QString writeLegacyShow(const QString& dir, const QString& name, const std::vector<store::StoredObject>& rolls,
                        const std::vector<store::StoredObject>& logEntries,
                        const QList<QPair<const char*, QVariant>>& showValues) {
  store::ShowFileContents show;
  // The shape of the test server's screen 1 (1920 x 1080), so opening the
  // show asks nothing about its aspect ratio.
  QList<QPair<const char*, QVariant>> values{{"colorDepth", qint64(2)}, {"aspectRatio", 0.5625}};
  // The caller's values follow the defaults, so a name given again is in the list twice, the
  // caller's last.
  values += showValues;
  show.shows.push_back(storedRecord(store::Entity::Show, values));
  show.rolls = rolls;
  show.logEntries = logEntries;
  const QString file = QDir(dir).filePath(name + ".cdkq");
  return store::writeShowFile(file, show, 200.0).ok ? file : QString();
}

bool startLegacyOnRemote(ProgramRunner& legacy, const QString& file) {
  legacy.setSettingsName(QStringLiteral("Cuedeck Plus"));
  // It remembers no remote mode: TCP is chosen in its set-up sheet.
  openRemoteSetupAtLaunch(legacy);
  // Each step runs only if the one before it succeeded: the sheet is not touched until the launch
  // line has come.
  return legacy.start({file}) && legacy.waitForLine("applicationWillFinishLaunching") && chooseTcpInRemoteSetup(legacy);
}

}  // namespace cdk::test
