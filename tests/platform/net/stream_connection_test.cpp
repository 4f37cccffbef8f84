// The remote's TCP connection on plain descriptors: a peer that ends its side
// still gets what is written afterwards; a peer that is gone ends the
// connection with a notice, never with a signal that kills the process.

#include "platform/net/stream_connection.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <sys/socket.h>
#include <unistd.h>

using namespace cdk;

namespace {

bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }

struct Pair {
  int ours = -1;
  int peer = -1;
  Pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      ours = fds[0];
      peer = fds[1];
    }
  }
  ~Pair() {
    if (peer >= 0) ::close(peer);
  }
  QByteArray peerReadAll() {
    QByteArray got;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, n);
    return got;
  }
};

}  // namespace

TEST(StreamConnection, AnEndedInputStillTakesTheRepliesThenCloses) {
  Pair p;
  ASSERT_GE(p.ours, 0);
  StreamConnection c(p.ours, 2);
  QSignalSpy received(&c, &StreamConnection::received);
  QSignalSpy ended(&c, &StreamConnection::inputEnded);
  QSignalSpy closed(&c, &StreamConnection::closed);
  ASSERT_EQ(::send(p.peer, "SFGN", 4, 0), 4);
  ::shutdown(p.peer, SHUT_WR);
  ASSERT_TRUE(waitFor([&] { return ended.size() == 1; }));
  // Chunks of the size asked for, in order, before the end.
  ASSERT_EQ(received.size(), 2);
  EXPECT_EQ(received[0][0].toByteArray(), "SF");
  EXPECT_EQ(received[1][0].toByteArray(), "GN");
  EXPECT_TRUE(c.isOpen());
  c.write("My Show");
  c.closeWhenWritten();
  EXPECT_EQ(closed.size(), 1);
  EXPECT_FALSE(c.isOpen());
  EXPECT_EQ(p.peerReadAll(), "My Show");
  char byte;
  EXPECT_EQ(::recv(p.peer, &byte, 1, MSG_DONTWAIT), 0) << "closed after the reply";
}

TEST(StreamConnection, WritingToAPeerThatWentClosesWithANotice) {
  Pair p;
  ASSERT_GE(p.ours, 0);
  StreamConnection c(p.ours, 64 * 1024);
  QSignalSpy closed(&c, &StreamConnection::closed);
  ::close(p.peer);
  p.peer = -1;
  // No SIGPIPE: the process survives, the connection says it is closed.
  c.write(QByteArray(256 * 1024, 'x'));
  if (closed.isEmpty()) c.write("more");
  EXPECT_TRUE(waitFor([&] { return closed.size() == 1; }));
  EXPECT_FALSE(c.isOpen());
  c.write("after");  // ignored
  c.abort();
  EXPECT_EQ(closed.size(), 1);
}

TEST(StreamConnection, ReadingPausedLeavesTheBytesWithThePeerUntilResumed) {
  Pair p;
  ASSERT_GE(p.ours, 0);
  StreamConnection c(p.ours, 1024);
  QSignalSpy received(&c, &StreamConnection::received);
  c.setReading(false);
  ASSERT_EQ(::send(p.peer, "PS", 2, 0), 2);
  QTest::qWait(100);
  EXPECT_TRUE(received.isEmpty());
  c.readPending();
  ASSERT_EQ(received.size(), 1);
  ASSERT_EQ(::send(p.peer, "TE", 2, 0), 2);
  c.setReading(true);
  EXPECT_TRUE(waitFor([&] { return received.size() == 2; }));
  EXPECT_EQ(received[1][0].toByteArray(), "TE");
}
