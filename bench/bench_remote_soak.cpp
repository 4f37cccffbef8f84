// Remote soak against the real program: a show with a movie clip on air in
// two running programs, one listening on TCP 4647 and one on UDP 7000, each
// fed 5,000 mixed messages (valid commands, malformed ones, random bytes,
// oversized ones) at full speed on loopback. Between them "PS" is sent alone
// and its reply timed; the same round trip to a bare responder on this
// program's event loop is the reference. The programs must stay up and
// answer, and their memory must stay flat; a third program with the same
// clip taken to air by its keys, sent nothing, grows by the floor of what
// memory that stays flat may show here (allocator, decoder and GL driver at
// work while the clip plays).
//
// RESULT lines: ps_p99_ms (TCP and UDP together), tcp_ps_p99_ms,
// udp_ps_p99_ms, reference_p99_ms, ps_p99_ratio, rss_growth_kb (both
// programs, after a warm-up: the lowest of the last readings against the
// lowest of the first ones), idle_rss_growth_kb (the third program's over
// the same time, twice, to stand beside the sum), tcp_lost_replies (timed PS over TCP that got
// no play rate: none may be lost), udp_lost_replies and udp_socket_drops
// (datagrams the kernel dropped at a full socket buffer, the program's or
// the one its replies come to, which UDP allows), failures (all lost
// replies, and programs that died).

#include "platform/store/show_file.h"
#include "platform/store/show_schema.h"
#include "platform/time/media_time.h"
#include "support/media_fixtures.h"
#include "support/remote_programs.h"
#include "support/store.h"
#include "support/window_colours.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace cdk;
using namespace cdk::store;
using namespace cdk::bench;

namespace {

constexpr int kMessages = 10000;  // over both transports together
constexpr int kPsEvery = 10;      // one timed "PS" after this many messages
constexpr int kStretches = 10;    // of the measured run, memory read after each
// Per transport before the measured run. The program's memory climbs while
// the show first goes through what the valid commands do (other clips cued,
// steps, loops, status pictures) and then levels off: over 20,000 messages
// about 1 MB a 1,000 for the first 2,000, then flat (the allocator keeping
// what was freed, no live data: heaptrack found about 12 bytes a message
// still held, one-off caches).
constexpr int kWarmUpMessages = 2500;
constexpr int kTimeoutMs = 2000;  // a PS reply later than this counts as a failure
constexpr int kQuietMs = 20;      // pause before a timed PS, so that it is read alone
const char* const kClipName = "Soak clip";

// Datagrams the kernel dropped for the UDP sockets bound to the port, from
// the last column of /proc/net/udp.
long udpDrops(quint16 port) {
  QFile f(QStringLiteral("/proc/net/udp"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  long drops = 0;
  const QByteArray local = QByteArray::number(port, 16).toUpper().rightJustified(4, '0').prepend(':');
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 13 || !fields[1].endsWith(local)) continue;
    drops += fields.last().toLong();
  }
  return drops;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Whether the first two characters name a command that would end or save
// the show: the soak keeps its clip on air and its file as it is.
bool endsOrSaves(const std::string& s) {
  if (s.size() < 2) return false;
  static const char* kept[] = {"TA", "TI", "GT", "SA", "KL", "10", "20", "30", "OF", "EF"};
  for (const char* k : kept)
    if (s[0] == k[0] && s[1] == k[1]) return true;
  return false;
}

std::string randomMessage(std::mt19937& rng) {
  static const char* valid[] = {"GN", "GU", "GD", "VN", "VU", "VD", "TR", "TE", "LS", "AN", "AU", "AD", "ID",
                                "SF", "PR", "NX", "CL", "EI", "EO", "E+", "E-", "O+", "O-", "L+", "L-", "GO7",
                                "Go",  "SI3", "TO", "BO", "IT", "LT", "FT", "SL", "EL", "PA", "PL", "H0",
                                "OP",  "EP",  "I+", "I-", "K+", "K-", "F+", "F-", "T+", "T-", "OR", "ER"};
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> byte(0, 255);
  const int k = kind(rng);
  if (k < 5) return valid[std::uniform_int_distribution<size_t>(0, std::size(valid) - 1)(rng)];
  std::string s;
  if (k < 7) {  // malformed: lower case, too short, line ends, two in one
    static const char* bad[] = {"ta", "T", "gn", "XY", "GN\r\n", "SL\n", "GNGU", "GT", "SI", "\xff\xfeGN"};
    return bad[std::uniform_int_distribution<size_t>(0, std::size(bad) - 1)(rng)];
  }
  const size_t n = k < 9 ? std::uniform_int_distribution<size_t>(1, 64)(rng)
                         : std::uniform_int_distribution<size_t>(9000, 60000)(rng);  // oversized
  s.resize(n);
  for (char& c : s) c = char(byte(rng));
  if (endsOrSaves(s)) s[0] = 'x';
  return s;
}

struct Stats {
  std::vector<double> psMs;
  int failures = 0;
  int offAir = 0;  // PS answered "N/A": the clip had left the air
};

// A play rate as the protocol writes it ("1.00", "0.00", "-1.00", ...).
bool isRate(const std::string& r) {
  const size_t dot = r.find('.');
  if (dot == std::string::npos || dot == 0 || r.size() != dot + 3) return false;
  for (size_t i = 0; i < r.size(); ++i)
    if (i != dot && !(std::isdigit(static_cast<unsigned char>(r[i])) || (i == 0 && r[i] == '-'))) return false;
  return true;
}

// A complete answer to PS.
bool isPsReply(const std::string& r) { return r == "N/A" || isRate(r); }

// The answer to PS at the end of what came on the TCP line ("" when none):
// replies to flood messages the program was still working through may come
// before it on the stream (a time, "hh:mm:ss:ff", never ends like a rate).
std::string psReplyAtEnd(const std::string& got) {
  if (got.size() >= 3 && got.compare(got.size() - 3, 3, "N/A") == 0) return "N/A";
  const size_t dot = got.rfind('.');
  if (dot == std::string::npos) return {};
  size_t start = dot;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(got[start - 1]))) --start;
  if (start > 0 && got[start - 1] == '-') --start;
  return got.substr(start);
}

