// The show-sync client of the remote controller against the test server:
// the version check, the calls on connecting, updates and their hold queue,
// the ping and a stalled server, the server's commands, the mode switch and
// the clean-up. Time is virtual; the sockets are real (loopback).

#include "fake_command_target.h"

#include "platform/rpc/show_sync_protocol.h"
#include "platform/rpc/show_sync_test_server.h"
#include "platform/time/clock.h"
#include "platform/time/virtual_scheduler.h"
#include "platform/ui/sheet_runner.h"
#include "remote/remote_controller.h"
#include "remote/show_sync_client.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace cdk {
namespace {

using rpc::ShowSyncTestServer;
using test::FakeCommandTarget;

// The client name and the full update after it both travel by this method, so a list of connecting
// calls holds it twice when the server wants updates and once when it does not.
const QString kUpdate = QStringLiteral("updateWithDictionary:forClient:");

// Sockets move in real time while timers run on vs. The waiting helpers advance vs by 0 only, so a
// ping, a delayed take or a reply time-out fires just when a test moves the clock itself.
class ShowSyncClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The chosen mode is stored under remoteMode and settings outlive a test, so a mode saved by
    // one test would otherwise still be there for the next.
    QSettings().clear();
    // Set before the controller is built, so that whatever it schedules through Scheduler::main()
    // lands on the virtual clock.
    Scheduler::setMain(&vs);
    SheetRunner::Responder r;
    // Answers an alert at once with 0, so no test blocks on a sheet; the tests read the alerts
    // from the recorded list instead.
    r.onAlert = [](const AlertSpec&) { return 0; };
    SheetRunner::setResponder(r);
    SheetRunner::clearRecordedAlerts();
    ASSERT_TRUE(server.listen());
    doc.addRoll(QStringLiteral("Intro"), QStringLiteral("1"));
    doc.addRoll(QStringLiteral("Walk"), QStringLiteral("2"));
    // The third roll has a null name, which lets the connecting test check that missing text is
    // sent as null.
    doc.addRoll(QString(), QStringLiteral("3"));
    c = std::make_unique<RemoteController>(&doc);
    c->setListenPorts({0, 0, 0});
    // Takes the place of real service discovery: a name other than "Gone" resolves to the test
    // server on loopback, so rows with different titles all lead to the same server.
    c->setServiceResolver([this](const QString& name, double timeout, auto done) {
      resolvedNames << name;
      resolveTimeout = timeout;
      const bool ok = name != QLatin1String("Gone");
      const quint16 port = server.port();
      // The answer is scheduled, not given inside the resolver's own call, so it arrives in a
      // later turn, when pump() advances the clock by 0. The port is copied beforehand, so the
      // callback does not need the fixture.
      Scheduler::main().callAfter(0, nullptr, [done, ok, port] { done(ok, QHostAddress::LocalHost, port); });
    });
  }
  void TearDown() override {
    // The controller goes first, while the scheduler, the responder and doc it works with are
    // still in place.
    c.reset();
    SheetRunner::clearResponder();
    Scheduler::setMain(nullptr);
  }

  // Runs the event loop (and virtual calls due now) until done() holds; a
  // loaded machine gets tens of seconds.
  bool pump(const std::function<bool()>& done) {
    // Measures real time, because the virtual clock stands still during the wait and could never
    // end it.
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > 20000) return false;
      // Runs what is due now without moving the clock, so waiting for a slow socket cannot itself
      // trigger a ping or a reply time-out.
      vs.advance(0);
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }
  // Turns of the event loop in which nothing is expected to arrive.
  void settle() {
    // A fixed number of turns, since there is no condition to wait for when the point is that
    // nothing comes. The virtual time does not move here either.
    for (int i = 0; i < 40; ++i) {
      vs.advance(0);
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
  }
  ShowSyncClient& client() { return c->showSync(); }
  // Chooses the server's row and waits until it is registered (or refused).
  void choose(const QString& name = QStringLiteral("Stage")) {
    // The new row is added at the end, so the last row is the server just named.
    c->serverFound(name);
    // Resolving and connecting go on in later turns of the event loop, so the callers pump for the
    // outcome they expect.
    c->chooseRow(c->rowCount() - 1);
  }
  bool connectAndRegister() {
    choose();
    // The last call of connecting: the name (and, when wanted, the full update).
    const size_t updates = server.wantsUpdates ? 2 : 1;
    // Every reply of it read, too: a test that stalls the server or moves
    // the clock next must not time out a reply still on its way.
    return pump([&] {
      return client().remoteActive() && server.updates().size() == updates && client().pendingCallCount() == 0;
    });
  }
  // Calls the client and waits for its answer.
  // The answer is kept where a late one (after a failed wait) can still go.
  rpc::Reply callClient(const QString& method, const QCborArray& args = {}) {
    auto answer = std::make_shared<std::optional<rpc::Reply>>();
    server.callClient(method, args, [answer](const rpc::Reply& r) { *answer = r; });
    EXPECT_TRUE(pump([&] { return answer->has_value(); })) << method.toStdString();
    // After a failed wait there is no value to read; the default reply lets the test go on with
    // the failure already recorded.
    return answer->value_or(rpc::Reply{});
  }
  // A one-way call brings no reply, so its effect on the show is what is awaited: the expected
  // operation must be the last one recorded. A failed ASSERT leaves only this helper, not the test
  // that called it.
  void onewayClient(const QString& method, const QCborArray& args, const QString& expectCall) {
    ASSERT_TRUE(server.callClientOneway(method, args));
    ASSERT_TRUE(pump([&] { return !doc.calls.isEmpty() && doc.calls.last() == expectCall; }))
        << method.toStdString() << " " << doc.calls.join(QStringLiteral(" ")).toStdString();
  }

  VirtualScheduler vs{1000};
  FakeCommandTarget doc;
  ShowSyncTestServer server;
  // Built with a pointer to doc, so it must not outlive it. TearDown destroys it early, and being
  // declared after doc keeps the order right in any case.
  std::unique_ptr<RemoteController> c;
  QStringList resolvedNames;
  double resolveTimeout = 0;
};

