/*
 * Checks the exact text that console() and playback() send to stderr and what a Capture records of
 * it. Some tests point descriptor 2 at a file or pipe, others install a message handler or filter
 * rules, and then compare whole lines. Descriptor 2, the handler and the rules belong to the whole
 * process, so a test must put back what it changed before the next one runs.
 */
#include "platform/log/log.h"

#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include <unistd.h>

namespace cdk::log {
namespace {

// Sends stderr to a file while it lives.
class StderrToFile {
 public:
  StderrToFile() {
    // The file must be open first, since handle() is -1 until then. Flushing next sends text
    // already buffered to the old stderr, not into the file.
    file_.open();
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_.handle(), STDERR_FILENO);
  }
  // Runs before file_ is destroyed, so descriptor 2 no longer refers to the file when it goes.
  ~StderrToFile() { restore(); }
  // May be called early and again by the destructor: saved_ becomes -1, which makes the second
  // call do nothing. The flush comes first so that buffered lines still land in the file.
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  // Reads through a second handle. After dup2, file_ shares its offset with descriptor 2, so
  // reading through file_ itself would move the place where later lines are written.
  QString text() {
    std::fflush(stderr);
    QFile in(file_.fileName());
    in.open(QIODevice::ReadOnly);
    return QString::fromUtf8(in.readAll());
  }

