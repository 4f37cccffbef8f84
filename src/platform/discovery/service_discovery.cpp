/*
 * Announces a service, finds others of a type and resolves one to an address and port, with the
 * Avahi client driven by the Qt event loop. The poll adapter turns Avahi's watches into socket
 * notifiers and its timeouts into single-shot timers, so no separate thread is needed. Impl is the
 * userdata of the client callbacks: browsing fills a map of sightings, from which resolve() picks
 * an interface, so a name has to be found before it can be resolved. Announcing waits until the
 * client is running, and outcomes come back as signals or through the resolve handler.
 */
#include "platform/discovery/service_discovery.h"

#include "platform/log/log.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/watch.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <net/if.h>
#include <sys/time.h>

#include <vector>

// ---- the poll adapter: Avahi's watches and timeouts on the Qt event loop ----

struct AvahiWatch {
  int fd = -1;
  AvahiWatchEvent wanted = AvahiWatchEvent(0);
  // Set by fire() just before the callback, which can ask for it through watchGetEvents().
  AvahiWatchEvent last = AvahiWatchEvent(0);
  AvahiWatchCallback callback = nullptr;
  void* userdata = nullptr;
  QSocketNotifier* read = nullptr;
  QSocketNotifier* write = nullptr;
};

// Avahi's headers only declare AvahiWatch and AvahiTimeout and leave their contents to the poll
// implementation. Both stay in the global namespace so that they are the very types those headers
// name.
struct AvahiTimeout {
  QTimer* timer = nullptr;
  AvahiTimeoutCallback callback = nullptr;
  void* userdata = nullptr;
};

namespace {

// The event is stored first, and the watch is not touched after the callback returns, because the
// callback may free it.
void fire(AvahiWatch* w, AvahiWatchEvent event) {
  w->last = event;
  w->callback(w, w->fd, event, w->userdata);
}

void applyEvents(AvahiWatch* w, AvahiWatchEvent events) {
  w->wanted = events;
  w->read->setEnabled(events & AVAHI_WATCH_IN);
  w->write->setEnabled(events & AVAHI_WATCH_OUT);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback cb, void* userdata) {
  auto* w = new AvahiWatch;
  w->fd = fd;
  w->callback = cb;
  w->userdata = userdata;
  w->read = new QSocketNotifier(fd, QSocketNotifier::Read);
  w->write = new QSocketNotifier(fd, QSocketNotifier::Write);
  QObject::connect(w->read, &QSocketNotifier::activated, w->read, [w] { fire(w, AVAHI_WATCH_IN); });
  QObject::connect(w->write, &QSocketNotifier::activated, w->write, [w] { fire(w, AVAHI_WATCH_OUT); });
  // A new notifier starts enabled, so the directions that were not asked for are switched off
  // here. Otherwise a writable socket would keep waking the event loop.
  applyEvents(w, events);
  return w;
}

void watchUpdate(AvahiWatch* w, AvahiWatchEvent events) { applyEvents(w, events); }
AvahiWatchEvent watchGetEvents(AvahiWatch* w) { return w->last; }

void watchFree(AvahiWatch* w) {
  // May run inside the watch's own callback: the notifiers go later, and
  // being disabled they deliver nothing more.
  w->read->setEnabled(false);
  w->write->setEnabled(false);
  w->read->disconnect();
  w->write->disconnect();
  w->read->deleteLater();
  w->write->deleteLater();
  delete w;
}

// Avahi gives an absolute wall-clock time, while QTimer wants a delay from now. A null time leaves
// the timer stopped but reusable by a later update.
void armTimeout(AvahiTimeout* t, const struct timeval* tv) {
  t->timer->stop();
  if (!tv) return;
  struct timeval now;
  gettimeofday(&now, nullptr);
  // For a deadline of 10.000 s at 9.250 s the seconds give 1000 ms and the microseconds -250 ms,
  // so the delay is 750 ms.
  const qint64 ms = (qint64(tv->tv_sec) - now.tv_sec) * 1000 + (qint64(tv->tv_usec) - now.tv_usec) / 1000;
  // A deadline already past becomes 0 and fires on a coming event loop turn. The cap of 86,400,000
  // ms keeps the value within int.
  t->timer->start(int(std::max<qint64>(0, std::min<qint64>(ms, 24 * 3600 * 1000))));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback cb, void* userdata) {
  auto* t = new AvahiTimeout;
  t->callback = cb;
  t->userdata = userdata;
  t->timer = new QTimer();
  t->timer->setSingleShot(true);
  QObject::connect(t->timer, &QTimer::timeout, t->timer, [t] { t->callback(t, t->userdata); });
  armTimeout(t, tv);
  return t;
}

void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv) { armTimeout(t, tv); }

