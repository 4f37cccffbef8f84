// The menus follow the show's state as it changes, not only when a menu
// opens: a shortcut of a disabled item does nothing.
#include "app/app_menus.h"
#include "document/help_documents.h"
#include "document/my_document.h"
#include "platform/ui/desktop_opener.h"
#include "platform/ui/resource_registry.h"
#include "menu_states.h"
#include "support/show_document_world.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QTemporaryDir>
#include <QMenuBar>
#include <QWidget>

#include "platform/log/log.h"
#include <gtest/gtest.h>

using namespace cdk;

namespace {

// Two screens, virtual time and a document controller that makes show
// documents, for menus made before or after the show they follow; left
// however the test ends.
struct MenusWorld : test::ShowDocumentWorld {
  MenusWorld() { enter(); }
  ~MenusWorld() { leave(); }
};

}  // namespace

TEST(AppMenus, ClipCommandsFollowTheShowsState) {
  MenusWorld world;
  AppMenus menus({});
  auto enabled = [&](const char* command) { return menus.action(command)->isEnabled(); };

  auto* doc = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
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
}

// The help menu works with no show open (the start panel's menus) and with
// one; the print and log items follow the show.
TEST(AppMenus, HelpWorksWithAndWithoutAShowAndPrintFollowsTheShow) {
  MenusWorld world;
  QTemporaryDir help;
  ASSERT_TRUE(help.isValid());
  setHelpDocumentFolders({help.path()});
  for (const HelpAction& h : helpActions()) {
    QFile f(QDir(help.path()).filePath(QString::fromLatin1(h.resourceName) + ".pdf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  RecordingDesktopOpener opener;
  ScopedDesktopOpener useOpener(&opener);
  AppMenus menus({});
  auto enabled = [&](const QString& command) { return menus.action(command)->isEnabled(); };

  // No show: help yes, the show's commands no.
  for (const HelpAction& h : helpActions()) EXPECT_TRUE(enabled(h.action)) << h.action;
  for (const char* c : {"printDocument:", "printLog:", "showLog:", "saveDocument:"}) EXPECT_FALSE(enabled(c)) << c;
  EXPECT_EQ(menus.action("displayHelp:")->shortcut(), QKeySequence(Qt::Key_F1));
  menus.action("displayShortcuts:")->trigger();
  ASSERT_EQ(opener.opened.size(), 1);
  EXPECT_TRUE(opener.opened[0].toLocalFile().endsWith("/CuedeckPlus-KeyboardShortcuts.pdf"));

  // Titles speak of this system's desktops only.
  for (const HelpAction& h : helpActions())
    for (const char* other : {"Monterey", "Ventura", "Sonoma", "macOS", "Mac OS"})
      EXPECT_FALSE(menus.action(h.action)->text().contains(other)) << h.action;

  auto* doc = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
  ASSERT_TRUE(doc);
  for (bool onAir : {false, true}) {
    doc->setProgramMode(onAir);
    for (const HelpAction& h : helpActions()) EXPECT_TRUE(enabled(h.action)) << h.action << onAir;
    for (const char* c : {"printDocument:", "printLog:", "showLog:"}) EXPECT_TRUE(enabled(c)) << c << onAir;
  }
  doc->setProgramMode(false);
  opener.opened.clear();
  menus.action("displayKP40Guide:")->trigger();
  ASSERT_EQ(opener.opened.size(), 1);
  EXPECT_TRUE(opener.opened[0].toLocalFile().endsWith("/KP40UserGuide.pdf"));

  doc->close();
  setHelpDocumentFolders({});
}

// The items of locating clips, the edit-multiple sheet and geometry and
// levels are enabled where the menu rules say.
TEST(AppMenus, LocateEditMultipleAndGeometryItemsFollowTheRules) {
  MenusWorld world;
  AppMenus menus({});
  auto* doc = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
  ASSERT_TRUE(doc);
  doc->importFilenames({"/nonexistent/a.mov", "/nonexistent/b.mov"}, 0);

  test::expectMenuStates(menus, *doc, {
      {"relocateMovie:", false, true, false},
      {"openEditMultipleWindow:", true, true, false},
      {"resetGeometryButton:", false, true, true},
      {"resetLevels:", false, true, true},
      {"copyGeometryPreview:", true, true, true},
      {"pasteLevelsPreview:", true, true, true},
      {"copyLevelsProgram:", true, true, true},
      {"resetGeometryProgram:", true, true, true},
  });
  doc->close();
}

// The test menu is there only with CDK_TEST_MENU=1; its items reach the
// frontmost show, each stress test on its own key. The full-screen item is
// off on air.
TEST(AppMenus, TheTestMenuComesOnlyWithItsVariableAndReachesTheShow) {
  MenusWorld world;
  auto* doc = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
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
}
