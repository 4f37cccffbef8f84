// Remote soak: 10,000 mixed messages (valid commands, malformed ones, random
// bytes, oversized ones) at full speed over TCP and UDP on loopback, into two
// remote controllers on the main event loop while the program layer's time
// runs. Between them "PS" is sent alone and its reply timed; the same round
// trip to a bare responder on the same event loop is the reference.
//
// RESULT lines: ps_p99_ms (TCP and UDP together), reference_p99_ms,
// ps_p99_ratio, rss_growth_kb (after a warm-up), failures (PS replies that
// never came or were wrong).

#include "remote/fake_remote_document.h"
#include "remote/remote_controller.h"

#include <QApplication>
#include <QFile>
#include <QRadioButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace cdk;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMessages = 10000;  // over both transports together
constexpr int kPsEvery = 10;      // one timed "PS" after this many messages
constexpr int kTimeoutMs = 2000;  // a PS reply later than this counts as a failure

long rssKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return 0;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

std::string randomMessage(std::mt19937& rng) {
  static const char* valid[] = {"GN", "GU", "GD", "VN", "VU", "VD", "TR", "TE", "LS", "AN", "AU", "AD", "ID",
                                "SF", "PR", "NX", "CL", "EI", "EO", "E+", "E-", "O+", "O-", "L+", "L-", "GO7",
                                "Go",  "SI3", "TO", "BO", "IT", "LT", "FT", "SL", "EL", "PA", "PL", "H0"};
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
  // Never a take or a save: the soak must not depend on what those do.
  if (s.size() >= 2 && ((s[0] == 'T' && (s[1] == 'A' || s[1] == 'I')) || (s[0] == 'S' && s[1] == 'A'))) s[0] = 'x';
  return s;
}

struct Stats {
  std::vector<double> psMs;
  int failures = 0;
};

// Waits until the server has gone quiet (no message for 20 ms), so that the
// next write is read alone.
void waitQuiet(const std::atomic<int>& processed) {
  int last = processed.load();
  auto since = Clock::now();
  while (Clock::now() - since < std::chrono::milliseconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int now = processed.load();
    if (now != last) {
      last = now;
      since = Clock::now();
    }
  }
}

// A play-rate reply: "1.00", or "0.00" when a pause came just before.
bool readReply(int fd, bool datagram) {
  std::string got;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (got.size() < 4) {
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return false;
    char buf[65536];
    const ssize_t n = datagram ? recv(fd, buf, sizeof buf, 0) : read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, size_t(n));
  }
  return got == "1.00" || got == "0.00";
}

void drain(int fd) {
  char buf[65536];
  while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

// TCP client: mixed messages at full speed, a lone timed PS every kPsEvery.
void tcpClient(quint16 port, int messages, const std::atomic<int>& processed, Stats& out, unsigned seed) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    out.failures = messages / kPsEvery;
    close(fd);
    return;
  }
  std::mt19937 rng(seed);
  for (int i = 1; i <= messages; ++i) {
    const std::string m = randomMessage(rng);
    if (write(fd, m.data(), m.size()) < 0) break;
    drain(fd);
    if (i % kPsEvery == 0) {
      waitQuiet(processed);
      drain(fd);
      const auto t0 = Clock::now();
      if (write(fd, "PS", 2) != 2 || !readReply(fd, false))
        ++out.failures;
      else
        out.psMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
  }
  close(fd);
}

