// The show-sync wire protocol against the test server: frames, hello,
// calls and replies, one-way calls, the reply time-out, and what a hostile
// peer sends being refused.

#include "platform/rpc/rpc_connection.h"
#include "platform/rpc/show_sync_protocol.h"
#include "platform/rpc/show_sync_test_server.h"

#include <QCborArray>
#include <QCborMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace cdk::rpc {
namespace {

// Generous: the machine may be loaded; nothing waits this long when it works.
constexpr int kWaitMs = 20000;

// Encodes two messages into one byte string and feeds it to the reader a byte at a time, so that
// each frame is split at every possible place and the second follows the first with no gap.
TEST(RpcFrame, ReaderSplitsJoinedAndPartialFrames) {
  QCborMap a, b;
  a.insert(QStringLiteral("t"), QStringLiteral("call"));
  b.insert(QStringLiteral("t"), QStringLiteral("reply"));
  const QByteArray bytes = encodeFrame(a) + encodeFrame(b);
  FrameReader reader;
  QCborMap m;
  // One byte at a time: nothing until a frame is whole.
  int got = 0;
  for (char c : bytes) {
    reader.append(QByteArray(1, c));
    // Drains the reader after each byte; any status but Message ends the loop, so a partial frame
    // simply waits for more. The count goes up before the comparison: it is 1 for the call and 2
    // for the reply, which also checks the order.
    while (reader.next(&m) == FrameReader::Status::Message) {
      ++got;
      EXPECT_EQ(m.value(QStringLiteral("t")).toString(), got == 1 ? "call" : "reply");
    }
  }
  EXPECT_EQ(got, 2);
}

// Feeds three kinds of bad input to a fresh reader each. A new one is needed because a reader that
// has refused a frame keeps giving the same status, even when a well-formed frame follows.
TEST(RpcFrame, OversizedAndNonMapFramesBreakTheReader) {
  struct Case {
    const char* what;
    QByteArray bytes;
    FrameReader::Status status;
  };
  // Just the four-byte big-endian length, one above the cap, and no body: the reader has to refuse
  // on the length alone, without waiting for the bytes it announces.
  QByteArray huge(4, '\0');
  qToBigEndian<quint32>(quint32(kMaxFrameBytes + 1), huge.data());
  // A well-formed frame around valid CBOR that is not a map. The integer 42 encodes to two bytes,
  // so the prefix says 2 and the length is right; the refusal can only come from the type of the
  // body.
  const QByteArray notMap = [] {
    const QByteArray body = QCborValue(42).toCbor();
    QByteArray f(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), f.data());
    return f + body;
  }();
  // The prefix announces two bytes and two follow, so the frame is complete and it is the body
  // that fails to parse. That gives the same status as a value of the wrong type.
  const QByteArray garbage = QByteArray::fromHex("00000002ffff");
  for (const Case& c : {Case{"length over the cap", huge, FrameReader::Status::TooLarge},
                        Case{"not a map", notMap, FrameReader::Status::NotAMap},
                        Case{"not CBOR", garbage, FrameReader::Status::NotAMap}}) {
    FrameReader reader;
    reader.append(c.bytes);
    QCborMap m;
    EXPECT_EQ(reader.next(&m), c.status) << c.what;
    // Broken for good: later bytes are never read as frames.
    reader.append(encodeFrame(QCborMap{}));
    EXPECT_EQ(reader.next(&m), c.status) << c.what;
  }
}

