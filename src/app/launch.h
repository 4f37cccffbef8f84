#pragma once
#include <QStringList>

class QApplication;

namespace cdk {

// Creates the delegate, runs the launch sequence and the event loop; returns
// the process's exit code.
int runProgram(QApplication& app, const QStringList& files);

// The same for the legacy program: its documents, and the same delegate,
// menus and panels under its own differences.
int runLegacyProgram(QApplication& app, const QStringList& files);

}  // namespace cdk
