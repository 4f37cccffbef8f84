/*
 * Carries one open show from creation or loading to closing: it builds the window's widgets, ties
 * them to the running order, saves and reverts the file, and routes named commands. Either
 * initUntitled or initWithContentsOfPath fills the records first; makeWindowControllersAndShow
 * then builds the interface and afterwards connects and fills it, so show_ is null until that
 * call. Edits marked through documentEdited go on to updateChangeCount, which keeps
 * documentDirty_, the save button and the state of the commands in step. Deferred calls hang on
 * callOwner_, and deleting that object in cleanUp or stopForProcessExit ends them. Outputs, remote
 * control, window controls and key handler may be absent, so their pointers are tested before use.
 */
#include "document/my_document.h"

#include "document/clip_table_model.h"
#include "document/close_sheets.h"
#include "document/help_documents.h"
#include "document/printing.h"
#include "document/show_log_sheet.h"
#include "document/edit_multiple_sheet.h"
#include "document/relocation.h"
#include "document/input_field.h"
#include "document/my_preview_table_view.h"
#include "document/path_control.h"
#include "document/qvr_window.h"
#include "document/show_file_policy.h"
#include "document/show_window_policy.h"
#include "document/value_transformers.h"
#include "engine/cdk_video_view.h"
#include "output/show_window_controls.h"
#include "platform/document_framework/application.h"
#include "platform/log/log.h"
#include "platform/screens/screen_provider.h"
#include "platform/ui/file_panels.h"
#include "platform/ui/resource_registry.h"
#include "platform/ui/sheet_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace cdk {

namespace {
// Height divided by width, the same way round as newShowAspectRatio computes it, so a wide picture
// has a value below 1.
constexpr float kFallbackAspectRatio = 0.7501876f;

AlertSpec alertWith(const QString& message, const QString& info = {}, const QStringList& buttons = {}) {
  AlertSpec a;
  a.message = message;
  a.informativeText = info;
  a.buttons = buttons;
  return a;
}

// Writes a value only where the key has none, so the operator's own choice survives the next
// start. Once written it counts as present: changing the value passed here later has no effect on
// settings that already hold the key.
void storeDefaultIfAbsent(QSettings& s, const char* key, bool value) {
  if (!s.contains(key)) s.setValue(key, value);
}
}  // namespace

// --- init ---

MyDocument::MyDocument() {
  setFileType(QString::fromLatin1(kDocumentType));
  // The context object of the deferred calls made through callLater and of the repeating time
  // task. As a child of the document it is also destroyed with it when no clean-up has run.
  callOwner_ = new QObject(this);

  ferrisTroupe_ = false;
  defaultTransitionTimeString_ = QStringLiteral("Min");
  previewDisplaysPosterTemp_ = false;
  waitingOnTimer_ = false;
  skipSelectionChange_ = false;
  cleanUpPerformed_ = false;
  // Every document registers the transformers again; a later registration
  // replaces the instance under the same name.
  registerDocumentValueTransformers();
  redColor_ = QColor(Qt::red);
  programControlsUnlock_ = true;
  hasInitializedPersistantStore_ = false;
  hasConfiguredPersistantStore_ = false;
  isImporting_ = false;
  // From here on the records report their changes to this document, which the destructor has to
  // undo before its members go.
  context_.setRollDelegate(this);
  clipList_ = new ClipList(&context_, this);
  // kioskMode() and valueForKey() use kiosk_ without a test, so it has to exist from construction
  // on, long before there is a window.
  kiosk_ = std::make_unique<KioskMode>(*this);
  // Off air with nothing cued until the program says otherwise.
  showControls_ = cdk::updateShowControls(ProgramState{});
}

// Timers and record delegates are detached first, so that nothing calls into a half-destroyed
// document while the windows are deleted. The dialogs are plain pointers, null if the interface
// was never built, which delete accepts. The other windows are held by QPointer, which turns null
// when a parent has already deleted them, so none is deleted twice.
MyDocument::~MyDocument() {
  timeTasksCounter_.cancel();
  counterTask_.reset();
  if (show_) show_->setDelegate(nullptr);
  context_.setRollDelegate(nullptr);
  delete saveChangesWindow_;
  delete confirmCloseWindow_;
  delete shouldCloseToOpenWindow_;
  delete mainLogWindow_.data();  // the window's child, or on its own without a window
  delete editMultipleWindow_.data();
  delete relocationWindow_.data();
  if (stressTests_) stressTests_->cancelAll();
  delete testWindow_.data();
  delete previewWindow_.data();
}

// Takes the second screen, since the first carries the interface. A second screen of 1920 by 1080
// gives 1080 / 1920 = 0.5625; with one screen or none the fixed ratio is returned.
float MyDocument::newShowAspectRatio(const QList<QRect>& screens) {
  if (screens.size() >= 2) {
    const QRect r = screens[1];
    // A screen without extent has no ratio: keep the fixed one rather than
    // write a NaN or an infinity into the show.
    if (r.width() > 0 && r.height() > 0) return float(r.height()) / float(r.width());
  }
  return kFallbackAspectRatio;
}

