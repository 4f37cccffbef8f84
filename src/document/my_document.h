#pragma once
// The show document: one per open show. It owns the show's records, its
// window and (as they come) its outputs, timers and remote control, and is
// the target of every command.

#include "document/qvr_window.h"
#include "document/show.h"
#include "document/qvr_roll.h"
#include "document/show_context.h"
#include "platform/docs/document.h"
#include "platform/time/scheduler.h"

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QRect>

#include <functional>

class QLabel;
class QPushButton;
class QCheckBox;

namespace cdk {

class SaveChangesWindow;
class ConfirmClose;
class ShouldCloseToOpen;

class MyDocument : public Document, public ShowDelegate, public RollDelegate {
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
  QWidget* mainWindow() const override;
  QString windowNibName() const { return QStringLiteral("MyDocument"); }
  QString displayName() const override;

  // --- show file ---
  bool saveDocument();    // saveDocument:
  bool saveDocumentAs();  // saveDocumentAs:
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
  bool programMode() const { return programMode_; }
  bool kioskMode() const { return kioskMode_; }
  bool useOlderFullscreenFunctionality() const { return useOlderFullscreenFunctionality_; }
  bool ferrisTroupe() const { return ferrisTroupe_; }
  float aspectNum1() const { return aspectNum1_; }
  QColor cdkColorRed() const { return cdkColorRed_; }
  QColor cdkColorGreen() const { return cdkColorGreen_; }
  QColor cdkColorBlue() const { return cdkColorBlue_; }
  QVariant valueForKey(const QString& key) const;

  QVRWindow* previewWindow() const { return previewWindow_; }
  QWidget* masterBox() const { return masterBox_; }
  QPushButton* saveButton() const { return saveButton_; }
  QPushButton* takeButton() const { return takeButton_; }
  QPushButton* endAllButton() const { return endAllButton_; }
  SaveChangesWindow* saveChangesWindow() const { return saveChangesWindow_; }
  ConfirmClose* confirmCloseWindow() const { return confirmCloseWindow_; }
  ShouldCloseToOpen* shouldCloseToOpenWindow() const { return shouldCloseToOpenWindow_; }
  const ScheduledCall& timeTasksCounter() const { return timeTasksCounter_; }

  // --- menu commands ---
  bool handleAction(const QString& action) override;
  bool validateAction(const QString& action) const override;

  // --- small services ---
  void checkCapsuloRunning();
  // Whether a process named exactly name runs (read from /proc, never a shell).
  static bool processRunning(const QString& name, const QString& procRoot = QStringLiteral("/proc"));
  void timeTaskTimerFired();
  int timeTaskTicks() const { return timeTaskTicks_; }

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

 private:
  // Steps of the show window's start-up that stand for the outputs, meters
  // and remote control; they do nothing until those are built.
  void setProgramOptimizations() {}
  void createPreviewView() {}
  void setDisplaysFirstRun() {}
  void updateCurrentViewDisplaysPoster() {}
  void setEnableMetersInLayers() {}
  void restoreNetworkMode() {}
  void setKioskMode(bool on);

  void buildInterface();
  void updateSaveButton();
  // Deferred calls of the document; all of them end with its clean-up.
  ScheduledCall callLater(double seconds, std::function<void()> fn, RunLoopMode mode = RunLoopMode::Default);
  void alertSaveFailed(const QString& error);

  ShowContext context_;
  Show* show_ = nullptr;
  QObject* callOwner_ = nullptr;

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
  QRect previewWindowFrame_;
  bool programMode_ = false;
  // start-up
  QColor cdkColorRed_, cdkColorGreen_, cdkColorBlue_;
  QIcon loopProgramImage_, unloopProgramImage_, saveButtonImage_;
  bool kioskMode_ = false;
  bool useOlderFullscreenFunctionality_ = false;
  bool shouldLockProgramControls_ = false;
  float aspectNum1_ = 0;
  bool firstContentChangeFromArrayController_ = false;
  QString keyCharacters_;
  bool waitingOnSetLink_ = false, waitingOnSetLoop_ = false;
  bool selectionChangedBeforeSetLink_ = false, loopChangedBeforeSetLoop_ = false;
  bool firstTake_ = false;
  ScheduledCall timeTasksCounter_;
  int timeTaskTicks_ = 0;
  // show file
  QString showName_;
  bool documentDirty_ = false;
  double storeVersion_ = 0;

  QPointer<QVRWindow> previewWindow_;
  QWidget* masterBox_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* takeButton_ = nullptr;
  QPushButton* endAllButton_ = nullptr;
  QCheckBox* meterCheckbox_ = nullptr;
  SaveChangesWindow* saveChangesWindow_ = nullptr;
  ConfirmClose* confirmCloseWindow_ = nullptr;
  ShouldCloseToOpen* shouldCloseToOpenWindow_ = nullptr;
};

}  // namespace cdk
