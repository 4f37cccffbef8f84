#pragma once
// The show's two outputs and the screens they go on.
//
// The preview output is built once, in the main window. The program output
// is external (two or more screens and the second one can run GL: a
// borderless panel over screen 1, pointer hidden, a local monitor in the
// main window) or internal (one screen: the program view in the monitor's
// box). A second screen that cannot run GL is refused: the
// incompatible-display window runs modally, then the application is told to
// terminate. A change of the screen list takes the show off air and, when
// the output screen is usable, tears the program output down and builds it
// again; the preview then goes to its black mode.

#include "engine/cdk_video_view.h"
#include "output/local_program_monitor.h"
#include "engine/program_control.h"
#include "platform/screens/screen_provider.h"
#include "platform/time/scheduler.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QScreen;
class QTimer;
class QWidget;

namespace cdk {

class CDKLayer;
class IncompatibleDisplayWindow;
class Show;
class VideoPanel;

// What the display set-up needs of its show document.
class DisplayHost : public VideoViewDelegate {
 public:
  // The boxes of the main window that hold the preview and the monitor (or
  // the internal program output).
  virtual QWidget* previewVideoBox() const = 0;
  virtual QWidget* slaveVideoBox() const = 0;
  virtual bool programMode() const = 0;
  // Both clip selections: the cue and the clip on air.
  virtual void clearCue() = 0;
  virtual void clearProgramSelection() = 0;
  // The show is marked changed once (updateChangeCount: done).
  virtual void markShowChanged() = 0;
  // Every open show cleaned up and closed, then the application ends.
  virtual void forceTerminate() = 0;
  virtual bool kioskMode() const { return false; }
  virtual QWidget* mainWindow() const { return nullptr; }
  // The display configuration's table marks the output screen's current
  // mode (told when an external program output is built).
  virtual void setDisplayModeTableHighlightRow() {}
  // The old-style full-screen interface is on.
  virtual bool windowFullScreen() const { return false; }
  // Tells the operator that the show took the output screen's new shape
  // ("Aspect ratio has changed!", a sheet on the main window).
  virtual void displayAspectChangedAlert() {}
};

// One screen of the list, as the two screen controllers hold it.
struct ScreenRecord {
  int number = 0;
  ScreenInfo info;
  QScreen* screen = nullptr;  // null for fake screens
  quint32 displayID() const { return info.displayId; }
};

class ProgramDisplays : public QObject {
  Q_OBJECT
 public:
  struct Options {
    // Views without surfaces or render threads (tests of the screen cases).
    bool headlessViews = false;
    // Makes the layers of a view; the default makes CDKLayer objects.
    std::function<CDKLayer*()> makeLayer;
    // How the views run their mixes.
    TransitionPolicy transitions;
    // Runs the incompatible-display window; the default runs it modally.
    std::function<void(IncompatibleDisplayWindow&)> runModal;
    // How the cue reaches the program view, and how takes and swaps run.
    ProgramControl::CueRules cueRules;
    // The document filters display changes itself: none while fewer than
    // two screens are present, none while screen 1 keeps the frame and
    // depth the external program was last built for; after a rebuild the
    // preview keeps its picture.
    bool filtersDisplayChanges = false;
    // A show that takes the output screen's shape is told so in an alert
    // 0.2 s after the program window is built.
    bool warnsOfAspectChange = false;
    // The program panel hides the pointer over all of itself; the program
    // view is not asked to.
    bool panelHidesCursor = false;
    // The views are asked for their backing scale and the preview's layers
    // keep meter levels.
    bool backingScale = true;
    bool previewMeterShadow = true;
    ProgramControl::TakeRules takeRules;
  };

  ProgramDisplays(DisplayHost& host, Options options, QObject* parent = nullptr);
  explicit ProgramDisplays(DisplayHost& host) : ProgramDisplays(host, Options()) {}
  ~ProgramDisplays() override;  // cleanUp

