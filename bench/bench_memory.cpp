// Resident memory of the real program over a show. Two programs run at once,
// each on its own two-screen X server, each with a show of 1080p25 H.264
// clips with sound:
// - the loop program (UDP remote) takes a looping clip on air and lets it
//   loop for 60 s;
// - the cycle program (TCP remote) runs 200 cycles of cue, take, End All,
//   and then 60 takes in a row (each clip replacing the one on air) ended by
//   one End All.
// Each program's resident memory is read after a warm-up (a few loops, a
// few cycles) and at the end. The loop program's is its lowest over 2 s
// (pictures in flight come and go). The cycle program's is read after every
// End All, always in the same state (nothing on air, the next clip not yet
// cued), and its figure is the lowest of the readings of a stretch of cycles:
// one reading moves by tens of MB with the 8 MB pictures and frame pools that
// are still being torn down at that moment, but memory that is kept raises
// every reading after it, so the lowest of the last cycles against the lowest
// of the first ones after the warm-up is what stayed. The reference is the
// figure after the warm-up: memory that stays flat grows by nothing after
// it. A third program with the loop show open and nothing on air, left
// alone, shows over the same windows the floor of that growth here (the
// allocator and the GL driver at work). At the end the programs' mappings
// are summed by kind (heap, anonymous, GL and files), as /proc/<pid>/smaps
// tells, to show where the memory is and what grew since the warm-up.
//
// RESULT lines: loop_rss_growth_mb, cycle_rss_growth_mb, takes60_rss_growth_mb
// (after the 60 takes and End All, against the figure before them),
// idle_loop_rss_growth_mb and idle_cycle_rss_growth_mb (the floor over the
// loop's window and the cycles'), loop_rss_mb and cycle_rss_mb (the figures
// at the end), failures (takes that never went on air and programs that
// died).
//
// Beside them, a line tells what the cycles' steps took (cue: GO until VN
// answers the clip; take: TA until GN answers it; End All: KL until GN
// changes) and how often each message was sent.
//
// Run it in a private network namespace (it listens on TCP 4647 and UDP
// 7000). The program sets its allocator's policy itself at start, over
// MALLOC_ARENA_MAX and the like of the environment. CDK_BENCH_LOOP_SECONDS,
// CDK_BENCH_CYCLES and CDK_BENCH_TAKES shorten the run (a cycle takes a few
// hundred ms, the whole run a few minutes).

#include "platform/store/show_file.h"
#include "platform/store/show_schema.h"
#include "platform/time/media_time.h"
#include "support/media_fixtures.h"
#include "support/remote_programs.h"
#include "support/store.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMap>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace cdk;
using namespace cdk::store;
using namespace cdk::bench;

namespace {

constexpr int kClipFrames = 125;  // 5 s at 25 fps
constexpr double kLoopSeconds = 60;
constexpr double kLoopWarmUpSeconds = 12;  // two loops and a bit
constexpr int kCycles = 200;
constexpr int kCycleWarmUp = 20;
constexpr int kTakes = 60;
constexpr int kClips = 4;  // the cycle show's clips, numbered 1..kClips

double envSeconds(const char* name, double fallback) {
  bool ok = false;
  const double v = qEnvironmentVariable(name).toDouble(&ok);
  return ok && v > 0 ? v : fallback;
}

// Resident kB of the process's mappings by kind.
QMap<QString, long> rssByKind(qint64 pid) {
  QMap<QString, long> out;
  QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return out;
  QString kind;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.isEmpty()) continue;
    // A mapping's line starts with its address range; its fields with "Name:".
    const int space = line.indexOf(' ');
    const bool header = space > 0 && !line.left(space).endsWith(':');
    if (header) {
      const QList<QByteArray> parts = line.simplified().split(' ');
      const QByteArray path = parts.size() >= 6 ? parts.mid(5).join(' ') : QByteArray();
      const QList<QByteArray> range = parts[0].split('-');
      // The allocator's thread arenas are 64 MB reservations aligned to
      // 64 MB, growing from their start (the rest stays inaccessible).
      const unsigned long long start = range.value(0).toULongLong(nullptr, 16);
      const unsigned long long end = range.value(1).toULongLong(nullptr, 16);
      const long sizeKb = long((end - start) / 1024);
      if (path == "[heap]") kind = QStringLiteral("heap (main arena)");
      else if (path.isEmpty())
        kind = start % (64ull << 20) == 0 ? QStringLiteral("anonymous: thread arenas")
               : sizeKb >= 1024                    ? QStringLiteral("anonymous: blocks >= 1 MB")
                                                   : QStringLiteral("anonymous: small");
      else if (path.startsWith("/dev/") || path.startsWith("/memfd") || path.contains("SYSV") ||
               path.startsWith("/drm"))
        kind = QStringLiteral("shared (X, GL)");
      else if (path.startsWith('['))
        kind = QString::fromLatin1(path);
      else if (path.contains("LLVM") || path.contains("gallium") || path.contains("dri"))
        kind = QStringLiteral("GL driver files");
      else
        kind = QStringLiteral("other files");
    } else if (line.startsWith("Rss:")) {
      out[kind] += line.mid(4).trimmed().split(' ').first().toLong();
    }
  }
  return out;
}

