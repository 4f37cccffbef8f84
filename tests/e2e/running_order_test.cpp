// The real program builds a running order as an operator would: three
// generated media files added through the open panel, the last one moved to
// the top, the show saved; reopened, one more clip added and moved, saved
// again. The file holds the order and the clip ids each time.
#include "support/media_fixtures.h"
#include "support/program_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

using cdk::test::MediaFixtures;
using cdk::test::ProgramRunner;

namespace {

QString sql(const QString& file, const QString& query) { return ProgramRunner::sqlite(file, query); }

// "name:id" of every clip in index order, and the indexes themselves.
QString order(const QString& file) {
  return sql(file, "SELECT group_concat(name || ':' || endEffect, ' ') FROM "
                   "(SELECT name, endEffect FROM QVRRoll ORDER BY \"index\");");
}
QString indexes(const QString& file) {
  return sql(file, "SELECT group_concat(\"index\", ' ') FROM (SELECT \"index\" FROM QVRRoll ORDER BY \"index\");");
}

// Waits until the file shows the expected order (a save through the program
// is done when its file has been renamed into place).
QString waitForOrder(const QString& file, const QString& expected, double seconds = 20) {
  QString got;
  for (int i = 0; i < int(seconds * 10); ++i) {
    if (QFileInfo(file).isFile()) {
      got = order(file);
      if (got == expected) return got;
    }
    QThread::msleep(100);
  }
  return got;
}

TEST(RunningOrder, ImportReorderSaveReopen) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  MediaFixtures media;
  cdk::test::MovieSpec spec;
  spec.frames = 25;
  ASSERT_FALSE(media.movie(spec, "Opening").isEmpty()) << media.lastError().toStdString();
  ASSERT_FALSE(media.wavTone({}, "Walk-in.wav").isEmpty()) << media.lastError().toStdString();
  ASSERT_FALSE(media.pngStill({320, 240}, 7, Qt::blue, "Logo.png").isEmpty());
  ASSERT_FALSE(media.jpegStill({320, 240}, 8, Qt::green, "Credits.jpg").isEmpty());

  const QString base = QDir(media.dir()).filePath("Running Order");
  const QString file = base + ".cdkrx";
  {
    ProgramRunner program;
    const QString show = program.startWithNewShow();
    ASSERT_FALSE(show.isEmpty()) << program.stderrLines().join('\n').toStdString();

    ASSERT_EQ(program.addClipsThroughPanel(show, media.dir(), {"Logo.png", "Opening.mov", "Walk-in.wav"}), "")
        << program.stderrLines().join('\n').toStdString();
    // The panel hands the files over in its own (name) order; the last one
    // is cued, and two moves up bring it to the top.
    ASSERT_FALSE(program.waitForWindow("Untitled").isEmpty());
    ASSERT_TRUE(program.pressKeys(show, "ctrl+Up"));
    ASSERT_TRUE(program.pressKeys(show, "ctrl+Up"));

    ASSERT_TRUE(program.pressKeys(show, "ctrl+s"));
    const QString savePanel = program.waitForWindow("Save As");
    ASSERT_FALSE(savePanel.isEmpty());
    ASSERT_TRUE(program.typeText(savePanel, base));
    ASSERT_TRUE(program.pressKeys(savePanel, "Return"));
    EXPECT_EQ(waitForOrder(file, "Walk-in:3 Logo:1 Opening:2"), "Walk-in:3 Logo:1 Opening:2");

    const QString named = program.waitForWindow("Running Order");
    ASSERT_FALSE(named.isEmpty());
    ASSERT_TRUE(program.pressKeys(named, "ctrl+q"));
    const QString confirm = program.waitForWindow("Close Show");
    ASSERT_FALSE(confirm.isEmpty()) << program.stderrLines().join('\n').toStdString();
    ASSERT_TRUE(program.pressKeys(confirm, "Return"));
    ASSERT_TRUE(program.waitForExit(20));
  }
  EXPECT_EQ(indexes(file), "0 1 2");

  {
    ProgramRunner program;
    ASSERT_TRUE(program.start({file}));
    const QString show = program.waitForWindow("Running Order");
    ASSERT_FALSE(show.isEmpty()) << program.stderrLines().join('\n').toStdString();
    // Nothing is cued after opening: the new clip goes to the end, is cued,
    // and moves up one place.
    ASSERT_EQ(program.addClipsThroughPanel(show, media.dir(), {"Credits.jpg"}), "")
        << program.stderrLines().join('\n').toStdString();
    ASSERT_FALSE(program.waitForWindow("Running Order").isEmpty());
    ASSERT_TRUE(program.pressKeys(show, "ctrl+Up"));
    ASSERT_TRUE(program.pressKeys(show, "ctrl+s"));
    EXPECT_EQ(waitForOrder(file, "Walk-in:3 Logo:1 Credits:4 Opening:2"), "Walk-in:3 Logo:1 Credits:4 Opening:2");
    ASSERT_TRUE(program.pressKeys(show, "ctrl+q"));
    const QString confirm = program.waitForWindow("Close Show");
    ASSERT_FALSE(confirm.isEmpty());
    ASSERT_TRUE(program.pressKeys(confirm, "Return"));
    ASSERT_TRUE(program.waitForExit(20));
  }
  EXPECT_EQ(indexes(file), "0 1 2 3");
  EXPECT_EQ(sql(file, "SELECT colorDepth FROM Show;"), "4");
  EXPECT_EQ(sql(file, "SELECT hasImage, freeze FROM QVRRoll WHERE name = 'Credits';"), "1|1");
  EXPECT_EQ(sql(file, "SELECT hasVideo FROM QVRRoll WHERE name = 'Opening';"), "1");
}

}  // namespace
