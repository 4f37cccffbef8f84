/*
 * Creates the program's menu actions once and places them in menu bars, sending each trigger to
 * the application or to the current document. The constructor fills actions_ through add(), keyed
 * by command name, and createMenuBar() shows these same QAction objects in each window's bar, so
 * an enabled state set by validate() holds for all of them. A trigger tries the application's
 * handlers first, then the current document, then the help documents. validate() follows the same
 * split, and runs at construction, on changes of focus window or documents, on a document's
 * commandStateChanged and before a menu opens.
 */
#include "app/app_menus.h"

#include "document/help_documents.h"
#include "platform/document_framework/document.h"

#include <QAction>
#include <QGuiApplication>
#include <QWindow>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace cdk {

bool AppMenus::testMenuWanted() { return qEnvironmentVariable("CDK_TEST_MENU") == QLatin1String("1"); }

AppMenus::AppMenus(AppCommands commands, QObject* parent)
    : AppMenus(QStringLiteral("Cuedeck Plus X"), std::move(commands), parent) {}

AppMenus::AppMenus(const QString& programName, AppCommands commands, QObject* parent,
                   const QStringList& testOperations)
    : QObject(parent), programName_(programName), app_(std::move(commands)) {
  // Commands listed here belong to the application and work with no document open. The table must
  // be filled before validate() runs below, which would otherwise treat them as document commands.
  appHandlers_ = {
      {"newDocument:", app_.newDocument},   {"openDocument:", app_.openDocument},
      {"openLastPath:", app_.openLastPath}, {"showAboutBox:", app_.showAboutBox},
      {"hide:", app_.hide},                 {"terminate:", app_.terminate},
  };
  add("showAboutBox:", tr("About %1").arg(programName_));
  add("hide:", tr("Hide %1").arg(programName_));
  add("terminate:", tr("Quit %1").arg(programName_), "Ctrl+Q");

  add("newDocument:", tr("New Show"), "Ctrl+N");
  add("openDocument:", tr("Open Show…"), "Ctrl+O");
  add("openLastPath:", tr("Open Last Show"));
  add("performClose:", tr("Close"), "Ctrl+W");
  add("saveDocument:", tr("Save"), "Ctrl+S");
  add("saveDocumentAs:", tr("Save As…"), "Ctrl+Shift+S");
  add("revertDocumentToSaved:", tr("Revert to Saved"));
  add("printDocument:", tr("Print Clip List…"), "Ctrl+P");
  add("printLog:", tr("Print Show Log…"));
  add("showLog:", tr("Show Log…"));

  // A checkable action flips its own check mark before triggered() is emitted, so a handler that
  // runs then finds the new state already set.
  add("toggleFullScreen:", tr("Full Screen"))->setCheckable(true);
  add("openSetupRemoteWindow:", tr("Remote Control…"));
  add("overrideAspectRatio:", tr("Output Display…"));
  add("openProgramSettingsSheet:", QStringLiteral("Program Setup..."));
  add("toggleLock:", tr("Lock Program Controls"))->setCheckable(true);
  add("import:", tr("New Clips"), "Ctrl+I");
  add("deleteRoll:", tr("Remove Clip"), "Ctrl+Backspace");
  add("duplicateRoll:", tr("Duplicate Clip"), "Ctrl+D");
  add("moveUp:", tr("Move Up"), "Ctrl+Up");
  add("moveDown:", tr("Move Down"), "Ctrl+Down");
  add("setPosterFrame:", tr("Set Poster Frame"));
  add("toggleFadeIn:", tr("Fade In"))->setCheckable(true);
  add("toggleFadeOut:", tr("Fade Out"))->setCheckable(true);
  add("relocateMovie:", QStringLiteral("Locate Clip"));
  add("openEditMultipleWindow:", QStringLiteral("Edit Multiple..."));
  // Geometry and levels of the cued clip, then of the clip on air.
  add("copyGeometryPreview:", tr("Copy Geometry"));
  add("pasteGeometryPreview:", tr("Paste Geometry"));
  add("resetGeometryButton:", tr("Reset Geometry"));
  add("copyLevelsPreview:", tr("Copy Levels"));
  add("pasteLevelsPreview:", tr("Paste Levels"));
  add("resetLevels:", tr("Reset Levels"));
  add("copyGeometryProgram:", tr("Copy Geometry on Air"));
  add("pasteGeometryProgram:", tr("Paste Geometry on Air"));
  add("resetGeometryProgram:", tr("Reset Geometry on Air"));
  add("copyLevelsProgram:", tr("Copy Levels on Air"));
  add("pasteLevelsProgram:", tr("Paste Levels on Air"));
  add("resetLevelsProgram:", tr("Reset Levels on Air"));

  // Only the guides this program has.
  const std::pair<const char*, QString> guides[] = {
      {"displayHelp:", tr("%1 Help").arg(programName_)},
      {"displayShortcuts:", tr("Keyboard Shortcuts")},
      // One pre-flight guide for Linux, with a part for each of these desktops.
      {"displaySystemSettingsVisualGuide:", tr("Pre-flight Guide (GNOME)")},
      {"displaySystemSettingsVisualGuide2:", tr("Pre-flight Guide (KDE Plasma)")},
      {"displaySystemSettingsVisualGuide3:", tr("Pre-flight Guide (Xfce)")},
      {"displayKP40Guide:", tr("KP40 Controller Guide")},
      {"displayLS40Guide:", tr("Lockstep Guide")},
  };
  // A guide that isHelpAction() does not know gets no action, and build() later passes over its
  // name in the Help menu.
  for (const auto& [command, title] : guides)
    if (isHelpAction(command)) add(command, title, command == QLatin1String("displayHelp:") ? "F1" : QString());
  // Kept in a member so that createMenuBar() decides about the Test menu by the same answer that
  // created its actions, even if the environment changes later.
  testMenu_ = testMenuWanted();
  if (testMenu_) {
    // The stress tests and the test window, for whoever set CDK_TEST_MENU=1;
    // each test has a key, so a script can start them.
    const char* const tests[][2] = {{"testRandomSelection", "Random Selections"}, {"testRandomTakes", "Random Takes"},
                                    {"testRandomEnds", "Random End Alls"},        {"testRandomTens", "Random Goto 10s"},
                                    {"test20SecTens", "Goto 10 Every 20 s"},      {"testRandomKiosk", "Random Full Screen"}};
    // A test keeps its key where the program has fewer tests.
    int key = 0;
    for (const auto& t : tests) {
      // Counted before the check, so the number follows the place in the table: if testRandomTens
      // is the only test offered, it still gets Ctrl+Shift+F4 and not F1.
      ++key;
      if (testOperations.contains(QLatin1String(t[0])))
        add(t[0], tr(t[1]), QStringLiteral("Ctrl+Shift+F%1").arg(key));
    }
    add("openTestWindow", tr("Test Window"));
  }
  validate();
  // Shortcuts of disabled actions are swallowed, so the enabled states must
  // follow the window in front, not only the menus as they open.
  connect(qApp, &QGuiApplication::focusWindowChanged, this, &AppMenus::validate);
  // ...and the state of the show.
  connect(&DocumentController::shared(), &DocumentController::documentAdded, this,
          [this](Document* d) {
            // Each document is connected as it is added; Qt drops the connection when either side
            // is destroyed. The call that follows is needed because adding a document can change
            // which commands apply before it reports any change itself.
            connect(d, &Document::commandStateChanged, this, &AppMenus::validate);
            validate();
          });
  connect(&DocumentController::shared(), &DocumentController::documentRemoved, this, &AppMenus::validate);
}

