#pragma once
#include <QStringList>

class QApplication;

namespace cdk {

// The paths among the program's arguments (the program name and options left out).
QStringList showFilesFromArguments(const QStringList& arguments);

// Creates the delegate, runs the launch sequence and the event loop; returns
// the process's exit code.
int runProgram(QApplication& app, const QStringList& files);

}  // namespace cdk