TEST_F(ShowSyncClientTest, OnlyVersionTwoIsAccepted) {
  struct Case {
    double version;
    const char* info;  // null: accepted
  };
  for (const Case& k : {Case{2.5, ShowSyncClient::kNewerServerInfo}, Case{1.5, ShowSyncClient::kOlderServerInfo},
                        Case{2.0, nullptr}}) {
    SCOPED_TRACE(k.version);
    server.clearCalls();
    // Recorded alerts are shared by the cases. One left from the case before would end the wait
    // below at once, before this server had answered.
    SheetRunner::clearRecordedAlerts();
    server.version = k.version;
    // arg() writes 2.0 as "2", so the names are Stage 2.5, Stage 1.5 and Stage 2. A name of its
    // own for each case shows that pubService follows the latest choice.
    choose(QStringLiteral("Stage %1").arg(k.version));
    // Ends on either outcome, so a server wrongly accepted or refused shows up in the checks below
    // and not as a time-out.
    ASSERT_TRUE(pump([&] { return !SheetRunner::recordedAlerts().isEmpty() || client().remoteActive(); }));
    EXPECT_EQ(client().pubService(), QStringLiteral("Stage %1").arg(k.version));
    if (k.info) {
      ASSERT_EQ(SheetRunner::recordedAlerts().size(), 1);
      EXPECT_EQ(SheetRunner::recordedAlerts()[0].message, "Cuedeck Plus cannot operate with this server.");
      EXPECT_EQ(SheetRunner::recordedAlerts()[0].informativeText, k.info);
      EXPECT_EQ(c->selectedRow(), RemoteController::NoControlRow);
      EXPECT_FALSE(client().remoteActive());
      EXPECT_FALSE(client().serverConnected());
      // Refused: disconnected and forgotten, never registered.
      ASSERT_TRUE(pump([&] { return server.openConnectionCount() == 0; }));
      EXPECT_EQ(server.methodNames(), QStringList{"serverRemoteVersionNumber"});
      EXPECT_EQ(QSettings().value("remoteMode").toString(), "none");
    } else {
      EXPECT_TRUE(SheetRunner::recordedAlerts().isEmpty());
      EXPECT_EQ(c->statusText(), "Stage 2");
      EXPECT_EQ(QSettings().value("remoteMode").toString(), "LS-Stage 2");
      EXPECT_EQ(c->selectedRow(), c->rowCount() - 1);
    }
  }
  EXPECT_EQ(resolveTimeout, 5.0);
  // The older text keeps its two blanks.
  EXPECT_NE(QString::fromLatin1(ShowSyncClient::kOlderServerInfo).indexOf("Cuedeck Plus.  Check"), -1);
}

