/*
 * Starts real program instances, talks to them over loopback sockets and reads their memory from
 * /proc. RemotePrograms::start() opens the UDP line first, because its port becomes a setting of
 * the UDP program, then launches both programs, connects the TCP line and asks each for its show
 * name until the answers match. After that a Line carries the traffic: ask() drains, sends and
 * reads, taking a short silence as the end of a TCP reply. Blocking queries can run inside
 * whileServing(), which keeps Qt's event loop going meanwhile. stop() closes the lines, then kills
 * the programs.
 */
#include "support/remote_programs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace cdk::bench {

long procStatus(qint64 pid, const char* field) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray name(field);
  // With "VmRSS:" a line holding "VmRSS:", blanks and "5120 kB" leaves "5120 kB" after trimming
  // and 5120 after the split. The field must include its colon, otherwise the colon stays in front
  // and toLong() gives 0. A field that is not listed also gives 0.
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(name)) return line.mid(name.size()).trimmed().split(' ').first().toLong();
  return 0;
}

long lowestRssKb(qint64 pid, double seconds) {
  const auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  long lowest = rssKb(pid);
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long now = rssKb(pid);
    // A reading of 0 means there was nothing to read, so it must not count as the lowest. If the
    // first reading was 0, the first positive one replaces it.
    if (now > 0 && (lowest <= 0 || now < lowest)) lowest = now;
  }
  return lowest;
}

sockaddr_in loopback(quint16 port, const char* address) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

void drain(int fd) {
  char buf[65536];
  // MSG_DONTWAIT makes recv() fail as soon as the queue is empty, so this never blocks; a closed
  // connection returns 0 and ends the loop too.
  while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

std::string readReply(int fd, bool datagram, int timeoutMs, int quietMs,
                      const std::function<bool(const std::string&)>& complete) {
  std::string got;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Tested before any waiting, so the predicate is also called with an empty string.
    if (complete && complete(got)) return got;
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    // Once bytes have come, only a gap of quietMs is waited for: with 1500 ms left and quietMs 2,
    // the next poll lasts 2 ms. With a predicate the whole remaining time stays available, since
    // the predicate decides where the reply ends.
    if (!got.empty() && !complete) left = std::min(left, quietMs);
    if (left <= 0) return got;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) {
      // A poll that ends early with nothing received, for instance on a signal, is tried again
      // until the deadline.
      if (!got.empty() || Clock::now() >= deadline) return got;
      continue;
    }
    char buf[65536];
    const ssize_t n = datagram ? recv(fd, buf, sizeof buf, 0) : read(fd, buf, sizeof buf);
    // A closed connection or an error returns what was gathered so far; the caller cannot tell it
    // from a finished reply.
    if (n <= 0) return got;
    got.append(buf, size_t(n));
    if (datagram) return got;
  }
}