// With the breakdown after the warm-up, what each kind grew by since: the
// kinds tell live blocks (large ones are mappings of their own) from what
// the allocator's arenas hold.
void printBreakdown(const char* who, qint64 pid, const QMap<QString, long>& warm) {
  std::printf("%s program: %ld kB resident, %d threads (MB, and since the warm-up)\n", who, rssKb(pid),
              int(procStatus(pid, "Threads:")));
  const QMap<QString, long> kinds = rssByKind(pid);
  for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
    if (it.value() >= 1024 || std::abs(it.value() - warm.value(it.key())) >= 512)
      std::printf("  %-28s %8.1f %+7.1f\n", qPrintable(it.key()), it.value() / 1024.0,
                  (it.value() - warm.value(it.key())) / 1024.0);
}

QString clipName(int n) { return QStringLiteral("Clip %1").arg(n); }

// A show of clips numbered 1..count (each its own file, so that no take
// reuses the one before), cuts, an End All without fade.
bool writeShow(const QString& file, const QStringList& movies, bool loop) {
  ShowFileContents show;
  show.shows.push_back(test::storedRecord(Entity::Show, {{"colorDepth", qint64(movies.size())},
                                                         {"takeDuration", 0.0},
                                                         {"abortDuration", 0.0},
                                                         {"abortDurationOnTake", 0.0}}));
  const MediaTime length = MediaTime::make(kClipFrames, 25);
  for (int i = 0; i < movies.size(); ++i) {
    const MediaTime zero = MediaTime::make(0, length.timescale);
    StoredObject roll = test::storedRecord(Entity::Roll, {{"index", qint64(i)},
                                                          {"name", clipName(i + 1)},
                                                          {"number", QString::number(i + 1)},
                                                          {"endEffect", QString::number(i + 1)},
                                                          {"path", movies[i]},
                                                          {"hasVideo", true},
                                                          {"hasAudio", true},
                                                          {"loop", loop},
                                                          {"markInCMTime", QVariant::fromValue(zero)},
                                                          {"markOutCMTime", QVariant::fromValue(length)},
                                                          {"absoluteDurationCMTime", QVariant::fromValue(length)},
                                                          {"selectionDurationCMTime", QVariant::fromValue(length)}});
    show.rolls.push_back(roll);
  }
  return writeShowFile(file, show, 201.0).ok;
}

// What the steps of the cycles took (ms, from the first sending of the
// message until the answer showed its effect) and how often each message
// had to be sent.
struct Steps {
  std::vector<double> cue, take, endAll;
  // From the first KL to the last one sent: mostly the take still bringing
  // the clip on (End All refused), at most 50 ms of the End All itself.
  std::vector<double> endAllRefused;
  int goSends = 0, taSends = 0, klSends = 0;
};

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Cues clip n (again until it is cued: a cue is refused while the show
// loads, during a transition or an End All), takes it (again until it is
// taken: a take is refused while one is under way), and waits until it
// answers as on air. The line sends each message alone, so a query's
// answer tells what the message before it did.
bool takeOnAir(const Line& line, int n, Steps* steps = nullptr) {
  const std::string name = clipName(n).toStdString();
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  auto t = Clock::now();
  bool cued = false;
  while (!cued && Clock::now() < deadline) {
    line.send("GO" + std::to_string(n));
    if (steps) ++steps->goSends;
    cued = line.askUntil("VN", [&](const std::string& r) { return r == name; }, 1.0);
  }
  if (!cued) return false;
  if (steps) steps->cue.push_back(msSince(t));
  t = Clock::now();
  while (Clock::now() < deadline) {
    line.send("TA");
    if (steps) ++steps->taSends;
    if (line.askUntil("GN", [&](const std::string& r) { return r == name; }, 1.0)) {
      if (steps) steps->take.push_back(msSince(t));
      return true;
    }
  }
  return false;
}

// End All, and waits until nothing is on air. The clip answers as on air
// as soon as its take starts, and End All is refused until the take has
// brought it on (its button is off meanwhile), so it is sent again until
// the answer changes; once it is taken, those sent while it ends are
// refused.
bool endAll(const Line& line, const std::string& onAir, Steps* steps = nullptr) {
  const auto t = Clock::now();
  const auto deadline = t + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    const auto sent = Clock::now();
    line.send("KL");
    if (steps) ++steps->klSends;
    if (line.askUntil("GN", [&](const std::string& r) { return !r.empty() && r != onAir; }, 0.05)) {
      if (steps) {
        steps->endAll.push_back(msSince(t));
        steps->endAllRefused.push_back(std::chrono::duration<double, std::milli>(sent - t).count());
      }
      return true;
    }
  }
  return line.askUntil("GN", [&](const std::string& r) { return r != onAir; }, 5);
}

