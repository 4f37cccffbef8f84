/*
 * Sets up the show-file and show-window policies and then the help, transformer, remote-command
 * and tint parts, through one start-up call.
 */
#include "legacy/legacy_policies.h"

#include "legacy/legacy_remote.h"
#include "legacy/legacy_show_window.h"
#include "legacy/legacy_tint.h"
#include "legacy/legacy_transformers.h"

namespace cdk::legacy {

ShowFilePolicy legacyShowFilePolicy() {
  ShowFilePolicy p;
  p.storeVersion = 200.0;
  p.oldestOpened = 200.0;
  p.newestOpened = 200.0;
  p.fileExtension = QStringLiteral("cdkq");
  return p;
}

void installLegacyPolicies() {
  setShowFilePolicy(legacyShowFilePolicy());
  ShowWindowPolicy window = legacyShowWindowPolicy();
  // The document rules go into this local policy first, so the next line hands over the combined
  // result.
  applyLegacyDocumentRules(window);
  setShowWindowPolicy(window);
  installLegacyHelpAndLogging();
  installLegacyValueTransformers();
  installLegacyRemoteCommands();
  installLegacyTint();
}

}  // namespace cdk::legacy