TEST_F(ShowSyncClientTest, CallsOnConnectingComeInTheirOrder) {
  for (const bool wants : {true, false}) {
    SCOPED_TRACE(wants);
    server.clearCalls();
    server.wantsUpdates = wants;
    c->setRemoteName(QStringLiteral("Booth A"));
    // Index 1 is the roll "Walk" with number "2", which the full update must name as the program.
    doc.onAirIndex = 1;
    ASSERT_TRUE(connectAndRegister());
    // The version is asked before registering, and the server's two wishes before any update,
    // because the answer to wantsUpdates decides whether the full update follows the name.
    QStringList expected{"serverRemoteVersionNumber", "registerClient:", "wantsUpdates", "overridesPlaylist", kUpdate};
    if (wants) expected << kUpdate;
    EXPECT_EQ(server.methodNames(), expected);
    const auto updates = server.updates();
    EXPECT_EQ(updates[0].toCborValue().toDiagnosticNotation(), QCborValue(QCborMap{{QStringLiteral("clientName"), QStringLiteral("Booth A")}}).toDiagnosticNotation());
    if (wants) {
      const QCborMap full = updates[1];
      // The roll without a name keeps its place as null. Were it left out, the names and the
      // numbers would no longer match by position.
      EXPECT_EQ(full.value(QStringLiteral("previewNameArray")).toArray(),
                (QCborArray{QStringLiteral("Intro"), QStringLiteral("Walk"), QCborValue(nullptr)}));
      EXPECT_EQ(full.value(QStringLiteral("previewNumberArray")).toArray(),
                (QCborArray{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
      EXPECT_EQ(full.value(QStringLiteral("programName")).toString(), "Walk");
      EXPECT_EQ(full.value(QStringLiteral("programNumber")).toString(), "2");
    }
    // Observed only for a server that wants updates.
    EXPECT_EQ(doc.observed(), wants);
    EXPECT_TRUE(client().pingTimerRunning());
    EXPECT_TRUE(doc.calls.contains("stopReprerollTimer"));
    // The next choice of mode unregisters first.
    server.clearCalls();
    c->chooseRow(RemoteController::NoControlRow);
    ASSERT_TRUE(pump([&] { return server.openConnectionCount() == 0; }));
    EXPECT_EQ(server.methodNames(), QStringList{"unregisterClient:"});
    EXPECT_FALSE(client().remoteActive());
    EXPECT_FALSE(doc.observed());
    EXPECT_EQ(c->statusText(), "Not Connected");
    // Takes the row away, so the second pass adds the server to the same list as the first did.
    c->serverRemoved(QStringLiteral("Stage"));
  }
}

// Cue changes made during a hold must pile up unsent, then go out in the order they happened when
// the server lifts the hold.
TEST_F(ShowSyncClientTest, HeldUpdatesAreSentInOrderOnceAndPingsWait) {
  ASSERT_TRUE(connectAndRegister());
  server.clearCalls();
  EXPECT_TRUE(callClient(QStringLiteral("setHoldUpdateQueue:"), {true}).ok);
  // Three changes here and the cleared cue below make four queued updates: changes of the same
  // kind are not merged into the latest one.
  for (int cue : {2, 0, 1}) {
    doc.cueIndex = cue;
    doc.notices.cueChanged();
  }
  doc.cueIndex = -1;
  doc.notices.cueChanged();
  EXPECT_EQ(client().queuedUpdateCount(), 4u);
  // No ping while held.
  vs.advance(ShowSyncClient::kPingInterval * 3);
  // Anything wrongly written to the socket gets time to arrive before the server's call list is
  // checked for being empty.
  settle();
  EXPECT_TRUE(server.calls().empty());

  EXPECT_TRUE(callClient(QStringLiteral("setHoldUpdateQueue:"), {false}).ok);
  ASSERT_TRUE(pump([&] { return server.updates().size() == 4; }));
  std::vector<qint64> sent;
  for (const QCborMap& u : server.updates()) sent.push_back(u.value(QStringLiteral("previewSelectionIndex")).toInteger());
  // index is each roll's stored order; nothing cued is -1.
  const auto rolls = doc.arrangedRolls();
  EXPECT_EQ(sent, (std::vector<qint64>{rolls[2]->index(), rolls[0]->index(), rolls[1]->index(), -1}));
  EXPECT_EQ(client().queuedUpdateCount(), 0u);

  // A second hold and release sends only what came since.
  server.clearCalls();
  EXPECT_TRUE(callClient(QStringLiteral("setHoldUpdateQueue:"), {true}).ok);
  EXPECT_TRUE(callClient(QStringLiteral("setHoldUpdateQueue:"), {false}).ok);
  settle();
  EXPECT_TRUE(server.updates().empty());

  // Pings resume.
  vs.advance(ShowSyncClient::kPingInterval);
  ASSERT_TRUE(pump([&] { return server.methodNames().contains("serverPresent"); }));
}

TEST_F(ShowSyncClientTest, TheHoldQueueIsBoundedAndKeepsTheNewestOfEachKind) {
  ASSERT_TRUE(connectAndRegister());
  // Called on the client directly, not through the server, so the hold is in force at once and the
  // next notice is already queued.
  client().setHoldUpdateQueue(true);
  doc.notices.rollOnAirChanged();
  // With the program update before them, the cue updates overfill the queue by 51. The surplus
  // must come out of the older cue updates: dropping simply the oldest entry would lose the only
  // program update.
  for (int i = 0; i < int(ShowSyncClient::kMaxQueuedUpdates) + 50; ++i) {
    doc.cueIndex = i % 3;
    doc.notices.cueChanged();
  }
  EXPECT_EQ(client().queuedUpdateCount(), ShowSyncClient::kMaxQueuedUpdates);
  server.clearCalls();
  client().setHoldUpdateQueue(false);
  ASSERT_TRUE(pump([&] { return server.updates().size() == ShowSyncClient::kMaxQueuedUpdates; }));
  // The one program update survived; the last cue is the last sent.
  const auto updates = server.updates();
  EXPECT_TRUE(updates.front().contains(QStringLiteral("programName")));
  // The loop's last i is the limit plus 49 and the cues cycle through 0, 1 and 2, so the remainder
  // by 3 gives the cue set last.
  const int lastCue = (int(ShowSyncClient::kMaxQueuedUpdates) + 49) % 3;
  EXPECT_EQ(updates.back().value(QStringLiteral("previewSelectionIndex")).toInteger(),
            doc.arrangedRolls()[size_t(lastCue)]->index());
}

// The loss must be noticed from the closed socket itself: the clock is not advanced, so neither a
// ping nor a reply time-out can reveal it.
TEST_F(ShowSyncClientTest, AClosedConnectionIsLostAtAnyTimeAlsoWhileHeld) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held);
    server.clearCalls();
    ASSERT_TRUE(connectAndRegister());
    if (held) {
      client().setHoldUpdateQueue(true);
      // Leaves one update waiting, which must be thrown away with the connection and not kept for
      // the next server.
      doc.notices.cueChanged();
      EXPECT_EQ(client().queuedUpdateCount(), 1u);
    }
    server.dropClients();
    ASSERT_TRUE(pump([&] { return !client().remoteActive(); }));
    EXPECT_EQ(c->statusText(), "Not Connected");
    EXPECT_EQ(c->selectedRow(), RemoteController::NoControlRow);
    EXPECT_EQ(client().queuedUpdateCount(), 0u);
    EXPECT_FALSE(client().pingTimerRunning());
    // There is no connection by now, and the queue was emptied by the loss, so ending the hold has
    // nothing left to send.
    client().setHoldUpdateQueue(false);
    c->serverRemoved(QStringLiteral("Stage"));
  }
}

