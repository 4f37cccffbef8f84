#pragma once
// The help menu's guides: PDFs in the folder "help" beside the program, each
// opened by its resource name with the desktop's default viewer.
//
// The actions work with or without a show open (the start panel's menus
// carry them too). A guide that is missing, or a desktop that cannot show
// it, is told to the operator with an alert on parent (application-modal
// when parent is null).

#include <QString>
#include <QStringList>

class QWidget;

namespace cdk {

struct HelpAction {
  const char* action;        // "displayHelp:"
  const char* resourceName;  // "CuedeckPlusUserGuide-x" (the file is <name>.pdf)
};

// The program's help actions, in menu order (Cuedeck Plus X: seven).
const QList<HelpAction>& helpActions();
// Another program's guides, set once at start-up before any menu is made;
// with userGuideWritesConsole NO the user guide opens without console lines.
void setHelpActions(const QList<HelpAction>& actions, bool userGuideWritesConsole);
bool isHelpAction(const QString& action);
// The resource name of a help action; empty for any other action.
QString helpResourceName(const QString& action);

// Looks the action's guide up and opens it. Answers whether the desktop took
// it; false (after the alert) for an unknown action, a missing guide or a
// desktop that could not open it.
bool displayHelpDocument(const QString& action, QWidget* parent);

// The alerts' texts.
inline constexpr const char* kHelpMissingMessage = "The help document could not be found.";
inline constexpr const char* kNoViewerMessage = "No program to show PDF documents is installed.";

}  // namespace cdk
