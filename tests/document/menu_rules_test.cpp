// The menu rules of the show window, tried in order: each row names an item
// and a state and the answer the rules give.
#include "document/menu_rules.h"

#include <gtest/gtest.h>

using namespace cdk;

namespace {

enum Flag : unsigned {
  Cue = 1,
  Prev = 2,
  Next = 4,
  OnAir = 8,
  Video = 16,
  Dirty = 32,
  External = 64,
};

MenuState state(unsigned f) {
  MenuState s;
  s.hasCue = f & Cue;
  s.canSelectPrevious = f & Prev;
  s.canSelectNext = f & Next;
  s.programMode = f & OnAir;
  s.cueHasVideo = f & Video;
  s.documentDirty = f & Dirty;
  s.externalDisplayPresent = f & External;
  return s;
}

TEST(MenuRules, Table) {
  struct Row {
    const char* action;
    const char* title;
    unsigned flags;
    bool enabled;
  };
  const Row rows[] = {
      // Duplicate is always enabled, even with nothing cued or on air.
      {"duplicateRoll:", "Duplicate Clip", 0, true},
      {"duplicateRoll:", "Duplicate Clip", OnAir, true},
      // Save As is never enabled.
      {"saveDocumentAs:", "Save As\u2026", Cue | Dirty, false},
      {"saveDocumentAs:", "Save As...", Cue | Dirty, true},
      // Move Up and Move Down need a cue with a neighbour, on or off air.
      {"moveUp:", "Move Up", Cue | Next, false},
      {"moveUp:", "Move Up", Prev, false},
      {"moveUp:", "Move Up", Cue | Prev, true},
      {"moveUp:", "Move Up", Cue | Prev | OnAir, true},
      {"moveDown:", "Move Down", Cue | Prev, false},
      {"moveDown:", "Move Down", Cue | Next | OnAir, true},
      // Clip commands need a cue.
      {"deleteRoll:", "Remove Clip", 0, false},
      {"toggleFadeIn:", "Fade In", 0, false},
      {"toggleFadeOut:", "Fade Out", 0, false},
      {"resetGeometryButton:", "Reset Geometry", 0, false},
      {"resetLevels:", "Reset Levels", 0, false},
      {"setMarkIn:", "Set In", 0, false},
      {"setMarkOut:", "Set Out", 0, false},
      {"setPosterFrame:", "Set Poster Frame", Video, false},
      {"relocateMovie:", "Locate Clip", 0, false},
      {"deleteRoll:", "Remove Clip", Cue, true},
      // On air: the show's set-up and file commands are off; others stay on.
      {"deleteRoll:", "Remove Clip", Cue | OnAir, false},
      {"saveDocument:", "Save", Dirty | OnAir, false},
      {"import:", "New Clips", OnAir, false},
      {"programSetup:", "Program Setup...", OnAir, false},
      {"toggleFullScreen:", "Full Screen", OnAir, false},
      {"relocateMovie:", "Locate Clip", Cue | OnAir, false},
      {"editMultiple:", "Edit Multiple...", OnAir, false},
      {"editMultiple:", "Edit Multiple\u2026", OnAir, true},
      {"openDocument:", "Open Show\u2026", OnAir, true},
      {"setPosterFrame:", "Set Poster Frame", Cue | OnAir, true},
      {"openMonitorAspectWindow:", "Monitor Aspect", OnAir | External, true},
      // Reverting under the playing show is never offered.
      {"revertDocumentToSaved:", "Revert to Saved", OnAir | Dirty, false},
      // Off air.
      {"setPosterFrame:", "Set Poster Frame", Cue, false},
      {"setPosterFrame:", "Set Poster Frame", Cue | Video, true},
      {"revertDocumentToSaved:", "Revert to Saved", 0, false},
      {"revertDocumentToSaved:", "Revert to Saved", Dirty, true},
      {"openMonitorAspectWindow:", "Monitor Aspect", External, false},
      {"openMonitorAspectWindow:", "Monitor Aspect", 0, true},
      {"saveDocument:", "Save", 0, true},
      {"import:", "New Clips", 0, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(menuItemEnabled(r.action, QString::fromUtf8(r.title), state(r.flags)), r.enabled)
        << r.action << " \"" << r.title << "\" flags " << r.flags;
  }
}

}  // namespace