// The time-out counts virtual seconds from the ping. Pumping adds none, so the limit can be
// checked to a hundredth: still connected at 0.49, lost at 0.50.
TEST_F(ShowSyncClientTest, AStalledServerIsLostAfterTheReplyTimeOut) {
  client().setReplyTimeout(0.5);
  ASSERT_TRUE(connectAndRegister());
  server.clearCalls();
  // Set only after connecting has finished, so the ping is the one call left without a reply. The
  // server still records it, which is what the wait below relies on.
  server.stalled = true;
  vs.advance(ShowSyncClient::kPingInterval);
  ASSERT_TRUE(pump([&] { return server.methodNames().contains(QStringLiteral("serverPresent")); }));
  vs.advance(0.49);
  settle();
  EXPECT_TRUE(client().remoteActive());
  vs.advance(0.01);
  ASSERT_TRUE(pump([&] { return !client().remoteActive(); }));
  EXPECT_EQ(c->statusText(), "Not Connected");
  EXPECT_EQ(c->selectedRow(), RemoteController::NoControlRow);
}

TEST_F(ShowSyncClientTest, ChangesEachSendOneDictionaryAndTheStatusCodeOnlyWhenItChanges) {
  ASSERT_TRUE(connectAndRegister());
  server.clearCalls();
  // From 3 to 3 is no change and sends nothing; the next notice, from 3 to 5, sends the 5. Hence
  // three updates from four notices.
  doc.notices.linkTransitionImageNumberChanged(3, 3);
  doc.notices.linkTransitionImageNumberChanged(3, 5);
  doc.onAirIndex = 0;
  doc.notices.rollOnAirChanged();
  doc.addRoll(QStringLiteral("Late"), QString());
  doc.notices.arrangedRollsChanged();
  ASSERT_TRUE(pump([&] { return server.updates().size() >= 3; }));
  // The wait above stops at three updates; these turns let a surplus fourth one arrive, so that
  // the exact count means something.
  settle();
  const auto u = server.updates();
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[0], (QCborMap{{QStringLiteral("linkTransitionImageNumber"), 5}}));
  EXPECT_EQ(u[1], (QCborMap{{QStringLiteral("programName"), QStringLiteral("Intro")},
                            {QStringLiteral("programNumber"), QStringLiteral("1")}}));
  EXPECT_EQ(u[2].value(QStringLiteral("previewNumberArray")).toArray().last(), QCborValue(nullptr));
  // Two keys only: a changed list does not repeat the program's name and number, as the full
  // update on connecting does.
  EXPECT_EQ(u[2].keys().size(), 2);

  // A new name goes straight to the server, also while updates are held.
  client().setHoldUpdateQueue(true);
  c->setRemoteName(QStringLiteral("Booth B"));
  ASSERT_TRUE(pump([&] { return server.updates().size() == 4; }));
  EXPECT_EQ(server.updates().back(), (QCborMap{{QStringLiteral("clientName"), QStringLiteral("Booth B")}}));
}

