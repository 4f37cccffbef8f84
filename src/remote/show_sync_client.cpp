/*
 * Runs one client session with a show-sync server as a chain of asynchronous steps: connect, check
 * the version, register, ask two questions, then go active. While active it pings the server,
 * turns changes in the show into update dictionaries and carries out the server's calls on the
 * document. The pointer to the current connection is the shared state that the steps test, so
 * answers from a connection already given up are dropped. Failures end in one of two places,
 * depending on whether the connection had become ready, and both drop the server and emit the
 * signal for "No Control".
 */
#include "remote/show_sync_client.h"

#include "engine/cue_guard.h"
#include "platform/log/log.h"
#include "platform/rpc/show_sync_protocol.h"
#include "platform/ui/sheet_runner.h"
#include "records/qvr_roll.h"
#include "remote/remote_command_target.h"

#include <QCborArray>

#include <algorithm>
#include <cmath>

namespace cdk {

namespace {

// Keys of the update dictionaries. The keys a dictionary holds also mark its kind when a full
// queue has to make room.
const QString kClientName = QStringLiteral("clientName");
const QString kPreviewNameArray = QStringLiteral("previewNameArray");
const QString kPreviewNumberArray = QStringLiteral("previewNumberArray");
const QString kProgramName = QStringLiteral("programName");
const QString kProgramNumber = QStringLiteral("programNumber");
const QString kPreviewSelectionIndex = QStringLiteral("previewSelectionIndex");
const QString kLinkTransitionImageNumber = QStringLiteral("linkTransitionImageNumber");

// The client reference: the connection itself stands for it.
QCborValue clientRef() { return QCborValue(nullptr); }

// An array entry: a roll without the value is a null entry.
QCborValue entry(const QString& text) { return text.isEmpty() ? QCborValue(nullptr) : QCborValue(text); }

// Compares the key lists in order, and a QCborMap keeps the order of insertion. Two updates
// therefore count as the same kind only if they were built in the same order, and a full update
// with its four keys does not match an arrays update with two.
bool sameKeys(const QCborMap& a, const QCborMap& b) { return a.keys() == b.keys(); }

}  // namespace

ShowSyncClient::ShowSyncClient(RemoteCommandTarget* document, QObject* parent)
    : QObject(parent), document_(document) {}

// Uses cleanUp() rather than connectionLost(), so destruction emits no signals and calls nothing
// on the document.
ShowSyncClient::~ShowSyncClient() { cleanUp(); }

// ---- connecting --------------------------------------------------------------------

void ShowSyncClient::connectToService(const QString& serviceName, const QHostAddress& address, quint16 port) {
  // Choosing a server while another is connected replaces it. This also clears the per-connection
  // flags, so a failure of the new connection is not taken for the loss of an established one.
  dropServer();
  serviceName_ = serviceName;
  auto* c = new rpc::Connection(&rpc::clientMethods(), this);
  c->setReplyTimeout(replyTimeout_);
  c->setCallHandler([this](const rpc::MethodSpec& m, const QCborArray& args) { return serve(m, args); });
  connect(c, &rpc::Connection::ready, this, [this, c] {
    if (c == server_) connected();
  });
  connect(c, &rpc::Connection::closed, this, [this, c](const QString& reason) {
    if (c != server_) return;
    log::console(QStringLiteral("show-sync server: %1").arg(reason));
    // Before the version was accepted this is a failed connection;
    // afterwards (held updates or not) the connection is lost.
    if (helloDone_) connectionLost();
    else connectionFailed();
  });
  // Set before connecting, because the ready and closed handlers ignore a connection that is not
  // the current one.
  server_ = c;
  c->connectToHost(address, port);
}

void ShowSyncClient::resolutionFailed() { connectionFailed(); }

void ShowSyncClient::connected() {
  // From here on a closed connection is reported as lost, with the "Not Connected" status, and no
  // longer as a failed attempt.
  helloDone_ = true;
  rpc::Connection* c = server_;
  c->call(QStringLiteral("serverRemoteVersionNumber"), {}, [this, c](const rpc::Reply& reply) {
    if (c == server_) versionAnswered(reply);
  });
}

void ShowSyncClient::versionAnswered(const rpc::Reply& reply) {
  // An error or an answer that is not a number says nothing about the version, so it ends the
  // connection without the alert.
  if (!reply.ok || !(reply.value.isDouble() || reply.value.isInteger())) {
    connectionLost();
    return;
  }
  const double version = reply.value.toDouble();
  // Stored before the version is judged, so a refused server is remembered here too.
  pubService_ = serviceName_;
  // Only an exact match passes. With 2.0 supported, 2.1 gets the text about a newer version and
  // 1.9 the one about an older version; NaN compares as not greater and gets the older text.
  if (version != rpc::kServerVersionSupported || !std::isfinite(version)) {
    AlertSpec alert;
    alert.message = QString::fromLatin1(kRefusedMessage);
    alert.informativeText = QString::fromLatin1(version > rpc::kServerVersionSupported ? kNewerServerInfo : kOlderServerInfo);
    if (alertTint_) alert.tint = alertTint_();
    // A refused server is let go before the alert, so nothing of it reaches
    // the show while the operator reads.
    dropServer();
    SheetRunner::runAlert(alert);
    connectionFailed();
    return;
  }
  // The calls are nested because each needs the answer before it, and registered() reads the
  // server's wish for updates. The registered flag is set at the first answer, so leaving the mode
  // during the two questions still tells the server.
  callServer(QStringLiteral("registerClient:"), {clientRef()}, [this](const QCborValue&) {
    registeredWithServer_ = true;
    callServer(QStringLiteral("wantsUpdates"), {}, [this](const QCborValue& wants) {
      serverWantsUpdates_ = wants.toBool(false);
      callServer(QStringLiteral("overridesPlaylist"), {}, [this](const QCborValue& overrides) {
        serverOverridesPlaylist_ = overrides.toBool(false);
        registered();
      });
    });
  });
}

void ShowSyncClient::registered() {
  // Comes first so that observation, if the server wants updates, and the pings are running before
  // the opening dictionaries go out. If the server already holds the queue, those dictionaries
  // wait in it.
  setRemoteActive(true);
  QCborMap name;
  name.insert(kClientName, remoteName_);
  addDictionaryToQueue(name);
  emit statusText(serviceName_);
  emit remoteModeChosen(QStringLiteral("LS-%1").arg(serviceName_));
  if (serverWantsUpdates_) addDictionaryToQueue(fullUpdate());
}

// Common path for calls whose failure ends the session. Without a server the call is dropped and
// the continuation does not run; the same holds for an answer that arrives after the connection
// was replaced.
void ShowSyncClient::callServer(const QString& method, const QCborArray& args,
                                std::function<void(const QCborValue&)> then) {
  rpc::Connection* c = server_;
  if (!c) return;
  c->call(method, args, [this, c, then = std::move(then)](const rpc::Reply& reply) {
    if (c != server_) return;  // an answer for a connection already given up
    if (!reply.ok) {
      log::console(QStringLiteral("show-sync server: %1").arg(reply.error));
      connectionLost();
      return;
    }
    if (then) then(reply.value);
  });
}

// The pointer is cleared and the signals are disconnected before closing, so the close does not
// come back as a lost or failed connection. Deletion is deferred because this can run inside one
// of the connection's own handlers.
void ShowSyncClient::dropServer() {
  if (rpc::Connection* c = server_) {
    server_ = nullptr;
    c->disconnect(this);
    c->close(QStringLiteral("closed by the client"));
    c->deleteLater();
  }
  registeredWithServer_ = false;
  helloDone_ = false;
  pingOutstanding_ = false;
}

void ShowSyncClient::unregister() {
  if (rpc::Connection* c = server_) {
    server_ = nullptr;
    c->disconnect(this);
    // Without a parent the connection can outlive this client while the goodbye is under way. The
    // reply handler below captures only the connection, so it does not need the client to exist.
    c->setParent(nullptr);
    if (registeredWithServer_ && c->isOpen()) {
      // The answer only ends the connection; a failure is ignored.
      c->call(QStringLiteral("unregisterClient:"), {clientRef()}, [c](const rpc::Reply&) {
        c->close(QStringLiteral("unregistered"));
        c->deleteLater();
      });
    } else {
      c->close(QStringLiteral("closed by the client"));
      c->deleteLater();
    }
  }
  registeredWithServer_ = false;
  helloDone_ = false;
  pingOutstanding_ = false;
  serviceName_.clear();
  // Nothing is observed or pinged for a server that is gone.
  if (remoteActive_) setRemoteActive(false);
}

void ShowSyncClient::serviceRemoved(const QString& serviceName) {
  // The name is cleared whenever a session ends, so a service that disappears later has no effect
  // here. A match counts even while the connection is still being made.
  if (!serviceName_.isEmpty() && serviceName == serviceName_) connectionLost();
}

// Ends a session that had got past the hello, or whose service went away. Held updates are
// discarded so they cannot reach the next server.
void ShowSyncClient::connectionLost() {
  emit statusText(QStringLiteral("Not Connected"));
  updateQueue_.clear();
  dropServer();
  serviceName_.clear();
  setRemoteActive(false);
  emit noControl();
}

// Ends an attempt that did not become a session. Unlike connectionLost() it leaves the status text
// alone; the document's timer is not restarted if the client was not active.
void ShowSyncClient::connectionFailed() {
  dropServer();
  serviceName_.clear();
  emit noControl();
  setRemoteActive(false);
}

// Does the teardown directly instead of through setRemoteActive(false), which would start the
// document's repreroll timer again while the show is closing.
void ShowSyncClient::cleanUp() {
  dropServer();
  serviceName_.clear();
  pingTimer_.cancel();
  timer_.cancel();
  for (auto& t : pendingTakes_) t.cancel();
  pendingTakes_.clear();
  observer_.reset();
  updateQueue_.clear();
  remoteActive_ = false;
}

// ---- registration ------------------------------------------------------------------

void ShowSyncClient::setRemoteActive(bool on) {
  if (on) {
    // An observer that already exists is kept, so activating twice does not register for the same
    // changes twice.
    if (serverWantsUpdates_ && !observer_) observe();
    pingTimer_.cancel();
    pingTimer_ = Scheduler::main().repeatEvery(kPingInterval, &callOwner_, [this] { pingTimerFired(); });
    remoteActive_ = true;
    // While the client is active the document's own repreroll timer rests; the server can ask for
    // a repreroll through its own call.
    if (document_) document_->stopReprerollTimer();
    return;
  }
  // Remembered because failed attempts also come through here. Only a change from active to
  // inactive restarts the document's timer.
  const bool wasActive = remoteActive_;
  remoteActive_ = false;
  pingTimer_.cancel();
  serverOverridesPlaylist_ = false;
  observer_.reset();
  if (document_ && wasActive) document_->startReprerollTimer();
}

void ShowSyncClient::observe() {
  if (!document_) return;
  observer_ = std::make_unique<QObject>();
  RemoteCommandTarget::ShowSyncNotices n;
  n.arrangedRollsChanged = [this] {
    if (server_) addDictionaryToQueue(arraysUpdate());
  };
  n.cueChanged = [this] {
    if (!server_) return;
    const auto cue = document_->cuedRoll();
    QCborMap m;
    // An empty cue is sent as -1. In the other direction the server clears the cue with a null
    // index, and -1 is refused there.
    m.insert(kPreviewSelectionIndex, cue ? qint64(cue->index()) : qint64(-1));
    addDictionaryToQueue(m);
  };
  n.rollOnAirChanged = [this] {
    if (server_) addDictionaryToQueue(programUpdate());
  };
  n.linkTransitionImageNumberChanged = [this](int oldCode, int newCode) {
    // A notice whose code did not change is not worth an update.
    if (!server_ || oldCode == newCode) return;
    QCborMap m;
    m.insert(kLinkTransitionImageNumber, newCode);
    addDictionaryToQueue(m);
  };
  document_->observeForShowSync(observer_.get(), n);
}

void ShowSyncClient::setRemoteName(const QString& name) {
  // Kept even without a session, since registered() sends it as the first update.
  remoteName_ = name;
  if (!server_ || !remoteActive_) return;
  // Straight to the server, past the queue.
  QCborMap m;
  m.insert(kClientName, name);
  sendUpdateDictionaryToServer(m);
}

// ---- updates -----------------------------------------------------------------------

QCborMap ShowSyncClient::arraysUpdate() const {
  // The two arrays run in parallel, so entry i of each belongs to the same roll. A roll "Intro"
  // numbered "12" followed by "Outro" without a number gives the names "Intro" and "Outro" and the
  // numbers "12" and null. Skipping a missing value would shift the later entries.
  QCborArray names, numbers;
  if (document_)
    for (const auto& roll : document_->arrangedRolls()) {
      names.append(entry(roll->name()));
      numbers.append(entry(roll->number()));
    }
  QCborMap m;
  m.insert(kPreviewNameArray, names);
  m.insert(kPreviewNumberArray, numbers);
  return m;
}

QCborMap ShowSyncClient::programUpdate() const {
  const auto onAir = document_ ? document_->rollOnAir() : nullptr;
  QCborMap m;
  // With nothing on air both keys are still sent, with empty text, so the server learns that the
  // program was cleared.
  m.insert(kProgramName, onAir ? onAir->name() : QString());
  m.insert(kProgramNumber, onAir ? onAir->number() : QString());
  return m;
}

QCborMap ShowSyncClient::fullUpdate() const {
  QCborMap m = arraysUpdate();
  const QCborMap program = programUpdate();
  for (auto it = program.constBegin(); it != program.constEnd(); ++it) m.insert(it.key(), it.value());
  return m;
}

void ShowSyncClient::addDictionaryToQueue(const QCborMap& update) {
  if (!holdUpdateQueue_) {
    sendUpdateDictionaryToServer(update);
    return;
  }
  // Makes room for one, so the size stays at the limit. With 256 held and a new selection index
  // arriving, the oldest dictionary holding just that key goes and the new one joins the end; if
  // there is none of that kind, the front one goes.
  if (updateQueue_.size() >= kMaxQueuedUpdates) {
    // Only the newest value of a kind matters to the server.
    auto it = std::find_if(updateQueue_.begin(), updateQueue_.end(),
                           [&](const QCborMap& held) { return sameKeys(held, update); });
    updateQueue_.erase(it != updateQueue_.end() ? it : updateQueue_.begin());
  }
  updateQueue_.push_back(update);
}

void ShowSyncClient::sendUpdateDictionaryToServer(const QCborMap& update) {
  callServer(QStringLiteral("updateWithDictionary:forClient:"), {update, clientRef()});
}

void ShowSyncClient::setHoldUpdateQueue(bool on) {
  holdUpdateQueue_ = on;
  if (!on && !updateQueue_.empty()) sendUpdateQueue();
}

void ShowSyncClient::sendUpdateQueue() {
  // What is sent leaves the queue; a failure loses the connection, which
  // drops the rest.
  std::deque<QCborMap> held;
  // Sending can lose the connection, which clears the member queue. Looping over a local copy
  // keeps the iteration valid when that happens.
  held.swap(updateQueue_);
  for (const QCborMap& update : held) {
    if (!server_) break;
    sendUpdateDictionaryToServer(update);
  }
}

void ShowSyncClient::pingTimerFired() {
  // One ping is out at a time, and none is sent while the server holds updates. With a 7 s
  // interval and an 8 s time-out, an unanswered ping makes the next tick do nothing, and one
  // second later the time-out loses the connection.
  if (holdUpdateQueue_ || !server_ || pingOutstanding_) return;
  pingOutstanding_ = true;
  callServer(QStringLiteral("serverPresent"), {}, [this](const QCborValue&) { pingOutstanding_ = false; });
}

int ShowSyncClient::pendingTakeCount() const {
  int n = 0;
  // Takes that have fired stay in the list until the next take arrives, so its size would count
  // too many.
  for (const auto& t : pendingTakes_)
    if (t.isPending()) ++n;
  return n;
}

// ---- the server's calls ------------------------------------------------------------

QCborValue ShowSyncClient::serve(const rpc::MethodSpec& method, const QCborArray& args) {
  const QString& m = method.name;
  // This and the next two calls concern the connection itself and are answered even without a
  // document.
  if (m == QLatin1String("clientPresent")) return true;
  if (m == QLatin1String("clientRemoteVersionNumber")) return rpc::kClientVersion;
  if (m == QLatin1String("setHoldUpdateQueue:")) {
    setHoldUpdateQueue(args.at(0).toBool());
    return {};
  }
  if (!document_) return {};
  RemoteCommandTarget& d = *document_;
  QObject* sender = parent() ? parent() : this;
  if (m == QLatin1String("take")) {
    QObject* owner = d.remoteCallOwner();
    // Drops takes that have fired or were cancelled, so the list does not grow over a long show.
    std::erase_if(pendingTakes_, [](const ScheduledCall& t) { return !t.isPending(); });
    // Each take gets its own delayed call, so two in quick succession both reach the show. The
    // document is tested again when the delay ends.
    pendingTakes_.push_back(Scheduler::main().callAfter(remoteDelay_, owner ? owner : &callOwner_, [this, sender] {
      if (document_) document_->programStartKey(sender);
    }));
  } else if (m == QLatin1String("takeAtDate:")) {
    d.programStartKeyAtDate(rpc::dateSeconds(args.at(0)) + remoteDelay_);
  } else if (m == QLatin1String("endAll")) {
    d.programAbort(sender);
  } else if (m == QLatin1String("selectNext")) {
    d.selectNextRoll(sender);
  } else if (m == QLatin1String("selectPrevious")) {
    d.selectPreviousRoll(sender);
  } else if (m == QLatin1String("clearPreview")) {
    d.clearPreview(sender);
  } else if (m == QLatin1String("selectFirstRollWithNumberString:")) {
    // A null number means no clip, which clears the preview instead of searching.
    if (args.at(0).isNull()) d.clearPreview(sender);
    else d.selectFirstRollWithNumberString(args.at(0).toString());
  } else if (m == QLatin1String("setPreviewToIndex:")) {
    setPreviewToIndex(args.at(0));
  } else if (m == QLatin1String("setLinkDuration:")) {
    d.setLinkDuration(args.at(0).toDouble());
  } else if (m == QLatin1String("setTakeDuration:")) {
    d.setTakeDuration(args.at(0).toDouble());
  } else if (m == QLatin1String("setFadeOnTakeDuration:")) {
    d.setFadeOnTakeDuration(args.at(0).toDouble());
  } else if (m == QLatin1String("setAbortDuration:")) {
    d.setAbortDuration(args.at(0).toDouble());
  } else if (m == QLatin1String("setLoopDuration:")) {
    d.setLoopDuration(args.at(0).toDouble());
  } else if (m == QLatin1String("setLoopTemp:")) {
    d.setLoopTemp(args.at(0).toBool());
  } else if (m == QLatin1String("setRollThrough:")) {
    d.setRollThrough(args.at(0).toBool());
  } else if (m == QLatin1String("goto10")) {
    d.goto10FromRemote();
  } else if (m == QLatin1String("goto20")) {
    d.goto20FromRemote();
  } else if (m == QLatin1String("goto30")) {
    d.goto30FromRemote();
  } else if (m == QLatin1String("resumePlay")) {
    d.playFromRemote();
  } else if (m == QLatin1String("resumePlayAtDate:")) {
    resumePlayAtDate(rpc::dateSeconds(args.at(0)));
  } else if (m == QLatin1String("reprerollIfApplicable")) {
    d.repreroll();
  }
  // Commands carry no result; the server gets an undefined value whether or not the show acted on
  // them.
  return {};
}

void ShowSyncClient::setPreviewToIndex(const QCborValue& value) {
  RemoteCommandTarget& d = *document_;
  // The cue guard of the operator's clip table holds for the server too.
  if (!d.previewTableCanChange() || d.isTransitioningNext()) {
    log::console(QString::fromLatin1(kSelectOverridden));
    return;
  }
  if (value.isNull()) {
    d.clearPreview(parent() ? parent() : this);
    return;
  }
  const double index = value.toDouble();
  const int count = int(d.arrangedRolls().size());
  // Checked as a double, before the cast, because converting a value too large for an int is
  // undefined. With three clips, 0 to 2 are accepted and -1 and 3 are refused.
  if (index < 0 || index >= count) {
    log::console(QStringLiteral("select overridden: no clip at %1").arg(index));
    return;
  }
  d.selectCueIndex(int(index));
}

void ShowSyncClient::resumePlayAtDate(double unixSeconds) {
  // Only one resume can be waiting, so a newer date replaces the earlier one.
  timer_.cancel();
  // Turns the server's date into a wait on the wall clock: a date of 1000.5 read at 1000.0 resumes
  // after 0.5 s. Both must count from the same epoch.
  const double delay = unixSeconds - wall_->now();
  timer_ = Scheduler::main().callAfter(delay, document_ && document_->remoteCallOwner() ? document_->remoteCallOwner() : &callOwner_,
                                       [this] {
                                         if (document_) document_->playFromRemote();
                                       },
                                       RunLoopMode::Common);
}

}  // namespace cdk