// The action is owned by this object, not by a window, and carries the command as its object name.
// Commands must be unique: a second add() under the same name would replace the entry in actions_
// while the first action lived on.
QAction* AppMenus::add(const QString& command, const QString& title, const QString& shortcut) {
  auto* a = new QAction(title, this);
  a->setObjectName(command);
  if (!shortcut.isEmpty()) a->setShortcut(QKeySequence(shortcut));
  // The shortcut fires only in a window that holds the action, which is why createMenuBar() must
  // also add the actions to the window.
  a->setShortcutContext(Qt::WindowShortcut);
  connect(a, &QAction::triggered, this, [this, command] {
    // value() gives an empty function for a command without a handler, and the trigger then goes
    // on to the document.
    if (auto h = appHandlers_.value(command)) {
      h();
      return;
    }
    // Looked up at the moment of the trigger, so one shared action serves whichever document is
    // current then.
    if (Document* d = DocumentController::shared().currentDocument())
      d->handleAction(command);
    else if (isHelpAction(command))  // the start panel's help menu
      displayHelpDocument(command, nullptr);
  });
  actions_.insert(command, a);
  return a;
}

void AppMenus::validate() {
  Document* doc = DocumentController::shared().currentDocument();
  for (auto it = actions_.cbegin(); it != actions_.cend(); ++it) {
    if (appHandlers_.contains(it.key())) {
      // Application commands stay enabled, except that opening the last show asks canOpenLast;
      // where no such callback was given it stays enabled too.
      it.value()->setEnabled(it.key() != "openLastPath:" || !app_.canOpenLast || app_.canOpenLast());
    } else {
      // The document decides about its own commands, from the command and its title. With no
      // current document only the help actions remain enabled, matching what a trigger can do
      // then.
      it.value()->setEnabled(doc ? doc->validateMenuItem(it.key(), it.value()->text()) : isHelpAction(it.key()));
    }
  }
}

