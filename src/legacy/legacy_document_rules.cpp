/*
 * Turns the legacy program's differences into plain values: two functions return filled rule sets,
 * one writes into a show window policy, and one sets the help guides and the playback log.
 */
#include "legacy/legacy_document_rules.h"

#include "document/help_documents.h"
#include "platform/log/log.h"

namespace cdk::legacy {

ProgramControl::TakeRules legacyTakeRules() {
  ProgramControl::TakeRules r;
  r.takeDelay = 0;
  r.setLoopDelay = 0.1;
  r.setLinkDelay = 0.3;
  r.firstTakeSetsViewProgramMode = false;
  r.previewBoxFollowsAir = false;
  r.buttonGuardedEndAllAndGotos = true;
  r.keepPreviewOnEmptyCue = true;
  return r;
}

MenuRules legacyMenuRules() {
  MenuRules r;
  r.duplicateAlwaysEnabled = false;
  r.saveAsDisabled = false;
  r.onAirDisabledTitles = {QStringLiteral("Program Setup..."), QStringLiteral("New Clips"),
                           QStringLiteral("Full Screen")};
  return r;
}

void applyLegacyDocumentRules(ShowWindowPolicy& policy) {
  // Replaces the whole menu rule set, so menu rules put into the policy earlier are lost; the
  // lines below overwrite single fields and leave the rest of the policy as it was.
  policy.menuRules = legacyMenuRules();
  policy.stressRules.tensPrefix = "";
  policy.stressRules.has20SecTens = false;
  policy.stressRules.kioskWaitLimit = 5;
  policy.zoomFollowsProgramMode = false;
  policy.previewScrubStopsShuttle = true;
  policy.linkChangeLogs = false;
  policy.tableOnControlBackground = true;
  policy.tableOnAirRow = QColor::fromRgbF(0.85f, 0.0f, 0.0f, 1.0f);
}

void installLegacyHelpAndLogging() {
  setHelpActions({{"displayHelp:", "Cuedeck Plus User Guide"},
                  {"displayShortcuts:", "KeyboardShortcuts"},
                  {"displaySystemSettingsVisualGuide:", "SystemSettingsVisualGuide"}},
                 false);
  log::setPlaybackLogEnabled(false);
}

}  // namespace cdk::legacy