// Neither store flag is set here, so the Save answer of the close question asks for a path as long
// as nothing has been written. show_ and its delegate are not set either;
// windowControllerWillLoadNib takes the inserted show from the context.
bool MyDocument::initUntitled(QString* error) {
  (void)error;
  Show* s = context_.insertShow();
  QList<QRect> rects;
  for (const ScreenInfo& info : ScreenProvider::main().screens()) rects << info.geometry;
  s->setAspectRatio(newShowAspectRatio(rects));
  programMode_ = false;
  setStoreVersion();
  return true;
}

// Failures are told to the operator by an alert and to the caller by false; error is left
// untouched. An unreadable file is refused before its path is taken over, while the version limits
// are checked after loading.
bool MyDocument::initWithContentsOfPath(const QString& path, QString* error) {
  (void)error;
  // The version on disk decides before anything else looks at the records,
  // and nothing is written to the file until the operator saves.
  const store::StoreVersion version = readStoreVersion(path);
  if (version.status == store::StoreVersion::Status::NotAShow) {
    SheetRunner::runAlert(alertWith(QString::fromLatin1(kCanNotReadMessage)));
    return false;
  }
  const LoadOutcome loaded = loadShow(path, context_);
  if (!loaded.ok) {
    SheetRunner::runAlert(alertWith(QString::fromLatin1(kCanNotReadMessage)));
    return false;
  }
  setFilePath(QFileInfo(path).absoluteFilePath());
  hasConfiguredPersistantStore_ = true;
  // Sets the number the next save will write. It does not touch the version read above, which is
  // what the limits below are compared with.
  setStoreVersion();
  updateLastFilePathWithPath(path);
  hasInitializedPersistantStore_ = true;

  // A show without a version number counts as 0.0. Both limits are inclusive: if the policy opened
  // 100 to 102, files of 100 and 102 would open, 99 would get the unreadable message and 103 the
  // newer-version message.
  const double v = version.status == store::StoreVersion::Status::Version ? version.version : 0.0;
  if (v < showFilePolicy().oldestOpened) {
    SheetRunner::runAlert(alertWith(QString::fromLatin1(kCanNotReadMessage)));
    return false;
  }
  if (v > showFilePolicy().newestOpened) {
    SheetRunner::runAlert(alertWith(QString::fromLatin1(kNewerVersionMessage)));
    return false;
  }
  return true;
}

// The order is fixed: the first step sets show_ and creates the widgets, the second connects
// signals to them and loads the clip list into them.
void MyDocument::makeWindowControllersAndShow() {
  windowControllerWillLoadNib();
  windowControllerDidLoadNib();
  if (previewWindow_) {
    // A window put in full screen before it was shown keeps that state.
    previewWindow_->show();
    previewWindow_->raise();
    previewWindow_->activateWindow();
    // The clip table holds the keyboard from the start, so every key goes
    // to the show's keyboard map until the operator clicks into the command
    // field.
    if (previewTable_) previewTable_->setFocus(Qt::OtherFocusReason);
  }
}

void MyDocument::windowControllerWillLoadNib() {
  show_ = context_.show();
  // With the delegate set, changes of the show's durations and switches reach this document.
  if (show_) show_->setDelegate(this);
  buildInterface();
}

void MyDocument::buildInterface() {
  masterBox_ = new QWidget();
  masterBox_->setObjectName("masterBox");
  // Two columns: the outputs over the controls, and beside them the running
  // order over the whole height, a third of the width.
  auto* columns = new QHBoxLayout(masterBox_);
  // The stretch factors 2 and 1 share the free width, so of 1200 pixels about 800 go to the
  // outputs and 400 to the running order. Each column gets a QVBoxLayout, and buildClipTable
  // depends on that type.
  auto column = [this, columns](const char* name, int stretch) {
    auto* w = new QWidget(masterBox_);
    w->setObjectName(QLatin1String(name));
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(w, stretch);
    return w;
  };
  outputsColumn_ = column("outputsAndControls", 2);
  runningOrderColumn_ = column("runningOrder", 1);
  buildOperatorControls();
  buildClipTable();

  // The three dialogs have no parent and are kept for the life of the document, to be reused at
  // each close; the destructor deletes them. canCloseDocumentWithDelegate uses them without a
  // test, so the interface must be built before a close is asked for.
  saveChangesWindow_ = new SaveChangesWindow();
  confirmCloseWindow_ = new ConfirmClose();
  shouldCloseToOpenWindow_ = new ShouldCloseToOpen();
}

