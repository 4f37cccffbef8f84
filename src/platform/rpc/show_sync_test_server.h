#pragma once
// A show-sync server that plays the server's side for tests and for
// operators trying the protocol (the cdk-showsync-server tool): it answers
// the client's calls from its settings, keeps what each client sent, and
// calls its clients on request.

#include "platform/rpc/rpc_connection.h"

#include <QCborMap>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <vector>

class QTcpServer;

namespace cdk::rpc {

class ShowSyncTestServer : public QObject {
  Q_OBJECT
 public:
  struct ReceivedCall {
    QString method;
    QCborArray args;
  };

  explicit ShowSyncTestServer(QObject* parent = nullptr);
  ~ShowSyncTestServer() override;

  // Listens on address:port (0 for a free one); false when it cannot.
  bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
  quint16 port() const;

  // Answers of the server.
  double version = 2.0;
  bool wantsUpdates = true;
  bool overridesPlaylist = false;
  // While set, calls are read and kept but never answered.
  bool stalled = false;

  // Every call from any client, in the order they arrived.
  const std::vector<ReceivedCall>& calls() const { return calls_; }
  QStringList methodNames() const;
  // The dictionaries of updateWithDictionary:forClient:, in order.
  std::vector<QCborMap> updates() const;
  void clearCalls() { calls_.clear(); }

  // The newest connection that registered (null when none is open).
  Connection* client() const;
  int openConnectionCount() const;
  bool clientRegistered() const { return registered_ && client(); }
  // Calls the registered client.
  void callClient(const QString& method, const QCborArray& args, Connection::ReplyHandler handler = {});
  bool callClientOneway(const QString& method, const QCborArray& args = {});
  // Ends every connection.
  void dropClients();

 signals:
  void callReceived(const QString& method, const QCborArray& args);
  void clientConnected();
  void clientClosed(const QString& reason);

 private:
  QCborValue answer(Connection* from, const MethodSpec& method, const QCborArray& args);
  void accept();

  QTcpServer* listener_ = nullptr;
  std::vector<QPointer<Connection>> connections_;
  QPointer<Connection> registered_;
  std::vector<ReceivedCall> calls_;
};

}  // namespace cdk::rpc
