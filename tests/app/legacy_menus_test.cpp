// The legacy program's menus: the shared menu bar under its own name, with
// only its three guides in the help menu, enabled by its own menu rules, and
// carried by its show window.
#include "app/app_menus.h"
#include "app/application_controller.h"
#include "app/application_policy.h"
#include "document/my_document.h"
#include "legacy/legacy_policies.h"
#include "platform/document_framework/application.h"
#include "platform/screens/display_capture.h"
#include "menu_states.h"
#include "support/show_document_world.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QWidget>
#include <gtest/gtest.h>

using namespace cdk;

namespace {

struct LegacyMenusWorld : test::ShowDocumentWorld {
  LegacyMenusWorld() {
    legacy::installLegacyPolicies();
    enter();
  }
  ~LegacyMenusWorld() { leave(); }
};

QStringList texts(const QList<QAction*>& actions) {
  QStringList t;
  for (QAction* a : actions) t << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return t;
}

QMenu* menuTitled(QMenuBar* bar, const QString& title) {
  for (QAction* a : bar->actions())
    if (a->text() == title) return a->menu();
  return nullptr;
}

}  // namespace

TEST(LegacyMenus, TheProgramsMenuAndHelpCarryOnlyItsOwnItems) {
  LegacyMenusWorld world;
  AppMenus menus(legacyApplicationPolicy().programName, {});
  QWidget window;
  QMenuBar* bar = menus.createMenuBar(&window);
  EXPECT_EQ(texts(bar->actions()), (QStringList{"Cuedeck Plus", "File", "Clip", "Geometry", "View", "Help"}));
  ASSERT_TRUE(menuTitled(bar, "Cuedeck Plus"));
  EXPECT_EQ(texts(menuTitled(bar, "Cuedeck Plus")->actions()),
            (QStringList{"About Cuedeck Plus", "-", "Hide Cuedeck Plus", "-", "Quit Cuedeck Plus"}));
  ASSERT_TRUE(menuTitled(bar, "Help"));
  EXPECT_EQ(texts(menuTitled(bar, "Help")->actions()),
            (QStringList{"Cuedeck Plus Help", "Keyboard Shortcuts", "-", "Pre-flight Guide (GNOME)"}));
  for (const char* gone : {"displaySystemSettingsVisualGuide2:", "displaySystemSettingsVisualGuide3:",
                           "displayKP40Guide:", "displayLS40Guide:"})
    EXPECT_EQ(menus.action(gone), nullptr) << gone;

  // Its test menu has no "Goto 10 Every 20 s"; the others keep their keys.
  qputenv("CDK_TEST_MENU", "1");
  const ApplicationPolicy policy = legacyApplicationPolicy();
  AppMenus tested(policy.programName, {}, nullptr, policy.testOperations);
  qunsetenv("CDK_TEST_MENU");
  EXPECT_EQ(tested.action("test20SecTens"), nullptr);
  ASSERT_NE(tested.action("testRandomTens"), nullptr);
  EXPECT_EQ(tested.action("testRandomTens")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F4")));
  ASSERT_NE(tested.action("testRandomKiosk"), nullptr);
  EXPECT_EQ(tested.action("testRandomKiosk")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F6")));
}

// The legacy rules through the menu bar's own items: duplicate needs a cued
// clip, "Save As…" and "Save" stay enabled, and on air only the program
// set-up, new clips and full screen are off.
TEST(LegacyMenus, ItemsFollowTheLegacyRules) {
  LegacyMenusWorld world;
  AppMenus menus(legacyApplicationPolicy().programName, {});
  auto* doc = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
  ASSERT_TRUE(doc);
  doc->importFilenames({"/nonexistent/a.mov", "/nonexistent/b.mov"}, 0);

  test::expectMenuStates(menus, *doc, {
      {"duplicateRoll:", false, true, true},
      {"saveDocumentAs:", true, true, true},
      {"saveDocument:", true, true, true},
      {"openProgramSettingsSheet:", true, true, false},
      {"import:", true, true, false},
      {"toggleFullScreen:", true, true, false},
      {"deleteRoll:", false, true, true},
      {"openEditMultipleWindow:", true, true, true},
      {"displayHelp:", true, true, true},
  });
  doc->close();
}

namespace {
class NoCapture : public DisplayCapture {
 public:
  void capture(int, quint32) override {}
  void releaseAll() override {}
  QSet<int> capturedScreens() const override { return {}; }
};
}  // namespace

// The show window the legacy delegate is asked to furnish gets the legacy
// menu bar.
TEST(LegacyMenus, TheShowWindowCarriesTheLegacyMenuBar) {
  LegacyMenusWorld world;
  Application application;
  application.setExitHandler([](int) {});
  Application::setShared(&application);
  NoCapture capture;
  // The windowed interface: the full-screen one would take over the screens.
  QSettings().setValue("openWithFullscreenInterface", false);
  {
    ApplicationController controller({&world.screens, &capture, &world.documents, &application},
                                     legacyApplicationPolicy());
    auto* doc = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->mainWindow());
    auto* bar = doc->mainWindow()->findChild<QMenuBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(texts(bar->actions()).value(0), "Cuedeck Plus");
    doc->close();
  }
  Application::setShared(nullptr);
  QSettings().remove("openWithFullscreenInterface");
}