long unreadByPeer(quint16 localPort, quint16 peerPort) {
  // One socket looked up by its addresses through the kernel's socket
  // diagnostics (a /proc/net/tcp listing walks every socket of the machine
  // and takes milliseconds); for an established TCP socket its receive
  // queue is what arrived and was not read yet.
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return -1;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST;
  ask.request.sdiag_family = AF_INET;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = 1u << 1;  // established
  // The socket looked up is the program's end, so the ports are seen from there: for a line from
  // port 50000 to 4647 the source is 4647 and the destination 50000. Swapped, the query would
  // describe this side's own receive queue.
  ask.request.id.idiag_sport = htons(peerPort);
  ask.request.id.idiag_dport = htons(localPort);
  ask.request.id.idiag_src[0] = ask.request.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
  ask.request.id.idiag_cookie[0] = ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  long unread = -1;
  alignas(nlmsghdr) char buf[8192];
  if (::send(fd, &ask, sizeof ask, 0) == ssize_t(sizeof ask)) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    const auto* h = reinterpret_cast<const nlmsghdr*>(buf);
    // The kernel reports a failed lookup as an error message of another type; checking the type
    // keeps that from being read as socket data, and the result stays -1.
    if (n > 0 && NLMSG_OK(h, size_t(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY)
      unread = long(static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_rqueue);
  }
  ::close(fd);
  return unread;
}

bool Line::send(const std::string& m) const {
  if (datagram) return sendto(fd, m.data(), m.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0;
  // A program that died must be reported, not end this one by SIGPIPE.
  if (::send(fd, m.data(), m.size(), MSG_NOSIGNAL) != ssize_t(m.size())) return false;
  if (oneMessagePerRead) waitUntilRead();
  return true;
}

void Line::waitUntilRead() const {
  if (datagram) return;
  sockaddr_in me{}, peer{};
  socklen_t len = sizeof me;
  getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len);
  len = sizeof peer;
  getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len);
  // A program busy for seconds still reads in the end; one that stopped
  // reading is reported by the replies that never come.
  const auto deadline = Clock::now() + std::chrono::seconds(test::ProgramRunner::kDeadlineSeconds);
  // The -1 of a connection that cannot be found ends the wait as well, so only bytes known to be
  // unread hold the caller.
  while (unreadByPeer(ntohs(me.sin_port), ntohs(peer.sin_port)) > 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string Line::ask(const std::string& m, int timeoutMs) const {
  // Bytes left from an earlier reply would otherwise be taken for the answer to m. A failed send
  // gives the same empty string as a reply that never came.
  drain(fd);
  if (!send(m)) return {};
  return readReply(fd, datagram, timeoutMs, quietMs);
}

bool Line::askUntil(const std::string& m, const std::function<bool(const std::string&)>& want, double seconds) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  // The deadline is checked only between questions, so the last one can run about a second past
  // it. The predicate also sees the empty replies of questions that timed out.
  while (Clock::now() < deadline) {
    if (want(ask(m, 1000))) return true;
    // A query's round trip is well under a millisecond: the pause only
    // keeps the asking from spinning, and is short beside the steps timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void Line::close() {
  if (fd >= 0) ::close(fd);
  // Forgetting the descriptor makes a second close() do nothing, instead of closing a number the
  // system may have given out again.
  fd = -1;
}

Line tcpLine(quint16 port) {
  Line l;
  const auto deadline = Clock::now() + std::chrono::seconds(test::ProgramRunner::kDeadlineSeconds);
  while (Clock::now() < deadline) {
    // Each attempt gets a new socket, because the state of one whose connect failed is not defined
    // for another try.
    l.fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(l.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const sockaddr_in a = loopback(port);
    if (connect(l.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return l;
    ::close(l.fd);
    l.fd = -1;
    // Handles pending Qt events between attempts, as the caller's event loop does not run while
    // this function loops.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  }
  return l;
}

Line udpLine(quint16 port, quint16* boundPort) {
  Line l;
  l.datagram = true;
  l.fd = socket(AF_INET, SOCK_DGRAM, 0);
  // Port 0 lets the kernel pick a free port, which getsockname() then reads back for the caller.
  sockaddr_in me = loopback(0, "127.0.0.2");
  bind(l.fd, reinterpret_cast<sockaddr*>(&me), sizeof me);
  socklen_t len = sizeof me;
  getsockname(l.fd, reinterpret_cast<sockaddr*>(&me), &len);
  *boundPort = ntohs(me.sin_port);
  l.to = loopback(port);
  return l;
}

void whileServing(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    work();
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Joining also makes everything work wrote visible to the caller, so results can be captured by
  // reference and read after the return.
  t.join();
}

bool portsFree() {
  // Both sockets close on return: the ports are tested, not reserved.
  QTcpServer tcp;
  QUdpSocket udp;
  return tcp.listen(QHostAddress::AnyIPv4, kTcpPort) &&
         udp.bind(QHostAddress::AnyIPv4, kUdpPort, QAbstractSocket::DontShareAddress);
}

bool startIdleProgram(test::ProgramRunner& program, const QString& showFile) {
  program.setDefault(QStringLiteral("remoteMode"), QStringLiteral("none"));
  if (program.start({showFile}) && program.waitForLine(QStringLiteral("Cuedeck Plus X has launched."))) return true;
  std::fprintf(stderr, "the idle program did not start:\n%s\n", qPrintable(program.stderrLines().join('\n')));
  return false;
}

void endProgram(test::ProgramRunner& program) {
  if (program.process().state() == QProcess::NotRunning) return;
  program.process().kill();
  program.process().waitForFinished(test::ProgramRunner::kDeadlineSeconds * 1000);
}

RemotePrograms::RemotePrograms() {
  tcp_.setDefault(QStringLiteral("remoteMode"), QStringLiteral("tcp"));
  udp_.setDefault(QStringLiteral("remoteMode"), QStringLiteral("upd"));
}

bool RemotePrograms::start(const QString& tcpShowFile, const QString& udpShowFile, int quietMs) {
  // The port is known only once the line is bound, and the program must have it as a setting
  // before it starts.
  udpLine_ = udpLine(kUdpPort, &udpReplyPort_);
  udpLine_.quietMs = quietMs;
  udp_.setDefault(QStringLiteral("portNum"), QString::number(udpReplyPort_));
  if (!tcp_.start({tcpShowFile}) || !udp_.start({udpShowFile})) {
    std::fprintf(stderr, "the program could not be started\n");
    return false;
  }
  for (test::ProgramRunner* p : {&tcp_, &udp_})
    if (!p->waitForLine(QStringLiteral("Cuedeck Plus X has launched."))) {
      std::fprintf(stderr, "the program did not start:\n%s\n", qPrintable(p->stderrLines().join('\n')));
      return false;
    }
  tcpLine_ = tcpLine(kTcpPort);
  tcpLine_.quietMs = quietMs;
  if (tcpLine_.fd < 0) {
    std::fprintf(stderr, "the program does not listen on %d\n", kTcpPort);
    return false;
  }
  // The show is still opening when the ports open.
  const std::string tcpShow = QFileInfo(tcpShowFile).completeBaseName().toStdString();
  // The expected answer is the file name without its last suffix: "soak.cdkrx" must be answered
  // with "soak".
  const std::string udpShow = QFileInfo(udpShowFile).completeBaseName().toStdString();
  bool answered = false;
  // The questions block, so they run beside the event loop. UDP is asked only after TCP has
  // answered, and each has the full deadline to itself.
  whileServing([&] {
    const double seconds = test::ProgramRunner::kDeadlineSeconds;
    answered = tcpLine_.askUntil("SF", [&](const std::string& r) { return r == tcpShow; }, seconds) &&
               udpLine_.askUntil("SF", [&](const std::string& r) { return r == udpShow; }, seconds);
  });
  if (!answered) {
    std::fprintf(stderr, "another program answers on the remote ports\n%s\n", qPrintable(lastLines()));
    return false;
  }
  return true;
}

int RemotePrograms::died() {
  int n = 0;
  // Anything but Running counts, so the result is 2 before start().
  for (test::ProgramRunner* p : {&tcp_, &udp_})
    if (p->process().state() != QProcess::Running) ++n;
  return n;
}

QString RemotePrograms::lastLines(int count) {
  QString out;
  for (test::ProgramRunner* p : {&tcp_, &udp_}) {
    const QStringList lines = p->stderrLines();
    out += QStringLiteral("--- the program's last lines:\n") +
           lines.mid(std::max<qsizetype>(0, lines.size() - count)).join('\n') + '\n';
  }
  return out;
}

void RemotePrograms::stop() {
  // Lines never opened and programs not running are passed over, so this may follow a failed
  // start() or an earlier stop().
  tcpLine_.close();
  udpLine_.close();
  for (test::ProgramRunner* p : {&tcp_, &udp_}) endProgram(*p);
}

}  // namespace cdk::bench
