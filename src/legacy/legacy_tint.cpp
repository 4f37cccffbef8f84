/*
 * Decides which windows wear the legacy tint and hands that decision to the platform as a
 * predicate. Two process-wide sets, one of object names and one of alert messages, hold the
 * choices; other parts may add to them, and the predicate reads them at each call, so additions
 * made after installation count too.
 */
#include "legacy/legacy_tint.h"

#include "document/my_document.h"
#include "document/show_file_policy.h"
#include "document/show_log_sheet.h"
#include "platform/ui/window_tint.h"

#include <QSet>
#include <QWidget>

namespace cdk::legacy {

namespace {

// The set is built on first use, so callers need not care about the initialisation order of static
// objects.
QSet<QString>& tintedNames() {
  static QSet<QString> names = {
      QStringLiteral("panel"),             // the start panel
      QStringLiteral("aboutBox"),
      QStringLiteral("SaveChangesWindow"),
      QStringLiteral("ConfirmClose"),
      QStringLiteral("MainLogWindow"),     // the show-log sheet
      QStringLiteral("incompatibleDisplayAlert"),
  };
  return names;
}

QSet<QString>& tintedAlerts() {
  static QSet<QString> texts = {
      QString::fromLatin1(MyDocument::kCanNotReadMessage),
      QString::fromLatin1(MyDocument::kNewerVersionMessage),
      QString::fromLatin1(MainLogWindow::kDeleteQuestion),
      QStringLiteral("Aspect ratio has changed!"),
  };
  return texts;
}

}  // namespace

QColor legacyTint() { return QColor::fromRgbF(0.563f, 0.55f, 0.56f, 1.0f); }

void installLegacyTint() { WindowTint::install(legacyTint(), wearsLegacyTint); }

void tintWindowsNamed(const QStringList& objectNames) {
  for (const QString& n : objectNames) tintedNames().insert(n);
}

void tintAlertsWithText(const QStringList& messages) {
  for (const QString& m : messages) tintedAlerts().insert(m);
}

bool wearsLegacyTint(const QWidget& window) {
  // A window with alert text is judged by that text alone, even if its object name is listed; the
  // match is exact.
  if (const QString text = WindowTint::alertText(window); !text.isEmpty()) return tintedAlerts().contains(text);
  const QStringList patterns = WindowTint::panelPatterns(window);
  if (!patterns.isEmpty()) {
    // The extension is read at each call, so the test follows the show-file policy in force; a
    // panel with other patterns is refused without a look at its name.
    const QString show = QStringLiteral("*.") + showFilePolicy().fileExtension;
    return patterns.contains(show, Qt::CaseInsensitive);
  }
  return !window.objectName().isEmpty() && tintedNames().contains(window.objectName());
}

}  // namespace cdk::legacy
