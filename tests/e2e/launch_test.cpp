// The real program under the two-screen X server: it launches, shows its
// start panel on screen 0, covers screen 1 and ends cleanly on SIGTERM.
#include "support/program_runner.h"

#include <QThread>
#include <gtest/gtest.h>

using cdk::test::ProgramRunner;

TEST(Launch, ShowsStartPanelAndQuitsOnSigterm) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  ProgramRunner program;
  ASSERT_TRUE(program.start());
  ASSERT_TRUE(program.waitForLine("Cuedeck Plus X has launched.")) << program.stderrLines().join('\n').toStdString();

  QStringList panels;
  for (int i = 0; i < 50 && panels.isEmpty(); ++i) {
    panels = program.windowsNamed("Cuedeck Plus X 4.0.9", 0);
    if (panels.isEmpty()) QThread::msleep(100);
  }
  EXPECT_EQ(panels.size(), 1) << "the start panel is shown on the interface screen";

  EXPECT_EQ(program.terminate(), 0);
}
