/*
 * Gives a headless process a display: starts Xvfb and names it in DISPLAY.
 */
#include "support/own_display.h"

#include <QString>
#include <QThread>

#include <unistd.h>

namespace cdk::test {

bool ensureDisplay(QProcess& xvfb) {
  if (!qEnvironmentVariableIsEmpty("DISPLAY")) return true;
  const QString display = ":" + QString::number(180 + getpid() % 60);
  xvfb.start("Xvfb", {display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"});
  if (!xvfb.waitForStarted(5000)) return false;
  // Being started is not yet listening; the pause lets the server come up.
  QThread::msleep(800);
  qputenv("DISPLAY", display.toLocal8Bit());
  return true;
}

}  // namespace cdk::test
