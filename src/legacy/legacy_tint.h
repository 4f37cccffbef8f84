#pragma once
// The legacy program's tint: a grey with a touch of mauve (device RGB 0.563,
// 0.55, 0.56) behind its own alerts, sheets and panels, so an operator can
// tell at a glance which of the two programs is asking. The platform's
// window tint applies it to the windows picked here as they show:
//  - alerts by their message (the two version alerts, the question before
//    show-log entries are deleted, the aspect-ratio alert; the screen-count
//    alert is the program's own and carries the tint itself);
//  - the open and save panels of show files (every panel that offers the
//    show-file extension);
//  - windows by object name (the start and about panels, the save-changes
//    and confirm-close sheets, the show-log sheet, the incompatible-display
//    window).
// Other alerts (the Capsulo warning, for one) keep the normal look.

#include <QColor>
#include <QStringList>

class QWidget;

namespace cdk::legacy {

QColor legacyTint();

// Installs the tint for the process (at start-up, before any window shows).
void installLegacyTint();

// More of the program's windows that wear the tint, for the parts that
// bring their own: windows by object name, alerts by their message.
void tintWindowsNamed(const QStringList& objectNames);
void tintAlertsWithText(const QStringList& messages);

// Whether window wears the tint.
bool wearsLegacyTint(const QWidget& window);

}  // namespace cdk::legacy