// Looks methods up by name and runs their specs over good and bad argument lists. checkArguments
// returns an empty result when the arguments are accepted, which is why isEmpty() is compared with
// ok.
TEST(RpcMethods, ArgumentsAreCheckedAgainstTheTable) {
  const MethodTable& t = clientMethods();
  struct Case {
    const char* method;
    QCborArray args;
    bool ok;
  };
  // CBOR carries NaN and infinity as ordinary doubles, so a check of the type alone would let them
  // through. They must be refused as a plain number, inside a date and inside an update
  // dictionary.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const QCborArray none;
  // The rows pin down the rules: a number may be an integer or a double but not a boolean or a
  // string; a boolean may not be 1 or null; the roll string and the preview index may be null; a
  // date must carry a CBOR date tag, so a bare 1.7e9 fails where the same number tagged as Unix
  // time passes.
  const Case cases[] = {
      {"setLinkDuration:", {2.5}, true},
      {"setLinkDuration:", {3}, true},
      {"setLinkDuration:", {nan}, false},
      {"setLinkDuration:", {inf}, false},
      {"setLinkDuration:", {QStringLiteral("2")}, false},
      {"setLinkDuration:", {true}, false},
      {"setLinkDuration:", none, false},
      {"setLinkDuration:", {1, 2}, false},
      {"setLoopTemp:", {true}, true},
      {"setLoopTemp:", {1}, false},
      {"setLoopTemp:", {QCborValue(nullptr)}, false},
      {"selectFirstRollWithNumberString:", {QStringLiteral("12")}, true},
      {"selectFirstRollWithNumberString:", {QCborValue(nullptr)}, true},
      {"selectFirstRollWithNumberString:", {QString(kMaxStringChars + 1, QLatin1Char('1'))}, false},
      {"setPreviewToIndex:", {QCborValue(nullptr)}, true},
      {"setPreviewToIndex:", {nan}, false},
      {"takeAtDate:", {dateValue(1.7e9)}, true},
      {"takeAtDate:", {1.7e9}, false},
      {"takeAtDate:", {QCborValue(QCborKnownTags::UnixTime_t, QCborValue(nan))}, false},
      {"takeAtDate:", {QCborValue(QCborKnownTags::UnixTime_t, QCborValue(1.7e9))}, true},
      {"takeAtDate:", {QCborValue(QCborKnownTags::DateTimeString, QStringLiteral("yesterday"))}, false},
      {"takeAtDate:", {QCborValue(QCborKnownTags::DateTimeString, QStringLiteral("2026-01-01T00:00:00Z"))}, true},
  };
  for (const Case& c : cases) {
    const MethodSpec* m = t.find(QString::fromLatin1(c.method));
    // Stops the test before the spec is dereferenced below if a name is missing from the table.
    ASSERT_NE(m, nullptr) << c.method;
    EXPECT_EQ(checkArguments(*m, c.args).isEmpty(), c.ok) << c.method << " " << c.args.toCborValue().toDiagnosticNotation().toStdString();
  }
  // A name outside the table gives a null spec, so callers have to test for null before checking
  // arguments.
  EXPECT_EQ(t.find(QStringLiteral("deleteAllFiles")), nullptr);

  // Update dictionaries: flat values and arrays of them only.
  const MethodSpec* update = serverMethods().find(QStringLiteral("updateWithDictionary:forClient:"));
  ASSERT_NE(update, nullptr);
  QCborMap good;
  // Null is allowed as an array element, and the negative index below is allowed as a value.
  good.insert(QStringLiteral("previewNameArray"), QCborArray{QStringLiteral("A"), QCborValue(nullptr)});
  good.insert(QStringLiteral("previewSelectionIndex"), -1);
  EXPECT_TRUE(checkArguments(*update, {good, QCborValue(nullptr)}).isEmpty());
  // One level too deep: an array of plain values passes, but here the array for x holds another
  // array.
  QCborMap nested;
  nested.insert(QStringLiteral("x"), QCborArray{QCborArray{1}});
  EXPECT_FALSE(checkArguments(*update, {nested, QCborValue(nullptr)}).isEmpty());
  QCborMap nanValue;
  nanValue.insert(QStringLiteral("linkTransitionImageNumber"), nan);
  EXPECT_FALSE(checkArguments(*update, {nanValue, QCborValue(nullptr)}).isEmpty());
  // Keys must be strings; the integer key 7 is refused although its value would be fine.
  QCborMap intKey;
  intKey.insert(7, 1);
  EXPECT_FALSE(checkArguments(*update, {intKey, QCborValue(nullptr)}).isEmpty());
}

// A client connection to the test server.
class RpcConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.listen()); }
  // Returns before the connection is open, so a test must wait for isOpen() before it relies on
  // the peer. The server has to be listening already, as its port is read here. The table passed
  // in holds the methods this side serves, not the ones it calls.
  std::unique_ptr<Connection> connect(const MethodTable* served = &clientMethods()) {
    auto c = std::make_unique<Connection>(served);
    c->connectToHost(QHostAddress::LocalHost, server.port());
    return c;
  }
  ShowSyncTestServer server;
};

