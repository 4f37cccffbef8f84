// The real program quits while a clip is on air: a show that was only
// opened and played asks only whether to close, and an edited one asks to
// save; Cancel keeps the program running, Close, Save and Don't Save end it,
// and the file on disk holds what the answer says.
#include "platform/store/show_file.h"
#include "platform/store/show_schema.h"
#include "platform/time/media_time.h"
#include "support/media_fixtures.h"
#include "support/program_runner.h"
#include "support/store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace cdk;
using namespace cdk::store;
using cdk::test::ProgramRunner;

namespace {

// A show as the program saves it on this two-screen display: the second
// screen's aspect ratio and each clip's colour kept, so that opening it
// changes nothing.
QString writeSavedShow(const QString& dir, const QString& movie, const cdk::test::MovieSpec& spec) {
  const MediaTime length = MediaTime::make(spec.frames, spec.fpsNum);
  QByteArray black(16, '\0');  // opaque black, four little-endian floats
  black[14] = char(0x80);
  black[15] = char(0x3f);
  ShowFileContents show;
  show.shows.push_back(cdk::test::storedRecord(Entity::Show, {{"colorDepth", qint64(2)}, {"aspectRatio", 0.5625}}));
  for (int i = 0; i < 2; ++i)
    show.rolls.push_back(cdk::test::storedRecord(
        Entity::Roll, {{"index", qint64(i)},
                       {"name", QStringLiteral("Clip %1").arg(i + 1)},
                       {"number", QString::number(i + 1)},
                       {"endEffect", QString::number(i + 1)},
                       {"path", movie},
                       {"hasVideo", true},
                       {"hasAudio", true},
                       {"markInCMTime", QVariant::fromValue(MediaTime::make(0, length.timescale))},
                       {"markOutCMTime", QVariant::fromValue(length)},
                       {"absoluteDurationCMTime", QVariant::fromValue(length)},
                       {"selectionDurationCMTime", QVariant::fromValue(length)},
                       {"backgroundColorData", black}}));
  const QString file = QDir(dir).filePath(QStringLiteral("Evening.cdkrx"));
  return writeShowFile(file, show, 201.0).ok ? file : QString();
}

// Whether the program output shows the clip's red band (the bottom quarter
// of its 4:3 pictures, between the pillars) within the time given.
bool redOnAir(const ProgramRunner& program, const QString& output, double seconds) {
  QList<QPoint> band;
  for (int x = 400; x < 1520; x += 100) band << QPoint(x, 1000);
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < seconds * 1000) {
    const QList<quint32> pixels = ProgramRunner::windowPixels(program.display() + ".1", output.toULong(), band);
    const bool red = !pixels.isEmpty() && std::all_of(pixels.begin(), pixels.end(), [](quint32 p) {
      return ((p >> 16) & 0xff) > 180 && ((p >> 8) & 0xff) < 70 && (p & 0xff) < 70;
    });
    if (red) return true;
    QThread::msleep(100);
  }
  return false;
}

// The show's question as it opens on air: its default button, Cancel, has
// the keyboard, and Tab moves to the next button (Save Changes: Don't Save,
// Cancel, Save; Close Show: Cancel, Close).
bool answer(const ProgramRunner& program, const QString& sheet, const QStringList& keys) {
  for (const QString& k : keys)
    if (!program.pressKeys(sheet, k)) return false;
  return program.waitForWindowGone(QStringLiteral("Save Changes")) &&
         program.waitForWindowGone(QStringLiteral("Close Show"));
}

struct OnAir {
  cdk::test::MediaFixtures media;
  ProgramRunner program;
  QString file;
  QString window;
};

