/*
 * Plays the server's side of the protocol. Each accepted socket is wrapped in a Connection whose
 * calls go through answer(), which records them and replies from the public settings. The
 * connection that registered last becomes the target of callClient() and callClientOneway().
 * Closed connections leave null entries in the list, so its readers check each pointer.
 */
#include "platform/rpc/show_sync_test_server.h"

#include "platform/rpc/show_sync_protocol.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace cdk::rpc {

ShowSyncTestServer::ShowSyncTestServer(QObject* parent) : QObject(parent) {}

ShowSyncTestServer::~ShowSyncTestServer() {
  // Connections already gone have nulled their pointers, and deleting null does nothing.
  for (auto& c : connections_) delete c.data();
}

bool ShowSyncTestServer::listen(const QHostAddress& address, quint16 port) {
  // The old listener goes first, so that listening again on the same port does not collide with
  // it.
  delete listener_;
  listener_ = new QTcpServer(this);
  connect(listener_, &QTcpServer::newConnection, this, &ShowSyncTestServer::accept);
  return listener_->listen(address, port);
}

quint16 ShowSyncTestServer::port() const { return listener_ && listener_->isListening() ? listener_->serverPort() : 0; }

void ShowSyncTestServer::accept() {
  while (listener_->hasPendingConnections()) {
    QTcpSocket* socket = listener_->nextPendingConnection();
    auto* c = new Connection(&serverMethods(), this);
    connections_.emplace_back(c);
    // The handler and both signals are connected before adopt(), so nothing the socket brings can
    // arrive unheard.
    c->setCallHandler([this, c](const MethodSpec& m, const QCborArray& args) { return answer(c, m, args); });
    connect(c, &Connection::closed, this, [this, c](const QString& reason) {
      if (registered_ == c) registered_ = nullptr;
      // Deletion is deferred because c is still emitting the signal that runs this.
      c->deleteLater();
      emit clientClosed(reason);
    });
    connect(c, &Connection::ready, this, &ShowSyncTestServer::clientConnected);
    c->adopt(socket);
  }
}

QCborValue ShowSyncTestServer::answer(Connection* from, const MethodSpec& method, const QCborArray& args) {
  calls_.push_back({method.name, args});
  emit callReceived(method.name, args);
  // A stalled server never answers: the client's time-out must notice.
  from->setWithholdReplies(stalled);
  // The call is already recorded at this point. The withhold flag is rewritten on each call, so
  // clearing stalled takes effect with the client's next one.
  if (stalled) return QCborValue();
  const QString& m = method.name;
  if (m == QLatin1String("registerClient:")) registered_ = from;
  // An older connection that unregisters late leaves a newer registration in place.
  if (m == QLatin1String("unregisterClient:") && registered_ == from) registered_ = nullptr;
  if (m == QLatin1String("serverPresent")) return true;
  if (m == QLatin1String("wantsUpdates")) return wantsUpdates;
  if (m == QLatin1String("overridesPlaylist")) return overridesPlaylist;
  if (m == QLatin1String("serverRemoteVersionNumber")) return version;
  // Calls without a value of their own, registration and updates included, are answered with null.
  return QCborValue(nullptr);
}

QStringList ShowSyncTestServer::methodNames() const {
  QStringList names;
  for (const ReceivedCall& c : calls_) names << c.method;
  return names;
}

std::vector<QCborMap> ShowSyncTestServer::updates() const {
  std::vector<QCborMap> out;
  for (const ReceivedCall& c : calls_)
    if (c.method == QLatin1String("updateWithDictionary:forClient:")) out.push_back(c.args.at(0).toMap());
  return out;
}

Connection* ShowSyncTestServer::client() const {
  if (registered_ && registered_->isOpen()) return registered_.data();
  return nullptr;
}

int ShowSyncTestServer::openConnectionCount() const {
  int n = 0;
  for (const auto& c : connections_)
    if (c && c->isOpen()) ++n;
  return n;
}

void ShowSyncTestServer::callClient(const QString& method, const QCborArray& args, Connection::ReplyHandler handler) {
  // With no open registered client nothing is sent and the handler does not run.
  if (Connection* c = client()) c->call(method, args, std::move(handler));
}

bool ShowSyncTestServer::callClientOneway(const QString& method, const QCborArray& args) {
  Connection* c = client();
  return c && c->callOneway(method, args);
}

void ShowSyncTestServer::dropClients() {
  for (auto& c : connections_)
    if (c) c->close(QStringLiteral("dropped by the server"));
}

}  // namespace cdk::rpc