// "median / slowest" of a step's times.
std::string spread(std::vector<double> ms) {
  if (ms.empty()) return "-";
  std::sort(ms.begin(), ms.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.0f / %.0f", ms[ms.size() / 2], ms.back());
  return text;
}

double mb(long kb) { return kb / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("CuedeckBench"));
  QCoreApplication::setApplicationName(QStringLiteral("memory"));
  if (!portsFree()) {
    std::fprintf(stderr, "port %d or %d is in use (run it in its own network namespace)\n", kTcpPort, kUdpPort);
    return 1;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const double loopSeconds = envSeconds("CDK_BENCH_LOOP_SECONDS", kLoopSeconds);
  const int cycles = int(envSeconds("CDK_BENCH_CYCLES", kCycles));
  const int takes = int(envSeconds("CDK_BENCH_TAKES", kTakes));
  const int cycleWarmUp = std::min(kCycleWarmUp, std::max(1, cycles / 5));

  test::MediaFixtures media;
  QStringList cycleMovies;
  const QString first = media.movieH264_1080p(kClipFrames, QStringLiteral("clip1"));
  if (first.isEmpty()) {
    std::fprintf(stderr, "could not make the clip: %s\n", qPrintable(media.lastError()));
    return 1;
  }
  cycleMovies << first;
  for (int i = 2; i <= kClips; ++i) {
    const QString copy = media.pathOf(QStringLiteral("clip%1.mov").arg(i));
    if (!QFile::copy(first, copy)) return 1;
    cycleMovies << copy;
  }
  const QString loopFile = QDir(media.dir()).filePath(QStringLiteral("Loop.cdkrx"));
  const QString cycleFile = QDir(media.dir()).filePath(QStringLiteral("Cycles.cdkrx"));
  if (!writeShow(loopFile, {first}, true) || !writeShow(cycleFile, cycleMovies, false)) {
    std::fprintf(stderr, "could not write the shows\n");
    return 1;
  }

  // The cycle program listens on TCP, the loop program on UDP.
  RemotePrograms programs;
  if (!programs.start(cycleFile, loopFile, 5)) return 1;
  Line tcp = programs.tcp();
  tcp.oneMessagePerRead = true;
  const Line& udp = programs.udp();
  const qint64 loopPid = programs.udpPid();
  const qint64 cyclePid = programs.tcpPid();
  test::ProgramRunner idle;
  if (!startIdleProgram(idle, loopFile)) return 1;
  const qint64 idlePid = idle.process().processId();
  const long loopStart = rssKb(loopPid), cycleStart = rssKb(cyclePid);

  std::atomic<int> failures{0};  // counted by the looper and the cycles
  long loopWarm = 0, loopEnd = 0, cycleWarm = 0, cycleEnd = 0, takesBefore = 0, takesEnd = 0;
  // The idle program over the same windows.
  QMap<QString, long> loopWarmKinds, cycleWarmKinds;
  std::atomic<long> idleLoopWarm{0}, idleLoopEnd{0}, idleCycleWarm{0}, idleCycleEnd{0};
  int cyclesDone = 0;
  std::vector<long> cycleReadings;  // after each End All past the warm-up
  size_t stretch = 0;               // readings of the first and of the last stretch
  double cycleSeconds = 0;
  Steps steps;
  whileServing([&] {
    std::thread looper([&] {
      if (!takeOnAir(udp, 1)) {
        ++failures;
        return;
      }
      const auto onAir = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(int(kLoopWarmUpSeconds * 1000)));
      loopWarm = lowestRssKb(loopPid);
      loopWarmKinds = rssByKind(loopPid);
      idleLoopWarm = lowestRssKb(idlePid);
      std::this_thread::sleep_until(onAir + std::chrono::milliseconds(int(loopSeconds * 1000)));
      loopEnd = lowestRssKb(loopPid);
      idleLoopEnd = lowestRssKb(idlePid);
      if (!udp.askUntil("GN", [](const std::string& r) { return r == clipName(1).toStdString(); }, 5)) {
        ++failures;
        std::printf("the looping clip went off air\n");
      }
    });
    const auto t0 = Clock::now();
    for (int i = 0; i < cycles; ++i) {
      const int n = 1 + i % kClips;
      const bool took = takeOnAir(tcp, n, &steps);
      const bool ended = took && endAll(tcp, clipName(n).toStdString(), &steps);
      if (!took || !ended) {
        ++failures;
        std::printf("cycle %d: %s (on air \"%s\", cued \"%s\")\n", i + 1,
                    took ? "End All did not end it" : "the take did not go on air", tcp.ask("GN").c_str(),
                    tcp.ask("VN").c_str());
      }
      ++cyclesDone;
      if (i + 1 == cycleWarmUp) {
        cycleWarmKinds = rssByKind(cyclePid);
        idleCycleWarm = lowestRssKb(idlePid);
      }
      if (i + 1 > cycleWarmUp && ended) cycleReadings.push_back(rssKb(cyclePid));
      if ((i + 1) % 20 == 0)
        std::printf("  %d cycles in %.1f s, %.1f MB\n", i + 1,
                    std::chrono::duration<double>(Clock::now() - t0).count(), mb(rssKb(cyclePid)));
    }
    cycleSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // The lowest of the first and of the last stretch of readings.
    stretch = std::min<size_t>(20, cycleReadings.size() / 3);
    if (stretch > 0) {
      cycleWarm = *std::min_element(cycleReadings.begin(), cycleReadings.begin() + stretch);
      cycleEnd = *std::min_element(cycleReadings.end() - stretch, cycleReadings.end());
    }
    idleCycleEnd = lowestRssKb(idlePid);
    // 60 takes in a row, each replacing the clip on air, then End All.
    takesBefore = lowestRssKb(cyclePid);
    int last = 0;
    for (int i = 0; i < takes; ++i) {
      last = 1 + i % kClips;
      if (!takeOnAir(tcp, last)) {
        ++failures;
        std::printf("take %d: the take did not go on air\n", i + 1);
      }
    }
    if (!endAll(tcp, clipName(last).toStdString())) ++failures;
    takesEnd = lowestRssKb(cyclePid);
    looper.join();
  });

  const int died = programs.died() + (idle.process().state() == QProcess::Running ? 0 : 1);
  std::printf("loop program: %.1f MB at the start, %.1f after %.0f s warm-up, %.1f after %.0f s on air\n",
              mb(loopStart), mb(loopWarm), kLoopWarmUpSeconds, mb(loopEnd), loopSeconds);
  const auto [fewest, most] = cycleReadings.empty() ? std::pair<long, long>{0, 0}
                                                     : std::pair<long, long>{
                                                           *std::min_element(cycleReadings.begin(), cycleReadings.end()),
                                                           *std::max_element(cycleReadings.begin(), cycleReadings.end())};
  std::printf("cycle program: %.1f MB at the start; after End All, lowest of the first %zu cycles past %d %.1f, "
              "of the last %zu of %d (%.1f s) %.1f (all %zu readings %.1f-%.1f); %.1f after %d takes and End All\n",
              mb(cycleStart), stretch, cycleWarmUp, mb(cycleWarm), stretch, cyclesDone, cycleSeconds, mb(cycleEnd),
              cycleReadings.size(), mb(fewest), mb(most), mb(takesEnd), takes);
  std::printf("cycle steps, ms median / slowest: cue (GO until VN answers it) %s, take (TA until GN answers it) "
              "%s, End All (KL until GN changes) %s, of which until the last KL (refused while the take brought "
              "the clip on) %s; sent GO %d, TA %d, KL %d times in %d cycles\n",
              spread(steps.cue).c_str(), spread(steps.take).c_str(), spread(steps.endAll).c_str(),
              spread(steps.endAllRefused).c_str(), steps.goSends,
              steps.taSends, steps.klSends, cyclesDone);
  if (!died) {
    printBreakdown("loop", loopPid, loopWarmKinds);
    printBreakdown("cycle", cyclePid, cycleWarmKinds);
  }
  if (failures) std::printf("%s", qPrintable(programs.lastLines()));
  programs.stop();
  endProgram(idle);

  std::printf("RESULT loop_rss_growth_mb %.1f\n", mb(loopEnd - loopWarm));
  std::printf("RESULT cycle_rss_growth_mb %.1f\n", mb(cycleEnd - cycleWarm));
  std::printf("RESULT idle_loop_rss_growth_mb %.1f\n", mb(idleLoopEnd - idleLoopWarm));
  std::printf("RESULT idle_cycle_rss_growth_mb %.1f\n", mb(idleCycleEnd - idleCycleWarm));
  std::printf("RESULT takes60_rss_growth_mb %.1f\n", mb(takesEnd - takesBefore));
  std::printf("RESULT loop_rss_mb %.1f\n", mb(loopEnd));
  std::printf("RESULT cycle_rss_mb %.1f\n", mb(takesEnd));
  std::printf("RESULT failures %d\n", failures + died * 1000);
  return 0;
}