QMenu* AppMenus::build(QMenuBar* bar, const QString& title, const QStringList& commands) {
  QMenu* m = bar->addMenu(title);
  bool pendingSeparator = false;
  for (const QString& c : commands) {
    if (c.isEmpty()) {
      // An empty name only notes that a separator is due; it is drawn when a further action
      // follows. So a menu never begins or ends with one, and missing groups leave no double line:
      // without the three pre-flight guides, the two marks around them in the Help menu give a
      // single separator.
      pendingSeparator = !m->isEmpty();
      continue;
    }
    QAction* a = actions_.value(c);
    if (!a) continue;  // a command this program does not have
    if (pendingSeparator) m->addSeparator();
    pendingSeparator = false;
    m->addAction(a);
  }
  // Catches changes of state that no signal announced before the menu is seen.
  connect(m, &QMenu::aboutToShow, this, &AppMenus::validate);
  return m;
}

// May be called for several windows: each gets a bar of its own, owned by the window, while the
// actions stay shared and owned by this object, which therefore has to outlive their use.
QMenuBar* AppMenus::createMenuBar(QWidget* window) {
  auto* bar = new QMenuBar(window);
  // Keeps the bar inside the window where the desktop would otherwise take it into a global menu.
  bar->setNativeMenuBar(false);
  build(bar, programName_, {"showAboutBox:", "", "hide:", "", "terminate:"});
  build(bar, tr("File"),
        {"newDocument:", "openDocument:", "openLastPath:", "", "performClose:", "saveDocument:", "saveDocumentAs:",
         "revertDocumentToSaved:", "", "showLog:", "printDocument:", "printLog:"});
  build(bar, tr("Clip"),
        {"import:", "deleteRoll:", "duplicateRoll:", "", "moveUp:", "moveDown:", "", "setPosterFrame:", "",
         "toggleFadeIn:", "toggleFadeOut:", "", "relocateMovie:", "openEditMultipleWindow:"});
  build(bar, tr("Geometry"),
        {"copyGeometryPreview:", "pasteGeometryPreview:", "resetGeometryButton:", "", "copyLevelsPreview:",
         "pasteLevelsPreview:", "resetLevels:", "", "copyGeometryProgram:", "pasteGeometryProgram:",
         "resetGeometryProgram:", "", "copyLevelsProgram:", "pasteLevelsProgram:", "resetLevelsProgram:"});
  build(bar, tr("View"),
        {"toggleFullScreen:", "", "openSetupRemoteWindow:", "", "overrideAspectRatio:", "openProgramSettingsSheet:",
         "toggleLock:"});
  // Without this check an empty Test menu would appear, since build() adds the menu before it
  // looks for any action.
  if (testMenu_)
    build(bar, tr("Test"),
          {"testRandomSelection", "testRandomTakes", "testRandomEnds", "testRandomTens", "test20SecTens",
           "testRandomKiosk", "", "openTestWindow"});
  build(bar, tr("Help"),
        {"displayHelp:", "displayShortcuts:", "", "displaySystemSettingsVisualGuide:",
         "displaySystemSettingsVisualGuide2:", "displaySystemSettingsVisualGuide3:", "", "displayKP40Guide:",
         "displayLS40Guide:"});
  // Shortcuts work only for actions that belong to a widget of the window.
  window->addActions(actions_.values());
  return bar;
}

}  // namespace cdk
