// The real programs under the two-screen X server: each launches, shows its
// start panel (under its own name) on screen 0 and ends cleanly on SIGTERM.
#include "support/program_runner.h"

#include <QThread>
#include <gtest/gtest.h>

using cdk::test::ProgramRunner;

TEST(Launch, ShowsStartPanelAndQuitsOnSigterm) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  struct Case {
    const char* program;
    const char* settingsName;
    const char* launchLine;
    const char* panelTitle;
  };
  const Case cases[] = {
      {CDK_PROGRAM_X, nullptr, "Cuedeck Plus X has launched.", "Cuedeck Plus X 4.0.9"},
      {CDK_PROGRAM_LEGACY, "Cuedeck Plus", "applicationWillFinishLaunching", "Cuedeck Plus 3.8.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panelTitle);
    ProgramRunner program(QString::fromUtf8(c.program));
    if (c.settingsName) program.setSettingsName(QString::fromUtf8(c.settingsName));
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForLine(c.launchLine)) << program.stderrLines().join('\n').toStdString();

    QStringList panels;
    for (int i = 0; i < 300 && panels.isEmpty(); ++i) {  // up to 30 s on a loaded machine
      panels = program.windowsNamed(c.panelTitle, 0);
      if (panels.isEmpty()) QThread::msleep(100);
    }
    EXPECT_EQ(panels.size(), 1) << "the start panel is shown on the interface screen";

    EXPECT_EQ(program.terminate(), 0);
  }
}
