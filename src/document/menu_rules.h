#pragma once
// Which commands of the show window's menus are enabled. The rules are tried
// in order and the first that decides gives the answer; they run when a menu
// opens and whenever the show's state changes (shortcuts of disabled items do
// nothing). Each operation still checks its own guard, since keys and remote
// commands reach it without a menu.

#include <QString>
#include <QStringList>

namespace cdk {

struct MenuState {
  bool hasCue = false;             // a clip is cued
  bool canSelectPrevious = false;  // the cue has a clip before it
  bool canSelectNext = false;      // the cue has a clip after it
  bool programMode = false;        // on air
  bool cueHasVideo = false;
  bool documentDirty = false;
  bool externalDisplayPresent = false;
};

// Where the programs differ.
struct MenuRules {
  // Duplicate is always enabled; otherwise it needs a cued clip, as the
  // other clip commands do.
  bool duplicateAlwaysEnabled = true;
  // "Save As…" is always disabled (the show is saved where it is).
  bool saveAsDisabled = true;
  // The titles disabled on air; everything else then stays enabled.
  QStringList onAirDisabledTitles = {"Program Setup...", "New Clips",   "Full Screen",  "Save",
                                     "Save As\u2026",    "Locate Clip", "Remove Clip", "Edit Multiple..."};
};

// Items are told apart by their action ("deleteRoll:") and, for some, by
// their exact title ("Save As…", "Move Up").
bool menuItemEnabled(const QString& action, const QString& title, const MenuState& state,
                     const MenuRules& rules = MenuRules());

}  // namespace cdk