// Sends a second call without waiting for the answer to the first. The callbacks append as they
// run, so the positions in answers show that the replies come in the order of the calls: the
// version number, then the boolean.
TEST_F(RpcConnectionTest, CallsAreAnsweredInTurnAndOnewayCallsArrive) {
  auto c = connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return c->isOpen(); }, kWaitMs));
  std::vector<QCborValue> answers;
  c->call(QStringLiteral("serverRemoteVersionNumber"), {}, [&](const Reply& r) {
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    answers.push_back(r.value);
  });
  c->call(QStringLiteral("wantsUpdates"), {}, [&](const Reply& r) { answers.push_back(r.value); });
  // Nothing is answered within the call itself.
  EXPECT_TRUE(answers.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, kWaitMs));
  EXPECT_EQ(answers[0].toDouble(), 2.0);
  EXPECT_TRUE(answers[1].toBool());
  EXPECT_EQ(server.methodNames(), (QStringList{"serverRemoteVersionNumber", "wantsUpdates"}));
}

TEST_F(RpcConnectionTest, AStalledPeerFailsTheCallAfterTheReplyTimeOut) {
  auto c = connect();
  // Short against kWaitMs, so the call fails by its own time-out long before the wait below gives
  // up.
  c->setReplyTimeout(0.3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return c->isOpen(); }, kWaitMs));
  // Set once the connection is open, so that the stall affects the call and not the opening.
  server.stalled = true;
  bool failed = false;
  QString why;
  c->call(QStringLiteral("serverPresent"), {}, [&](const Reply& r) {
    failed = !r.ok;
    why = r.error;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return failed; }, kWaitMs));
  EXPECT_EQ(why, "no reply within the time-out");
  // A call that timed out must also leave the pending list, not just report its failure.
  EXPECT_EQ(c->pendingCallCount(), 0);
  // The server did get the call, so the failure comes from the missing reply and not from a call
  // that was never delivered.
  EXPECT_EQ(server.methodNames(), QStringList{"serverPresent"});
}

TEST_F(RpcConnectionTest, AClosedConnectionFailsItsPendingCallsAndSaysSoOnce) {
  auto c = connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return c->isOpen(); }, kWaitMs));
  server.stalled = true;
  // Counters instead of flags, so that a second failure or a second closing notice would show.
  int failures = 0, closings = 0;
  QObject::connect(c.get(), &Connection::closed, [&] { ++closings; });
  c->call(QStringLiteral("serverPresent"), {}, [&](const Reply& r) { failures += !r.ok; });
  // Waits until the server has logged the call; dropping the clients earlier could end the
  // connection before the call was on its way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.calls().empty(); }, kWaitMs));
  server.dropClients();
  ASSERT_TRUE(QTest::qWaitFor([&] { return closings > 0; }, kWaitMs));
  // Keeps the event loop running a little longer, to give a duplicate notice the chance to arrive
  // before the counts are checked.
  QTest::qWait(50);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(closings, 1);
  // A call after the end fails too, later.
  bool late = false;
  c->call(QStringLiteral("serverPresent"), {}, [&](const Reply& r) { late = !r.ok; });
  // Even on a closed connection the callback must not run inside call(); it comes later from the
  // event loop, so callers need not expect re-entry.
  EXPECT_FALSE(late);
  ASSERT_TRUE(QTest::qWaitFor([&] { return late; }, kWaitMs));
}

// A hostile peer: raw frames written to a connection that serves the
// client's table.
class HostilePeerTest : public ::testing::Test {
 protected:
  // Sets up a real Connection on one end and a bare socket on the other. The handler and the
  // refusal signal are connected before connectToHost, so nothing that arrives can be missed, and
  // the hello is written by hand because the client does not count as open until it has a valid
  // one.
  void SetUp() override {
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    client = std::make_unique<Connection>(&clientMethods());
    // Reached by calls that passed the checks; refused ones must leave dispatched untouched.
    client->setCallHandler([this](const MethodSpec& m, const QCborArray&) {
      dispatched << m.name;
      return QCborValue(true);
    });
    QObject::connect(client.get(), &Connection::callRefused,
                     [this](const QString& m, const QString& why) { refused << m + QStringLiteral(": ") + why; });
    client->connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.hasPendingConnections(); }, kWaitMs));
    peer = listener.nextPendingConnection();
    QCborMap hello;
    hello.insert(QStringLiteral("t"), QStringLiteral("hello"));
    hello.insert(QStringLiteral("proto"), QStringLiteral("cdkls"));
    hello.insert(QStringLiteral("v"), 1);
    peer->write(encodeFrame(hello));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->isOpen(); }, kWaitMs));
  }
  // Builds the call map by hand, so that a test can combine an id, method, arguments and one-way
  // flag in ways the method table does not allow.
  void sendCall(qint64 id, const QString& method, const QCborArray& args, bool oneway = false) {
    QCborMap m;
    m.insert(QStringLiteral("t"), QStringLiteral("call"));
    m.insert(QStringLiteral("id"), id);
    m.insert(QStringLiteral("m"), method);
    m.insert(QStringLiteral("a"), args);
    m.insert(QStringLiteral("ow"), oneway);
    peer->write(encodeFrame(m));
  }
  // The messages the client sent back, after its hello.
  std::vector<QCborMap> answers() {
    // Bytes read here and frames taken from the reader are gone from their source, so both the
    // reader and the list are members: a frame split over two reads is completed later, and each
    // call returns everything received so far. That makes it usable as a polled condition.
    received.append(peer->readAll());
    QCborMap m;
    while (received.next(&m) == FrameReader::Status::Message)
      if (m.value(QStringLiteral("t")).toString() != QLatin1String("hello")) got.push_back(m);
    return got;
  }
  QTcpServer listener;
  std::unique_ptr<Connection> client;
  // Owned by listener, as Qt makes pending sockets children of their server; the fixture must not
  // delete it.
  QTcpSocket* peer = nullptr;
  QStringList dispatched, refused;
  FrameReader received;
  std::vector<QCborMap> got;
};

