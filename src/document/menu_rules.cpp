/*
 * Decides whether a menu item is enabled from its action, title, the show's state and the
 * program's rules. The first matching test answers, so order matters: the program's exceptions
 * come before the cue tests, and those before the on-air branch.
 */
#include "document/menu_rules.h"

#include <QStringList>

namespace cdk {

bool menuItemEnabled(const QString& action, const QString& title, const MenuState& s, const MenuRules& rules) {
  if (rules.duplicateAlwaysEnabled && action == QLatin1String("duplicateRoll:")) return true;
  if (rules.saveAsDisabled && title == QStringLiteral("Save As\u2026")) return false;
  if (title == QLatin1String("Move Up") && (!s.canSelectPrevious || !s.hasCue)) return false;
  if (title == QLatin1String("Move Down") && (!s.canSelectNext || !s.hasCue)) return false;
  static const QStringList needCue = {"deleteRoll:",   "toggleFadeIn:", "toggleFadeOut:",   "resetGeometryButton:",
                                      "resetLevels:",  "setMarkIn:",    "setMarkOut:",      "setPosterFrame:",
                                      "relocateMovie:"};
  if ((needCue.contains(action) || action == QLatin1String("duplicateRoll:")) && !s.hasCue) return false;
  // This branch always returns, so the tests after it apply only off air. Reverting, for example,
  // is refused outright here, but below it depends on unsaved changes.
  if (s.programMode) {
    if (rules.onAirDisabledTitles.contains(title)) return false;
    // Reloading the show under the playing outputs would pull the clips away
    // from them.
    if (action == QLatin1String("revertDocumentToSaved:")) return false;
    return true;
  }
  if (action == QLatin1String("setPosterFrame:") && !s.cueHasVideo) return false;
  if (action == QLatin1String("revertDocumentToSaved:") && !s.documentDirty) return false;
  if (action == QLatin1String("openMonitorAspectWindow:") && s.externalDisplayPresent) return false;
  return true;
}

}  // namespace cdk
