#pragma once
// The legacy program's remote controller: the same controller as Cuedeck
// Plus X with its own rules. It remembers no mode and no reply port (every
// show window starts in "No Control", a switch to UDP starts with the reply
// port at 7000), its clean-up chooses "No Control" as the operator would, it
// writes its own console lines, shows its states in its own colours, and
// its set-up sheet and alerts have the legacy background.

#include "remote/remote_controller.h"

#include <QColor>
#include <QString>

namespace cdk::legacy {

// The colour a status text is shown in: olive while listening, dark green
// when connected (the KP40 controller a little lighter), blue for UDP,
// black for no state or a server's name; a port failure stays red.
QColor legacyStatusColor(const QString& text, RemoteController::StatusColor standard);

// The background of the remote set-up sheet and of the remote's alerts.
// The one place to change when the program's windows get their tint
// elsewhere.
QColor legacyRemoteTint();

RemoteController::Rules legacyRemoteRules();

// Every remote controller made from now on follows the legacy rules, and
// every show window gets one through the legacy remote control.
//
// For the end-to-end tests, which choose a remote mode the way the operator
// does, the environment variable CDK_TEST_REMOTE_SETUP=1 opens the set-up
// sheet once the show window has loaded (where Cuedeck Plus X brings a
// remembered mode back).
void installLegacyRemoteControl();

}  // namespace cdk::legacy