// Builds the running order column from top to bottom: clip table, page selector, clip page,
// command field. Widgets get their callbacks here, and the model and the cue controller are
// connected so that table selection and cue follow each other.
void MyDocument::buildClipTable() {
  // The cast is unchecked and holds only while buildInterface gives this column a QVBoxLayout.
  auto* layout = static_cast<QVBoxLayout*>(runningOrderColumn_->layout());
  pathControl_ = new PathControl(masterBox_);
  pathControl_->onComponentClicked = [this](const QString& p) { pathControllClicked(p); };
  inputField_ = new InputField(masterBox_);
  clipTableModel_ = new ClipTableModel(clipList_, this);
  clipTableModel_->onEdited = [this](QVRRoll* roll, const QString& key) {
    // The link, loop and freeze of the clip on air act at once; any other
    // flag changed in the table is a change of the show like any other.
    const int row = clipList_->positionOf(roll);
    // Each of these returns leaves the callback before documentEdited, so for link, loop and
    // freeze the handler decides what follows, and a new key placed among them would no longer
    // mark the show as edited here.
    if (key == QLatin1String("link")) return linkChanged(row);
    if (key == QLatin1String("loop")) return loopChanged(row);
    if (key == QLatin1String("freeze")) return freezeChangedInTable(row);
    documentEdited();
  };
  previewTable_ = new MyPreviewTableView(masterBox_);
  previewTable_->setModel(clipTableModel_);
  previewTable_->setColumnWidth(ClipTableModel::PosterColumn, ClipTableModel::kPosterThumbnailWidth + 8);
  // Posters fit the rows, whatever their shape.
  const int posterHeight = previewTable_->verticalHeader()->defaultSectionSize() - 4;
  // The height is the row height less 4 pixels: rows of 30 give posters of 26. The model gets the
  // same height as the view, so the two agree on the size of the picture.
  previewTable_->setIconSize(QSize(ClipTableModel::kPosterThumbnailWidth, posterHeight));
  clipTableModel_->setPosterHeight(posterHeight);
  previewTable_->setColumnWidth(ClipTableModel::NumberColumn, 50);
  previewTable_->setColumnWidth(ClipTableModel::NameColumn, 260);
  previewTable_->onKeyDown = [this](QKeyEvent* e) { keyDown(e); };
  // The row is ignored because the question is whether the cue may change at all, not which clip
  // is wanted.
  previewTable_->shouldSelectRow = [this](int) { return previewTableCanChange(); };
  previewTable_->onDrop = [this](const QMimeData* m, int row, bool own) { return tableAcceptDrop(m, row, own); };
  // setModel gives the view a new selection model, so this connection has to be made after it;
  // made earlier, it would listen to an object the table no longer uses.
  connect(previewTable_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { tableSelectionChanged(); });
  // A re-sort or a new list drops the table's selection: put the cue back.
  connect(clipTableModel_, &QAbstractItemModel::modelReset, this, [this] { syncTableSelectionFromController(); });
  // With the connection to the table's selection model this makes the link run both ways: table to
  // cue and cue to table. A handler that set the other side without regard to where the change
  // came from would start a circle.
  connect(&nextRollController(), &ClipListController::selectionChanged, this,
          [this] { syncTableSelectionFromController(); });
  connect(previewTable_, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
    if (i.column() == ClipTableModel::TakeColumn) tableTakeButtonClicked(i.row());
  });
  layout->addWidget(previewTable_, 1);

  // The cued clip's page: where its file is, or that it is missing.
  mainTabControl_ = new QTabBar(masterBox_);
  mainTabControl_->setObjectName(QStringLiteral("mainTabControl"));
  mainTabControl_->addTab(tr("Clip"));
  mainTabControl_->setFocusPolicy(Qt::NoFocus);
  tabView_ = new QStackedWidget(masterBox_);
  tabView_->setObjectName(QStringLiteral("tabView"));
  auto* clipPage = new QWidget(tabView_);
  clipPage->setObjectName(QStringLiteral("Clip"));
  auto* clipLayout = new QVBoxLayout(clipPage);
  clipLayout->setContentsMargins(0, 0, 0, 0);
  clipLayout->addWidget(pathControl_);
  tabView_->addWidget(clipPage);
  auto* missingPage = new QWidget(tabView_);
  missingPage->setObjectName(QStringLiteral("File Missing"));
  auto* missingLayout = new QHBoxLayout(missingPage);
  missingLayout->setContentsMargins(0, 0, 0, 0);
  auto* missingTitle = new QLabel(tr("File Missing"), missingPage);
  missingTitle->setObjectName(QStringLiteral("fileMissingLabel"));
  QFont bold = missingTitle->font();
  bold.setBold(true);
  missingTitle->setFont(bold);
  missingTitle->setStyleSheet(QStringLiteral("color: #c00000"));
  missingPathField_ = new QLabel(missingPage);
  missingPathField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  missingLayout->addWidget(missingTitle);
  missingLayout->addWidget(missingPathField_, 1);
  tabView_->addWidget(missingPage);
  // The taller of the two pages sets the height for both, so the clip table above does not jump
  // when a clip's file turns out to be missing.
  tabView_->setFixedHeight(std::max(pathControl_->sizeHint().height(), missingTitle->sizeHint().height()));
  // Adding the first tab makes QTabBar emit currentChanged. Connecting only now keeps
  // updateTabView from running before tabView_ and its pages exist.
  connect(mainTabControl_, &QTabBar::currentChanged, this, [this] { updateTabView(); });
  // One segment is no choice: the selector shows once it has more.
  mainTabControl_->setVisible(mainTabControl_->count() > 1);
  layout->addWidget(mainTabControl_);
  layout->addWidget(tabView_);
  layout->addWidget(inputField_);
}