// Like a watch, a timeout may be freed from its own callback, while its timer is still emitting.
// The timer is therefore deleted later and only the record goes at once.
void timeoutFree(AvahiTimeout* t) {
  t->timer->stop();
  t->timer->disconnect();
  t->timer->deleteLater();
  delete t;
}

const AvahiPoll* qtPoll() {
  // Avahi keeps the pointer for the life of the client, so the table is static. It needs no
  // userdata, since the adapter functions work from the watch or timeout they are given.
  static const AvahiPoll poll = [] {
    AvahiPoll p{};
    p.userdata = nullptr;
    p.watch_new = watchNew;
    p.watch_update = watchUpdate;
    p.watch_get_events = watchGetEvents;
    p.watch_free = watchFree;
    p.timeout_new = timeoutNew;
    p.timeout_update = timeoutUpdate;
    p.timeout_free = timeoutFree;
    return p;
  }();
  return &poll;
}

}  // namespace

namespace cdk {

struct ServiceDiscovery::Impl {
  ServiceDiscovery* q = nullptr;
  AvahiClient* client = nullptr;
  AvahiServiceBrowser* browser = nullptr;
  AvahiEntryGroup* group = nullptr;
  QString type, domain;
  // Where each found service was seen (interface, protocol).
  std::map<QString, std::set<std::pair<int, int>>> seen;
  // One pending resolve. Its resolver is null when the name had not been seen, and then the
  // timeout alone ends it.
  struct Resolve {
    AvahiServiceResolver* resolver = nullptr;
    ResolveHandler done;
    ScheduledCall timeout;
    QString name;
  };
  std::map<int, Resolve> resolves;
  // Tickets start at 1, which leaves 0 free to mean "no match" in resolveCallback().
  int nextTicket = 1;
  QString publishName, publishType;
  quint16 publishPort = 0;
  QObject owner;

  // Both the resolver's answer and the timeout end here, and whichever comes first wins: it
  // removes the entry, so a later call with the same ticket finds nothing and the handler runs at
  // most once.
  void finishResolve(int ticket, bool ok, const ResolvedService& service) {
    auto it = resolves.find(ticket);
    if (it == resolves.end()) return;
    Resolve r = std::move(it->second);
    // The entry leaves the map before the handler runs, so the handler may start or cancel other
    // resolves without disturbing this one.
    resolves.erase(it);
    r.timeout.cancel();
    if (r.resolver) avahi_service_resolver_free(r.resolver);
    if (r.done) r.done(ok, service);
  }

  // Called both from publish() and when the client starts running, whichever completes the
  // conditions. The check on group keeps a repeated running state from announcing twice.
  void addGroup() {
    if (!client || publishName.isEmpty() || group) return;
    group = avahi_entry_group_new(client, &Impl::groupCallback, this);
    if (!group) return emit q->publishFailed(QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
    const int rc = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                 publishName.toUtf8().constData(), publishType.toUtf8().constData(),
                                                 nullptr, nullptr, publishPort, nullptr);
    // A failed add returns its own error code. If the add succeeded and the commit failed, rc is
    // not negative and the reason is read from the client.
    if (rc < 0 || avahi_entry_group_commit(group) < 0)
      emit q->publishFailed(QString::fromUtf8(avahi_strerror(rc < 0 ? rc : avahi_client_errno(client))));
  }

