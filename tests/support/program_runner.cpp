#include "support/program_runner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <csignal>

namespace cdk::test {

ProgramRunner::ProgramRunner(const QString& program) {
  process_.setProgram(program);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home_.path());
  env.insert("XDG_CONFIG_HOME", home_.path() + "/.config");
  QDir(home_.path()).mkpath("runtime");
  QFile::setPermissions(home_.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  env.insert("XDG_RUNTIME_DIR", home_.path() + "/runtime");
  if (!env.contains("QT_QPA_PLATFORM")) env.insert("QT_QPA_PLATFORM", "xcb");
  process_.setProcessEnvironment(env);
  QObject::connect(&process_, &QProcess::readyReadStandardError, [this] { readErr(); });
}

ProgramRunner::~ProgramRunner() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

void ProgramRunner::setDefault(const QString& key, const QVariant& value) {
  QSettings s(home_.path() + "/.config/Cuedeck/Cuedeck Plus X.conf", QSettings::IniFormat);
  s.setValue(key, value);
  s.sync();
}

bool ProgramRunner::start(const QStringList& args) {
  process_.setArguments(args);
  process_.start();
  return process_.waitForStarted(10000);
}

void ProgramRunner::readErr() {
  errBuffer_ += QString::fromUtf8(process_.readAllStandardError());
  int nl;
  while ((nl = errBuffer_.indexOf('\n')) >= 0) {
    errLines_ << errBuffer_.left(nl);
    errBuffer_.remove(0, nl + 1);
  }
}

QStringList ProgramRunner::stderrLines() {
  process_.waitForReadyRead(0);
  readErr();
  return errLines_;
}

bool ProgramRunner::waitForLine(const QString& line, double seconds) {
  QDeadlineTimer deadline(qint64(seconds * 1000));
  while (!deadline.hasExpired()) {
    readErr();
    if (errLines_.contains(line)) return true;
    if (process_.state() == QProcess::NotRunning) break;
    process_.waitForReadyRead(100);
  }
  readErr();
  return errLines_.contains(line);
}

bool ProgramRunner::waitForExit(double seconds) { return process_.waitForFinished(int(seconds * 1000)); }

int ProgramRunner::terminate(double seconds) {
  if (process_.state() == QProcess::NotRunning) return process_.exitCode();
  ::kill(pid_t(process_.processId()), SIGTERM);
  if (!process_.waitForFinished(int(seconds * 1000))) {
    process_.kill();
    process_.waitForFinished(5000);
    return -1;
  }
  readErr();
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

QString ProgramRunner::run(const QString& program, const QStringList& args, int* exitCode) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(15000);
  if (exitCode) *exitCode = p.exitCode();
  return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList ProgramRunner::windowsNamed(const QString& name, int screen) const {
  QString display = qEnvironmentVariable("DISPLAY");
  const int dot = display.lastIndexOf('.');
  if (dot > display.lastIndexOf(':')) display = display.left(dot);
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display + "." + QString::number(screen));
  p.setProcessEnvironment(env);
  p.start("xdotool", {"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(name) + "$"});
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

namespace {

QString displayFor(int screen) {
  QString display = qEnvironmentVariable("DISPLAY");
  const int dot = display.lastIndexOf('.');
  if (dot > display.lastIndexOf(':')) display = display.left(dot);
  return display + "." + QString::number(screen);
}

bool xdotool(const QStringList& args, int screen) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", displayFor(screen));
  p.setProcessEnvironment(env);
  p.start("xdotool", args);
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

QString ProgramRunner::waitForWindow(const QString& name, int screen, double seconds) const {
  QElapsedTimer t;
  t.start();
  do {
    const QStringList ids = windowsNamed(name, screen);
    if (!ids.isEmpty()) return ids.last();
    QThread::msleep(100);
  } while (t.elapsed() < seconds * 1000);
  return {};
}

bool ProgramRunner::pressKeys(const QString& window, const QString& keys, int screen) {
  // Without a window manager the focus is set directly; the keys then go
  // through XTEST like a person's.
  return xdotool({"windowfocus", "--sync", window}, screen) && xdotool({"key", "--clearmodifiers", keys}, screen);
}

bool ProgramRunner::typeText(const QString& window, const QString& text, int screen) {
  return xdotool({"windowfocus", "--sync", window}, screen) &&
         xdotool({"type", "--delay", "20", "--clearmodifiers", text}, screen);
}

}  // namespace cdk::test