TEST_F(ShowSyncClientTest, TakesWaitForTheRemoteDelayAndDatesAddIt) {
  // Dates from the server are compared with this clock, which stays at 1.7e9, while the waiting
  // itself is done on vs.
  ManualClock wall(1.7e9);
  client().setWallClock(&wall);
  c->setRemoteDelay(0.5);
  doc.onAir = true;
  ASSERT_TRUE(connectAndRegister());

  ASSERT_TRUE(server.callClientOneway(QStringLiteral("take")));
  ASSERT_TRUE(pump([&] { return client().pendingTakeCount() == 1; }));
  vs.advance(0.49);
  EXPECT_FALSE(doc.calls.contains("programStartKey"));
  vs.advance(0.01);
  EXPECT_TRUE(doc.calls.contains("programStartKey"));

  // The date is passed to the show at once with the delay added: 3 seconds past the base plus 0.5
  // gives 1700000003.500. No timer of the client is involved.
  onewayClient(QStringLiteral("takeAtDate:"), {rpc::dateValue(1.7e9 + 3)}, QStringLiteral("programStartKeyAtDate:1700000003.500"));

  // Resume at a date: a timer for that date on the wall clock.
  ASSERT_TRUE(server.callClientOneway(QStringLiteral("resumePlayAtDate:"), {rpc::dateValue(1.7e9 + 2)}));
  ASSERT_TRUE(pump([&] { return client().resumeTimerPending(); }));
  // The date lies 2 seconds after the wall clock, so the timer is due at 2.00. The remote delay of
  // 0.5 is not added here, unlike for the takes.
  vs.advance(1.99);
  EXPECT_FALSE(doc.calls.contains("setMovieRate:1.0"));
  vs.advance(0.01);
  EXPECT_TRUE(doc.calls.contains("setMovieRate:1.0"));
}

