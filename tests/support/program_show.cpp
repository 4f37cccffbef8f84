/*
 * Builds the rows of a show in memory, writes them to a file and launches the program on that
 * file. A test makes its media first, as a roll holds only a path, then passes the rolls to
 * writeProgramShow and the path it returns to startOnShow or startOnTcpRemote. No state is kept
 * here between calls. A failed step comes back as an empty string or false, so check each result
 * before the next call.
 */
#include "support/program_show.h"

#include "platform/store/show_schema.h"
#include "support/media_fixtures.h"
#include "support/program_runner.h"
#include "support/store.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTcpSocket>

namespace cdk::test {

store::StoredObject storedCheckedRoll(qint64 index, const QString& name, const QString& number, const QString& path,
                                      const MediaTime& length, const QList<QPair<const char*, QVariant>>& more) {
  // The keys are attribute names that storedRecord looks up in the Roll entity, so they must match
  // its spelling. A length of 1200 at timescale 600 gives marks at 0 and 2 s, and both durations 2
  // s.
  QList<QPair<const char*, QVariant>> values = {{"index", index},
                                                {"name", name},
                                                {"number", number},
                                                {"path", path},
                                                {"hasVideo", true},
                                                {"isValid", true},
                                                {"markInCMTime", QVariant::fromValue(MediaTime::make(0, 600))},
                                                {"markOutCMTime", QVariant::fromValue(length)},
                                                {"absoluteDurationCMTime", QVariant::fromValue(length)},
                                                {"selectionDurationCMTime", QVariant::fromValue(length)},
                                                {"inputScale", 1.0},
                                                {"inputAspectRatio", 1.0},
                                                {"inputCropTop", 1.0},
                                                {"inputCropRight", 1.0},
                                                {"inputSaturation", 1.0},
                                                {"inputGamma", 1.0},
                                                {"inputAudioGain", 1.0}};
  // Must stay after the defaults: storedRecord assigns in list order, so the last pair of a name
  // wins, and {"inputGamma", 2.0} in more replaces the 1.0 above.
  values += more;
  return storedRecord(store::Entity::Roll, values);
}

QString smallSilentMovie(MediaFixtures& media, const QString& name, QColor band, int frames, QSize size) {
  // The frame count sets the length: 50 frames at 10 a second play for 5 s.
  MovieSpec spec;
  spec.size = size;
  spec.fpsNum = 10;
  spec.frames = frames;
  spec.audioCodec = AudioCodec::None;
  spec.band = band;
  return media.movie(spec, name);
}

QByteArray posterData(const QImage& poster) {
  QByteArray out;
  // The buffer writes straight into out. A null poster encodes to nothing, so the result is then
  // an empty array.
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  poster.save(&b, "PNG");
  return out;
}

QString saveCard(const QString& dir) {
  const QString still = QDir(dir).filePath("card.png");
  // The file name is fixed, so a second call on the same folder overwrites the first card. The
  // folder must already exist.
  QImage card(64, 36, QImage::Format_RGB32);
  card.fill(Qt::darkBlue);
  return card.save(still) ? still : QString();
}

store::StoredObject storedStillRoll(qint64 index, const QString& name, const QString& number, const QString& path,
                                    const QList<QPair<const char*, QVariant>>& more) {
  // No marks, durations or isValid are set here; a test that needs them passes them in more.
  QList<QPair<const char*, QVariant>> values = {
      {"index", index}, {"name", name}, {"number", number}, {"path", path}, {"hasImage", true}};
  values += more;
  return storedRecord(store::Entity::Roll, values);
}

QString writeProgramShow(const QString& dir, const QString& name, const std::vector<store::StoredObject>& rolls,
                         const QList<QPair<const char*, QVariant>>& showValues) {
  store::ShowFileContents show;
  show.shows.push_back(storedRecord(store::Entity::Show, showValues));
  show.rolls = rolls;
  // The name also becomes the window title that startOnShow waits for, through the file's base
  // name.
  const QString file = QDir(dir).filePath(name + ".cdkrx");
  return store::writeShowFile(file, show, 201.0).ok ? file : QString();
}

QString uniqueShowName(const char* base) {
  // The number is the test process's own id, so the same base gives the same name throughout one
  // run.
  return QStringLiteral("%1-%2").arg(QLatin1String(base)).arg(QCoreApplication::applicationPid());
}

QString startOnShow(ProgramRunner& program, const QString& file) {
  if (!program.start({file}) || !program.waitForLine("Cuedeck Plus X has launched.")) return {};
  // Only the last suffix is dropped: "Gala-1234.cdkrx" is awaited as "Gala-1234".
  return program.waitForWindow(QFileInfo(file).completeBaseName());
}

bool startOnTcpRemote(ProgramRunner& program, const QString& file, QTcpSocket& client) {
  // Has to come before start, as the defaults are written for the program to find at launch.
  program.setDefault("remoteMode", "tcp");
  return program.start({file}) && program.waitForLine("Cuedeck Plus X has launched.") &&
         ProgramRunner::connectWhenListening(client, kRemotePort);
}

}  // namespace cdk::test
