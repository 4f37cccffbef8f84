// Writes the hostile show files of the tests' table (cut short, grown,
// oversized texts, durations out of range) into a folder, for
// bench/hostile-show-files.sh to open in the real program.
//
//   bench-hostile-shows <folder>
//
// Prints one line per file, tab-separated: FILE, its name, "opens" or
// "refused" (what the program must do with it) and what is hostile about it;
// then RESULT hostile_show_files <count>.
#include "support/hostile_show_files.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2 || !QDir().mkpath(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "usage: bench-hostile-shows <folder>\n");
    return 2;
  }
  const auto files = cdk::test::writeHostileShowFiles(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
  for (const auto& f : files)
    std::printf("FILE\t%s\t%s\t%s\n", qPrintable(f.name), f.opens ? "opens" : "refused", qPrintable(f.what));
  std::printf("RESULT hostile_show_files %zu\n", files.size());
  return 0;
}