// A command that a guard stops is still answered as ok; it just leaves no operation behind. Only
// arguments of an unfit kind bring a failed reply.
TEST_F(ShowSyncClientTest, ServerCommandsReachTheShowUnderItsGuards) {
  ASSERT_TRUE(connectAndRegister());
  struct Case {
    const char* method;
    QCborArray args;
    const char* call;  // the show's operation, or "" for none
    std::function<void()> before{};
  };
  // With three rolls, 3 and -1 lie just outside the valid indexes and are ignored, while null
  // clears the preview. The two guarded rows use the valid index 1, so only the guard can be what
  // stops them.
  const Case cases[] = {
      {"selectNext", {}, "selectNextRoll"},
      {"selectPrevious", {}, "selectPreviousRoll"},
      {"clearPreview", {}, "clearPreview"},
      {"selectFirstRollWithNumberString:", {QStringLiteral("2")}, "selectFirstRollWithNumberString:2"},
      {"selectFirstRollWithNumberString:", {QCborValue(nullptr)}, "clearPreview"},
      {"setPreviewToIndex:", {2}, "selectCueIndex:2"},
      {"setPreviewToIndex:", {QCborValue(nullptr)}, "clearPreview"},
      {"setPreviewToIndex:", {3}, ""},
      {"setPreviewToIndex:", {-1}, ""},
      {"setPreviewToIndex:", {1}, "", [this] { doc.canChange = false; }},
      {"setPreviewToIndex:", {1}, "", [this] { doc.transitioningNext = true; }},
      {"setLoopTemp:", {true}, "setIsLooping:YES"},
      {"goto20", {}, "goto20Button"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.method);
    doc.calls.clear();
    // Both flags go back to their permissive state before the row's own setup, or a guard set by
    // one row would block the rows after it.
    doc.canChange = true;
    doc.transitioningNext = false;
    if (k.before) k.before();
    const rpc::Reply r = callClient(QString::fromLatin1(k.method), k.args);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    const QStringList expected = *k.call ? QStringList{QString::fromLatin1(k.call)} : QStringList{};
    QStringList got = doc.calls;
    // These two may accompany a command; they are taken out so that the table can name a single
    // operation for each row.
    got.removeAll(QStringLiteral("stopProgram"));
    got.removeAll(QStringLiteral("currentPreRollInPlace"));
    EXPECT_EQ(got, expected);
  }
  // Setters store unchanged numbers; their control's guard holds.
  EXPECT_TRUE(callClient(QStringLiteral("setTakeDuration:"), {12.0}).ok);
  EXPECT_FLOAT_EQ(doc.show()->takeDuration(), 12.0f);
  doc.disabled.insert(RemoteGuardedControl::LoopDurationSlider);
  const float loop = doc.show()->loopDuration();
  // The reply is ok although the slider is disabled; that the value was left alone shows only in
  // the comparison with the earlier one.
  EXPECT_TRUE(callClient(QStringLiteral("setLoopDuration:"), {7.0}).ok);
  EXPECT_FLOAT_EQ(doc.show()->loopDuration(), loop);
  // Bad arguments never reach the show.
  doc.calls.clear();
  // The text "1" is not converted to an index. It is refused with a failed reply, whereas a number
  // out of range was accepted and ignored.
  EXPECT_FALSE(callClient(QStringLiteral("setPreviewToIndex:"), {QStringLiteral("1")}).ok);
  EXPECT_FALSE(callClient(QStringLiteral("removeFile:"), {QStringLiteral("/")}).ok);
  EXPECT_TRUE(doc.calls.isEmpty());
  // The client's own answers.
  EXPECT_EQ(callClient(QStringLiteral("clientPresent")).value, QCborValue(true));
  const QCborValue version = callClient(QStringLiteral("clientRemoteVersionNumber")).value;
  EXPECT_TRUE(version.isDouble());
  EXPECT_EQ(version.toDouble(), 1.0);
  onewayClient(QStringLiteral("endAll"), {}, QStringLiteral("programAbort"));
  onewayClient(QStringLiteral("reprerollIfApplicable"), {}, QStringLiteral("repreroll"));
  EXPECT_TRUE(client().remoteActive());
}