// The numbers in the comments name the steps but do not all run in that order, and the order of
// the code is what matters: outputs before the window, signal connections before the first load of
// the clip list, and the timer and remote control near the end.
void MyDocument::windowControllerDidLoadNib() {
  // 1. The two big buttons are styled as the window's controls are built.
  // 2. Status colours.
  cdkColorRed_ = QColor::fromRgbF(0.7f, 0, 0, 1);
  cdkColorGreen_ = QColor::fromRgbF(0, 0.9f, 0, 1);
  cdkColorBlue_ = QColor::fromRgbF(0.1f, 0.32f, 0.68f, 1);

  // 3. Defaults the show window needs.
  {
    QSettings s;
    storeDefaultIfAbsent(s, "enableScrubber", true);
    storeDefaultIfAbsent(s, "enableAudioLevel", false);
  }

  // 4.
  if (!outputs_ && documentOutputControlFactory()) outputs_ = documentOutputControlFactory()(*this);
  // From here on outputs_ may still be null, when no factory is installed; the steps handed to the
  // outputs then do nothing.
  setProgramOptimizations();

  // 5. Pictures by name.
  loopProgramImage_ = namedIcon(QStringLiteral("CDKLoopTemp.tiff"));
  unloopProgramImage_ = namedIcon(QStringLiteral("CDKUnloopTemp.tiff"));

  // 8-9. The outputs.
  createPreviewView();
  setDisplaysFirstRun();

  // 10. The main window, windowed or in full screen.
  setUpKioskMode();
  // There may be no application delegate, hence the test before its panel is closed.
  ApplicationDelegate* app = Application::shared().delegate();

  // 12.
  shouldLockProgramControls_ = false;
  // 13.
  if (app) app->closePanel();
  // 16.
  aspectNum1_ = 1.333f;

  // 15. The running order, sorted by index.
  // 18. The cue follows the selection of the clip table.
  connect(&nextRollController(), &ClipListController::selectionChanged, this, [this] { selectionChanged(); });

  // 21. The first load of the clip list gives older clip ids fresh ones.
  firstContentChangeFromArrayController_ = true;
  // Has to be connected before the reload below, or the first load would pass unnoticed and the
  // ids would be migrated at some later change instead.
  connect(clipList_, &ClipList::contentChanged, this, [this] {
    if (!firstContentChangeFromArrayController_) return;
    // Cleared before the migration, so that a content change raised by the migration itself
    // returns at the test above and does not start a second one.
    firstContentChangeFromArrayController_ = false;
    const auto migrated = context_.migrateClipIds();
    // Marks one edit for each migrated clip: three fresh ids give three marks, and none leaves the
    // show as it was.
    for (size_t i = 0; i < migrated.size(); ++i) documentEdited();
  });
  // A file whose indexes are not 0..n-1 is put in order once, and must then
  // be saved to stay so.
  if (clipList_->reload()) documentEdited();
  // Goes through the clips of the list, so it must follow the reload that fills it.
  fetchRolls();

  // 22.
  keyCharacters_.clear();
  programMode_ = false;
  previewDisplaysPosterTemp_ = false;
  waitingOnSetLink_ = waitingOnSetLoop_ = false;
  selectionChangedBeforeSetLink_ = loopChangedBeforeSetLoop_ = false;
  // 23.
  updateCurrentViewDisplaysPoster();
  // 25. The program view's loop and link copies start from the show; its
  // other copies it takes itself when the document becomes its delegate.
  if (CDKVideoView* pv = programVideoView(); pv && show_) {
    pv->setViewLoopDuration(show_->loopDuration());
    pv->setViewLinkDuration(show_->linkDuration());
  }
  // 26.
  firstTake_ = false;
  // 27.
  checkCapsuloRunning();
  // 28. The time task keeps running while a sheet or a drag runs.
  if (showWindowPolicy().makeCounterTask)
    counterTask_ = showWindowPolicy().makeCounterTask(*this);
  else
    timeTasksCounter_ = Scheduler::main().repeatEvery(
        0.1, callOwner_, [this] { timeTaskTimerFired(); }, RunLoopMode::Common);
  // 30. Meters.
  if (windowControls_) windowControls_->setMetersTicked(QSettings().value("enableMeter", false).toBool());
  setEnableMetersInLayers();
  // 31.
  remote_ = DocumentRemoteControl::make(*this);
  // The remote status line sits under the clip list.
  if (remote_ && remote_->statusField() && runningOrderColumn_)
    runningOrderColumn_->layout()->addWidget(remote_->statusField());
  // Runs after the start-up has returned to the event loop. Being a call of callOwner_, it is
  // dropped if the document is cleaned up within that time.
  callLater(0.01, [this] { restoreNetworkMode(); });

  // Shows the edits the start-up itself may have made, from repaired indexes or migrated clip ids.
  updateSaveButton();
}

