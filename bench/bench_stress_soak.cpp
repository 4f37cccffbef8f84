// Writes a show of four generated 40 s clips (numbers 1 to 4, each its own
// colour) for bench/stress-soak.sh, which runs the six stress tests on it in
// the real program: with more than two clips the random selections cue and
// take, and each clip is long enough for the jumps to 10 s before its end.
//
//   bench-stress-soak <folder> <show name>
//
// Prints a FILE line (tab-separated: FILE, show, path), then
// RESULT stress_soak_clips 4.
#include "platform/store/show_file.h"
#include "platform/store/show_schema.h"
#include "platform/time/media_time.h"
#include "support/media_fixtures.h"
#include "support/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString folder = argc == 3 ? QDir(QString::fromLocal8Bit(argv[1])).absolutePath() : QString();
  if (folder.isEmpty() || !QDir().mkpath(folder)) {
    std::fprintf(stderr, "usage: bench-stress-soak <folder> <show name>\n");
    return 2;
  }
  cdk::test::MediaFixtures media;
  cdk::test::MovieSpec spec;
  spec.frames = 1000;  // 40 s at 25 fps
  const QColor colours[] = {QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 160, 0), QColor(200, 200, 0)};
  using namespace cdk;
  const MediaTime length = MediaTime::make(spec.frames, spec.fpsNum);
  store::ShowFileContents show;
  show.shows.push_back(test::storedRecord(store::Entity::Show, {{"colorDepth", qint64(4)}}));
  for (int i = 0; i < 4; ++i) {
    spec.band = colours[i];
    const QString name = QStringLiteral("clip%1").arg(i + 1);
    const QString made = media.movie(spec, name);
    const QString path = QDir(folder).filePath(name + ".mov");
    QFile::remove(path);
    if (made.isEmpty() || !QFile::copy(made, path)) {
      std::fprintf(stderr, "cannot make the clips: %s\n", qPrintable(media.lastError()));
      return 1;
    }
    const QString number = QString::number(i + 1);
    show.rolls.push_back(test::storedMovieRoll(i, QStringLiteral("Clip %1").arg(i + 1), number, number, path, length));
  }
  const QString file = QDir(folder).filePath(QString::fromLocal8Bit(argv[2]) + ".cdkrx");
  if (!store::writeShowFile(file, show, 201.0).ok) {
    std::fprintf(stderr, "cannot write the show\n");
    return 1;
  }
  std::printf("FILE\tshow\t%s\n", qPrintable(file));
  std::printf("RESULT stress_soak_clips 4\n");
  return 0;
}
