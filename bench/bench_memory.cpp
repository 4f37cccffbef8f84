// Resident memory of the real program over a show. Two programs run at once,
// each on its own two-screen X server, each with a show of 1080p25 H.264
// clips with sound:
// - the loop program (UDP remote) takes a looping clip on air and lets it
//   loop for 60 s;
// - the cycle program (TCP remote) runs 200 cycles of cue, take, End All,
//   and then 60 takes in a row (each clip replacing the one on air) ended by
//   one End All.
// Each program's resident memory is read after a warm-up (a few loops, a
// few cycles) and at the end. The reference is the figure after the
// warm-up: memory that stays flat grows by nothing after it. At the end the
// programs' mappings are summed by kind (heap, anonymous, GL and files), as
// /proc/<pid>/smaps tells, to show where the memory is.
//
// RESULT lines: loop_rss_growth_mb, cycle_rss_growth_mb, takes60_rss_growth_mb
// (after the 60 takes and End All, against the figure before them),
// loop_rss_mb and cycle_rss_mb (the figures at the end), failures (takes
// that never went on air and programs that died).
//
// Run it in a private network namespace (it listens on TCP 4647 and UDP
// 7000); MALLOC_ARENA_MAX and the other allocator variables of the
// environment reach the programs. CDK_BENCH_LOOP_SECONDS, CDK_BENCH_CYCLES
// and CDK_BENCH_TAKES shorten the run (a 1080p cycle takes seconds on a
// busy machine).

#include "platform/store/show_file.h"
#include "platform/store/show_schema.h"
#include "platform/time/media_time.h"
#include "support/media_fixtures.h"
#include "support/program_runner.h"
#include "support/store.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTcpServer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

using namespace cdk;
using namespace cdk::store;
using cdk::test::ProgramRunner;
using Clock = std::chrono::steady_clock;

namespace {

constexpr quint16 kTcpPort = 4647;
constexpr quint16 kUdpPort = 7000;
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

long rssKb(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return 0;
}

int threads(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("Threads:")) return line.mid(8).trimmed().toInt();
  return 0;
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

void printBreakdown(const char* who, qint64 pid) {
  std::printf("%s program: %ld kB resident, %d threads\n", who, rssKb(pid), threads(pid));
  const QMap<QString, long> kinds = rssByKind(pid);
  for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
    if (it.value() >= 1024) std::printf("  %-28s %8.1f MB\n", qPrintable(it.key()), it.value() / 1024.0);
}

// Whatever has come once the line stayed quiet for a moment after the
// first bytes; empty when nothing came in time.
std::string readReply(int fd, bool datagram, int timeoutMs) {
  std::string got;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (!got.empty()) left = std::min(left, 5);
    if (left <= 0) return got;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) {
      if (!got.empty() || Clock::now() >= deadline) return got;
      continue;
    }
    char buf[4096];
    const ssize_t n = datagram ? recv(fd, buf, sizeof buf, 0) : read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, size_t(n));
    if (datagram) return got;
  }
}

