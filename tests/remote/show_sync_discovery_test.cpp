// A show-sync server found by discovery: the test server announces itself
// through an Avahi daemon, the remote controller lists it as a row of the
// mode pop-up, connects to the address it resolved and registers.
//
// The daemon runs in a network namespace of its own (only the loopback
// interface) with a private system bus, both made here, so nothing is
// announced beyond this test. That needs root and the daemons; without them
// the test skips and says why.

#include "fake_command_target.h"

#include "platform/discovery/service_discovery.h"
#include "platform/rpc/show_sync_protocol.h"
#include "platform/rpc/show_sync_test_server.h"
#include "platform/ui/sheet_runner.h"
#include "remote/remote_controller.h"
#include "remote/show_sync_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

namespace cdk {
namespace {

constexpr const char* kInnerEnv = "CDK_SHOWSYNC_AVAHI_INNER";
// The script's exit status when the daemons could not be started.
constexpr int kCannotStart = 77;

// Run by `unshare -n -m`: loopback up, a tmpfs for the daemon's run
// folder, a private system bus, the daemon on lo only; then the test
// program's inner case. Every daemon it starts is ended by its pid.
constexpr const char* kScript = R"SH(
dir=$(mktemp -d) || exit 77
chmod 755 "$dir"
cleanup() {
  [ -n "$avahi_pid" ] && kill "$avahi_pid" 2>/dev/null && wait "$avahi_pid" 2>/dev/null
  [ -n "$dbus_pid" ] && kill "$dbus_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
cannot() { echo "cannot start Avahi: $*"; [ -f "$dir/avahi.log" ] && cat "$dir/avahi.log"; exit 77; }
ip link set lo up || cannot "no loopback in the namespace"
ip link set lo multicast on || cannot "no multicast on loopback"
mount --make-rprivate / || cannot "no private mounts"
mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon || cannot "no run folder"
cat > "$dir/avahi.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
[reflector]
enable-reflector=no
CONF
dbus_pid=$(dbus-daemon --config-file=/usr/share/dbus-1/system.conf --address="unix:path=$dir/bus" \
  --nopidfile --fork --print-pid) || cannot "no private system bus"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/bus"
avahi-daemon -f "$dir/avahi.conf" --no-chroot --no-rlimits > "$dir/avahi.log" 2>&1 &
avahi_pid=$!
for i in $(seq 200); do
  avahi-daemon -c 2>/dev/null && break
  kill -0 "$avahi_pid" 2>/dev/null || cannot "the daemon ended"
  sleep 0.1
done
avahi-daemon -c 2>/dev/null || cannot "the daemon did not come up"
# Ends well before the caller gives up, so the daemons are always ended here.
CDK_SHOWSYNC_AVAHI_INNER=1 QT_QPA_PLATFORM=offscreen timeout 150 "$@"
)SH";

bool pump(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

TEST(ShowSyncDiscovery, AServerAnnouncedOnTheNetworkIsFoundAndConnected) {
  if (qEnvironmentVariableIsSet(kInnerEnv)) GTEST_SKIP() << "already inside the test's namespace";
  if (geteuid() != 0) GTEST_SKIP() << "Avahi cannot start here: a network namespace and a private bus need root";
  for (const char* tool : {"unshare", "ip", "mount", "dbus-daemon", "avahi-daemon"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() &&
        QStandardPaths::findExecutable(QString::fromLatin1(tool), {"/usr/sbin", "/sbin"}).isEmpty())
      GTEST_SKIP() << "Avahi cannot start here: " << tool << " is not installed";

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile script(dir.filePath(QStringLiteral("avahi.sh")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(kScript);
  script.close();

  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("unshare"),
          {QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("bash"), script.fileName(),
           QCoreApplication::applicationFilePath(),
           QStringLiteral("--gtest_filter=ShowSyncDiscoveryInside.*")});
  ASSERT_TRUE(p.waitForStarted(30000));
  // Tens of seconds on a loaded machine; the child is ended if it hangs.
  if (!p.waitForFinished(180000)) {
    p.kill();
    p.waitForFinished(10000);
    FAIL() << "the namespace's test did not end: " << p.readAll().toStdString();
  }
  const QString output = QString::fromUtf8(p.readAll());
  if (p.exitCode() == kCannotStart || output.contains(QLatin1String("unshare: ")))
    GTEST_SKIP() << "Avahi cannot start here: " << output.trimmed().toStdString();
  EXPECT_EQ(p.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}

// Runs inside the namespace the case above makes.
TEST(ShowSyncDiscoveryInside, FindResolveConnect) {
  if (!qEnvironmentVariableIsSet(kInnerEnv)) GTEST_SKIP() << "runs inside the namespace of ShowSyncDiscovery";
  QSettings().clear();
  SheetRunner::Responder r;
  r.onAlert = [](const AlertSpec&) { return 0; };
  SheetRunner::setResponder(r);

  rpc::ShowSyncTestServer server;
  // Both address families: the daemon may resolve the announcement to ::1
  // as well as to 127.0.0.1. The namespace has only its loopback.
  ASSERT_TRUE(server.listen(QHostAddress::Any));
  auto announcer = std::make_unique<ServiceDiscovery>();
  bool announced = false;
  QObject::connect(announcer.get(), &ServiceDiscovery::published, [&] { announced = true; });
  ASSERT_TRUE(announcer->publish(QStringLiteral("Lockstep Test"), QString::fromLatin1(rpc::kServiceType), server.port()))
      << announcer->lastError().toStdString();
  ASSERT_TRUE(pump([&] { return announced; }));

  test::FakeCommandTarget doc;
  RemoteController c(&doc);
  c.setListenPorts({0, 0, 0});
  ASSERT_TRUE(pump([&] { return c.rowCount() == 5; })) << "the announced server never became a row";
  EXPECT_EQ(c.rowTitle(RemoteController::FirstServerRow), "Lockstep Test");

  c.chooseRow(RemoteController::FirstServerRow);
  ASSERT_TRUE(pump([&] { return c.remoteActive(); })) << c.statusText().toStdString();
  EXPECT_EQ(c.statusText(), "Lockstep Test");
  EXPECT_EQ(QSettings().value("remoteMode").toString(), "LS-Lockstep Test");
  ASSERT_NE(server.client(), nullptr);
  EXPECT_TRUE(server.client()->peerAddress().isLoopback());
  EXPECT_EQ(c.recievePortNumInt(), server.port());
  EXPECT_TRUE(server.methodNames().contains("registerClient:"));

  // The announcement ends: the row goes and the connection is lost.
  announcer.reset();
  ASSERT_TRUE(pump([&] { return c.rowCount() == 4; }));
  EXPECT_FALSE(c.remoteActive());
  EXPECT_EQ(c.statusText(), "Not Connected");
  EXPECT_EQ(c.selectedRow(), RemoteController::NoControlRow);
  SheetRunner::clearResponder();
}

}  // namespace
}  // namespace cdk
