#pragma once
// The client side of a show-sync server: after the controller has resolved
// the chosen server it connects, checks the server's version (exactly 2.0),
// registers, keeps the server up to date with one update dictionary per
// change (held in a queue while the server asks for it), pings the server
// every 7 s and serves the server's calls by forwarding them to the show.
//
// Nothing here blocks: every call to the server returns at once and its
// answer continues the work. Any failed call (an error, no reply within the
// reply time-out, a closed connection) loses the connection: the status
// says "Not Connected" and the mode pop-up goes back to "No Control".
//
// Main thread only.

#include "platform/rpc/rpc_connection.h"
#include "platform/time/clock.h"
#include "platform/time/scheduler.h"

#include <QCborMap>
#include <QHostAddress>
#include <QColor>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace cdk {

class RemoteCommandTarget;

class ShowSyncClient : public QObject {
  Q_OBJECT
 public:
  static constexpr double kPingInterval = 7.0;
  // Held dictionaries beyond this many make room: the oldest one of the
  // same kind (the same keys) goes, else the oldest of all.
  static constexpr size_t kMaxQueuedUpdates = 256;
  static constexpr const char* kNewerServerInfo =
      "It designed to run with a newer version of Cuedeck Plus. Check for updates.";
  static constexpr const char* kOlderServerInfo = "It designed to run with a older version of Cuedeck Plus.  Check for updates.";
  static constexpr const char* kRefusedMessage = "Cuedeck Plus cannot operate with this server.";

  explicit ShowSyncClient(RemoteCommandTarget* document, QObject* parent = nullptr);
  ~ShowSyncClient() override;

  // The reply time-out of every call to the server (8 s; tests shorten it).
  void setReplyTimeout(double seconds) { replyTimeout_ = seconds; }
  // The wall clock dates of the server are read on.
  void setWallClock(const Clock* clock) { wall_ = clock ? clock : &Clock::wall(); }
  void setRemoteName(const QString& name);
  void setRemoteDelay(double seconds) { remoteDelay_ = seconds; }
  // The background of the alert that refuses a server (none: the normal look).
  void setAlertTint(std::function<QColor()> tint) { alertTint_ = std::move(tint); }

  // A chosen server resolved: connect to it.
  void connectToService(const QString& serviceName, const QHostAddress& address, quint16 port);
  // The chosen server did not resolve.
  void resolutionFailed();
  // The mode changes: a registered server is told, and forgotten either way.
  void unregister();
  // A found server's service went away.
  void serviceRemoved(const QString& serviceName);
  // The show closes: the connection, its timers and the pending calls go.
  void cleanUp();

  void connectionLost();
  void connectionFailed();
  void setRemoteActive(bool on);
  void setHoldUpdateQueue(bool on);
  void addDictionaryToQueue(const QCborMap& update);

  // ---- state
  bool serverConnected() const { return server_ != nullptr; }
  bool remoteActive() const { return remoteActive_; }
  bool holdUpdateQueue() const { return holdUpdateQueue_; }
  bool serverWantsUpdates() const { return serverWantsUpdates_; }
  bool serverOverridesPlaylist() const { return serverOverridesPlaylist_; }
  size_t queuedUpdateCount() const { return updateQueue_.size(); }
  // The server being connected to or connected (empty when none).
  QString serviceName() const { return serviceName_; }
  // The last server that resolved and answered the version question.
  QString pubService() const { return pubService_; }
  bool pingTimerRunning() const { return pingTimer_.isPending(); }
  bool resumeTimerPending() const { return timer_.isPending(); }
  int pendingTakeCount() const;
  // Calls to the server still waiting for their reply.
  int pendingCallCount() const { return server_ ? server_->pendingCallCount() : 0; }

  // The full update: running order and the roll on air.
  QCborMap fullUpdate() const;

 signals:
  // Both status texts, in the label colour.
  void statusText(const QString& text);
  // Row 0 ("No Control") is to be selected.
  void noControl();
  // The user default remoteMode is to hold mode.
  void remoteModeChosen(const QString& mode);

 private:
  void connected();
  void versionAnswered(const rpc::Reply& reply);
  void registered();
  void sendUpdateDictionaryToServer(const QCborMap& update);
  void sendUpdateQueue();
  void pingTimerFired();
  void observe();
  QCborValue serve(const rpc::MethodSpec& method, const QCborArray& args);
  void setPreviewToIndex(const QCborValue& index);
  void resumePlayAtDate(double unixSeconds);
  // Calls the server; a failure loses the connection.
  void callServer(const QString& method, const QCborArray& args, std::function<void(const QCborValue&)> then = {});
  // Drops the connection object (closed, deleted later).
  void dropServer();
  QCborMap arraysUpdate() const;
  QCborMap programUpdate() const;

  RemoteCommandTarget* document_;
  const Clock* wall_ = &Clock::wall();
  double replyTimeout_ = rpc::kDefaultReplyTimeout;
  QString remoteName_;
  double remoteDelay_ = 0;

  QPointer<rpc::Connection> server_;
  bool registeredWithServer_ = false;
  bool helloDone_ = false;  // the server's hello came: failures now lose the connection
  QString serviceName_;
  QString pubService_;
  bool remoteActive_ = false;
  bool serverWantsUpdates_ = false;
  bool serverOverridesPlaylist_ = false;
  bool holdUpdateQueue_ = false;
  std::deque<QCborMap> updateQueue_;
  ScheduledCall pingTimer_;
  bool pingOutstanding_ = false;
  ScheduledCall timer_;
  std::vector<ScheduledCall> pendingTakes_;
  // Lives while the document is observed; deleting it ends the observation.
  std::unique_ptr<QObject> observer_;
  QObject callOwner_;
  std::function<QColor()> alertTint_;
};

}  // namespace cdk
