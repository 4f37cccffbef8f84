// The real program with a show file and TCP/IP remote control remembered:
// the show answers over port 4647 as it opens.

#include "platform/store/show_file.h"
#include "platform/store/show_schema.h"
#include "support/program_runner.h"

#include <QDir>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace cdk;
using namespace cdk::store;
using cdk::test::ProgramRunner;

namespace {

constexpr quint16 kPort = 4647;

StoredObject record(Entity e, const QList<QPair<const char*, QVariant>>& values) {
  const EntitySpec& spec = entitySpec(e);
  StoredObject o;
  o.values.resize(spec.attributes.size());
  for (const auto& [name, value] : values) o.values[size_t(spec.indexOf(QLatin1String(name)))] = value;
  return o;
}

// Sends one command and waits for its reply (empty when none came in time).
QString ask(QTcpSocket& s, const QByteArray& command, int expectedBytes) {
  s.write(command);
  s.flush();
  QByteArray got;
  const bool complete = QTest::qWaitFor(
      [&] {
        got += s.readAll();
        return got.size() >= expectedBytes;
      },
      10000);
  (void)complete;  // the caller compares what came
  return QString::fromUtf8(got);
}

}  // namespace

TEST(RemoteTcp, ARememberedTcpModeAnswersAsTheShowOpens) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::AnyIPv4, kPort)) GTEST_SKIP() << "port 4647 is in use";
  }
  ProgramRunner program;
  const QString still = QDir(program.home()).filePath("card.png");
  QImage card(64, 36, QImage::Format_RGB32);
  card.fill(Qt::darkBlue);
  ASSERT_TRUE(card.save(still));

  ShowFileContents show;
  show.shows.push_back(record(Entity::Show, {{"colorDepth", qint64(12)}}));
  const char* names[] = {"Opening Card", "Walk, on"};
  for (int i = 0; i < 2; ++i)
    show.rolls.push_back(record(Entity::Roll, {{"index", qint64(i)},
                                               {"name", QString::fromUtf8(names[i])},
                                               {"number", QString::number(i + 1)},
                                               {"endEffect", QString::number(11 + i)},
                                               {"path", still},
                                               {"hasImage", true}}));
  const QString file = QDir(program.home()).filePath("Gala.cdkrx");
  ASSERT_TRUE(writeShowFile(file, show, 201.0).ok);

  program.setDefault("remoteMode", "tcp");
  ASSERT_TRUE(program.start({file}));
  ASSERT_TRUE(program.waitForLine("Cuedeck Plus X has launched.")) << program.stderrLines().join('\n').toStdString();

  QTcpSocket client;
  ASSERT_TRUE(ProgramRunner::connectWhenListening(client, kPort));

  EXPECT_EQ(ask(client, "SF", 4), "Gala");
  EXPECT_EQ(ask(client, "AN", 21), "Opening Card,Walk. on");
  EXPECT_EQ(ask(client, "ID", 33), "<>11,Opening Card,12,Walk. on,<>");
  // Cue by number, then ask for the cue; nothing is on air.
  client.write("GO2");
  client.flush();
  QTest::qWait(300);
  EXPECT_EQ(ask(client, "VN", 8), "Walk, on");
  EXPECT_EQ(ask(client, "VU", 1), "2");
  EXPECT_EQ(ask(client, "GN", 3), "N/A");

  // The restored mode shows its set-up sheet over the show window; Return is
  // its Done.
  const QString sheet = program.waitForWindow("Remote Control");
  ASSERT_FALSE(sheet.isEmpty());
  ASSERT_TRUE(program.pressKeys(sheet, "Return"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return program.windowsNamed("Remote Control").isEmpty(); }, 10000));

  // Done marks the show edited, so quitting asks to save it; Return saves.
  const QString window = program.waitForWindow("Gala");
  ASSERT_FALSE(window.isEmpty());
  ASSERT_TRUE(program.pressKeys(window, "ctrl+q"));
  const QString confirm = program.waitForWindow("Save Changes");
  ASSERT_FALSE(confirm.isEmpty());
  ASSERT_TRUE(program.pressKeys(confirm, "Return"));
  ASSERT_TRUE(program.waitForExit(20));
  EXPECT_EQ(program.process().exitCode(), 0);
}
