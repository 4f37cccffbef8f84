// Writes a show of two generated 30 s clips, "On air" (red, number 1) and
// "Spare" (blue, number 2), for bench/media-faults.sh to damage the first
// while it plays in the real program.
//
//   bench-media-faults <folder> <show name>
//
// Prints FILE lines (tab-separated: FILE, what, path), then
// RESULT media_fault_clips 2.
#include "platform/store/show_file.h"
#include "platform/store/show_schema.h"
#include "platform/time/media_time.h"
#include "support/media_fixtures.h"
#include "support/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

// Both clips are made by the fixture, copied into the folder, and only then named by their copied
// paths in the show. The FILE lines come last, so a caller sees them only once the clips and the
// show are written. Exit code 2 means bad arguments or a folder that can't be made, 1 a clip or
// show that failed.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // A wrong argument count leaves the folder empty, so the one check below covers it and guards
  // the later read of argv[2]. The absolute path keeps the stored clip paths independent of the
  // working directory.
  const QString folder = argc == 3 ? QDir(QString::fromLocal8Bit(argv[1])).absolutePath() : QString();
  if (folder.isEmpty() || !QDir().mkpath(folder)) {
    std::fprintf(stderr, "usage: bench-media-faults <folder> <show name>\n");
    return 2;
  }
  cdk::test::MediaFixtures media;
  cdk::test::MovieSpec spec;
  spec.frames = 750;
  auto make = [&](QColor band, const QString& name) {
    spec.band = band;
    const QString made = media.movie(spec, name);
    const QString path = QDir(folder).filePath(name + ".mov");
    // QFile::copy refuses to overwrite, so a clip left by an earlier run has to go first.
    QFile::remove(path);
    return !made.isEmpty() && QFile::copy(made, path) ? path : QString();
  };
  const QString onAir = make(QColor(255, 0, 0), QStringLiteral("onair"));
  const QString spare = make(QColor(0, 0, 255), QStringLiteral("spare"));
  if (onAir.isEmpty() || spare.isEmpty()) {
    std::fprintf(stderr, "cannot make the clips: %s\n", qPrintable(media.lastError()));
    return 1;
  }
  using namespace cdk;
  // Frames over frame rate: 750 frames at 25 a second give 30 s.
  const MediaTime length = MediaTime::make(spec.frames, spec.fpsNum);
  store::ShowFileContents show;
  show.shows.push_back(test::storedRecord(store::Entity::Show, {{"colorDepth", qint64(2)}}));
  show.rolls.push_back(test::storedMovieRoll(0, QStringLiteral("On air"), QStringLiteral("1"), QStringLiteral("1"),
                                             onAir, length));
  show.rolls.push_back(test::storedMovieRoll(1, QStringLiteral("Spare"), QStringLiteral("2"), QStringLiteral("2"),
                                             spare, length));
  const QString file = QDir(folder).filePath(QString::fromLocal8Bit(argv[2]) + ".cdkrx");
  if (!store::writeShowFile(file, show, 201.0).ok) {
    std::fprintf(stderr, "cannot write the show\n");
    return 1;
  }
  std::printf("FILE\tclip\t%s\nFILE\tspare\t%s\nFILE\tshow\t%s\n", qPrintable(onAir), qPrintable(spare),
              qPrintable(file));
  std::printf("RESULT media_fault_clips 2\n");
  return 0;
}