 private:
  QTemporaryFile file_;
  int saved_ = -1;
};

// True when the variable is unset or empty, in which case Qt puts "playback: " before the message.
bool defaultPattern() { return qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN"); }

TEST(Log, CategoriesAndTheirDefaultLevels) {
  EXPECT_STREQ(lcPlayback().categoryName(), "playback");
  EXPECT_STREQ(lcRemote().categoryName(), "cdkremote");
  EXPECT_TRUE(lcPlayback().isInfoEnabled());
  EXPECT_TRUE(lcPlayback().isWarningEnabled());
}

TEST(Log, UncapturedLinesReachStderrAsGiven) {
  if (!defaultPattern()) GTEST_SKIP() << "QT_MESSAGE_PATTERN changes the playback prefix";
  StderrToFile err;
  console(QStringLiteral("Take Date Hit"));
  playback(QStringLiteral(" startNextTransition"));
  console(QStringLiteral("  Abort Overidden"));
  // Percent signs and quotes must come out unchanged: the message is neither used as a format
  // string nor quoted.
  playback(QStringLiteral("100% \"quoted\" %s"));
  EXPECT_EQ(err.text(),
            "Take Date Hit\n"
            "playback:  startNextTransition\n"
            "  Abort Overidden\n"
            "playback: 100% \"quoted\" %s\n");
}

TEST(Log, QuietCaptureRecordsExactLinesAndWritesNothing) {
  // Declared outside the capture's scope, so it also sees anything written while the capture is
  // being destroyed.
  StderrToFile err;
  {
    Capture logs;
    console(QStringLiteral("Take overridden"));
    playback(QStringLiteral("   goto 10 Overridden"));
    // Does not go through playback(), yet must be recorded too.
    qCInfo(lcPlayback, "direct");
    console(QStringLiteral("select overridden"));
    EXPECT_EQ(logs.consoleLines(), QStringList({"Take overridden", "select overridden"}));
    EXPECT_EQ(logs.playbackLines(), QStringList({"   goto 10 Overridden", "direct"}));
    EXPECT_TRUE(logs.hasConsole("Take overridden"));
    // The match is on the whole line: one trailing space is enough to miss.
    EXPECT_FALSE(logs.hasConsole("Take overridden "));
    EXPECT_TRUE(logs.hasPlayback("   goto 10 Overridden"));
    logs.clear();
    EXPECT_TRUE(logs.consoleLines().isEmpty());
    EXPECT_TRUE(logs.playbackLines().isEmpty());
  }
  EXPECT_EQ(err.text(), "");
}

TEST(Log, LoudCaptureRecordsAndStillWrites) {
  if (!defaultPattern()) GTEST_SKIP() << "QT_MESSAGE_PATTERN changes the playback prefix";
  StderrToFile err;
  Capture logs(false);
  console(QStringLiteral("loopTemp overridden"));
  playback(QStringLiteral("x"));
  EXPECT_EQ(logs.consoleLines(), QStringList({"loopTemp overridden"}));
  EXPECT_EQ(logs.playbackLines(), QStringList({"x"}));
  EXPECT_EQ(err.text(), "loopTemp overridden\nplayback: x\n");
}

TEST(Log, NestedCapturesRecordInTheInnermost) {
  Capture outer;
  console(QStringLiteral("one"));
  {
    Capture inner;
    console(QStringLiteral("two"));
    playback(QStringLiteral("p2"));
    EXPECT_EQ(inner.consoleLines(), QStringList({"two"}));
    EXPECT_EQ(inner.playbackLines(), QStringList({"p2"}));
  }
  console(QStringLiteral("three"));
  playback(QStringLiteral("p3"));
  EXPECT_EQ(outer.consoleLines(), QStringList({"one", "three"}));
  EXPECT_EQ(outer.playbackLines(), QStringList({"p3"}));
}

// Global because a Qt message handler is a plain function pointer and cannot carry state.
QStringList handled;
void recordingHandler(QtMsgType, const QMessageLogContext& context, const QString& message) {
  handled << QString::fromLatin1(context.category ? context.category : "") + "|" + message;
}

TEST(Log, CaptureChainsToThePreviousHandlerAndRestoresIt) {
  handled.clear();
  qInstallMessageHandler(&recordingHandler);
  {
    Capture quiet;
    {
      // Its line reaches recordingHandler even though a quiet capture lies between them.
      Capture loud(false);
      playback(QStringLiteral("loud"));
    }
    playback(QStringLiteral("quiet"));
    qWarning("other");  // not ours: always handed on
  }
  playback(QStringLiteral("after"));
  EXPECT_EQ(handled, QStringList({"playback|loud", "default|other", "playback|after"}));
  // Installing returns the handler it replaces, so this call both shows that the captures put
  // recordingHandler back and returns to Qt's default.
  EXPECT_EQ(qInstallMessageHandler(nullptr), &recordingHandler);
}

TEST(Log, CaptureSeesPlaybackEvenWhenRulesTurnItOff) {
  QLoggingCategory::setFilterRules(QStringLiteral("playback.info=false"));
  EXPECT_FALSE(lcPlayback().isInfoEnabled());
  {
    Capture logs;
    // The capture overrides the filter rule only while it lives; the check after the block finds
    // the category off again.
    EXPECT_TRUE(lcPlayback().isInfoEnabled());
    playback(QStringLiteral("seen"));
    EXPECT_EQ(logs.playbackLines(), QStringList({"seen"}));
  }
  EXPECT_FALSE(lcPlayback().isInfoEnabled());
  QLoggingCategory::setFilterRules(QString());
  EXPECT_TRUE(lcPlayback().isInfoEnabled());
}

TEST(Log, CaptureCollectsLinesFromTwoThreadsInEachThreadsOrder) {
  constexpr int kLines = 300;
  Capture logs;
  auto writer = [](const QString& who) {
    for (int i = 0; i < kLines; ++i) {
      console(QStringLiteral("%1 console %2").arg(who).arg(i));
      playback(QStringLiteral("%1 playback %2").arg(who).arg(i));
    }
  };
  std::thread a(writer, QStringLiteral("A"));
  std::thread b(writer, QStringLiteral("B"));
  a.join();
  b.join();

  auto check = [](const QStringList& lines, const QString& kind) {
    ASSERT_EQ(lines.size(), 2 * kLines);
    // The next number expected from each thread. The threads may mix in any way, but after "A
    // console 0" the next A line must be number 1, however many B lines come between.
    int next[2] = {0, 0};
    for (const QString& line : lines) {
      const int who = line.startsWith('A') ? 0 : 1;
      EXPECT_EQ(line, QStringLiteral("%1 %2 %3").arg(who ? "B" : "A", kind).arg(next[who]));
      ++next[who];
    }
  };
  check(logs.consoleLines(), QStringLiteral("console"));
  check(logs.playbackLines(), QStringLiteral("playback"));
}

TEST(Log, ConsoleLinesFromTwoThreadsNeverInterleave) {
  // Through a pipe, where writes longer than PIPE_BUF may be split.
  constexpr int kLines = 300;
  const QString longA(20000, 'A');
  const QString longB(20000, 'B');
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fds[1], STDERR_FILENO);
  ::close(fds[1]);
  QByteArray received;
  // Must drain while the writers run: 600 lines of 20001 bytes are far more than a pipe holds, and
  // console() would block. Descriptor 2 is now the only write end, so read() returns 0 once it is
  // pointed back at the saved stderr.
  std::thread reader([&] {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) received.append(buf, n);
  });
  auto writer = [](const QString& line) {
    for (int i = 0; i < kLines; ++i) console(line);
  };
  std::thread a(writer, longA);
  std::thread b(writer, longB);
  a.join();
  b.join();
  ::dup2(saved, STDERR_FILENO);  // closes the last write end: the reader ends
  ::close(saved);
  reader.join();
  ::close(fds[0]);

  const QStringList lines = QString::fromUtf8(received).split('\n');
  // 600 lines that each end in a newline split into 601 pieces, the last one empty.
  ASSERT_EQ(lines.size(), 2 * kLines + 1);
  EXPECT_EQ(lines.last(), "");
  int as = 0, bs = 0, mixed = 0;
  for (int i = 0; i + 1 < lines.size(); ++i) {
    // A line torn by the other thread equals neither long string and counts as mixed.
    if (lines[i] == longA)
      ++as;
    else if (lines[i] == longB)
      ++bs;
    else
      ++mixed;
  }
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(as, kLines);
  EXPECT_EQ(bs, kLines);
}

}  // namespace
}  // namespace cdk::log