  static void clientCallback(AvahiClient* c, AvahiClientState state, void* userdata) {
    auto* d = static_cast<Impl*>(userdata);
    if (!d->client) d->client = c;  // called from within avahi_client_new
    if (state == AVAHI_CLIENT_S_RUNNING) d->addGroup();
  }

  // The commit only starts the announcement; whether the name was accepted is learned here.
  static void groupCallback(AvahiEntryGroup*, AvahiEntryGroupState state, void* userdata) {
    auto* d = static_cast<Impl*>(userdata);
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) emit d->q->published(d->publishName);
    if (state == AVAHI_ENTRY_GROUP_COLLISION || state == AVAHI_ENTRY_GROUP_FAILURE)
      emit d->q->publishFailed(QStringLiteral("the name %1 could not be announced").arg(d->publishName));
  }

  static void browseCallback(AvahiServiceBrowser*, AvahiIfIndex iface, AvahiProtocol protocol, AvahiBrowserEvent event,
                             const char* name, const char*, const char*, AvahiLookupResultFlags, void* userdata) {
    auto* d = static_cast<Impl*>(userdata);
    // Events about the browsing itself, such as the end of the initial list, carry no service
    // name.
    if (!name) return;
    const QString n = QString::fromUtf8(name);
    // A service is reported once per interface and protocol, but listeners hear of it once. Seen
    // on (2, 0) and (3, 0), it gives one serviceFound; losing (2, 0) is silent, and losing (3, 0)
    // as well empties the set and gives serviceRemoved.
    if (event == AVAHI_BROWSER_NEW) {
      auto& where = d->seen[n];
      const bool first = where.empty();
      where.insert({int(iface), int(protocol)});
      if (first) emit d->q->serviceFound(n);
    } else if (event == AVAHI_BROWSER_REMOVE) {
      auto it = d->seen.find(n);
      if (it == d->seen.end()) return;
      it->second.erase({int(iface), int(protocol)});
      if (it->second.empty()) {
        d->seen.erase(it);
        emit d->q->serviceRemoved(n);
      }
    }
  }

  static void resolveCallback(AvahiServiceResolver* r, AvahiIfIndex iface, AvahiProtocol, AvahiResolverEvent event,
                              const char* name, const char*, const char*, const char* hostName, const AvahiAddress* a,
                              uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* userdata) {
    auto* d = static_cast<Impl*>(userdata);
    // The callback receives the shared Impl, so the request is recognised by its resolver pointer.
    int ticket = 0;
    for (auto& [t, res] : d->resolves)
      if (res.resolver == r) ticket = t;
    if (!ticket) return;
    ResolvedService s;
    if (event != AVAHI_RESOLVER_FOUND || !a) return d->finishResolve(ticket, false, s);
    // Going through text lets one path serve both IPv4 and IPv6.
    char text[AVAHI_ADDRESS_STR_MAX];
    avahi_address_snprint(text, sizeof text, a);
    s.name = QString::fromUtf8(name ? name : "");
    s.hostName = QString::fromUtf8(hostName ? hostName : "");
    s.address = QHostAddress(QString::fromLatin1(text));
    // A link-local IPv6 address is ambiguous without its interface, so the name of the one it was
    // found on becomes the scope.
    if (a->proto == AVAHI_PROTO_INET6 && s.address.isLinkLocal()) {
      char ifname[IF_NAMESIZE] = {};
      if (if_indextoname(unsigned(iface), ifname)) s.address.setScopeId(QString::fromLatin1(ifname));
    }
    s.port = port;
    d->finishResolve(ticket, !s.address.isNull(), s);
  }
};