QWidget* MyDocument::mainWindow() const { return previewWindow_.data(); }

// Only the last suffix is removed, so "tour.act1.cdkrx" is shown as "tour.act1". A show without a
// path is "Untitled", which also becomes the name proposed in the save panel.
QString MyDocument::displayName() const {
  if (filePath().isEmpty()) return QStringLiteral("Untitled");
  return QFileInfo(filePath()).completeBaseName();
}

// After the clean-up callOwner_ is null and a call is dropped without notice: the caller gets an
// empty handle and fn never runs. Code reached during closing may therefore use this without
// asking about the state of the document.
ScheduledCall MyDocument::callLater(double seconds, std::function<void()> fn, RunLoopMode mode) {
  if (!fn || !callOwner_) return {};
  return Scheduler::main().callAfter(seconds, callOwner_, std::move(fn), mode);
}

// --- clean-up ---

void MyDocument::restoreNetworkMode() {
  if (remote_) remote_->restoreNetworkMode(previewWindow_);
}

// close() runs this once, guarded by cleanUpPerformed_. The order is schedulers first, then
// outputs, then the selections and the show's delegate.
void MyDocument::cleanUp() {
  // Nothing the document scheduled may reach it once its views are gone:
  // the time task and every deferred call stop first.
  timeTasksCounter_.cancel();
  if (counterTask_) counterTask_->stop();
  if (keyHandler_) keyHandler_->typedNumber().cancel();
  if (remote_) remote_->cleanUp();
  // The stress tests stop with the show.
  if (stressTests_) stressTests_->cancelAll();
  // Ends the calls still waiting on this object in one step, and the null pointer makes callLater
  // refuse new ones.
  delete callOwner_;
  callOwner_ = nullptr;
  if (outputs_) outputs_->cleanUp();
  // The start-up's connections still stand, so a selection change raised here reaches
  // selectionChanged after the outputs were cleaned up. Whatever it tries to schedule through
  // callLater is dropped.
  nextRollController().clearSelection();
  rollController().clearSelection();
  if (show_) show_->setDelegate(nullptr);
  cleanUpPerformed_ = true;
}

// Asks nothing; the question belongs to canCloseDocumentWithDelegate. A second call returns at
// once, and the clean-up comes before the window closes because it still works with the views.
void MyDocument::close() {
  if (isClosed()) return;
  if (!cleanUpPerformed_) cleanUp();
  if (previewWindow_) previewWindow_->closeNow();
  Document::close();
}

// Does less than cleanUp: it stops the timers, the deferred calls and the outputs but leaves
// selections, delegates and the remote control alone. cleanUpPerformed_ stays false, so a close
// that follows still runs the whole clean-up; deleting the null callOwner_ again does no harm.
void MyDocument::stopForProcessExit() {
  timeTasksCounter_.cancel();
  if (stressTests_) stressTests_->cancelAll();
  if (counterTask_) counterTask_->stop();
  delete callOwner_;
  callOwner_ = nullptr;
  if (outputs_) outputs_->stopForProcessExit();
}

// --- show file ---

void MyDocument::setStoreVersion() { storeVersion_ = ferrisTroupe_ ? 102.0 : showFilePolicy().storeVersion; }

// sync writes the settings out at once, so the path is remembered even if the program ends
// abruptly afterwards.
void MyDocument::updateLastFilePathWithPath(const QString& path) {
  QSettings s;
  s.setValue("lastDocumentPath", path);
  s.sync();
  showName_ = QFileInfo(path).completeBaseName();
}

// The one place that writes a show, used by Save, Save As and the close question. On failure the
// path, show name, recent list and edited state stay as they were, and the reason goes to error
// unless that is null. It shows no alert; the callers do.
bool MyDocument::writeSafelyToPath(const QString& path, QString* error) {
  const QString target = QFileInfo(path).absoluteFilePath();
  hasConfiguredPersistantStore_ = true;
  setStoreVersion();
  const store::WriteResult r = saveShow(target, context_, storeVersion_);
  if (!r.ok) {
    if (error) *error = r.error;
    return false;
  }
  // The name and the remembered path follow only a save that happened.
  updateLastFilePathWithPath(target);
  // Must come before the window title is set below, since displayName reads the file path.
  setFilePath(target);
  DocumentController::shared().noteNewRecentDocumentPath(target);
  updateChangeCount(ChangeKind::Cleared);
  if (previewWindow_) previewWindow_->setWindowTitle(displayName());
  return true;
}

