#include "support/remote_setup.h"

namespace cdk::test {

void openRemoteSetupAtLaunch(ProgramRunner& program) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("CDK_TEST_REMOTE_SETUP"), QStringLiteral("1"));
  program.process().setProcessEnvironment(env);
}

bool chooseTcpInRemoteSetup(ProgramRunner& program) {
  const QString sheet = program.waitForWindow(QStringLiteral("Remote Control"));
  if (sheet.isEmpty()) return false;
  // Rows: No Control, UDP Listen, TCP/IP Listen; each key press is a choice.
  for (int row = 1; row <= 2; ++row)
    if (!program.pressKeys(sheet, QStringLiteral("Down"))) return false;
  return program.pressKeys(sheet, QStringLiteral("Return")) && program.waitForWindowGone(QStringLiteral("Remote Control"));
}

}  // namespace cdk::test