bool endsWithPsReply(const std::string& got) { return isPsReply(psReplyAtEnd(got)); }

// Datagrams until one answers PS; replies to earlier flood datagrams that
// come first are passed over. "" when none came in time.
std::string readPsDatagram(int fd, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buf[65536];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) continue;
    const std::string d(buf, size_t(n));
    if (isPsReply(d)) return d;
  }
}

// Mixed messages at full speed, a lone timed PS every kPsEvery. Its round
// trip runs from its sending to its answer, and so includes the flood the
// program still had to work through; a PS whose answer never came is a lost
// reply.
void soak(const Line& line, int messages, Stats& out, unsigned seed) {
  std::mt19937 rng(seed);
  for (int i = 1; i <= messages; ++i) {
    std::string m = randomMessage(rng);
    if (line.datagram && m.size() > 60000) m.resize(60000);
    if (!line.send(m) && !line.datagram) break;
    drain(line.fd);
    if (i % kPsEvery == 0) {
      // Sent alone: once the line has been quiet for a moment (on a busy
      // machine the program may still be answering the flood) and the
      // program has read all of the flood (most of it answers nothing, so a
      // quiet line does not tell): a PS written behind the flood's unread
      // bytes would be read with them as one message, as the protocol has
      // no framing. Its round trip counts that wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
      for (int waited = 0; waited < kTimeoutMs; waited += kQuietMs) {
        drain(line.fd);
        pollfd p{line.fd, POLLIN, 0};
        if (poll(&p, 1, kQuietMs) <= 0) break;
      }
      drain(line.fd);
      const auto t0 = Clock::now();
      line.waitUntilRead();
      std::string r;
      if (line.send("PS"))
        r = line.datagram ? readPsDatagram(line.fd, kTimeoutMs)
                          : psReplyAtEnd(readReply(line.fd, false, kTimeoutMs, 2, endsWithPsReply));
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (r == "N/A") {
        ++out.offAir;
        out.psMs.push_back(ms);
      } else if (!isRate(r)) {
        ++out.failures;
      } else {
        out.psMs.push_back(ms);
      }
    }
  }
}

// The reference: the same lone round trip to a bare responder.
void referenceClient(quint16 port, int rounds, Stats& out) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const sockaddr_in a = loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    if (write(fd, "PS", 2) != 2 || !isRate(readReply(fd, false, kTimeoutMs, 2, isPsReply)))
      ++out.failures;
    else
      out.psMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  close(fd);
}