void MyDocument::alertSaveFailed(const QString& error) {
  SheetRunner::runAlert(alertWith(tr("The show could not be saved."), error), previewWindow_);
}

// A show without a path goes through the save panel. The answer is true only when the file was
// written, so a cancelled panel counts as not saved.
bool MyDocument::saveDocument() {
  if (filePath().isEmpty()) return saveDocumentAs();
  QString error;
  if (!writeSafelyToPath(filePath(), &error)) {
    alertSaveFailed(error);
    return false;
  }
  showName_ = previewWindow_ ? previewWindow_->windowTitle() : displayName();
  return true;
}

bool MyDocument::saveDocumentAs() {
  SavePanelOptions options;
  options.allowedExtension = showFilePolicy().fileExtension;
  options.name = displayName() + "." + showFilePolicy().fileExtension;
  // The panel opens in the folder of the present file; an untitled show leaves the choice of
  // folder to the panel.
  if (!filePath().isEmpty()) options.directory = QFileInfo(filePath()).absolutePath();
  const SavePanelResult r = runSavePanel(options, previewWindow_);
  if (r.code != PanelOK || r.path.isEmpty()) return false;
  QString error;
  if (!writeSafelyToPath(r.path, &error)) {
    alertSaveFailed(error);
    return false;
  }
  showName_ = displayName();
  return true;
}

// Decides but does not close: the handler is called once with the answer, also when it is no, and
// acting on it is the handler's part. An unedited show is still asked about, with the plainer
// confirmation.
void MyDocument::canCloseDocumentWithDelegate(const ShouldCloseHandler& handler, void* contextInfo) {
  bool decision = false;
  // Closing ends what is on air: the question says so and does not close
  // on Return.
  const RollPtr onAir = programMode_ ? onAirRoll() : nullptr;
  const QString onAirName = onAir ? onAir->name() : QString();
  saveChangesWindow_->setOnAir(programMode_, onAirName);
  confirmCloseWindow_->setOnAir(programMode_, onAirName);
  if (documentDirty_) {
    // Preset so that a sheet dismissed without a choice reads as Cancel, not as the answer left
    // over from an earlier close.
    saveChangesWindow_->setResult(SaveChangesWindow::Cancel);
    SheetRunner::runSheet(saveChangesWindow_, previewWindow_);
    switch (saveChangesWindow_->result()) {
      case SaveChangesWindow::DontSave:
        decision = true;
        break;
      case SaveChangesWindow::Save: {
        // A save that fails keeps the show open and edited: closing it now
        // would throw the operator's changes away.
        QString error;
        if (hasInitializedPersistantStore_ || hasConfiguredPersistantStore_) {
          decision = writeSafelyToPath(filePath(), &error);
          if (!decision) alertSaveFailed(error);
        } else {
          SavePanelOptions options;
          options.allowedExtension = showFilePolicy().fileExtension;
          options.name = displayName() + "." + showFilePolicy().fileExtension;
          const SavePanelResult r = runSavePanel(options, previewWindow_);
          if (r.code == PanelOK && !r.path.isEmpty()) {
            decision = writeSafelyToPath(r.path, &error);
            if (decision)
              showName_ = displayName();
            else
              alertSaveFailed(error);
          }
        }
        break;
      }
      default:
        decision = false;
        break;
    }
  } else {
    SheetRunner::runSheet(confirmCloseWindow_, previewWindow_);
    decision = confirmCloseWindow_->shouldClose();
  }
  if (handler) handler(this, decision, contextInfo);
}

void MyDocument::documentEdited() { updateChangeCount(ChangeKind::Done); }

// Edits, saves and reverts pass through here. The base class must update its count first, because
// documentDirty_ is copied from it and the save button and menus then read that copy.
void MyDocument::updateChangeCount(ChangeKind kind) {
  if (kind == ChangeKind::Cleared) {
    // A mark still on its way belongs to an edit the save has just written:
    // arriving after it, it would call the saved show unsaved.
    for (ScheduledCall& c : pendingEditMarks_) c.cancel();
    pendingEditMarks_.clear();
  }
  Document::updateChangeCount(kind);
  documentDirty_ = isDocumentEdited();
  updateSaveButton();
  commandStateChanged();
}

void MyDocument::updateSaveButton() {
  if (windowControls_) windowControls_->showEdited(documentDirty_);
}

// --- menu commands ---

