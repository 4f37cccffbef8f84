#pragma once
// What the whole-program benchmarks share: the real program started on its
// own X server with a show and its remote on TCP 4647 or UDP 7000, the lines
// that talk to it on loopback, and its resident memory as /proc tells it.

#include "support/program_runner.h"

#include <QString>
#include <QStringList>

#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace cdk::bench {

using Clock = std::chrono::steady_clock;

constexpr quint16 kTcpPort = 4647;
constexpr quint16 kUdpPort = 7000;

// A field of /proc/<pid>/status as a number ("VmRSS:" in kB, "Threads:");
// 0 when the process is gone.
long procStatus(qint64 pid, const char* field);
inline long rssKb(qint64 pid) { return procStatus(pid, "VmRSS:"); }
// The lowest resident kB over seconds, read every 50 ms: pictures in flight
// (a few MB each) and pipelines still being torn down come and go from one
// reading to the next; what stays is what growth would raise.
long lowestRssKb(qint64 pid, double seconds = 2.0);

sockaddr_in loopback(quint16 port, const char* address = "127.0.0.1");

// Takes what is waiting on the socket and throws it away.
void drain(int fd);

// Reads one reply: whatever has come once the line stayed quiet for quietMs
// after the first bytes (a datagram is one reply). Empty when nothing came in
// time. With complete, it returns as soon as what came satisfies it.
std::string readReply(int fd, bool datagram, int timeoutMs, int quietMs = 2,
                      const std::function<bool(const std::string&)>& complete = {});

// One transport's line to a program.
struct Line {
  int fd = -1;
  bool datagram = false;
  sockaddr_in to{};
  int quietMs = 2;  // how long a reply's end stays quiet
  // A TCP line whose messages are each read alone: the protocol has no
  // framing, so a message sent before the program has read the one before
  // joins it as one message (a query sent right after a command is lost in
  // the command's argument). send() then returns once the program has taken
  // the message off its socket.
  bool oneMessagePerRead = false;

  bool send(const std::string& m) const;
  // Waits until the program has read all that was sent on a TCP line (up to
  // a minute: a busy program still reads in the end).
  void waitUntilRead() const;
  // Sends m after throwing away what was waiting, and reads its reply.
  std::string ask(const std::string& m, int timeoutMs = 2000) const;
  // Asks until the reply is the one wanted, up to seconds.
  bool askUntil(const std::string& m, const std::function<bool(const std::string&)>& want, double seconds) const;
  void close();
};

// Bytes that arrived on the program's end of the loopback TCP connection
// from local port localPort to its port peerPort and that it has not read
// yet (its receive queue); -1 when there is no such connection.
long unreadByPeer(quint16 localPort, quint16 peerPort);

// Connects once the program listens on the port (it opens its remote some
// time after launch); fd -1 when it never did.
Line tcpLine(quint16 port);
// A UDP line bound to 127.0.0.2, so that the program's replies (to its reply
// port, which is the line's) never meet the program's own socket.
Line udpLine(quint16 port, quint16* boundPort);

// Runs work on a thread while this thread serves the event loop (the
// programs' output is read here).
void whileServing(const std::function<void()>& work);

// Whether TCP 4647 and UDP 7000 are free here (the benchmarks run in a
// network namespace of their own).
bool portsFree();

// A program with the show open, no remote and nothing on air, left alone:
// what the program grows by while it only draws its outputs (clear and swap
// on software GL), the floor beside the growth the benchmarks measure.
bool startIdleProgram(test::ProgramRunner& program, const QString& showFile);

// Ends a program whose figures have been read. Its quit would ask whether
// the show may close, which no one answers here, so it is killed at once
// rather than after a wait that always runs out.
void endProgram(test::ProgramRunner& program);

// Two programs: one with its remote on TCP, one on UDP answering to the
// UDP line's port, each with its own show file.
class RemotePrograms {
 public:
  RemotePrograms();
  test::ProgramRunner& tcpProgram() { return tcp_; }
  test::ProgramRunner& udpProgram() { return udp_; }
  const Line& tcp() const { return tcpLine_; }
  const Line& udp() const { return udpLine_; }
  qint64 tcpPid() { return tcp_.process().processId(); }
  qint64 udpPid() { return udp_.process().processId(); }
  // The UDP line's own port, where the UDP program's replies go.
  quint16 udpReplyPort() const { return udpReplyPort_; }

  // Starts both, waits for their launch and until each answers SF with its
  // show's name (the ports are the machine's: the answer proves they are
  // these programs'). Says why on stderr when it fails.
  bool start(const QString& tcpShowFile, const QString& udpShowFile, int quietMs = 2);
  // Programs that are no longer running.
  int died();
  // The programs' last lines of stderr, for a failure's report.
  QString lastLines(int count = 20);
  // Closes the lines and ends the programs (endProgram).
  void stop();

 private:
  test::ProgramRunner tcp_, udp_;
  Line tcpLine_, udpLine_;
  quint16 udpReplyPort_ = 0;
};

}  // namespace cdk::bench
