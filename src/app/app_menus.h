#pragma once
// The application's menus. One set of actions is shared by every window's
// menu bar (the start panel carries one, as do the show windows: with no
// global menu bar each window needs its own, so the program can always be
// quit). Commands the application handles go to its delegate; the others go
// to the frontmost document, and are enabled only when it can do them.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "engine/stress_tests.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace cdk {

class AppMenus : public QObject {
  Q_OBJECT
 public:
  struct AppCommands {
    std::function<void()> newDocument, openDocument, openLastPath, showAboutBox, hide, terminate;
    std::function<bool()> canOpenLast;
  };
  AppMenus(AppCommands commands, QObject* parent = nullptr);
  // programName names the program's own menu and its items ("Quit <name>");
  // the help menu holds the program's help actions; the test menu, when
  // wanted, the stress tests named in testOperations.
  AppMenus(const QString& programName, AppCommands commands, QObject* parent = nullptr,
           const QStringList& testOperations = StressTests::operationNames());

  // A menu bar for window (placed in its layout by the caller).
  QMenuBar* createMenuBar(QWidget* window);

  // The action sending the given command ("newDocument:", "saveDocument:",
  // "toggleFullScreen:", ...), or null.
  QAction* action(const QString& command) const { return actions_.value(command); }
  // The hidden test menu (the stress tests, the test window) is built only
  // when the environment has CDK_TEST_MENU=1.
  static bool testMenuWanted();
  // Re-evaluates every action's enabled state.
  void validate();

 private:
  QAction* add(const QString& command, const QString& title, const QString& shortcut = {});
  QMenu* build(QMenuBar* bar, const QString& title, const QStringList& commands);

  QString programName_;
  AppCommands app_;
  QHash<QString, QAction*> actions_;
  QHash<QString, std::function<void()>> appHandlers_;
  bool testMenu_ = false;  // asked once, when the menus are made
};

}  // namespace cdk