namespace {
// The names validateAction accepts besides the help, geometry and full-screen lists. A command
// added to handleAction also needs an entry in one of these lists, or its menu item stays
// disabled.
const QStringList& documentCommands() {
  static const QStringList commands = {
      "saveDocument:",   "saveDocumentAs:", "performClose:",  "revertDocumentToSaved:", "import:",
      "deleteRoll:",     "duplicateRoll:",  "moveUp:",        "moveDown:",              "setPosterFrame:",
      "toggleFadeIn:",   "toggleFadeOut:",  "programStartKey:", "programAbort:",        "selectPreviousRoll:",
      "selectNextRoll:", "clearPreview:",   "fadeInFirstChanged:", "fadeOutLastChanged:", "fadeInEachChanged:",
      "fadeOutEachChanged:", "openSetupRemoteWindow:", "printDocument:", "printLog:", "showLog:",
      "overrideAspectRatio:", "openProgramSettingsSheet:", "toggleLock:"};
  return commands;
}
}  // namespace

// True means that the name was recognised, not that something happened: a cancelled save panel or
// a refused move also returns true, since the results are discarded by the comma operator. Groups
// are tried in order, and the first to take a name keeps it from the later ones.
bool MyDocument::handleAction(const QString& action) {
  if (action == "saveDocument:") return saveDocument(), true;
  if (handleKioskOrTestAction(action)) return true;
  if (performControlAction(action)) return true;
  if (performGeometryLevelsAction(action)) return true;
  if (action == "saveDocumentAs:") return saveDocumentAs(), true;
  if (action == "openSetupRemoteWindow:") {
    // Without a remote control the command is still taken, and does nothing.
    if (remote_) remote_->openSetupRemoteWindow(previewWindow_);
    return true;
  }
  if (action == "performClose:") {
    canCloseDocumentWithDelegate(
        [](Document* d, bool ok, void*) {
          if (ok) d->close();
        },
        nullptr);
    return true;
  }
  if (action == "revertDocumentToSaved:") return revertDocumentToSaved(), true;
  if (action == "toggleLock:") return toggleLock(), true;
  if (outputs_ && outputs_->handleOutputAction(action)) return true;
  if (action == "import:") return import(), true;
  if (action == "deleteRoll:") return deleteRoll(), true;
  if (action == "duplicateRoll:") return duplicateRoll(), true;
  if (action == "moveUp:") return moveUp(), true;
  if (action == "moveDown:") return moveDown(), true;
  if (action == "setPosterFrame:") return setPosterFrame(), true;
  if (action == "toggleFadeIn:") return toggleFadeIn(), true;
  if (action == "toggleFadeOut:") return toggleFadeOut(), true;
  if (action == "programStartKey:") return programStartKey(), true;
  if (action == "programAbort:") return programAbort(), true;
  if (action == "selectPreviousRoll:") return selectPreviousRoll(), true;
  if (action == "selectNextRoll:") return selectNextRoll(), true;
  if (action == "clearPreview:") return clearPreview(), true;
  // Takes the whole family of fade settings, such as "fadeInFirstChanged:", and just marks the
  // show as edited. "toggleFadeIn:" does not begin with "fade" and has its own line above.
  if (action.startsWith("fade") && action.endsWith("Changed:")) return documentEdited(), true;
  if (action == "printDocument:") return printDocument(), true;
  if (action == "printLog:") return printLog(), true;
  if (action == "showLog:") return showLog(), true;
  if (isHelpAction(action)) return displayHelpAction(action), true;
  return false;
}

// Answers whether the name is known, whatever the state of the show; validateMenuItem adds the
// question whether it is enabled now.
bool MyDocument::validateAction(const QString& action) const {
  return documentCommands().contains(action) || isHelpAction(action) || geometryLevelsActions().contains(action) ||
         isKioskOrTestAction(action);
}

// The menu state is gathered only for a known action, because the second half is skipped when the
// first is false.
bool MyDocument::validateMenuItem(const QString& action, const QString& title) const {
  return validateAction(action) && menuItemEnabled(action, title, menuState(), showWindowPolicy().menuRules);
}

void MyDocument::revertDocumentToSaved() {
  // Reloading under the playing outputs would take their clips away.
  if (programMode_ || !documentDirty_ || filePath().isEmpty()) return;
  AlertSpec a = alertWith(tr("Do you want to revert to the most recently saved version of the show?"),
                          tr("Your current changes will be lost."), {tr("Revert"), tr("Cancel")});
  // Anything but the first button, Revert, leaves the show as it is, including a dismissed alert.
  if (SheetRunner::runAlert(a, previewWindow_) != AlertFirstButton) return;
  // Asked again because the show may have gone on air while the alert was open.
  if (programMode_) return;
  // Loading can replace the show record, so the old one is let go first and show_ is fetched anew
  // from the context. The delegate is set again before the result is looked at, so after a failed
  // load the document still follows whichever show the context holds.
  if (show_) show_->setDelegate(nullptr);
  const LoadOutcome loaded = loadShow(filePath(), context_);
  show_ = context_.show();
  if (show_) show_->setDelegate(this);
  if (!loaded.ok) {
    SheetRunner::runAlert(alertWith(tr("The saved show could not be read."), loaded.error), previewWindow_);
    return;
  }
  clipList_->reload();
  fetchRolls();
  // Comes last, so that edits marked while the list was reloaded do not leave the reverted show
  // looking unsaved.
  updateChangeCount(ChangeKind::Cleared);
}