// A show of 60 stills and, numbered 7, the movie.
bool writeShow(const QString& file, const QString& movie, const QString& still, const test::MovieSpec& spec) {
  ShowFileContents show;
  show.shows.push_back(test::storedRecord(Entity::Show, {{"colorDepth", qint64(61)}}));
  const MediaTime length = MediaTime::make(spec.frames, spec.fpsNum);
  for (int i = 0; i < 61; ++i) {
    if (i == 30) {
      show.rolls.push_back(test::storedMovieRoll(i, QString::fromLatin1(kClipName), QStringLiteral("7"),
                                                 QString::number(i + 1), movie, length));
      continue;
    }
    show.rolls.push_back(test::storedRecord(Entity::Roll, {{"index", qint64(i)},
                                                           {"name", QStringLiteral("Card %1, part %2").arg(i).arg(i % 3)},
                                                           {"number", QString::number(100 + i)},
                                                           {"endEffect", QString::number(i + 1)},
                                                           {"path", still},
                                                           {"hasImage", true}}));
  }
  return writeShowFile(file, show, 201.0).ok;
}

// Cues the movie and takes it until it answers as on air.
bool goOnAir(const Line& line) {
  bool onAir = false;
  whileServing([&] {
    line.send("GO7");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!onAir && Clock::now() < deadline) {
      line.send("TA");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      onAir = line.ask("GN") == kClipName;
    }
  });
  return onAir;
}

