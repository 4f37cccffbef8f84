/*
 * Runs the launch and quit protocol between the Qt event loop and one delegate. A quit request,
 * made by a call or by a signal passed through a pipe, enters terminate(), which asks the delegate
 * and then finishes in doTerminate(), drops the request or leaves it open for
 * replyToApplicationShouldTerminate(). pending_ marks a request still without an answer;
 * terminating_ marks a granted one and is not reset. The delegate must be set before
 * finishLaunching(), which otherwise does nothing.
 */
#include "platform/document_framework/application.h"

#include "platform/document_framework/document.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace cdk {

namespace {
Application* g_shared = nullptr;
Application* g_override = nullptr;
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
  // The value is not looked at. If the pipe is full the byte is dropped, which loses nothing: the
  // unread ones already wake the loop.
  const char c = 1;
  // Only async-signal-safe work here: the event loop does the rest.
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}
}  // namespace

Application& Application::shared() {
  if (g_override) return *g_override;
  if (!g_shared) g_shared = new Application();
  return *g_shared;
}

void Application::setShared(Application* app) { g_override = app; }

Application::Application(QObject* parent) : QObject(parent) {
  exit_ = [](int code) { QCoreApplication::exit(code); };
  // Activation is only wired up if the QGuiApplication exists by now.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
      if (!delegate_) return;
      if (s == Qt::ApplicationActive)
        delegate_->applicationDidBecomeActive();
      else
        delegate_->applicationDidResignActive();
    });
  }
}

Application::~Application() {
  // Otherwise shared() would hand out a dead object.
  if (g_override == this) g_override = nullptr;
}

void Application::finishLaunching(const QStringList& filesToOpen) {
  if (!delegate_) return;
  delegate_->applicationWillFinishLaunching();
  if (!filesToOpen.isEmpty()) delegate_->applicationOpenFiles(filesToOpen);
  delegate_->applicationDidFinishLaunching();
}

void Application::terminate() {
  if (terminating_ || pending_) return;
  pending_ = true;
  deciding_ = true;
  earlyReply_ = -1;
  const TerminateReply reply = delegate_ ? delegate_->applicationShouldTerminate() : TerminateReply::Now;
  deciding_ = false;
  // An answer given during the call wins over the returned value: a yes from a sheet run inside it
  // sets 1, and the quit goes ahead even if the delegate then returns Later.
  if (earlyReply_ >= 0) {
    pending_ = false;
    if (earlyReply_ == 1) doTerminate();
    return;
  }
  switch (reply) {
    case TerminateReply::Now: pending_ = false; doTerminate(); break;
    // pending_ stays true, so further requests are ignored until the reply.
    case TerminateReply::Later: break;
    case TerminateReply::Cancel: pending_ = false; break;
  }
}

void Application::replyToApplicationShouldTerminate(bool shouldTerminate) {
  if (!pending_) return;
  if (deciding_) {
    earlyReply_ = shouldTerminate ? 1 : 0;
    return;
  }
  pending_ = false;
  if (shouldTerminate) doTerminate();
}

void Application::doTerminate() {
  if (terminating_) return;
  // Set first, so a terminate() made from the notices below returns at once.
  terminating_ = true;
  if (delegate_) delegate_->applicationWillTerminate();
  // The documents are not closed on quit, but nothing may keep running under
  // them while the process goes: threads and pipelines stop here, quietly.
  for (Document* d : DocumentController::shared().documents()) d->stopForProcessExit();
  if (exit_) exit_(0);
}

void Application::installSignalHandlers() {
  if (signalNotifier_) return;
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  signalNotifier_ = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
  connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
    char buf[16];
    // Drains the non-blocking pipe, so signals that arrive together make one request.
    while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
    }
    terminate();
  });
  // The handlers go in last, once the pipe they write to exists.
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

// The arguments {"prog", "-x", "a", "--", "-b"} give a and -b; a second "--" would count as a
// file.
QStringList showFilesFromArguments(const QStringList& arguments) {
  QStringList files;
  bool optionsEnded = false;
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (!optionsEnded && a == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && a.startsWith('-')) continue;
    files.append(QFileInfo(a).absoluteFilePath());
  }
  return files;
}

}  // namespace cdk
