#pragma once
// The show window's outputs (the preview, the program output and the
// screens they go on), as the document's start-up, display changes and
// clean-up drive them. The program installs a factory that makes them for
// each show; without one (tests of the document alone) those steps do
// nothing.

#include <functional>
#include <memory>

class QString;

namespace cdk {

class CDKVideoView;
class MyDocument;

class DocumentOutputControl {
 public:
  virtual ~DocumentOutputControl() = default;
  virtual void setProgramOptimizations() {}
  virtual void createPreviewView() = 0;
  virtual void setDisplaysFirstRun() = 0;
  virtual void updateCurrentViewDisplaysPoster() {}
  virtual bool currentViewDisplaysPoster() const { return false; }
  virtual bool previewDisplaysPosterTemp() const { return false; }
  // The two views, once built (none before, nor in tests without outputs).
  virtual CDKVideoView* previewVideoView() const { return nullptr; }
  virtual CDKVideoView* programVideoView() const { return nullptr; }
  virtual void displaysChangedNotification() = 0;
  // Outputs torn down: render threads joined before layers and windows go.
  virtual void cleanUp() = 0;
  // The process ends without closing the show: render threads stop.
  virtual void stopForProcessExit() = 0;

  // The program control over the outputs: the cue handed to them, the
  // guarded Take and End All.
  virtual void selectionChanged() {}
  virtual void programStartKey() {}
  // The guarded Take of a take at a wall-clock date (Unix seconds).
  virtual void programStartKeyAtDate(double wallSeconds) { (void)wallSeconds; }
  virtual void programAbort() {}
  // The jump to seconds (10, 20 or 30) before the end of the clip on air,
  // under the program's guards.
  virtual void gotoBeforeEnd(int seconds) { (void)seconds; }
  // The loop switch of the clip on air, guarded by the loop button.
  virtual void startLoop() {}
  virtual void endLoop() {}
  // The re-pre-roll of the cue waiting in the program output and its timer,
  // as a show-sync server switches them (nothing where cues need none).
  virtual void repreroll() {}
  virtual void startReprerollTimer() {}
  virtual void stopReprerollTimer() {}
  // The show window's controls computed again from the program's state
  // (after a temporary toggle, whose labels show at once).
  virtual void updateShowControls() {}
  // Whether the program lets the cue change now (not under a next
  // transition, a take on its way or an End All).
  virtual bool cueMayChange() const { return true; }
  virtual bool cueMayBeCleared() const { return true; }
  // selectNoRoll: on air and not under a next transition.
  virtual bool cueMayBeClearedOnAir() const { return false; }
  // The take button of a clip-table row: the row is cued, Take follows.
  virtual void tableTakeButtonClicked(int row) { (void)row; }
  // A menu command of the outputs ("overrideAspectRatio:",
  // "openProgramSettingsSheet:"); false for one they do not know.
  virtual bool handleOutputAction(const QString& action) { (void)action; return false; }
};

using DocumentOutputControlFactory = std::function<std::unique_ptr<DocumentOutputControl>(MyDocument&)>;

// Installed once at start (main thread); an empty function removes it.
void setDocumentOutputControlFactory(DocumentOutputControlFactory factory);
const DocumentOutputControlFactory& documentOutputControlFactory();

}  // namespace cdk