ServiceDiscovery::ServiceDiscovery(QObject* parent) : QObject(parent), d_(std::make_unique<Impl>()) {
  // Set before the client is created, because avahi_client_new() already calls clientCallback().
  d_->q = this;
  int error = 0;
  AvahiClient* c = avahi_client_new(qtPoll(), AvahiClientFlags(0), &Impl::clientCallback, d_.get(), &error);
  // On failure this also clears a pointer the callback may have stored during the call.
  d_->client = c;
  if (!c) lastError_ = QString::fromUtf8(avahi_strerror(error));
}

// Pending resolves are dropped without calling their handlers. Freeing the client would free its
// resolvers, group and browser too, so they have to go before it.
ServiceDiscovery::~ServiceDiscovery() {
  for (auto& [t, r] : d_->resolves) {
    r.timeout.cancel();
    if (r.resolver) avahi_service_resolver_free(r.resolver);
  }
  d_->resolves.clear();
  if (d_->group) avahi_entry_group_free(d_->group);
  if (d_->browser) avahi_service_browser_free(d_->browser);
  if (d_->client) avahi_client_free(d_->client);
}

bool ServiceDiscovery::available() const {
  return d_->client && avahi_client_get_state(d_->client) == AVAHI_CLIENT_S_RUNNING;
}

// There is one browser per object: a further call keeps the first type and domain and returns
// true.
bool ServiceDiscovery::browse(const QString& type, const QString& domain) {
  if (!d_->client || d_->browser) return d_->browser != nullptr;
  d_->type = type;
  d_->domain = domain;
  d_->browser = avahi_service_browser_new(d_->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.toUtf8().constData(),
                                          domain.toUtf8().constData(), AvahiLookupFlags(0), &Impl::browseCallback,
                                          d_.get());
  if (!d_->browser) lastError_ = QString::fromUtf8(avahi_strerror(avahi_client_errno(d_->client)));
  return d_->browser != nullptr;
}

// The ticket identifies the request for cancelResolve(). The handler gets false with an empty
// result if the name is unknown, the resolver cannot be made or the time runs out.
int ServiceDiscovery::resolve(const QString& name, double timeoutSeconds, ResolveHandler done) {
  const int ticket = d_->nextTicket++;
  Impl::Resolve r;
  r.done = std::move(done);
  r.name = name;
  auto it = d_->seen.find(name);
  if (d_->client && it != d_->seen.end() && !it->second.empty()) {
    // The set is ordered, so the lowest interface index is used: with (2, 1) and (3, 0) seen, the
    // query goes to interface 2 with protocol 1.
    const auto [iface, protocol] = *it->second.begin();
    r.resolver = avahi_service_resolver_new(d_->client, AvahiIfIndex(iface), AvahiProtocol(protocol),
                                            name.toUtf8().constData(), d_->type.toUtf8().constData(),
                                            d_->domain.toUtf8().constData(), AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0),
                                            &Impl::resolveCallback, d_.get());
  }
  Impl* d = d_.get();
  // A failure is told on the next turn, never within this call.
  r.timeout = Scheduler::main().callAfter(r.resolver ? timeoutSeconds : 0, &d_->owner,
                                          [d, ticket] { d->finishResolve(ticket, false, {}); });
  // Stored before control returns to the event loop, so that even a timeout of 0 finds its ticket.
  d_->resolves.emplace(ticket, std::move(r));
  return ticket;
}

// The handler is not called for a cancelled resolve, and a ticket that has already ended is
// ignored.
void ServiceDiscovery::cancelResolve(int ticket) {
  auto it = d_->resolves.find(ticket);
  if (it == d_->resolves.end()) return;
  it->second.timeout.cancel();
  if (it->second.resolver) avahi_service_resolver_free(it->second.resolver);
  d_->resolves.erase(it);
}

bool ServiceDiscovery::publish(const QString& name, const QString& type, quint16 port) {
  if (!d_->client) return false;
  d_->publishName = name;
  d_->publishType = type;
  d_->publishPort = port;
  // If the client is not running yet, the stored name, type and port wait for clientCallback().
  // True therefore means the request was taken, not that the name is announced.
  if (available()) d_->addGroup();
  return true;
}

}  // namespace cdk
