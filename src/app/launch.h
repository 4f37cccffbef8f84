#pragma once
#include <QStringList>

class QApplication;

namespace cdk {

// The paths among the program's arguments (the program name and options left out).
QStringList showFilesFromArguments(const QStringList& arguments);

// Creates the delegate, runs the launch sequence and the event loop; returns
// the process's exit code.
// The allocator's policy for a program of large pictures; call it first in
// main, before any thread starts.
void setAllocatorPolicy();
int runProgram(QApplication& app, const QStringList& files);

}  // namespace cdk