// The floor's program takes the same clip to air by the keys an operator
// uses (its number, then Return), so that it differs from the soaked ones
// only by the messages; true once the clip's red band is on the output.
bool takeByKeys(const test::ProgramRunner& program) {
  const QString show = program.waitForWindow(QStringLiteral("Soak"));
  if (show.isEmpty() || !program.typeText(show, QStringLiteral("7")) ||
      !program.pressKeys(show, QStringLiteral("Return")))
    return false;
  const QString output = program.waitForWindow(QStringLiteral("Cuedeck Plus X Program"), 1);
  if (output.isEmpty()) return false;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    const QImage shot = test::ProgramRunner::windowImage(program.display() + ".1", output.toULong());
    if (test::sampledShare(shot, shot.rect(), [](QRgb p) { return test::classify(p) == test::Colour::Red; }) > 0.01)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("CuedeckBench"));
  QCoreApplication::setApplicationName(QStringLiteral("remote-soak"));
  if (!portsFree()) {
    std::fprintf(stderr, "port %d or %d is in use\n", kTcpPort, kUdpPort);
    return 1;
  }

  // Reference first, on this event loop.
  Stats reference;
  {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
      QTcpSocket* s = server.nextPendingConnection();
      QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
        s->readAll();
        s->write("1.00");
      });
    });
    const quint16 port = server.serverPort();
    whileServing([&] { referenceClient(port, kMessages / kPsEvery / 2, reference); });
  }

  // A movie long enough to stay on air through the soak, in a show.
  test::MediaFixtures media;
  test::MovieSpec spec;
  spec.size = {160, 90};
  spec.frames = 25 * 60;
  const QString movie = media.movie(spec, QStringLiteral("soak"));
  const QString still = media.pngStill({64, 36}, 1, Qt::darkBlue, QStringLiteral("card.png"));
  const QString file = QDir(media.dir()).filePath(QStringLiteral("Soak.cdkrx"));
  if (movie.isEmpty() || still.isEmpty() || !writeShow(file, movie, still, spec)) {
    std::fprintf(stderr, "could not make the show: %s\n", qPrintable(media.lastError()));
    return 1;
  }

  // One program per transport; the UDP one answers to our line's port.
  RemotePrograms programs;
  if (!programs.start(file, file)) return 1;
  test::ProgramRunner idle;
  if (!startIdleProgram(idle, file)) return 1;
  const Line& tcp = programs.tcp();
  const Line& udp = programs.udp();
  if (!goOnAir(tcp) || !goOnAir(udp)) {
    std::fprintf(stderr, "the clip did not go on air\n");
    return 1;
  }
  if (!takeByKeys(idle)) {
    std::fprintf(stderr, "the floor's clip did not go on air\n");
    return 1;
  }

  // Warm-up, then the measured run in stretches; both transports at once.
  // Each program's memory is read after the warm-up and after every stretch:
  // one reading moves by a MB or two with the pictures of the clip on air in
  // flight at that moment, but memory that is kept raises every reading after
  // it, so the lowest of the last three readings against the lowest of the
  // first three is what stayed.
  std::vector<long> tcpRss, udpRss, idleRss;
  long dropsBefore = 0;
  Stats tcpStats, udpStats;
  for (int phase = 0; phase <= kStretches; ++phase) {
    const int perTransport = phase == 0 ? kWarmUpMessages : kMessages / 2 / kStretches;
    Stats t1, u1;
    whileServing([&] {
      std::thread ut(soak, std::cref(udp), perTransport, std::ref(u1), 100u + phase);
      soak(tcp, perTransport, t1, 1u + phase);
      ut.join();
    });
    if (phase == 0) {
      dropsBefore = udpDrops(kUdpPort) + udpDrops(programs.udpReplyPort());
    } else {
      for (auto [from, to] : {std::pair<Stats*, Stats*>{&t1, &tcpStats}, {&u1, &udpStats}}) {
        to->psMs.insert(to->psMs.end(), from->psMs.begin(), from->psMs.end());
        to->failures += from->failures;
        to->offAir += from->offAir;
      }
    }
    tcpRss.push_back(rssKb(programs.tcpPid()));
    udpRss.push_back(rssKb(programs.udpPid()));
    idleRss.push_back(rssKb(idle.process().processId()));
  }
  auto kept = [](const std::vector<long>& v) {
    const size_t n = std::min<size_t>(3, v.size());
    return *std::min_element(v.end() - n, v.end()) - *std::min_element(v.begin(), v.begin() + n);
  };
  auto range = [](const std::vector<long>& v) {
    return QStringLiteral("%1-%2").arg(*std::min_element(v.begin(), v.end())).arg(*std::max_element(v.begin(), v.end()));
  };
  const long tcpGrowth = kept(tcpRss);
  const long udpGrowth = kept(udpRss);
  const long idleGrowth = kept(idleRss);
  const long socketDrops = udpDrops(kUdpPort) + udpDrops(programs.udpReplyPort()) - dropsBefore;
  std::printf("resident memory over %zu readings, kB: tcp program %s, udp program %s, floor program %s\n",
              tcpRss.size(), qPrintable(range(tcpRss)), qPrintable(range(udpRss)), qPrintable(range(idleRss)));

  const int died = programs.died() + (idle.process().state() == QProcess::Running ? 0 : 1);
  std::string endTcp, endUdp;
  whileServing([&] {
    endTcp = tcp.ask("GN");
    endUdp = udp.ask("GN");
  });
  programs.stop();
  endProgram(idle);

  std::vector<double> all = tcpStats.psMs;
  all.insert(all.end(), udpStats.psMs.begin(), udpStats.psMs.end());
  const double p99 = percentile(all, 0.99);
  const double ref = percentile(reference.psMs, 0.99);
  std::printf("messages %d, PS timed %zu (tcp p50 %.3f p99 %.3f ms, udp p50 %.3f p99 %.3f ms)\n", kMessages,
              all.size(), percentile(tcpStats.psMs, 0.5), percentile(tcpStats.psMs, 0.99),
              percentile(udpStats.psMs, 0.5), percentile(udpStats.psMs, 0.99));
  std::printf("PS off air: tcp %d, udp %d; on air at the end: tcp \"%s\", udp \"%s\"; programs died: %d\n",
              tcpStats.offAir, udpStats.offAir, endTcp.c_str(), endUdp.c_str(), died);
  std::printf("memory growth: tcp program %ld kB, udp program %ld kB; floor program (same clip on air, sent nothing) %ld kB\n", tcpGrowth,
              udpGrowth, idleGrowth);
  std::printf("RESULT ps_p99_ms %.3f\n", p99);
  std::printf("RESULT tcp_ps_p99_ms %.3f\n", percentile(tcpStats.psMs, 0.99));
  std::printf("RESULT udp_ps_p99_ms %.3f\n", percentile(udpStats.psMs, 0.99));
  std::printf("RESULT tcp_lost_replies %d\n", tcpStats.failures);
  std::printf("RESULT udp_lost_replies %d\n", udpStats.failures);
  std::printf("RESULT udp_socket_drops %ld\n", socketDrops);
  std::printf("RESULT reference_p99_ms %.3f\n", ref);
  std::printf("RESULT ps_p99_ratio %.2f\n", ref > 0 ? p99 / ref : 0.0);
  std::printf("RESULT rss_growth_kb %ld\n", tcpGrowth + udpGrowth);
  std::printf("RESULT idle_rss_growth_kb %ld\n", 2 * idleGrowth);
  std::printf("RESULT failures %d\n", tcpStats.failures + udpStats.failures + reference.failures + died * 1000);
  return 0;
}
