/*
 * Maps help actions to PDF names and opens the chosen one, raising an alert when that fails. The
 * table of actions and the console switch sit in one shared set, which setHelpActions can replace
 * as a whole; lookups, menus and displayHelpDocument all read from it.
 */
#include "document/help_documents.h"

#include "platform/log/log.h"
#include "platform/ui/resource_registry.h"
#include "platform/ui/sheet_runner.h"

#include <QCoreApplication>
#include <QDir>

namespace cdk {

namespace {

QList<HelpAction> standardHelpActions() {
  // The three pre-flight names hold one guide (the set-up of a Linux
  // machine); the menus title them by desktop.
  return {
      {"displayHelp:", "CuedeckPlusUserGuide-x"},
      {"displayShortcuts:", "CuedeckPlus-KeyboardShortcuts"},
      {"displaySystemSettingsVisualGuide3:", "PreFlight-Sonoma"},
      {"displaySystemSettingsVisualGuide:", "PreFlight-Monterey"},
      {"displaySystemSettingsVisualGuide2:", "PreFlight-Ventura"},
      {"displayKP40Guide:", "KP40UserGuide"},
      {"displayLS40Guide:", "LockstepUserGuide-X"},
  };
}

struct HelpSet {
  QList<HelpAction> actions = standardHelpActions();
  bool userGuideWritesConsole = true;
};

// A function-local static is built on first use, so the standard actions are there whatever order
// files are initialised in.
HelpSet& helpSet() {
  static HelpSet set;
  return set;
}

}  // namespace

const QList<HelpAction>& helpActions() { return helpSet().actions; }

// HelpAction holds bare character pointers, so the strings passed in must live as long as the
// program. References from helpActions show the new list afterwards.
void setHelpActions(const QList<HelpAction>& actions, bool userGuideWritesConsole) {
  helpSet().actions = actions;
  helpSet().userGuideWritesConsole = userGuideWritesConsole;
}

QString helpResourceName(const QString& action) {
  for (const HelpAction& h : helpActions())
    if (action == QLatin1String(h.action)) return QString::fromLatin1(h.resourceName);
  return QString();
}

// An entry with an empty resource name would count as no help action.
bool isHelpAction(const QString& action) { return !helpResourceName(action).isEmpty(); }

bool displayHelpDocument(const QString& action, QWidget* parent) {
  const QString name = helpResourceName(action);
  if (name.isEmpty()) return false;
  const bool userGuide = action == QLatin1String("displayHelp:") && helpSet().userGuideWritesConsole;
  if (userGuide) log::console(QStringLiteral("Display Help"));
  const QString path = helpDocumentPath(name);
  const bool opened = openDocumentWithDefaultViewer(path);
  if (userGuide) log::console(QStringLiteral("help path %1, succerss %2").arg(path).arg(opened ? 1 : 0));
  if (opened) return true;

  AlertSpec alert;
  // An empty path means the guide was not found; any other path means the guide was located but
  // the desktop did not open it.
  if (path.isEmpty()) {
    // The folder list may be empty, and first must not be called on an empty list, hence the test
    // below.
    const QStringList folders = helpDocumentFolders();
    alert.message = QString::fromLatin1(kHelpMissingMessage);
    alert.informativeText =
        QCoreApplication::translate("HelpDocuments", "\"%1.pdf\" belongs in %2. Building the program makes it there.")
            .arg(name, folders.isEmpty() ? QString() : QDir::toNativeSeparators(folders.first()));
  } else {
    alert.message = QString::fromLatin1(kNoViewerMessage);
    alert.informativeText =
        QCoreApplication::translate("HelpDocuments",
                                    "The desktop could not open \"%1\". Install a PDF viewer (for example "
                                    "evince or okular) and the xdg-utils package, or open the file by hand.")
            .arg(QDir::toNativeSeparators(path));
  }
  alert.buttons = {QStringLiteral("OK")};
  SheetRunner::runAlert(alert, parent);
  return false;
}

}  // namespace cdk
