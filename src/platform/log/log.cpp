#include "platform/log/log.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <vector>

#include <unistd.h>

// Info and above are on by default; logging rules may still turn them off.
Q_LOGGING_CATEGORY(lcPlayback, "playback", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRemote, "cdkremote", QtInfoMsg)

namespace cdk::log {

namespace {

struct CaptureState {
  bool quiet = true;
  QStringList console;
  QStringList playback;
  QtMessageHandler previousHandler = nullptr;
};

constexpr char kPlaybackCategory[] = "playback";

// Guards the capture stack and every console write, so that lines from
// several threads come out whole and in one order. Recursive: Qt may log
// while we hold it (a message handler or filter being installed). A standard
// mutex, so that the thread sanitizer sees it.
std::recursive_mutex& registryMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

std::vector<CaptureState*>& captures() {
  static std::vector<CaptureState*> stack;
  return stack;
}

// The handler and filter that were in place before the first capture.
std::atomic<QtMessageHandler> baseHandler{nullptr};
std::atomic<QLoggingCategory::CategoryFilter> baseFilter{nullptr};

void captureHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The handler to hand a message on to: the nearest one below the innermost
// capture that is not ours.
QtMessageHandler forwardTarget() {
  const auto& stack = captures();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if ((*it)->previousHandler && (*it)->previousHandler != &captureHandler)
      return (*it)->previousHandler;
  return baseHandler.load();
}

void captureHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  QtMessageHandler forward = nullptr;
  bool suppress = false;
  {
    std::lock_guard lock(registryMutex());
    auto& stack = captures();
    if (!stack.empty() && context.category && qstrcmp(context.category, kPlaybackCategory) == 0) {
      stack.back()->playback.append(message);
      suppress = stack.back()->quiet;
    }
    forward = forwardTarget();
  }
  // Outside the lock: the next handler may log or take locks of its own.
  if (!suppress && forward) forward(type, context, message);
}

// While capturing, the playback category is on whatever the rules say.
void captureFilter(QLoggingCategory* category) {
  if (auto previous = baseFilter.load()) previous(category);
  if (qstrcmp(category->categoryName(), kPlaybackCategory) == 0)
    category->setEnabled(QtInfoMsg, true);
}

void writeAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, size_t(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report a broken stderr
    }
    data += n;
    left -= n;
  }
}

}  // namespace

struct Capture::Impl : CaptureState {};

void console(const QString& line) {
  QByteArray bytes = line.toUtf8();
  bytes.append('\n');
  std::lock_guard lock(registryMutex());
  auto& stack = captures();
  if (!stack.empty()) {
    stack.back()->console.append(line);
    if (stack.back()->quiet) return;
  }
  writeAll(STDERR_FILENO, bytes);
}

namespace {
std::atomic<bool> g_playbackEnabled{true};
}  // namespace

void setPlaybackLogEnabled(bool on) { g_playbackEnabled.store(on); }
bool playbackLogEnabled() { return g_playbackEnabled.load(); }

void playback(const QString& line) {
  if (!g_playbackEnabled.load()) return;
  // Through the format so the text is printed as is (no quotes, no spaces
  // added); Qt prefixes the category: "playback: <text>".
  qCInfo(lcPlayback, "%s", qUtf8Printable(line));
}

Capture::Capture(bool quiet) : impl_(new Impl) {
  impl_->quiet = quiet;
  std::lock_guard lock(registryMutex());
  auto& stack = captures();
  const bool first = stack.empty();
  impl_->previousHandler = qInstallMessageHandler(&captureHandler);
  if (first) {
    baseHandler.store(impl_->previousHandler);
    // The filter runs over every category inside installFilter(), before
    // the previous filter is known: it then only forces playback on.
    baseFilter.store(nullptr);
    baseFilter.store(QLoggingCategory::installFilter(&captureFilter));
  }
  stack.push_back(impl_);
}

Capture::~Capture() {
  {
    std::lock_guard lock(registryMutex());
    auto& stack = captures();
    auto it = std::find(stack.begin(), stack.end(), impl_);
    if (it != stack.end()) {
      if (it + 1 == stack.end()) {
        qInstallMessageHandler(impl_->previousHandler);
      } else {
        // Ended out of order: the capture above now chains to our previous.
        (*(it + 1))->previousHandler = impl_->previousHandler;
      }
      stack.erase(it);
    }
    if (stack.empty()) {
      QLoggingCategory::installFilter(baseFilter.exchange(nullptr));
    }
  }
  delete impl_;
}

QStringList Capture::consoleLines() const {
  std::lock_guard lock(registryMutex());
  return impl_->console;
}

QStringList Capture::playbackLines() const {
  std::lock_guard lock(registryMutex());
  return impl_->playback;
}

void Capture::clear() {
  std::lock_guard lock(registryMutex());
  impl_->console.clear();
  impl_->playback.clear();
}

}  // namespace cdk::log
