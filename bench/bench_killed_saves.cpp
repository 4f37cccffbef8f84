// Saves killed mid-way, on the real program: a show of a few hundred clips is
// opened with the TCP remote on, changed ("T+") and saved ("SA"), and the
// program is killed with SIGKILL at a random moment of that save; then the
// file is checked and opened again, many times over. A save is written to a
// temporary file and renamed over the show, so every kill must leave the old
// or the new show, whole; what a killed save left beside it goes at the next
// open.
//
//   bench-killed-saves [rounds]   (default 12, about a minute)
//
// RESULT lines: killed_saves (rounds run), damaged_files (files that failed
// SQLite's integrity check or did not open again), stray_files_left (our own
// temporary files beside the show after the last open).

#include "platform/store/show_file.h"
#include "platform/store/show_schema.h"
#include "support/program_runner.h"
#include "support/store.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <random>

using namespace cdk;
using namespace cdk::store;
using cdk::test::ProgramRunner;

namespace {

constexpr quint16 kTcpPort = 4647;
const QString kShowName = QStringLiteral("Killed Saves");

bool writeShow(const QString& file, const QString& still) {
  ShowFileContents show;
  show.shows.push_back(test::storedRecord(Entity::Show, {{"colorDepth", qint64(400)}}));
  for (int i = 0; i < 400; ++i)
    show.rolls.push_back(test::storedRecord(Entity::Roll, {{"index", qint64(i)},
                                                           {"name", QStringLiteral("Card %1").arg(i)},
                                                           {"number", QString::number(100 + i)},
                                                           {"path", still},
                                                           {"hasImage", true}}));
  return writeShowFile(file, show, 201.0).ok;
}

// Our own temporary files of the show, beside it.
QStringList strays(const QString& dir) {
  QStringList found;
  for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
    if (name.contains(QLatin1String(".saving-")) || name.endsWith(QLatin1String("-journal"))) found << name;
  return found;
}

// Starts the program on the file and waits for its show window; "" when the
// show did not open.
QString openShow(ProgramRunner& program, const QString& file) {
  program.setDefault(QStringLiteral("remoteMode"), QStringLiteral("tcp"));
  if (!program.start({file}) || !program.waitForLine(QStringLiteral("Cuedeck Plus X has launched."))) return {};
  return program.waitForWindow(kShowName);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr, "needs an X server with two screens (bench/killed-saves.sh starts one)\n");
    return 1;
  }
  QTemporaryDir dir;
  const QString still = QDir(dir.path()).filePath(QStringLiteral("card.png"));
  QImage card(64, 36, QImage::Format_RGB32);
  card.fill(Qt::darkBlue);
  const QString file = QDir(dir.path()).filePath(kShowName + QStringLiteral(".cdkrx"));
  if (!card.save(still) || !writeShow(file, still)) {
    std::fprintf(stderr, "could not write the show\n");
    return 1;
  }

  std::mt19937 rng(7);
  std::uniform_int_distribution<int> killAfterMs(0, 60);
  int damaged = 0, killed = 0, straysSeen = 0;
  for (int round = 1; round <= rounds; ++round) {
    ProgramRunner program;
    if (openShow(program, file).isEmpty()) {
      std::printf("round %d: the show did not open again\n", round);
      ++damaged;
      break;
    }
    // The open removed what the last killed save left.
    straysSeen += int(strays(dir.path()).size());
    QTcpSocket client;
    if (!ProgramRunner::connectWhenListening(client, kTcpPort)) {
      std::fprintf(stderr, "the program does not listen on %d\n", kTcpPort);
      return 1;
    }
    client.write("T+");
    client.flush();
    QTest::qWait(200);
    const int delay = killAfterMs(rng);
    client.write("SA");
    client.flush();
    QTest::qWait(delay);
    program.process().kill();
    program.waitForExit(ProgramRunner::kDeadlineSeconds);
    ++killed;
    const QString integrity = ProgramRunner::sqlite(file, QStringLiteral("PRAGMA integrity_check"));
    const QString rolls = ProgramRunner::sqlite(file, QStringLiteral("SELECT count(*) FROM \"QVRRoll\""));
    const bool whole = integrity == QLatin1String("ok");
    if (!whole) ++damaged;
    std::printf("round %d: killed %d ms after SA; integrity %s; rolls %s; left beside it: %s\n", round, delay,
                qPrintable(integrity), qPrintable(rolls), qPrintable(strays(dir.path()).join(' ')));
  }
  // A last open cleans up after the last kill.
  {
    ProgramRunner program;
    if (openShow(program, file).isEmpty()) ++damaged;
    program.process().kill();
    program.waitForExit(ProgramRunner::kDeadlineSeconds);
  }
  const QStringList left = strays(dir.path());
  std::printf("stray files seen at the opens after a kill: %d; left after the last open: %lld\n", straysSeen,
              static_cast<long long>(left.size()));
  std::printf("RESULT killed_saves %d\n", killed);
  std::printf("RESULT damaged_files %d\n", damaged);
  std::printf("RESULT stray_files_left %lld\n", static_cast<long long>(left.size()));
  return 0;
}