  // --- the operations of the start-up and of display changes
  void createPreviewView();
  void setDisplaysFirstRun();
  void loadScreenData();
  void setProgramToExternal();
  void createProgramWindow();
  void createProgramViewLayers();
  void setUserDefaultsToSecondOutput();
  void setProgramWindowToUserDefaults();
  void unalphaProgramWindow();
  void setProgramToInternal();
  void displaysChangedNotification();
  // The local program monitor: YES builds one in the monitor box that
  // follows the program view, NO removes it.
  void setLocalProgram(bool on);
  // The monitor's vertical sync (NO for every new monitor).
  void setEnableVSync(bool on);
  // Where a sheet on window goes, given where it was to go: in the old-style
  // full-screen interface a sheet on the main window comes 23 points lower,
  // out from under the menu bar's place.
  QRect windowWillPositionSheet(QWidget* window, const QRect& proposed) const;
  // Both outputs torn down (render threads joined before their layers and
  // windows go). Runs once; the operations above do nothing afterwards.
  void cleanUp();
  // The render threads stop (the process is about to end without closing
  // the show).
  void stopForProcessExit();

  // --- state
  CDKVideoView* previewVideoView() const { return preview_.get(); }
  CDKVideoView* programVideoView() const { return program_.get(); }
  VideoPanel* programWindow() const { return panel_.get(); }
  CDKVideoView* currentView() const { return currentView_; }
  const QList<ScreenRecord>& outputScreens() const { return outputScreens_; }
  const QList<ScreenRecord>& interfaceScreens() const { return interfaceScreens_; }
  int outputScreenSelection() const { return outputSelection_; }
  int interfaceScreenSelection() const { return interfaceSelection_; }
  const std::optional<ScreenRecord>& currentOutputScreen() const { return currentOutputScreen_; }
  bool externalDisplayPresent() const { return externalDisplayPresent_; }
  bool outputScreenIsCompatible() const { return outputScreenIsCompatible_; }
  bool localProgram() const { return localProgram_; }
  bool enableVSync() const { return enableVSync_; }
  LocalProgramMonitor* slaveOpenGLView() const { return monitor_.data(); }
  IncompatibleDisplayWindow* incompatibleDisplayAlert();
  // Screen 1's frame and depth when the external program was last built
  // (the display-change filter compares them).
  QRect outputFrameAtBuild() const { return builtOutputFrame_; }
  int outputDepthAtBuild() const { return builtOutputDepth_; }

 signals:
  // The program output was (re)built or removed.
  void programViewChanged();
  // Change notices by key ("localProgram", "enableVSync").
  void keyChanged(const QString& key);

 private:
  CDKLayer* makeLayer();
  ScheduledCall later(double seconds, std::function<void()> fn);
  QRect outputFrame() const;
  void removeMonitor();
  // The filter of the option filtersDisplayChanges; false when the change
  // is let pass to the rebuild.
  void filteredDisplaysChanged();
  void startRefreshReport();

  DisplayHost& host_;
  Options options_;
  QObject* callOwner_;
  std::unique_ptr<CDKVideoView> preview_;
  std::unique_ptr<CDKVideoView> program_;
  std::unique_ptr<VideoPanel> panel_;
  // A child of the monitor box (or of nothing without one): it may go with
  // the box.
  QPointer<LocalProgramMonitor> monitor_;
  QPointer<QWidget> sheetWindow_;  // whose sheets windowWillPositionSheet places
  CDKVideoView* currentView_ = nullptr;
  QList<ScreenRecord> outputScreens_, interfaceScreens_;
  int outputSelection_ = -1, interfaceSelection_ = -1;
  std::optional<ScreenRecord> currentOutputScreen_;
  bool externalDisplayPresent_ = false;
  bool outputScreenIsCompatible_ = false;
  bool localProgram_ = false;
  bool enableVSync_ = false;
  std::unique_ptr<IncompatibleDisplayWindow> incompatibleDisplayAlert_;
  bool cleanedUp_ = false;
  QRect builtOutputFrame_;
  int builtOutputDepth_ = 0;
  QTimer* refreshReport_ = nullptr;
};

}  // namespace cdk
