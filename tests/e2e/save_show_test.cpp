// The real program makes a new show, saves it through the save panel as a
// person would (keys into the panel), quits, and the file on disk is a show
// of this version with the second screen's shape.
#include "support/program_runner.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using cdk::test::ProgramRunner;

TEST(SaveShow, NewShowSavedThroughThePanelIsAVersion201ShowOfTheSecondScreen) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  ProgramRunner program;
  const QString show = program.startWithNewShow();
  ASSERT_FALSE(show.isEmpty()) << "New Show opens an untitled show window\n"
                               << program.stderrLines().join('\n').toStdString();

  ASSERT_TRUE(program.pressKeys(show, "ctrl+s"));
  const QString savePanel = program.waitForWindow("Save As");
  ASSERT_FALSE(savePanel.isEmpty()) << "Save of a new show asks where";
  // Typed without the extension: the panel adds it.
  const QString base = QDir(program.home()).filePath("Opening Night");
  ASSERT_TRUE(program.typeText(savePanel, base));
  ASSERT_TRUE(program.pressKeys(savePanel, "Return"));
  const QString named = program.waitForWindow("Opening Night");
  ASSERT_FALSE(named.isEmpty()) << "the window takes the show's name";

  // Quit: the clean show asks its confirm-close question; Return is Okay.
  ASSERT_TRUE(program.pressKeys(named, "ctrl+q"));
  const QString confirm = program.waitForWindow("Close Show");
  ASSERT_FALSE(confirm.isEmpty());
  ASSERT_TRUE(program.pressKeys(confirm, "Return"));
  ASSERT_TRUE(program.waitForExit(20));
  EXPECT_EQ(program.process().exitCode(), 0);

  const QString file = base + ".cdkrx";
  ASSERT_TRUE(QFileInfo(file).isFile());
  EXPECT_EQ(ProgramRunner::sqlite(file, "SELECT count(*) FROM Show;"), "1");
  EXPECT_EQ(ProgramRunner::sqlite(file, "SELECT value FROM metadata WHERE key = 'versionNumber';"), "201.0");
  EXPECT_EQ(ProgramRunner::sqlite(file, "SELECT printf('%.4f', aspectRatio) FROM Show;"), "0.5625");
}
