// The real program under the two-screen X server: a new show puts its
// program output, a borderless 1920x1080 window, over screen 1, black before
// the first take.
#include "support/program_runner.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>

using cdk::test::ProgramRunner;

namespace {

QString onScreen(const ProgramRunner& program, int screen, const QString& tool, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", program.display() + "." + QString::number(screen));
  p.setProcessEnvironment(env);
  p.start(tool, args);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput());
}


}  // namespace

TEST(ProgramWindow, NewShowCoversScreenOneWithABlackBorderlessOutput) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  ProgramRunner program;
  ASSERT_FALSE(program.startWithNewShow().isEmpty()) << program.stderrLines().join('\n').toStdString();

  const QString output = program.waitForWindow("Cuedeck Plus X Program", 1);
  ASSERT_FALSE(output.isEmpty()) << "the program output is on screen 1";
  auto onlyOn = [&](int screen) {
    return onScreen(program, screen, "xdotool",
                    {"search", "--all", "--onlyvisible", "--screen", QString::number(screen), "--pid",
                     QString::number(program.process().processId()), "--name", "^Cuedeck Plus X Program$"})
        .split('\n', Qt::SkipEmptyParts);
  };
  EXPECT_EQ(onlyOn(1), QStringList{output}) << "the program output is a window of X screen 1";
  EXPECT_TRUE(onlyOn(0).isEmpty()) << "and none of the interface screen";

  const QString info = onScreen(program, 1, "xwininfo", {"-id", output});
  auto field = [&info](const QString& name) {
    const QRegularExpression re("\\n\\s*" + QRegularExpression::escape(name) + ":\\s*(\\S+)");
    return re.match(info).captured(1);
  };
  EXPECT_EQ(field("Absolute upper-left X"), "0");
  EXPECT_EQ(field("Absolute upper-left Y"), "0");
  EXPECT_EQ(field("Width"), "1920");
  EXPECT_EQ(field("Height"), "1080");
  EXPECT_EQ(field("Override Redirect State"), "yes") << "borderless, outside the window manager";

  // It is the top-most window of the screen, over the display shield
  // (xwininfo lists the root's children top-most first).
  const QStringList children = onScreen(program, 1, "xwininfo", {"-root", "-children"}).split('\n');
  QString topMost;
  for (const QString& line : children) {
    if (line.contains("1920x1080+0+0")) {
      topMost = line.trimmed().section(' ', 0, 0);
      break;
    }
  }
  EXPECT_EQ(topMost.toULong(nullptr, 16), output.toULong()) << children.join('\n').toStdString();

  // Black everywhere before the first take (the first frames may take a
  // moment to reach the server).
  const QList<QPoint> points = {{0, 0}, {960, 540}, {1919, 1079}, {100, 900}};
  QList<quint32> pixels;
  QElapsedTimer t;
  t.start();
  do {
    pixels = ProgramRunner::windowPixels(program.display() + ".1", output.toULong(), points);
    if (pixels.size() == points.size() && std::all_of(pixels.begin(), pixels.end(), [](quint32 p) { return p == 0; }))
      break;
    QThread::msleep(100);
  } while (t.elapsed() < 10000);
  ASSERT_EQ(pixels.size(), points.size()) << "the window's pixels could be read";
  for (int i = 0; i < points.size(); ++i) EXPECT_EQ(pixels[i], 0u) << "pixel " << i;

  // Quit: the clean show asks its confirm-close question; Return is Okay.
  const QString show = program.waitForWindow("Untitled");
  ASSERT_TRUE(program.pressKeys(show, "ctrl+q"));
  const QString confirm = program.waitForWindow("Close Show");
  ASSERT_FALSE(confirm.isEmpty());
  ASSERT_TRUE(program.pressKeys(confirm, "Return"));
  ASSERT_TRUE(program.waitForExit(20));
  EXPECT_EQ(program.process().exitCode(), 0) << program.stderrLines().join('\n').toStdString();
}
