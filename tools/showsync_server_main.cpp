// cdk-showsync-server: a show-sync server for trying the protocol with the
// program. It listens, announces itself on the local network (when an Avahi
// daemon runs), answers the client's questions from its options, prints
// every call it receives and takes commands for its client on standard
// input, one per line:
//   take | endAll | selectNext | selectPrevious | clearPreview | goto10 |
//   goto20 | goto30 | resumePlay | reprerollIfApplicable | clientPresent |
//   clientRemoteVersionNumber          (no argument)
//   takeAtDate <seconds from now> | resumePlayAtDate <seconds from now>
//   select <clip number> | cue <index> | hold <0|1> | loopTemp <0|1> |
//   rollThrough <0|1> | link|take|fadeOnTake|abort|loop <seconds>
//   quit

#include "platform/discovery/service_discovery.h"
#include "platform/rpc/show_sync_protocol.h"
#include "platform/rpc/show_sync_test_server.h"

#include <QCborArray>
#include <QCborValue>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

using namespace cdk;

namespace {

// The one stream on stdout, shared by command replies and signal handlers so that their messages
// keep their order. It buffers, so each message ends in Qt::flush to reach a pipe or terminal at
// once.
QTextStream& out() {
  static QTextStream s(stdout);
  return s;
}

// Text is quoted so that the string "10" can be told from the number 10. A tagged value is taken
// to be a date and shown as its seconds with three decimals.
QString show(const QCborValue& v) {
  if (v.isString()) return QStringLiteral("\"%1\"").arg(v.toString());
  if (v.isTag()) return QStringLiteral("date(%1)").arg(rpc::dateSeconds(v), 0, 'f', 3);
  return v.toDiagnosticNotation();
}

// Turns one input line into a method name and its arguments, then looks that name up to decide how
// to send it. A missing argument leaves arg empty, and each branch settles what that means.
void command(rpc::ShowSyncTestServer& server, const QString& line) {
  const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty()) return;
  const QString verb = words[0];
  const QString arg = words.value(1);
  // Tested before the client check, so the program can be ended while nobody is connected.
  if (verb == QLatin1String("quit")) return QCoreApplication::quit();
  if (!server.client()) {
    out() << "no client registered\n" << Qt::flush;
    return;
  }
  // Holds its own copy of verb, so it can still print the right name if the reply comes after this
  // function has returned.
  const auto report = [verb](const rpc::Reply& r) {
    out() << verb << (r.ok ? QStringLiteral(" -> %1").arg(show(r.value)) : QStringLiteral(" failed: %1").arg(r.error))
          << "\n" << Qt::flush;
  };
  const rpc::MethodSpec* spec = rpc::clientMethods().find(verb);
  const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
  QString method;
  QCborArray args;
  // A verb that is itself the name of a method without arguments needs no translation; the others
  // are mapped to a name ending in a colon.
  if (spec && spec->args.empty()) {
    method = verb;
  } else if (verb == QLatin1String("takeAtDate") || verb == QLatin1String("resumePlayAtDate")) {
    method = verb + QLatin1Char(':');
    // The offset becomes an absolute time: with now at 1000.0, "takeAtDate 2.5" sends the date
    // 1002.5. A missing or unreadable number counts as 0, which means now.
    args << rpc::dateValue(now + arg.toDouble());
  } else if (verb == QLatin1String("select")) {
    method = QStringLiteral("selectFirstRollWithNumberString:");
    // The clip number stays text, so "007" keeps its zeros; without one, null is sent rather than
    // an empty string.
    args << (arg.isEmpty() ? QCborValue(nullptr) : QCborValue(arg));
  } else if (verb == QLatin1String("cue")) {
    method = QStringLiteral("setPreviewToIndex:");
    // Null is sent only when the index is missing; a word that is no number becomes index 0.
    args << (arg.isEmpty() ? QCborValue(nullptr) : QCborValue(arg.toLongLong()));
  } else if (verb == QLatin1String("hold") || verb == QLatin1String("loopTemp") || verb == QLatin1String("rollThrough")) {
    // hold has a name of its own, while the other two are built from the verb: loopTemp gives
    // setLoopTemp:.
    method = verb == QLatin1String("hold") ? QStringLiteral("setHoldUpdateQueue:")
                                           : QStringLiteral("set%1%2:").arg(verb.left(1).toUpper(), verb.mid(1));
    args << (arg.toInt() != 0);
  } else if (QStringList{"link", "take", "fadeOnTake", "abort", "loop"}.contains(verb)) {
    // "fadeOnTake 1.5" becomes setFadeOnTakeDuration: with 1.5.
    method = QStringLiteral("set%1%2Duration:").arg(verb.left(1).toUpper(), verb.mid(1));
    args << arg.toDouble();
  } else {
    out() << "unknown command: " << verb << "\n" << Qt::flush;
    return;
  }
  const rpc::MethodSpec* target = rpc::clientMethods().find(method);
  if (!target) return;
  // A one-way method has no reply to wait for, so nothing is printed for it; the others hand
  // theirs to report.
  if (target->oneway) server.callClientOneway(method, args);
  else server.callClient(method, args, report);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("cdk-showsync-server"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("A show-sync server for trying the protocol."));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("name"), QStringLiteral("Service name to announce."), QStringLiteral("name"),
                    QStringLiteral("Test Server")});
  parser.addOption({QStringLiteral("port"), QStringLiteral("TCP port (0: any free one)."), QStringLiteral("port"),
                    QStringLiteral("0")});
  parser.addOption({QStringLiteral("address"), QStringLiteral("Address to listen on."), QStringLiteral("address"),
                    QStringLiteral("127.0.0.1")});
  parser.addOption({QStringLiteral("version"), QStringLiteral("Version answered to the client."),
                    QStringLiteral("number"), QStringLiteral("2.0")});
  parser.addOption({QStringLiteral("no-updates"), QStringLiteral("Answer NO to wantsUpdates.")});
  parser.addOption({QStringLiteral("no-announce"), QStringLiteral("Do not announce the service.")});
  parser.process(app);

  rpc::ShowSyncTestServer server;
  // The answers are set before listening starts, so they are in place for the first client.
  server.version = parser.value(QStringLiteral("version")).toDouble();
  server.wantsUpdates = !parser.isSet(QStringLiteral("no-updates"));
  if (!server.listen(QHostAddress(parser.value(QStringLiteral("address"))),
                     quint16(parser.value(QStringLiteral("port")).toUInt()))) {
    std::fprintf(stderr, "cannot listen on %s port %s\n", qPrintable(parser.value(QStringLiteral("address"))),
                 qPrintable(parser.value(QStringLiteral("port"))));
    return 1;
  }
  // Asks the server for the port, because with option 0 the system has picked one.
  out() << "listening on port " << server.port() << "\n" << Qt::flush;

  QObject::connect(&server, &rpc::ShowSyncTestServer::callReceived, [](const QString& m, const QCborArray& args) {
    QStringList parts;
    for (const QCborValue& a : args) parts << show(a);
    out() << "<- " << m << " " << parts.join(QStringLiteral(", ")) << "\n" << Qt::flush;
  });
  QObject::connect(&server, &rpc::ShowSyncTestServer::clientConnected, [] { out() << "client connected\n" << Qt::flush; });
  QObject::connect(&server, &rpc::ShowSyncTestServer::clientClosed,
                   [](const QString& why) { out() << "client gone: " << why << "\n" << Qt::flush; });

  ServiceDiscovery discovery;
  if (!parser.isSet(QStringLiteral("no-announce"))) {
    // Connected before publish is called, so an outcome signalled during the call is not missed.
    QObject::connect(&discovery, &ServiceDiscovery::published,
                     [](const QString& n) { out() << "announced as " << n << "\n" << Qt::flush; });
    QObject::connect(&discovery, &ServiceDiscovery::publishFailed,
                     [](const QString& why) { out() << "not announced: " << why << "\n" << Qt::flush; });
    // Announces the port really in use, not the option's value. A failure is only printed, and
    // clients can still connect directly.
    if (!discovery.publish(parser.value(QStringLiteral("name")), QString::fromLatin1(rpc::kServiceType), server.port()))
      out() << "not announced: " << discovery.lastError() << "\n" << Qt::flush;
  }

  // Input is read from the event loop, so waiting for a command does not hold up the server.
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QByteArray pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // At end of input the descriptor stays readable, and the notifier would fire without pause if
    // left enabled. The server itself goes on running.
    if (n <= 0) {
      input.setEnabled(false);
      return;
    }
    pending.append(buffer, n);
    qsizetype end;
    // A read may end in mid-line or bring several lines: "hold 1\ncu" runs "hold 1" and keeps "cu"
    // until its newline arrives.
    while ((end = pending.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(pending.left(end)).trimmed();
      pending.remove(0, end + 1);
      command(server, line);
    }
    // Only an unfinished line is left here; dropping it beyond 64 KiB keeps input without newlines
    // from growing the buffer for ever.
    if (pending.size() > 65536) pending.clear();
  });
  return app.exec();
}
