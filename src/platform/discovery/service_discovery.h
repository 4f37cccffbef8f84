#pragma once
// Service discovery on the local network's multicast DNS, through the
// system's Avahi daemon, driven from the Qt event loop: browse a service
// type, resolve a found service to an address and port (with a time-out),
// and announce a service of our own.
//
// Without a running daemon nothing is ever found, resolving fails at once
// and announcing does nothing; available() says so.
//
// Main thread only. A service seen on several interfaces or protocols is
// reported once, found at its first sighting and removed at its last.

#include "platform/time/scheduler.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace cdk {

struct ResolvedService {
  QString name;
  QString hostName;     // the ".local" name; never looked up through the system resolver
  QHostAddress address; // connect here
  quint16 port = 0;
};

class ServiceDiscovery : public QObject {
  Q_OBJECT
 public:
  explicit ServiceDiscovery(QObject* parent = nullptr);
  ~ServiceDiscovery() override;

  // The daemon answered.
  bool available() const;
  QString lastError() const { return lastError_; }

  // Browses type in domain; serviceFound and serviceRemoved follow.
  bool browse(const QString& type, const QString& domain);

  // Resolves a service found by browse(); done runs once, within seconds:
  // with the address, or with ok false (not found, failed, timed out).
  // Answers a ticket for cancelResolve() (0 when done already ran failed).
  using ResolveHandler = std::function<void(bool ok, const ResolvedService& service)>;
  int resolve(const QString& name, double timeoutSeconds, ResolveHandler done);
  void cancelResolve(int ticket);

  // Announces name (type, port) on every interface the daemon serves.
  bool publish(const QString& name, const QString& type, quint16 port);

 signals:
  void serviceFound(const QString& name);
  void serviceRemoved(const QString& name);
  // An announced service is up, or failed (a name collision, for one).
  void published(const QString& name);
  void publishFailed(const QString& why);

 public:
  // Called from the daemon's callbacks (internal).
  struct Impl;

 private:
  std::unique_ptr<Impl> d_;
  QString lastError_;
};

}  // namespace cdk