TEST_F(ShowSyncClientTest, ServerRowsFollowDiscoveryAndOnlyServerRowsAreRemoved) {
  // Shares its title with the fixed row 0. Servers start at row 4, after the four fixed rows, so
  // the removal below must take row 4 and leave row 0.
  c->serverFound(QStringLiteral("No Control"));
  c->serverFound(QStringLiteral("Stage"));
  ASSERT_EQ(c->rowCount(), 6);
  EXPECT_EQ(c->rowTitle(4), "No Control");
  EXPECT_TRUE(c->rowEnabled(5));
  c->serverRemoved(QStringLiteral("No Control"));
  EXPECT_EQ(c->rowCount(), 5);
  EXPECT_EQ(c->rowTitle(0), "No Control");
  EXPECT_EQ(c->rowTitle(4), "Stage");
  // No server of this name was found, so the list must stay as it is.
  c->serverRemoved(QStringLiteral("UDP Listen"));
  EXPECT_EQ(c->rowCount(), 5);

  // The connected server's service goes: the connection is lost.
  c->chooseRow(4);
  ASSERT_TRUE(pump([&] { return client().remoteActive(); }));
  EXPECT_EQ(resolvedNames, QStringList{"Stage"});
  // Takes effect within the call: the checks that follow do not pump.
  c->serverRemoved(QStringLiteral("Stage"));
  EXPECT_FALSE(client().remoteActive());
  EXPECT_EQ(c->statusText(), "Not Connected");
  EXPECT_EQ(c->rowCount(), 4);
  EXPECT_EQ(c->selectedRow(), RemoteController::NoControlRow);

  // A server that does not resolve: back to No Control, the status kept.
  c->serverFound(QStringLiteral("Gone"));
  c->chooseRow(4);
  // The resolver's refusal is scheduled, so the selection falls back in a later turn and not
  // inside chooseRow().
  ASSERT_TRUE(pump([&] { return c->selectedRow() == RemoteController::NoControlRow; }));
  EXPECT_EQ(c->statusText(), "Not Connected");
  EXPECT_EQ(QSettings().value("remoteMode").toString(), "none");
}

TEST_F(ShowSyncClientTest, CleanUpStopsTheClientsTimersAndCalls) {
  ManualClock wall(100);
  client().setWallClock(&wall);
  // Long enough to keep the take waiting until the clean-up, as the clock is not moved before it.
  c->setRemoteDelay(2);
  ASSERT_TRUE(connectAndRegister());
  ASSERT_TRUE(server.callClientOneway(QStringLiteral("take")));
  // The wall clock stands at 100, so this resume is 50 seconds away.
  ASSERT_TRUE(server.callClientOneway(QStringLiteral("resumePlayAtDate:"), {rpc::dateValue(150)}));
  ASSERT_TRUE(pump([&] { return client().pendingTakeCount() == 1 && client().resumeTimerPending(); }));
  c->cleanUp();
  EXPECT_FALSE(client().pingTimerRunning());
  EXPECT_FALSE(client().resumeTimerPending());
  EXPECT_EQ(client().pendingTakeCount(), 0);
  ASSERT_TRUE(pump([&] { return server.openConnectionCount() == 0; }));
  // Forgets what connecting and cleaning up recorded, so the last check sees only calls made after
  // this point.
  doc.calls.clear();
  // Passes both the take's 2 seconds and the resume's 50, so a timer that survived the clean-up
  // would fire and leave a call.
  vs.advance(100);
  settle();
  EXPECT_TRUE(doc.calls.isEmpty());
}

}  // namespace
}  // namespace cdk