// UDP client bound to 127.0.0.2 so that replies (to its own port) never meet
// the listener.
void udpClient(quint16 port, quint16* boundPort, std::atomic<bool>& ready, int messages,
               const std::atomic<int>& processed, Stats& out, unsigned seed) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in me{};
  me.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.2", &me.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me);
  socklen_t len = sizeof me;
  getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len);
  *boundPort = ntohs(me.sin_port);
  ready = true;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Wait for the main thread to point the reply port at us.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::mt19937 rng(seed);
  for (int i = 1; i <= messages; ++i) {
    std::string m = randomMessage(rng);
    if (m.size() > 60000) m.resize(60000);
    sendto(fd, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    drain(fd);
    if (i % kPsEvery == 0) {
      waitQuiet(processed);
      drain(fd);
      const auto t0 = Clock::now();
      sendto(fd, "PS", 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      if (!readReply(fd, true))
        ++out.failures;
      else
        out.psMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
  }
  close(fd);
}

// The reference: the same lone round trip to a bare responder.
void referenceClient(quint16 port, int rounds, Stats& out) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    if (write(fd, "PS", 2) != 2 || !readReply(fd, false))
      ++out.failures;
    else
      out.psMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  close(fd);
}

void fillShow(test::FakeRemoteDocument& doc) {
  for (int i = 0; i < 200; ++i)
    doc.addRoll(QStringLiteral("Roll %1, take %2").arg(i).arg(i % 3), QString::number(i + 1));
  doc.onAir = true;
  doc.onAirIndex = 0;
  doc.cueIndex = 1;
  doc.rate = 1.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("CuedeckBench"));
  QCoreApplication::setApplicationName(QStringLiteral("remote-soak"));

  // Reference first, on the same event loop.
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
    std::thread t(referenceClient, server.serverPort(), kMessages / kPsEvery / 2, std::ref(reference));
    while (reference.psMs.size() + size_t(reference.failures) < size_t(kMessages / kPsEvery / 2))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    t.join();
  }

  test::FakeRemoteDocument tcpDoc, udpDoc;
  fillShow(tcpDoc);
  fillShow(udpDoc);
  RemoteController tcp(&tcpDoc), udp(&udpDoc);
  tcp.setListenPorts({0, 0, 0});
  udp.setListenPorts({0, 0, 0});
  tcp.chooseRow(RemoteController::TcpRow);
  udp.chooseRow(RemoteController::UdpRow);
  if (!tcp.isListening() || !udp.isUDPListening()) {
    std::fprintf(stderr, "could not listen\n");
    return 1;
  }

  // The program layer's time runs as it would with a clip playing.
  QTimer clip;
  clip.setInterval(16);
  QObject::connect(&clip, &QTimer::timeout, [&] {
    for (auto* d : {&tcpDoc, &udpDoc}) {
      d->elapsed += 0.016;
      d->remaining = std::max(0.0, 600.0 - d->elapsed);
      d->calls.clear();
    }
  });
  clip.start();

  std::atomic<int> processed{0};
  const auto count = [&](const QString&, const QString&) { processed.fetch_add(1); };
  QObject::connect(&tcp, &RemoteController::messageProcessed, count);
  QObject::connect(&udp, &RemoteController::messageProcessed, count);

  // Warm-up, then the measured run.
  long rssBefore = 0;
  Stats tcpStats, udpStats;
  for (int phase = 0; phase < 2; ++phase) {
    const int perTransport = phase == 0 ? 500 : kMessages / 2;
    Stats t1, u1;
    quint16 udpPeerPort = 0;
    std::atomic<bool> udpReady{false};
    std::thread tt(tcpClient, tcp.tcpListenPort(), perTransport, std::cref(processed), std::ref(t1), 1u + phase);
    std::thread ut(udpClient, udp.udpListenPort(), &udpPeerPort, std::ref(udpReady), perTransport,
                   std::cref(processed), std::ref(u1), 100u + phase);
    while (!udpReady) std::this_thread::yield();
    udp.customPortRadio()->setChecked(true);
    udp.sendPortNumTextField()->setValue(udpPeerPort);
    const size_t expected = size_t(perTransport / kPsEvery);
    while (t1.psMs.size() + size_t(t1.failures) < expected || u1.psMs.size() + size_t(u1.failures) < expected)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    tt.join();
    ut.join();
    QCoreApplication::processEvents();
    if (phase == 0) {
      rssBefore = rssKb();
    } else {
      tcpStats = t1;
      udpStats = u1;
    }
  }
  const long rssAfter = rssKb();

  std::vector<double> all = tcpStats.psMs;
  all.insert(all.end(), udpStats.psMs.begin(), udpStats.psMs.end());
  const double p99 = percentile(all, 0.99);
  const double ref = percentile(reference.psMs, 0.99);
  std::printf("messages %d, PS timed %zu (tcp p50 %.3f p99 %.3f ms, udp p50 %.3f p99 %.3f ms), processed %d\n",
              kMessages, all.size(), percentile(tcpStats.psMs, 0.5), percentile(tcpStats.psMs, 0.99),
              percentile(udpStats.psMs, 0.5), percentile(udpStats.psMs, 0.99), processed.load());
  std::printf("RESULT ps_p99_ms %.3f\n", p99);
  std::printf("RESULT reference_p99_ms %.3f\n", ref);
  std::printf("RESULT ps_p99_ratio %.2f\n", ref > 0 ? p99 / ref : 0.0);
  std::printf("RESULT rss_growth_kb %ld\n", rssAfter - rssBefore);
  std::printf("RESULT failures %d\n", tcpStats.failures + udpStats.failures + reference.failures);
  return 0;
}