// Lookup of state by name for code that has no typed getter at hand. An unknown key gives an
// invalid QVariant, so a misspelt one reads as false or empty and raises no error.
QVariant MyDocument::valueForKey(const QString& key) const {
  if (key == "showName") return showName_;
  if (key == "documentDirty") return documentDirty_;
  if (key == "programMode") return programMode_;
  if (key == "enableScrubber") return enableScrubber_;
  if (key == "enableAudioLevel") return enableAudioLevel_;
  if (key == "kioskMode") return kioskMode();
  if (key == "windowFullScreen") return windowFullScreen();
  if (key == "programPreviewTextColor") return programPreviewTextColor_;
  if (key == "ferrisTroupe") return ferrisTroupe_;
  if (key == "defaultTransitionTimeString") return defaultTransitionTimeString_;
  // The outputs keep the live value; the document's own copy answers only when there are none.
  if (key == "previewDisplaysPosterTemp") return outputs_ ? outputs_->previewDisplaysPosterTemp() : previewDisplaysPosterTemp_;
  if (key == "currentViewDisplaysPoster") return currentViewDisplaysPoster();
  if (key == "waitingOnTimer") return waitingOnTimer_;
  if (key == "skipSelectionChange") return skipSelectionChange_;
  if (key == "cleanUpPerformed") return cleanUpPerformed_;
  if (key == "redColor") return redColor_;
  if (key == "programControlsUnlock") return programControlsUnlock_;
  if (key == "hasInitializedPersistantStore") return hasInitializedPersistantStore_;
  if (key == "hasConfiguredPersistantStore") return hasConfiguredPersistantStore_;
  if (key == "isImporting") return isImporting_;
  if (key == "previewWindowFrame") return kiosk_->previewWindowFrame();
  if (key == "cdkColorRed") return cdkColorRed_;
  if (key == "cdkColorGreen") return cdkColorGreen_;
  if (key == "cdkColorBlue") return cdkColorBlue_;
  if (key == "useOlderFullscreenFunctionality") return useOlderFullscreenFunctionality();
  if (key == "shouldLockProgramControls") return shouldLockProgramControls_;
  if (key == "aspectNum1") return aspectNum1_;
  if (key == "firstContentChangeFromArrayController") return firstContentChangeFromArrayController_;
  if (key == "keyCharacters") return keyCharacters_;
  if (key == "waitingOnSetLink") return waitingOnSetLink_;
  if (key == "waitingOnSetLoop") return waitingOnSetLoop_;
  if (key == "selectionChangedBeforeSetLink") return selectionChangedBeforeSetLink_;
  if (key == "loopChangedBeforeSetLoop") return loopChangedBeforeSetLoop_;
  if (key == "firstTake") return firstTake_;
  return {};
}

// --- small services ---

int MyDocument::processCount(const QString& name, const QString& procRoot) {
  int count = 0;
  const QDir proc(procRoot);
  const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& e : entries) {
    bool numeric = false;
    // Directories named by a number are processes; others, such as "self" or "sys", are passed
    // over. A root that does not exist lists nothing and gives 0.
    e.toLongLong(&numeric);
    if (!numeric) continue;
    QFile comm(proc.filePath(e + "/comm"));
    // A process may end between the listing and this point, and its file is then gone; it is not
    // counted.
    if (!comm.open(QIODevice::ReadOnly)) continue;
    // The kernel ends the name with a newline, removed here, and cuts it to 15 characters, so a
    // longer name would never match.
    const QString text = QString::fromUtf8(comm.read(64)).trimmed();
    if (text == name) ++count;
  }
  return count;
}

void MyDocument::checkCapsuloRunning() {
  // One warning for each running copy, as each is its own application.
  const int running = processCount(QStringLiteral("Capsulo"));
  for (int i = 0; i < running; ++i)
    SheetRunner::beginAlert(alertWith(QStringLiteral("Capsulo should be closed while running Cuedeck."), QString(),
                                      {QStringLiteral("Okay")}),
                            previewWindow_);
}

// --- reactions of the records ---


void MyDocument::documentEdited(QVRRoll*) { documentEdited(); }

// Marks the whole show as edited a moment later; which clip changed does not matter. The handle is
// kept so that a save can take the mark back: with an edit at 0 ms and a save at 5 ms, the mark
// due at 10 ms is cancelled by updateChangeCount.
void MyDocument::documentEditedLater(QVRRoll*) {
  // Drops the handles of marks already made, so the list does not grow with every edit between two
  // saves.
  pendingEditMarks_.erase(std::remove_if(pendingEditMarks_.begin(), pendingEditMarks_.end(),
                                         [](const ScheduledCall& c) { return !c.isPending(); }),
                          pendingEditMarks_.end());
  pendingEditMarks_.push_back(callLater(0.01, [this] { documentEdited(); }));
}

}  // namespace cdk
