#pragma once
// The show document: one per open show. It owns the show's records, its
// window and (as they come) its outputs, timers and remote control, and is
// the target of every command.

#include "records/clip_list.h"
#include "document/document_remote_control.h"
#include "document/menu_rules.h"
#include "document/document_output_control.h"
#include "document/qvr_window.h"
#include "document/show_window_policy.h"
#include "records/show.h"
#include "records/qvr_roll.h"
#include "records/show_context.h"
#include "engine/control_state.h"
#include "engine/cue_match.h"
#include "engine/key_handler.h"
#include "engine/stress_tests.h"
#include "output/kiosk_mode.h"
#include "output/show_controls_target.h"
#include "platform/document_framework/document.h"
#include "platform/time/scheduler.h"

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QRect>
#include <QVariantHash>

#include <functional>

class QKeyEvent;
class QMimeData;
class QLabel;
class QStackedWidget;
class QTabBar;

namespace cdk {

class SaveChangesWindow;
class ConfirmClose;
class ShouldCloseToOpen;
class ClipTableModel;
class MyPreviewTableView;
class InputField;
class PathControl;
class CDKVideoView;
class CDKLayer;
class ShowWindowControls;
class MainLogWindow;
class TablePrintView;
class RelocationWindow;
class EditMultipleWindow;

class MyDocument : public Document,
                   public ShowDelegate,
                   public RollDelegate,
                   public KeyCommandTarget,
                   public ShowControlsTarget,
                   public KioskHost,
                   public StressTarget {
  Q_OBJECT
 public:
  static constexpr const char* kDocumentType = "Cuedeck Plus Show";
  static constexpr const char* kFileExtension = "cdkrx";
  static constexpr const char* kCanNotReadMessage = "Sorry, Cuedeck Plus can not read this file!";
  static constexpr const char* kNewerVersionMessage = "Sorry, This file was created with a newer version of Cuedeck Plus.";

  // init
  MyDocument();
  ~MyDocument() override;

  // --- life cycle ---
  bool initUntitled(QString* error) override;                            // initWithType:error:
  bool initWithContentsOfPath(const QString& path, QString* error) override;  // initWithContentsOfURL:ofType:error:
  void makeWindowControllersAndShow() override;
  void windowControllerWillLoadNib();
  void windowControllerDidLoadNib();
  void cleanUp() override;
  void close() override;
  void stopForProcessExit() override;
  void displaysChangedNotification() override {
    if (outputs_) outputs_->displaysChangedNotification();
  }
  // The preview, program output and displays of the show window (none
  // without an installed factory).
  DocumentOutputControl* outputs() const { return outputs_.get(); }
  // The show window's remote control (none without an installed factory).
  DocumentRemoteControl* remoteControl() const { return remote_.get(); }
  QWidget* mainWindow() const override;  // and KioskHost
  QString windowNibName() const { return QStringLiteral("MyDocument"); }
  QString displayName() const override;

  // --- show file ---
  bool saveDocument() override;  // saveDocument:
  bool saveDocumentAs();  // saveDocumentAs:
  // Reloads the show from its file after asking; never on air.
  void revertDocumentToSaved();
  // writeSafelyToURL:ofType:forSaveOperation:error:
  bool writeSafelyToPath(const QString& path, QString* error);
  void updateLastFilePathWithPath(const QString& path);
  void setStoreVersion();
  double storeVersion() const { return storeVersion_; }
  void canCloseDocumentWithDelegate(const ShouldCloseHandler& handler, void* contextInfo) override;
  void documentEdited();  // documentEdited:
  void updateChangeCount(ChangeKind kind) override;

  // --- records ---
  ShowContext& context() { return context_; }
  const ShowContext& context() const { return context_; }
  Show* show() const { return show_; }

  // --- fields read by key elsewhere ---
  QString showName() const { return showName_; }
  bool documentDirty() const { return documentDirty_; }
  bool cleanUpPerformed() const { return cleanUpPerformed_; }
  bool hasInitializedPersistantStore() const { return hasInitializedPersistantStore_; }
  bool hasConfiguredPersistantStore() const { return hasConfiguredPersistantStore_; }
  bool kioskMode() const override { return kiosk_->kioskMode(); }
  bool useOlderFullscreenFunctionality() const { return kiosk_->useOlderFullscreenFunctionality(); }
  bool ferrisTroupe() const { return ferrisTroupe_; }
  float aspectNum1() const { return aspectNum1_; }
  QColor cdkColorRed() const { return cdkColorRed_; }
  QColor cdkColorGreen() const { return cdkColorGreen_; }
  QColor cdkColorBlue() const { return cdkColorBlue_; }
  QVariant valueForKey(const QString& key) const;

  QVRWindow* previewWindow() const { return previewWindow_; }
  QWidget* masterBox() const { return masterBox_; }
  // The show window's controls (null before the window is built).
  ShowWindowControls* windowControls() const;
  SaveChangesWindow* saveChangesWindow() const { return saveChangesWindow_; }
  ConfirmClose* confirmCloseWindow() const { return confirmCloseWindow_; }
  ShouldCloseToOpen* shouldCloseToOpenWindow() const { return shouldCloseToOpenWindow_; }
  const ScheduledCall& timeTasksCounter() const { return timeTasksCounter_; }

  // --- menu commands ---
  bool handleAction(const QString& action) override;
  bool validateAction(const QString& action) const override;
  bool validateMenuItem(const QString& action, const QString& title) const override;
  // What the menu rules look at now.
  MenuState menuState() const;

  // --- the clip list (running order) ---
  ClipList& clipList() { return *clipList_; }
  const ClipList& clipList() const { return *clipList_; }
  ClipListController& nextRollController() { return clipList_->nextRollController(); }
  ClipListController& rollController() { return clipList_->rollController(); }
  ClipListController& indexController() { return clipList_->indexController(); }
  // The cue (last selected clip of nextRollController) and the clip on air.
  RollPtr cuedRoll() const { return clipList_->nextRollController().lastSelected(); }
  RollPtr onAirRoll() const { return clipList_->rollController().lastSelected(); }
  MyPreviewTableView* previewTable() const { return previewTable_; }
  ClipTableModel* clipTableModel() const { return clipTableModel_; }
  InputField* inputField() const { return inputField_; }
  PathControl* pathControl() const { return pathControl_; }
  bool isImporting() const { return isImporting_; }
  bool skipSelectionChange() const { return skipSelectionChange_; }
  void setSkipSelectionChange(bool on) { skipSelectionChange_ = on; }

  void import();  // import:
  // The open panel's answer: the files at the cue + 1, or at the end.
  void importSheetReturn(int returnCode, const QStringList& paths);
  void importFilenames(const QStringList& paths, int position);
  void insertRoll(const RollPtr& roll, int position);
  void deleteRoll();  // deleteRoll: (asks first)
  // The clip on air is never removed: the operator is told so (an alert on
  // alertParent, else the show window).
  void deleteMultipleItems(const std::vector<RollPtr>& rolls, QWidget* alertParent = nullptr);
  void deleteItemAtIndex(int position);
  void moveDown();
  void moveUp();
  void moveItemsAtIndexes(const std::vector<int>& positions, int target);
  void setIndexesToIntegers();
  void duplicateRoll();
  void setPosterFrame();
  void toggleFadeIn();
  void toggleFadeOut();
  void updateProgramInTable();
  // A drop on the clip table at row; answers whether it was taken.
  bool tableAcceptDrop(const QMimeData* data, int row, bool fromOwnTable);
  // The paths a drop of these files and folders imports: a folder gives
  // everything beneath it, depth first, each level sorted by name; linked
  // folders are listed but not entered, unreadable entries are left out.
  static QStringList collectDroppedPaths(const QStringList& paths);
  // The file types the import panel offers (without the dot).
  static QStringList importableExtensions();

  // --- relocation of missing media (relocation.cpp) ---
  // Locates the cued clip's file in a panel, then offers the other clips
  // found in the same folder.
  void relocateMovie();  // relocateMovie:
  // The panel's answer for the clip that was cued when it opened.
  void relocateMovieSheetReturn(int returnCode, const QString& chosenFile, const RollPtr& roll);
  // Points each clip at its file name in folder and checks its media again.
  void changeRolls(const std::vector<RollPtr>& rolls, const QString& folder);
  const std::vector<RollPtr>& matchedRollsForRelocation() const { return matchedRollsForRelocation_; }
  RelocationWindow* relocationWindow() const;

  // --- geometry and levels, the edit-multiple sheet (geometry_levels.cpp) ---
  void copyGeometryForRoll(const RollPtr& roll);
  void pasteGeometryForRoll(const RollPtr& roll);
  void resetGeometryForRoll(const RollPtr& roll);
  void copyLevelsForRoll(const RollPtr& roll);
  void pasteLevelsForRoll(const RollPtr& roll);
  void resetLevelsForRoll(const RollPtr& roll);
  // The last copied sets (empty before the first copy).
  const QVariantHash& geometrySettings() const { return geometrySettings_; }
  const QVariantHash& levelSettings() const { return levelSettings_; }
  // The copy, paste and reset commands for the cued clip ("...Preview:"),
  // the clip on air ("...Program:") and the clips picked in the
  // edit-multiple sheet ("...Multiple:"), relocation and the sheet itself.
  static const QStringList& geometryLevelsActions();
  bool performGeometryLevelsAction(const QString& action);
  void openEditMultipleWindow();  // openEditMultipleWindow:
  EditMultipleWindow* editMultipleWindow() const;
  ClipListController& editMultipleController() { return clipList_->editMultipleController(); }

  // --- cue and program state ---
  bool programMode() const override { return programMode_; }
  void setProgramMode(bool on);
  // A new cue: hands it to the outputs. Ignored while importing, and once
  // after a reorder that asked for it.
  void selectionChanged();
  int cueChangeCount() const { return cueChangeCount_; }
  // Whether the cue may change now (the clip table asks before a click).
  bool previewTableCanChange() override;
  void selectPreviousRoll();
  void selectNextRoll();
  void clearPreview();
  // On air only, and not under a next transition: nothing is cued.
  void selectNoRoll();
  // The take button of a clip-table row: that row is cued (without the cue
  // guard) and Take follows 0.001 s later under its own guard.
  void tableTakeButtonClicked(int row);
  // The clip's tab view: the page of the selector's segment, or the page
  // that says the cued clip's file is missing.
  QStackedWidget* tabView() const { return tabView_; }
  QTabBar* mainTabControl() const { return mainTabControl_; }
  void updateTabView();
  // A take and a swap show the first segment and page.
  void selectFirstTabs();
  void programStartKey() override;
  // A server's take at a wall-clock date (Unix seconds).
  void programStartKeyAtDate(double wallSeconds);
  void programAbort() override;
  // The preview slate's pop-up: what the preview shows of the cued clip
  // (its index: 0 video, 1 poster) is stored in the clip.
  void previewSlateVideoPopChanged(int index);
  // What the preview box shows while on air: the cued clip's poster when
  // YES (copied from previewDisplaysPosterTemp at every on-air swap).
  bool currentViewDisplaysPoster() const { return outputs_ && outputs_->currentViewDisplaysPoster(); }
  // A clip's media check has finished.
  void rollStatusChanged(QVRRoll* roll) override;
  // The preview output's current frame (null when there is none).
  void setPreviewFrameSource(std::function<QImage()> source) { previewFrameSource_ = std::move(source); }
  // The show window's keyboard map.
  void keyDown(QKeyEvent* event);
  // Shows the folder of a clicked component of the path control.
  void pathControllClicked(const QString& componentPath);
  bool respondsToApplicationBecameActive() const override { return true; }
  void applicationBecameActive() override;

  // --- small services ---
  // Warns once for each running process named "Capsulo".
  void checkCapsuloRunning();
  // How many processes named exactly name run (read from /proc, never a shell).
  static int processCount(const QString& name, const QString& procRoot = QStringLiteral("/proc"));
  static bool processRunning(const QString& name, const QString& procRoot = QStringLiteral("/proc")) {
    return processCount(name, procRoot) > 0;
  }
  void timeTaskTimerFired();
  int timeTaskTicks() const { return timeTaskTicks_; }

  // --- help, printing and the show log (my_document_printing.cpp) ---
  void displayHelpAction(const QString& action);  // displayHelp:, displayShortcuts:, ...
  void printDocument();                           // printDocument: (the clip list)
  void printLog();                                // printLog: (the show log)
  void showLog();                                 // showLog: (the log sheet, modeless)
  void logRoll() {}                               // this program adds no log entries
  // The views of the last print (null before one).
  const TablePrintView* printView() const { return printView_.get(); }
  const TablePrintView* printLogView() const { return printLogView_.get(); }
  MainLogWindow* mainLogWindow() const;

  // --- operator controls (my_document_controls.cpp) ---
  // The two views (null until the outputs are built).
  CDKVideoView* previewVideoView() const;
  CDKVideoView* programVideoView() const;
  KeyHandler& keyHandler() { return *keyHandler_; }
  // KeyCommandTarget: the show window's keyboard map reaches these.
  void cueRollWithNumber(const QString& number) override;
  void performKeyCommand(KeyCommand command) override;
  // Cue by a typed or sent clip number ("*" and "?" are wildcards): the
  // first clip in running order; false (and the cue unchanged) when none
  // matches or the cue may not change now.
  bool selectFirstRollWithNumberString(const QString& number);
  // The same by clip id (the id stored under endEffect).
  bool selectClipById(const QString& clipId);
  // Document commands the map names, by their action names ("linkPlus:",
  // "togglePlay:", ...); false for a name it does not know.
  bool performControlAction(const QString& action);
  // The jumps to 10, 20 and 30 s before the end of the clip on air, under
  // the program's guards (a refused goto 10 says so in the playback log).
  void goto10Button() override;
  void goto20Button() override;
  void goto30Button() override;
  // The loop switch of the clip on air (the remote's whole-message SL and
  // EL), while the loop button is enabled.
  void startLoop();
  void endLoop();
  // Transport.
  void setMarkIn();
  void setMarkOut();
  void setMarkInProgram();
  void setMarkOutProgram();
  void stopPreview();
  void stopProgram() override;
  void playStopButton();
  void playStopButtonProgram() override;
  void stepBackwardPreview();
  void stepForwardPreview();
  void stepBackwardProgram() override;
  void stepForwardProgram() override;
  void gotoMarkInPreview();
  void gotoMarkOutPreview();
  void gotoMarkInProgram();
  void gotoMarkOutProgram();
  void togglePlay();
  void togglePlayProgram() override;
  void fastForward();
  void fastReverse();
  void fastForwardProgram();
  void fastReverseProgram();
  // A scrubber moved to value (seconds).
  void scrubberAction(double value) override;
  void scrubberProgramAction(double value) override;
  // The operator moved a shuttle slider to value.
  void shuttleMoved(bool program, double value) override;
  // The current layer plays at the shuttle's rate.
  void previewShuttle();
  void programShuttle();
  double previewShuttleValue() const { return previewShuttleValue_; }
  double programShuttleValue() const { return programShuttleValue_; }
  // The program shuttle's place as a swap leaves it (1 on air, 0 at the
  // end of the program), without telling the layer: the clip already plays
  // or has gone.
  void setProgramShuttleValue(double value);
  void setPreviewShuttleValue(double value);
  // Show parameters on air: the 0.5 s steps.
  void linkPlus();
  void linkMinus();
  void takePlus();
  void takeMinus();
  void loopPlus();
  void loopMinus();
  void fadeOnTakePlus();
  void fadeOnTakeMinus();
  void killPlus();
  void killMinus();
  // The temporary toggles, each while its button is enabled.
  void toggleLoopTemp() override;
  void toggleLinkTemp() override;
  void toggleFreezeTemp() override;
  // The operator changed a setting of a clip in the table (at row).
  void linkChanged(int row);
  void linkDurationChangedInTable(int row);
  void loopDurationChangedInTable(int row);
  void loopChanged(int row);
  void freezeChangedInTable(int row);
  void setShouldLockProgramControls(bool on);
  bool shouldLockProgramControls() const { return shouldLockProgramControls_; }
  bool programControlsUnlock() const { return programControlsUnlock_; }
  // While NO, fast forward and reverse do nothing on air. The lock's menu
  // item shows it (checked while locked).
  void setProgramControlsUnlock(bool on);
  void toggleLock() { setProgramControlsUnlock(!programControlsUnlock_); }
  void setAspectNum1(float v) { aspectNum1_ = v; }
  void updateShowsColoredFadeOnTakeDuration();
  bool showColoredFadeOnTakeDuration() const { return showColoredFadeOnTakeDuration_; }
  // On air with a clip cued: the take duration is the one the next take
  // uses, and the window colours it.
  bool showColoredTakeDuration() const { return programMode_ && cuedRoll() != nullptr; }
  // The show's five durations in the window follow the show record and the
  // program; a duration slider the operator moved stores its value.
  void updateDurationControls();
  void durationSliderMoved(ShowDuration which, double value) override;
  bool skipScrubberUpdate() const { return skipScrubberUpdate_; }
  // The show's scrubber and level switches, kept and read by name; nothing
  // in this program acts on them. The start-up sets the scrubber on and the
  // level switch from its user default.
  bool enableScrubber() const { return enableScrubber_; }
  void setEnableScrubber(bool on) { enableScrubber_ = on; }
  bool enableAudioLevel() const { return enableAudioLevel_; }
  // Off, the program view's current layer's level is cleared as well.
  void setEnableAudioLevel(bool on);
  void updateScrubberMaximums();
  void updateMarksView();
  void updateProgramMarksView();
  void enableMeterCheckboxToggled(bool on) override;
  // The enabled and shown states of the show window's controls, as the
  // program state gives them (updateShowControls): kept for the guards of
  // keys and remote commands, and shown by the window.
  void applyShowControls(const ShowControls& controls);
  const ShowControls& showControls() const { return showControls_; }
  void setEnableMetersInLayers();

  // --- full-screen interface (my_document_kiosk.cpp) ---
  KioskMode& kiosk() const { return *kiosk_; }
  // The wish for the full-screen interface; the interface switches when the
  // window is not in that state already.
  void setKioskMode(bool on) override;
  void toggleKiosk();                        // the menu item
  void fullscreenButtonPushed() override;    // the window's button
  bool windowFullScreen() const { return kiosk_ && kiosk_->windowFullScreen(); }
  // The window was zoomed: the outputs in it follow its new size.
  void mainWindowDidZoom();
  // Segments 0 and 1 of the universal controls colour their texts blue.
  void universalControlsSelectorChanged(int segment);
  QColor programPreviewTextColor() const { return programPreviewTextColor_; }
  // The test window (made when first shown) comes to the front.
  void openTestWindow();
  QWidget* testWindow() const { return testWindow_.data(); }
  void bringWindowToFront();
  // KioskHost
  QWidget* makeMainWindow(WindowStyle style) override;
  void setMainWindow(QWidget* window, bool shown) override;
  void prepareForNewWindow() override;
  void outputsMoved() override;
  QAction* fullScreenMenuItem() const override;

  // --- stress tests (my_document_kiosk.cpp) ---
  // Made at their first use, with the random source set (the process's
  // generator unless a test set one before); cancelled at the clean-up.
  StressTests& stressTests();
  void setStressRandomSource(RandomSource random) { stressRandom_ = std::move(random); }
  // StressTarget
  int clipCount() const override { return clipList_->count(); }
  void cuePosition(int position) override;
  void setAbortDuration(float seconds) override;

  // The aspect ratio of a new show for these screen sizes (interface first).
  static float newShowAspectRatio(const QList<QRect>& screens);

  // ShowDelegate
  void loopDurationChanged(float seconds) override;
  void linkDurationChanged(float seconds) override;
  void takeDurationChanged(float seconds) override;
  void abortOnTakeDurationChanged(float seconds) override;
  void abortDurationChanged(float seconds) override;
  void autotakePreviewChanged(bool on) override;
  // RollDelegate
  void documentEdited(QVRRoll* roll) override;
  void documentEditedLater(QVRRoll* roll) override;

 signals:
  // A key reached the show window's keyboard map.
  void keyDownReceived(int key, int modifiers);
  // programMode changed (the first take sets it, the end of the program
  // clears it).
  void programModeChanged(bool onAir);

 private:
  // Steps of the show window's start-up handed to the outputs; a document
  // without outputs (tests of the document alone) skips them.
  void setProgramOptimizations();
  void createPreviewView() {
    if (outputs_) outputs_->createPreviewView();
  }
  void setDisplaysFirstRun() {
    if (outputs_) outputs_->setDisplaysFirstRun();
  }
  void updateCurrentViewDisplaysPoster() {
    if (outputs_) outputs_->updateCurrentViewDisplaysPoster();
  }
  void restoreNetworkMode();
  MainLogWindow* ensureMainLogWindow();
  // The start-up's switch to the windowed or full-screen interface.
  void setUpKioskMode();
  // The menu commands of the full-screen interface and the test menu.
  bool handleKioskOrTestAction(const QString& action);
  static bool isKioskOrTestAction(const QString& action);

  void buildInterface();
  void buildClipTable();
  // The show window's controls, wired to the document's operations.
  void buildOperatorControls();
  // Stores a shuttle's value (held at -3 to 3) and shows it, without telling
  // the layer.
  void setProgramOrPreviewShuttleValue(bool program, double value);
  void stepShow(int which, bool plus);
  // The cue-by-value guard and match shared by number and clip id.
  bool cueFirstMatching(CueField field, const QString& pattern);
  CDKLayer* currentPreviewLayer() const;
  CDKLayer* currentProgramLayer() const;
  void setShuttle(bool program, double value);
  // Keeps the table's selection and nextRollController's the same.
  void syncTableSelectionFromController();
  // Every clip of the list as loaded from the file: restored, and its media
  // checked in the background.
  void fetchRolls();
  void tableSelectionChanged();
  void commandStateChanged();
  void showCueInPathControl();
  // A re-pointed clip that is the cue is cued again with its new file.
  void relocatedRollShown(const RollPtr& roll);
  void updateSaveButton();
  // Deferred calls of the document; all of them end with its clean-up.
  ScheduledCall callLater(double seconds, std::function<void()> fn, RunLoopMode mode = RunLoopMode::Default);
  void alertSaveFailed(const QString& error);

  ShowContext context_;
  Show* show_ = nullptr;
  QObject* callOwner_ = nullptr;
  std::unique_ptr<DocumentOutputControl> outputs_;

  // init
  bool ferrisTroupe_ = false;
  QString defaultTransitionTimeString_;
  bool previewDisplaysPosterTemp_ = false;
  bool waitingOnTimer_ = false;
  bool skipSelectionChange_ = false;
  bool cleanUpPerformed_ = false;
  QColor redColor_;
  bool programControlsUnlock_ = true;
  bool hasInitializedPersistantStore_ = false;
  bool hasConfiguredPersistantStore_ = false;
  bool isImporting_ = false;
  bool programMode_ = false;
  // start-up
  QColor cdkColorRed_, cdkColorGreen_, cdkColorBlue_;
  QIcon loopProgramImage_, unloopProgramImage_;
  bool shouldLockProgramControls_ = false;
  float aspectNum1_ = 0;
  bool firstContentChangeFromArrayController_ = false;
  QString keyCharacters_;
  bool waitingOnSetLink_ = false, waitingOnSetLoop_ = false;
  bool selectionChangedBeforeSetLink_ = false, loopChangedBeforeSetLoop_ = false;
  bool firstTake_ = false;
  ScheduledCall timeTasksCounter_;
  std::unique_ptr<DocumentCounterTask> counterTask_;  // in place of the time task, when a program has one
  std::vector<ScheduledCall> pendingEditMarks_;
  int timeTaskTicks_ = 0;
  // show file
  QString showName_;
  bool documentDirty_ = false;
  double storeVersion_ = 0;

  QPointer<QVRWindow> previewWindow_;
  QWidget* masterBox_ = nullptr;
  QWidget* outputsColumn_ = nullptr;       // the outputs over the controls
  QWidget* runningOrderColumn_ = nullptr;  // the clip table and its fields
  QPointer<ShowWindowControls> windowControls_;
  SaveChangesWindow* saveChangesWindow_ = nullptr;
  ConfirmClose* confirmCloseWindow_ = nullptr;
  ShouldCloseToOpen* shouldCloseToOpenWindow_ = nullptr;
  // clip list
  ClipList* clipList_ = nullptr;
  // The show window's remote control (none without an installed factory).
  std::unique_ptr<DocumentRemoteControl> remote_;
  ClipTableModel* clipTableModel_ = nullptr;
  MyPreviewTableView* previewTable_ = nullptr;
  InputField* inputField_ = nullptr;
  PathControl* pathControl_ = nullptr;
  QStackedWidget* tabView_ = nullptr;
  QTabBar* mainTabControl_ = nullptr;
  QLabel* missingPathField_ = nullptr;
  bool syncingTableSelection_ = false;
  int cueChangeCount_ = 0;
  std::function<QImage()> previewFrameSource_;
  // operator controls
  std::unique_ptr<KeyHandler> keyHandler_;
  bool skipScrubberUpdate_ = false;
  bool enableScrubber_ = false, enableAudioLevel_ = false;
  bool showColoredFadeOnTakeDuration_ = false;
  double previewShuttleValue_ = 0, programShuttleValue_ = 0;
  bool metersTicked_ = false;  // the user default enableMeter, as last applied
  ShowControls showControls_;
  // help, printing and the show log
  std::unique_ptr<TablePrintView> printView_, printLogView_;
  QPointer<MainLogWindow> mainLogWindow_;
  // relocation, geometry and levels
  std::vector<RollPtr> matchedRollsForRelocation_;
  QPointer<RelocationWindow> relocationWindow_;
  QPointer<EditMultipleWindow> editMultipleWindow_;
  QVariantHash geometrySettings_, levelSettings_;
  // full-screen interface and stress tests
  std::unique_ptr<KioskMode> kiosk_;
  QColor programPreviewTextColor_;
  QPointer<QWidget> testWindow_;
  RandomSource stressRandom_;
  std::unique_ptr<StressTests> stressTests_;
};

}  // namespace cdk
