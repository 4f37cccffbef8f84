// The menus follow the show's state as it changes, not only when a menu
// opens: a shortcut of a disabled item does nothing.
#include "app/app_menus.h"
#include "document/my_document.h"
#include "platform/screens/fake_screens.h"
#include "platform/time/virtual_scheduler.h"

#include <QAction>
#include <QMenuBar>
#include <QWidget>

#include "platform/log/log.h"
#include <gtest/gtest.h>

using namespace cdk;

TEST(AppMenus, ClipCommandsFollowTheShowsState) {
  FakeScreenProvider screens;
  screens.setScreens({fakeScreen(1280, 720, 1), fakeScreen(1920, 1080, 2)});
  screens.install();
  VirtualScheduler scheduler;
  Scheduler::setMain(&scheduler);
  DocumentController documents;
  DocumentController::setShared(&documents);
  documents.setDocumentFactory([] { return std::make_unique<MyDocument>(); });
  AppMenus menus({});
  auto enabled = [&](const char* command) { return menus.action(command)->isEnabled(); };

  auto* doc = static_cast<MyDocument*>(documents.openUntitledDocumentAndDisplay());
  ASSERT_TRUE(doc);
  EXPECT_FALSE(enabled("deleteRoll:")) << "nothing cued";
  EXPECT_TRUE(enabled("duplicateRoll:"));
  EXPECT_TRUE(enabled("import:"));

  doc->importFilenames({"/nonexistent/a.mov", "/nonexistent/b.mov", "/nonexistent/c.mov"}, 0);
  EXPECT_TRUE(enabled("deleteRoll:")) << "the last clip added is cued";
  EXPECT_TRUE(enabled("moveUp:"));
  EXPECT_FALSE(enabled("moveDown:"));
  doc->nextRollController().setSelectionIndex(0);
  EXPECT_FALSE(enabled("moveUp:"));
  EXPECT_TRUE(enabled("moveDown:"));
  EXPECT_FALSE(enabled("saveDocumentAs:")) << "never";
  EXPECT_FALSE(enabled("setPosterFrame:")) << "the cue has no video";

  doc->setProgramMode(true);
  EXPECT_FALSE(enabled("import:"));
  EXPECT_FALSE(enabled("saveDocument:"));
  EXPECT_FALSE(enabled("deleteRoll:"));
  EXPECT_FALSE(enabled("revertDocumentToSaved:"));
  EXPECT_TRUE(enabled("moveDown:"));
  doc->setProgramMode(false);
  EXPECT_TRUE(enabled("import:"));

  doc->close();
  DocumentController::setShared(nullptr);
  Scheduler::setMain(nullptr);
}

// The test menu is there only with CDK_TEST_MENU=1; its items reach the
// frontmost show, each stress test on its own key. The full-screen item is
// off on air.
TEST(AppMenus, TheTestMenuComesOnlyWithItsVariableAndReachesTheShow) {
  FakeScreenProvider screens;
  screens.setScreens({fakeScreen(1280, 720, 1), fakeScreen(1920, 1080, 2)});
  screens.install();
  VirtualScheduler scheduler;
  Scheduler::setMain(&scheduler);
  DocumentController documents;
  DocumentController::setShared(&documents);
  documents.setDocumentFactory([] { return std::make_unique<MyDocument>(); });
  auto* doc = static_cast<MyDocument*>(documents.openUntitledDocumentAndDisplay());
  ASSERT_TRUE(doc);
  const QStringList tests = {"testRandomSelection", "testRandomTakes", "testRandomEnds",
                             "testRandomTens",      "test20SecTens",   "testRandomKiosk"};
  {
    qunsetenv("CDK_TEST_MENU");
    AppMenus menus({});
    for (const QString& t : tests) EXPECT_EQ(menus.action(t), nullptr) << t.toStdString();
    EXPECT_EQ(menus.action("openTestWindow"), nullptr);
    QWidget window;
    QMenuBar* bar = menus.createMenuBar(&window);
    for (QAction* a : bar->actions()) EXPECT_NE(a->text(), "Test");
  }
  qputenv("CDK_TEST_MENU", "1");
  AppMenus menus({});
  qunsetenv("CDK_TEST_MENU");
  QWidget window;
  QMenuBar* bar = menus.createMenuBar(&window);
  QStringList titles;
  for (QAction* a : bar->actions()) titles << a->text();
  EXPECT_TRUE(titles.contains("Test"));
  for (int i = 0; i < tests.size(); ++i) {
    QAction* a = menus.action(tests[i]);
    ASSERT_NE(a, nullptr) << tests[i].toStdString();
    EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(a->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F%1").arg(i + 1)));
  }
  log::Capture capture;
  menus.action("testRandomTakes")->trigger();
  EXPECT_EQ(capture.consoleLines().size(), 1);
  EXPECT_TRUE(capture.consoleLines().value(0).startsWith("Taking, waiting "));
  menus.action("openTestWindow")->trigger();
  ASSERT_NE(doc->testWindow(), nullptr);
  EXPECT_TRUE(doc->testWindow()->isVisible());

  ASSERT_NE(menus.action("toggleFullScreen:"), nullptr);
  EXPECT_TRUE(menus.action("toggleFullScreen:")->isEnabled());
  doc->setProgramMode(true);
  menus.validate();  // (these menus came after the show, so nothing tells them)
  EXPECT_FALSE(menus.action("toggleFullScreen:")->isEnabled());
  doc->setProgramMode(false);

  doc->close();
  DocumentController::setShared(nullptr);
  Scheduler::setMain(nullptr);
}
