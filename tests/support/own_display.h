#pragma once
// For headless programs (benchmarks): without a DISPLAY, start an X server
// of our own with one 1920x1080 screen and point DISPLAY at it.

#include <QProcess>

namespace cdk::test {

// Answers false when there is no display and none could be started. The
// server lives as long as xvfb; -noreset keeps it from refusing clients
// while it resets each time its last client leaves.
bool ensureDisplay(QProcess& xvfb);

}  // namespace cdk::test
