#pragma once
// The legacy program's own rules over the shared show document and program
// control: how takes, swaps, End All and the gotos run, which menu items it
// enables, its stress tests, its clip table colours, its help guides, and a
// program that writes console lines only.

#include "document/menu_rules.h"
#include "document/show_window_policy.h"
#include "engine/program_control.h"

namespace cdk::legacy {

// The take acts at once; the loop and link settings of a clip that went to
// air apply 0.1 s and 0.3 s after the swap (the movies settle first, and the
// operator has 0.3 s to cue another clip instead); the preview box stays;
// the program view enters program mode at the first swap; End All and the
// gotos answer to their buttons alone, which stay enabled through mixes, so
// an End All during a mix is carried out at once.
ProgramControl::TakeRules legacyTakeRules();

// Duplicate needs a cued clip, "Save As…" is a command like any other, and
// on air only "Program Setup...", "New Clips" and "Full Screen" are disabled.
MenuRules legacyMenuRules();

// The menu rules, stress tests, clip table colours and the smaller
// differences of the show window's actions, set into policy.
void applyLegacyDocumentRules(ShowWindowPolicy& policy);

// The three legacy guides in the help menu ("Cuedeck Plus User Guide",
// "KeyboardShortcuts", "SystemSettingsVisualGuide"), opened silently, and
// no playback log.
void installLegacyHelpAndLogging();

// The name the program shows for itself.
inline constexpr const char* kLegacyDisplayName = "Cuedeck Plus 3.8.1";

}  // namespace cdk::legacy