// Opens the saved show, cues its first clip and takes it with the keys.
// edit: a show parameter is stepped first (Option-' : take duration + 0.5 s).
void openAndTake(OnAir& s, bool edit) {
  cdk::test::MovieSpec spec;
  spec.frames = 1500;  // 60 s: on air for the whole test
  const QString movie = s.media.movie(spec, QStringLiteral("Red"));
  ASSERT_FALSE(movie.isEmpty()) << s.media.lastError().toStdString();
  s.file = writeSavedShow(s.program.home(), movie, spec);
  ASSERT_FALSE(s.file.isEmpty());
  ASSERT_TRUE(s.program.start({s.file}));
  s.window = s.program.waitForWindow(QStringLiteral("Evening"));
  ASSERT_FALSE(s.window.isEmpty()) << s.program.stderrLines().join('\n').toStdString();
  const QString output = s.program.waitForWindow(QStringLiteral("Cuedeck Plus X Program"), 1);
  ASSERT_FALSE(output.isEmpty());
  if (edit) {
    ASSERT_TRUE(s.program.pressKeys(s.window, QStringLiteral("alt+apostrophe")));
  }
  // The clip's media check answers in the background; a take before it is
  // refused, so the take is asked for again until the clip is on air.
  ASSERT_TRUE(s.program.pressKeys(s.window, QStringLiteral("Down")));
  bool onAir = false;
  QElapsedTimer t;
  t.start();
  while (!onAir && t.elapsed() < ProgramRunner::kDeadlineSeconds * 1000) {
    ASSERT_TRUE(s.program.pressKeys(s.window, QStringLiteral("Return")));
    onAir = redOnAir(s.program, output, 5);
  }
  ASSERT_TRUE(onAir) << s.program.stderrLines().join('\n').toStdString();
}

QString takeDurationOnDisk(const QString& file) {
  return ProgramRunner::sqlite(file, "SELECT printf('%.1f', takeDuration) FROM Show;");
}

}  // namespace

TEST(QuitOnAir, AShowOnlyOpenedAndPlayedAsksOnlyToCloseAndStaysOnCancel) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  OnAir s;
  ASSERT_NO_FATAL_FAILURE(openAndTake(s, false));
  const QByteArray saved = cdk::test::fileDigest(s.file);

  ASSERT_TRUE(s.program.pressKeys(s.window, QStringLiteral("ctrl+q")));
  QString confirm = s.program.waitForWindow(QStringLiteral("Close Show"));
  ASSERT_FALSE(confirm.isEmpty()) << s.program.stderrLines().join('\n').toStdString();
  EXPECT_TRUE(s.program.windowsNamed(QStringLiteral("Save Changes")).isEmpty());
  // Return is the Take key: on air it cancels.
  ASSERT_TRUE(answer(s.program, confirm, {QStringLiteral("Return")}));
  QThread::msleep(500);
  ASSERT_EQ(s.program.process().state(), QProcess::Running);

  ASSERT_TRUE(s.program.pressKeys(s.window, QStringLiteral("ctrl+q")));
  confirm = s.program.waitForWindow(QStringLiteral("Close Show"));
  ASSERT_FALSE(confirm.isEmpty());
  ASSERT_TRUE(answer(s.program, confirm, {QStringLiteral("Tab"), QStringLiteral("space")}));
  ASSERT_TRUE(s.program.waitForExit(20)) << s.program.stderrLines().join('\n').toStdString();
  EXPECT_EQ(s.program.process().exitCode(), 0);
  EXPECT_EQ(cdk::test::fileDigest(s.file), saved) << "closing a played show writes nothing";
}

TEST(QuitOnAir, AnEditedShowIsSavedOrLeftAsAnsweredAndTheProgramEnds) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  struct Case {
    const char* answer;
    QStringList keys;
    const char* takeDuration;  // in the file after the quit
  };
  const Case cases[] = {
      {"Save", {QStringLiteral("Tab"), QStringLiteral("space")}, "0.5"},
      {"Don't Save", {QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")}, "0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    OnAir s;
    ASSERT_NO_FATAL_FAILURE(openAndTake(s, true));

    // The quit the window manager or a signal asks for takes the same road.
    s.program.process().terminate();
    QString question = s.program.waitForWindow(QStringLiteral("Save Changes"));
    ASSERT_FALSE(question.isEmpty()) << s.program.stderrLines().join('\n').toStdString();
    ASSERT_TRUE(answer(s.program, question, {QStringLiteral("Escape")}));
    QThread::msleep(500);
    ASSERT_EQ(s.program.process().state(), QProcess::Running) << "Cancel keeps the program";
    EXPECT_EQ(takeDurationOnDisk(s.file), "0.0");

    ASSERT_TRUE(s.program.pressKeys(s.window, QStringLiteral("ctrl+q")));
    question = s.program.waitForWindow(QStringLiteral("Save Changes"));
    ASSERT_FALSE(question.isEmpty());
    ASSERT_TRUE(answer(s.program, question, c.keys));
    ASSERT_TRUE(s.program.waitForExit(20)) << s.program.stderrLines().join('\n').toStdString();
    EXPECT_EQ(s.program.process().exitCode(), 0);
    EXPECT_EQ(takeDurationOnDisk(s.file), c.takeDuration);
  }
}