// Calls 1 to 4 are refused with an error carrying their id. Call 5 is refused too but is one-way,
// so nothing is sent back. Call 6 is valid and gets a reply. That makes five refusals, five
// answers and one dispatch.
TEST_F(HostilePeerTest, UnknownMethodsWrongTypesAndNaNAreRefusedWithAnError) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  sendCall(1, QStringLiteral("rm -rf"), {});
  sendCall(2, QStringLiteral("setLinkDuration:"), {QStringLiteral("ten")});
  sendCall(3, QStringLiteral("setLinkDuration:"), {nan});
  sendCall(4, QStringLiteral("take"), {}, false);  // one-way, sent as waiting
  sendCall(5, QStringLiteral("unknownOneway"), {}, true);
  sendCall(6, QStringLiteral("clientPresent"), {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers().size() >= 5; }, kWaitMs));
  const auto a = answers();
  ASSERT_EQ(a.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a[size_t(i)].value(QStringLiteral("t")).toString(), "error") << i;
    EXPECT_EQ(a[size_t(i)].value(QStringLiteral("id")).toInteger(), i + 1);
  }
  // The fifth answer belongs to call 6: an error sent for the one-way call 5 would have taken this
  // place or raised the count.
  EXPECT_EQ(a[4].value(QStringLiteral("t")).toString(), "reply");
  EXPECT_EQ(a[4].value(QStringLiteral("id")).toInteger(), 6);
  EXPECT_EQ(dispatched, QStringList{"clientPresent"});
  EXPECT_EQ(refused.size(), 5);
  // A refused call costs the peer that call, not the connection, unlike a frame over the size
  // limit.
  EXPECT_TRUE(client->isOpen());
}

TEST_F(HostilePeerTest, AnOversizedFrameEndsTheConnection) {
  QString reason;
  // Connected before the bytes are written, since the reason is delivered with the signal.
  QObject::connect(client.get(), &Connection::closed, [&](const QString& r) { reason = r; });
  QByteArray header(4, '\0');
  qToBigEndian<quint32>(quint32(kMaxFrameBytes + 1), header.data());
  peer->write(header + QByteArray(64 * 1024, 'x'));
  ASSERT_TRUE(QTest::qWaitFor([&] { return client->isClosed(); }, kWaitMs));
  EXPECT_EQ(reason, "frame over the size limit");
  EXPECT_TRUE(dispatched.isEmpty());
}

TEST(RpcHello, APeerOfAnotherProtocolIsDropped) {
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
  Connection c(&clientMethods());
  c.connectToHost(QHostAddress::LocalHost, listener.serverPort());
  ASSERT_TRUE(QTest::qWaitFor([&] { return listener.hasPendingConnections(); }, kWaitMs));
  QTcpSocket* peer = listener.nextPendingConnection();
  // The same hello as in HostilePeerTest except for the protocol name, so the name alone decides
  // that the connection closes instead of opening.
  QCborMap hello;
  hello.insert(QStringLiteral("t"), QStringLiteral("hello"));
  hello.insert(QStringLiteral("proto"), QStringLiteral("other"));
  hello.insert(QStringLiteral("v"), 1);
  peer->write(encodeFrame(hello));
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.isClosed(); }, kWaitMs));
  EXPECT_FALSE(c.isOpen());
}

}  // namespace
}  // namespace cdk::rpc