sockaddr_in loopback(quint16 port, const char* address = "127.0.0.1") {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

struct Line {
  int fd = -1;
  bool datagram = false;
  sockaddr_in to{};

  bool send(const std::string& m) const {
    if (datagram) return sendto(fd, m.data(), m.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0;
    return write(fd, m.data(), m.size()) == ssize_t(m.size());
  }
  std::string ask(const std::string& m, int timeoutMs = 2000) const {
    char buf[4096];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    if (!send(m)) return {};
    return readReply(fd, datagram, timeoutMs);
  }
  // Asks until the reply is the one wanted, up to seconds.
  bool askUntil(const std::string& m, const std::function<bool(const std::string&)>& want, double seconds) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (Clock::now() < deadline) {
      if (want(ask(m, 1000))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

Line tcpLine(quint16 port) {
  Line l;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    l.fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(l.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const sockaddr_in a = loopback(port);
    if (connect(l.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return l;
    close(l.fd);
    l.fd = -1;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  }
  return l;
}

// Bound to 127.0.0.2, so that the program's replies never meet its own socket.
Line udpLine(quint16 port, quint16* boundPort) {
  Line l;
  l.datagram = true;
  l.fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in me = loopback(0, "127.0.0.2");
  bind(l.fd, reinterpret_cast<sockaddr*>(&me), sizeof me);
  socklen_t len = sizeof me;
  getsockname(l.fd, reinterpret_cast<sockaddr*>(&me), &len);
  *boundPort = ntohs(me.sin_port);
  l.to = loopback(port);
  return l;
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

void whileServing(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    work();
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  t.join();
}

// Cues clip n (again until it is cued: the show's clips are refused while
// it loads), takes it once its cue is ready (a take before that is refused,
// so it is sent again), and waits until it answers as on air.
bool takeOnAir(const Line& line, int n) {
  const std::string name = clipName(n).toStdString();
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  bool cued = false;
  while (!cued && Clock::now() < deadline) {
    line.send("GO" + std::to_string(n));
    cued = line.askUntil("VN", [&](const std::string& r) { return r == name; }, 1.0);
  }
  while (cued && Clock::now() < deadline) {
    line.send("TA");
    if (line.askUntil("GN", [&](const std::string& r) { return r == name; }, 1.0)) return true;
  }
  return false;
}

// End All, and waits until nothing is on air.
bool endAll(const Line& line, const std::string& onAir) {
  line.send("KL");
  return line.askUntil("GN", [&](const std::string& r) { return !r.empty() && r != onAir; }, 30) ||
         line.askUntil("GN", [&](const std::string& r) { return r != onAir; }, 5);
}

bool portsFree() {
  QTcpServer tcp;
  QUdpSocket udp;
  return tcp.listen(QHostAddress::AnyIPv4, kTcpPort) &&
         udp.bind(QHostAddress::AnyIPv4, kUdpPort, QAbstractSocket::DontShareAddress);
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

  quint16 udpReplyPort = 0;
  const Line udp = udpLine(kUdpPort, &udpReplyPort);
  ProgramRunner loopProgram, cycleProgram;
  cycleProgram.setDefault(QStringLiteral("remoteMode"), QStringLiteral("tcp"));
  loopProgram.setDefault(QStringLiteral("remoteMode"), QStringLiteral("upd"));
  loopProgram.setDefault(QStringLiteral("portNum"), QString::number(udpReplyPort));
  if (!loopProgram.start({loopFile}) || !cycleProgram.start({cycleFile})) return 1;
  for (ProgramRunner* p : {&loopProgram, &cycleProgram})
    if (!p->waitForLine(QStringLiteral("Cuedeck Plus X has launched."))) {
      std::fprintf(stderr, "the program did not start:\n%s\n", qPrintable(p->stderrLines().join('\n')));
      return 1;
    }
  const Line tcp = tcpLine(kTcpPort);
  if (tcp.fd < 0) {
    std::fprintf(stderr, "the program does not listen on %d\n", kTcpPort);
    return 1;
  }
  bool shows = false;
  whileServing([&] {
    shows = tcp.askUntil("SF", [](const std::string& r) { return r == "Cycles"; }, 60) &&
            udp.askUntil("SF", [](const std::string& r) { return r == "Loop"; }, 60);
  });
  if (!shows) {
    std::fprintf(stderr, "another program answers on the remote ports\n");
    return 1;
  }
  const qint64 loopPid = loopProgram.process().processId();
  const qint64 cyclePid = cycleProgram.process().processId();
  const long loopStart = rssKb(loopPid), cycleStart = rssKb(cyclePid);

  int failures = 0;
  long loopWarm = 0, loopEnd = 0, cycleWarm = 0, cycleEnd = 0, takesBefore = 0, takesEnd = 0;
  int cyclesDone = 0;
  double cycleSeconds = 0;
  whileServing([&] {
    std::thread looper([&] {
      if (!takeOnAir(udp, 1)) {
        ++failures;
        return;
      }
      const auto onAir = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(int(kLoopWarmUpSeconds * 1000)));
      loopWarm = rssKb(loopPid);
      std::this_thread::sleep_until(onAir + std::chrono::milliseconds(int(loopSeconds * 1000)));
      loopEnd = rssKb(loopPid);
      if (!udp.askUntil("GN", [](const std::string& r) { return r == clipName(1).toStdString(); }, 5)) {
        ++failures;
        std::printf("the looping clip went off air\n");
      }
    });
    const auto t0 = Clock::now();
    for (int i = 0; i < cycles; ++i) {
      const int n = 1 + i % kClips;
      const bool took = takeOnAir(tcp, n);
      const bool ended = took && endAll(tcp, clipName(n).toStdString());
      if (!took || !ended) {
        ++failures;
        std::printf("cycle %d: %s (on air \"%s\", cued \"%s\")\n", i + 1,
                    took ? "End All did not end it" : "the take did not go on air", tcp.ask("GN").c_str(),
                    tcp.ask("VN").c_str());
      }
      ++cyclesDone;
      if (i + 1 == cycleWarmUp) cycleWarm = rssKb(cyclePid);
      if ((i + 1) % 20 == 0)
        std::printf("  %d cycles in %.1f s, %.1f MB\n", i + 1,
                    std::chrono::duration<double>(Clock::now() - t0).count(), mb(rssKb(cyclePid)));
    }
    cycleSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    cycleEnd = rssKb(cyclePid);
    // 60 takes in a row, each replacing the clip on air, then End All.
    takesBefore = cycleEnd;
    int last = 0;
    for (int i = 0; i < takes; ++i) {
      last = 1 + i % kClips;
      if (!takeOnAir(tcp, last)) {
        ++failures;
        std::printf("take %d: the take did not go on air\n", i + 1);
      }
    }
    if (!endAll(tcp, clipName(last).toStdString())) ++failures;
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the pipelines' teardown
    takesEnd = rssKb(cyclePid);
    looper.join();
  });

  int died = 0;
  for (ProgramRunner* p : {&loopProgram, &cycleProgram})
    if (p->process().state() != QProcess::Running) ++died;
  std::printf("loop program: %.1f MB at the start, %.1f after %.0f s warm-up, %.1f after %.0f s on air\n",
              mb(loopStart), mb(loopWarm), kLoopWarmUpSeconds, mb(loopEnd), loopSeconds);
  std::printf("cycle program: %.1f MB at the start, %.1f after %d cycles, %.1f after %d (%.1f s), "
              "%.1f after %d takes and End All\n",
              mb(cycleStart), mb(cycleWarm), cycleWarmUp, mb(cycleEnd), cyclesDone, cycleSeconds, mb(takesEnd), takes);
  if (!died) {
    printBreakdown("loop", loopPid);
    printBreakdown("cycle", cyclePid);
  }
  if (failures)
    for (ProgramRunner* p : {&loopProgram, &cycleProgram})
      std::printf("--- the program's last lines:\n%s\n", qPrintable(p->stderrLines().mid(
                                                                 std::max<qsizetype>(0, p->stderrLines().size() - 20))
                                                             .join('\n')));
  close(tcp.fd);
  close(udp.fd);
  for (ProgramRunner* p : {&loopProgram, &cycleProgram}) p->terminate();

  std::printf("RESULT loop_rss_growth_mb %.1f\n", mb(loopEnd - loopWarm));
  std::printf("RESULT cycle_rss_growth_mb %.1f\n", mb(cycleEnd - cycleWarm));
  std::printf("RESULT takes60_rss_growth_mb %.1f\n", mb(takesEnd - takesBefore));
  std::printf("RESULT loop_rss_mb %.1f\n", mb(loopEnd));
  std::printf("RESULT cycle_rss_mb %.1f\n", mb(takesEnd));
  std::printf("RESULT failures %d\n", failures + died * 1000);
  return 0;
}
