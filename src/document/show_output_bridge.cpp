/*
 * Connects one document to its video outputs, standing between the document and the program
 * displays, the program control and the display settings. The constructor finds the video boxes in
 * the document's window or builds them, then creates displays, control and settings in that order;
 * the destructor takes them apart in an order of its own. Questions about clips, cue and mode are
 * answered from the document, with clips named by their position in the list. Changes come back
 * through the bridge as button states, selection, poster, status text and colours.
 */
#include "document/show_output_bridge.h"

#include "document/show_window_policy.h"

#include "document/my_document.h"
#include "document/my_preview_table_view.h"
#include "output/poster_view.h"
#include "output/show_window_controls.h"
#include "platform/document_framework/application.h"

#include <QBoxLayout>
#include <QWidget>

namespace cdk {

ShowOutputBridge::ShowOutputBridge(MyDocument& document) : ShowOutputBridge(document, ProgramDisplays::Options()) {}

ShowOutputBridge::ShowOutputBridge(MyDocument& document, ProgramDisplays::Options options) : document_(document) {
  // Without a master box no boxes are looked up or built, so the methods below check each widget
  // before using it.
  QWidget* master = document_.masterBox();
  if (master) {
    previewBox_ = master->findChild<QWidget*>(QStringLiteral("previewVideoBox"));
    slaveBox_ = master->findChild<QWidget*>(QStringLiteral("slaveVideoBox"));
    slate_ = master->findChild<QWidget*>(QStringLiteral("previewSlateBackground"));
    statusField_ = master->findChild<QLabel*>(QStringLiteral("programStatus"));
  }
  if (master && (!previewBox_ || !slaveBox_)) {
    // The interface has no boxes for the outputs yet: a row of two over the
    // controls, the preview beside the monitor.
    auto* row = new QWidget(master);
    row->setObjectName(QStringLiteral("videoBoxes"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!previewBox_) {
      previewBox_ = new QWidget(row);
      previewBox_->setObjectName(QStringLiteral("previewVideoBox"));
      // Both boxes start at 16:9, 480 by 270 and 320 by 180, and may grow but not shrink below
      // that.
      previewBox_->setMinimumSize(480, 270);
      previewBox_->resize(480, 270);
    }
    if (!slaveBox_) {
      slaveBox_ = new QWidget(row);
      slaveBox_->setObjectName(QStringLiteral("slaveVideoBox"));
      slaveBox_->setMinimumSize(320, 180);
      slaveBox_->resize(320, 180);
    }
    // Runs over both boxes, so one that came with the interface turns black too. A child widget
    // paints its palette's window colour only when it fills its own background.
    for (QWidget* box : {previewBox_.data(), slaveBox_.data()}) {
      box->setAutoFillBackground(true);
      QPalette p = box->palette();
      p.setColor(QPalette::Window, Qt::black);
      box->setPalette(p);
    }
    // The preview sits on its slate, the program status above it.
    QWidget* previewSide = previewBox_;
    // A slate is built only for a preview box made just above. One that came with the interface
    // goes into the row without a slate of its own.
    if (!slate_ && previewBox_->parentWidget() == row) {
      slate_ = new QWidget(row);
      slate_->setObjectName(QStringLiteral("previewSlateBackground"));
      slate_->setAutoFillBackground(true);
      QPalette p = slate_->palette();
      p.setColor(QPalette::Window, QColor(48, 48, 48));
      p.setColor(QPalette::WindowText, Qt::white);
      slate_->setPalette(p);
      auto* slateLayout = new QVBoxLayout(slate_);
      slateLayout->setContentsMargins(6, 4, 6, 6);
      slateLayout->setSpacing(4);
      if (!statusField_) {
        statusField_ = new QLabel(slate_);
        statusField_->setObjectName(QStringLiteral("programStatus"));
        statusField_->setAlignment(Qt::AlignCenter);
        QFont f = statusField_->font();
        f.setBold(true);
        f.setPointSize(f.pointSize() + 2);
        statusField_->setFont(f);
        // Measured after the font is made bold and larger, so the line has room for it even while
        // the text is empty.
        statusField_->setMinimumHeight(statusField_->fontMetrics().height());
      }
      // What the preview shows of a clip: its video or its poster.
      slatePop_ = new QComboBox(slate_);
      slatePop_->setObjectName(QStringLiteral("previewSlateVideoPop"));
      slatePop_->addItems({QStringLiteral("Video"), QStringLiteral("Poster")});
      slatePop_->setFocusPolicy(Qt::NoFocus);
      // The slate changes colour at every cue on air. Had the pop-up taken
      // its palette from the slate, each change would give it a new one, and
      // the style, which keeps its pictures of a pop-up by palette, a new
      // picture that is never drawn again: the cache would fill with them.
      // The pop-up keeps every colour it has now as its own.
      QPalette own = slatePop_->palette();
      // The inverted zero mask has every bit set, which marks all colour roles as set explicitly;
      // Qt then inherits none of them from the parent.
      own.setResolveMask(~QPalette::ResolveMask(0));
      slatePop_->setPalette(own);
      // activated is sent only when the operator picks an entry, so refreshPoster can set the
      // index without reaching the document.
      QObject::connect(slatePop_, &QComboBox::activated, slatePop_,
                       [this](int index) { document_.previewSlateVideoPopChanged(index); });
      // The status and the pop-up share one line, so the preview keeps its
      // height.
      auto* header = new QHBoxLayout();
      header->setContentsMargins(0, 0, 0, 0);
      // A status field found elsewhere in the interface keeps its place; only one made for this
      // slate joins the header.
      if (statusField_ && statusField_->parentWidget() == slate_) header->addWidget(statusField_, 1);
      header->addWidget(slatePop_);
      slateLayout->addLayout(header);
      previewBox_->setParent(slate_);
      slateLayout->addWidget(previewBox_, 1);
      previewSide = slate_;
    }
    // The stretch of 3 to 2 matches the starting widths, 480 to 320, so the boxes keep that
    // proportion as the window widens.
    layout->addWidget(previewSide, 3);
    layout->addWidget(slaveBox_, 2);
    // Over the controls, in the column beside the running order (or at the
    // top of a window without one).
    QWidget* column = master->findChild<QWidget*>(QStringLiteral("outputsAndControls"));
    if (!column) column = master;
    row->setParent(column);
    // Only a box layout can take the row at the top; another kind of layout gets it added in the
    // ordinary way, and a column without a layout just becomes its parent.
    if (auto* box = qobject_cast<QBoxLayout*>(column->layout()))
      box->insertWidget(0, row);
    else if (column->layout())
      column->layout()->addWidget(row);
  }
  if (previewBox_) {
    // Hiding the preview box then leaves its space empty, so the widgets around it do not move
    // when previewBoxVisible switches it off and on.
    QSizePolicy policy = previewBox_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    previewBox_->setSizePolicy(policy);
    if (previewBox_->parentWidget()) posterView_ = new PosterView(previewBox_);
  }
  // Copied out first, because options is moved into the displays two lines down and must not be
  // read after that.
  const ProgramControl::CueRules cueRules = options.cueRules;
  const ProgramControl::TakeRules takeRules = options.takeRules;
  displays_ = std::make_unique<ProgramDisplays>(*this, std::move(options));
  // The control starts without views. It gets them from the functions set at the end, which ask
  // the displays at each call and so follow a view that has been replaced.
  control_ = std::make_unique<ProgramControl>(*this, nullptr, nullptr);
  settings_ = std::make_unique<DisplaySettings>(*displays_, *this);
  control_->setCueRules(cueRules);
  control_->setTakeRules(takeRules);
  // Set Poster Frame takes the preview's picture, only while the preview
  // shows the clip cued (a new cue shows with its first picture).
  document_.setPreviewFrameSource([this]() -> QImage {
    CDKVideoView* view = displays_->previewVideoView();
    CDKLayer* current = view ? view->currentLayer() : nullptr;
    const RollPtr cue = document_.cuedRoll();
    if (!current || !cue || current->roll() != cue) return {};
    return view->currentMovieImage();
  });
  QObject::connect(displays_.get(), &ProgramDisplays::programViewChanged, &statusWatch_,
                   [this] { watchProgramStatusImages(); });
  control_->setViewSources([this] { return displays_->previewVideoView(); },
                           [this] { return displays_->programVideoView(); });
}

// The order matters. The settings refer to the displays and go first; the frame source holds this
// bridge and is emptied; the status connections are cut so that closing views cannot report here.
// The control, whose view functions read the displays, goes before they are cleaned up.
ShowOutputBridge::~ShowOutputBridge() {
  settings_.reset();
  document_.setPreviewFrameSource({});
  QObject::disconnect(displays_.get(), nullptr, &statusWatch_, nullptr);
  QObject::disconnect(statusConnection_);
  control_.reset();
  displays_->cleanUp();
}

Show* ShowOutputBridge::show() const { return document_.show(); }

// Returns true once one of the two actions has been run, and false for any other name, so the
// caller knows it was not handled.
bool ShowOutputBridge::handleOutputAction(const QString& action) {
  if (action == QLatin1String("overrideAspectRatio:")) return settings_->overrideAspectRatio(), true;
  if (action == QLatin1String("openProgramSettingsSheet:")) return settings_->openProgramSettingsSheet(), true;
  return false;
}
bool ShowOutputBridge::programMode() const { return document_.programMode(); }
// The document keeps two selections: nextRollController() holds the cue and rollController() the
// clip on air. Swapping them here would clear the wrong one.
void ShowOutputBridge::clearCue() { document_.nextRollController().clearSelection(); }
void ShowOutputBridge::clearProgramSelection() { document_.rollController().clearSelection(); }
void ShowOutputBridge::markShowChanged() { document_.updateChangeCount(ChangeKind::Done); }
void ShowOutputBridge::forceTerminate() {
  if (ApplicationDelegate* app = Application::shared().delegate()) app->forceTerminate();
}
bool ShowOutputBridge::kioskMode() const { return document_.kioskMode(); }
QWidget* ShowOutputBridge::mainWindow() const { return document_.mainWindow(); }
bool ShowOutputBridge::windowFullScreen() const { return document_.windowFullScreen(); }
void ShowOutputBridge::setDisplayModeTableHighlightRow() {
  // The external set-up runs while the bridge is being built, before the
  // display settings exist; they mark the row themselves when they come.
  if (settings_) settings_->setDisplayModeTableHighlightRow();
}

// ---- the program control's view of the document

int ShowOutputBridge::clipCount() const { return document_.clipList().count(); }
std::shared_ptr<QVRRoll> ShowOutputBridge::clipAt(int position) const { return document_.clipList().at(position); }
// No cue is reported as -1, and setCuePosition takes any negative position as "clear", so a value
// read here can be handed back unchanged.
int ShowOutputBridge::cuePosition() const {
  const RollPtr cue = document_.cuedRoll();
  return cue ? document_.clipList().positionOf(cue.get()) : -1;
}
void ShowOutputBridge::setCuePosition(int position) {
  // The selection observer hands the new cue on (selectionChanged).
  if (position < 0)
    document_.nextRollController().clearSelection();
  else
    document_.nextRollController().setSelectionIndex(position);
}
int ShowOutputBridge::onAirPosition() const {
  const RollPtr onAir = document_.onAirRoll();
  return onAir ? document_.clipList().positionOf(onAir.get()) : -1;
}
// Works like setCuePosition but on the on-air selection; position 0 is the first clip, and only
// negative values clear.
void ShowOutputBridge::setOnAirPosition(int position) {
  if (position < 0)
    document_.rollController().clearSelection();
  else
    document_.rollController().setSelectionIndex(position);
}
ShowControls ShowOutputBridge::buttons() const { return control_->showControls(); }
// A document without a remote control counts as not active.
bool ShowOutputBridge::remoteActive() const {
  const DocumentRemoteControl* remote = document_.remoteControl();
  return remote && remote->remoteActive();
}

// The control works out the button states and the document applies them; nothing is kept here, so
// this has to be called again after a change.
void ShowOutputBridge::updateShowControls() { document_.applyShowControls(buttons()); }
void ShowOutputBridge::programModeChanged(bool onAir) {
  // The mode is stored before the poster is refreshed, because refreshPoster reads it back from
  // the document to decide whether the poster shows.
  document_.setProgramMode(onAir);
  if (onAir) document_.selectFirstTabs();
  refreshPoster();
}

void ShowOutputBridge::selectionChanged() {
  // The control deals with the new selection first, so the poster is drawn from the state it
  // leaves behind.
  control_->selectionChanged();
  refreshPoster();
}

void ShowOutputBridge::updateCurrentViewDisplaysPoster() {
  // The control's answer is kept, since refreshPoster also runs on cue and mode changes and uses
  // the last value stored here.
  currentViewDisplaysPoster_ = control_->previewDisplaysPosterTemp();
  refreshPoster();
}

void ShowOutputBridge::watchProgramStatusImages() {
  // Drops the connection to the earlier view, so that at most one view feeds the status images.
  QObject::disconnect(statusConnection_);
  CDKVideoView* view = displays_->programVideoView();
  if (view)
    statusConnection_ = QObject::connect(view, &CDKVideoView::keyChanged, &statusWatch_,
                                         [this](const QString& key) { showProgramStatusImage(key); });
  // The signal reports only later changes, so every image is brought up to date once now. This
  // also runs without a view, which passes on empty names in place of the old view's images.
  for (const QString& key : ShowWindowControls::statusImageKeys()) showProgramStatusImage(key);
}

void ShowOutputBridge::showProgramStatusImage(const QString& key) {
  ShowWindowControls* controls = document_.windowControls();
  // The view's keyChanged can carry keys that are not status images; those stop here.
  if (!controls || !ShowWindowControls::statusImageKeys().contains(key)) return;
  CDKVideoView* view = displays_->programVideoView();
  QString name;
  if (view) {
    if (key == QLatin1String("takeDurationImage")) name = view->takeDurationImage();
    else if (key == QLatin1String("linkDurationImage")) name = view->linkDurationImage();
    else if (key == QLatin1String("endDurationImage")) name = view->endDurationImage();
    else if (key == QLatin1String("linkTempImage")) name = view->linkTempImage();
    else if (key == QLatin1String("loopTempImage")) name = view->loopTempImage();
    else if (key == QLatin1String("freezeTempImage")) name = view->freezeTempImage();
  }
  controls->showStatusImage(key, name);
}

void ShowOutputBridge::refreshPoster() {
  const RollPtr cue = document_.cuedRoll();
  if (slatePop_) {
    // The index is being brought in line with the cue, not chosen by the operator, so the pop-up
    // stays silent meanwhile. Index 1 is Poster and 0 is Video, in the order the items were added;
    // without a cue it shows Video and is disabled.
    const QSignalBlocker block(slatePop_);
    slatePop_->setCurrentIndex(cue && cue->previewDisplaysPoster() > 0 ? 1 : 0);
    slatePop_->setEnabled(cue != nullptr);
  }
  if (!posterView_) return;
  // Off air the preview box plays the cue itself.
  const bool shown = currentViewDisplaysPoster_ && document_.programMode();
  posterView_->setRoll(shown ? cue : nullptr);
  posterView_->setVisible(shown);
}
void ShowOutputBridge::onAirRowChanged(int row) {
  if (MyPreviewTableView* table = document_.previewTable())
    table->setHighlightRedRow(row >= 0 ? std::optional<int>(row) : std::nullopt);
}

void ShowOutputBridge::programStatusChanged(const QString& status) {
  if (statusField_) statusField_->setText(status);
}

void ShowOutputBridge::slateColourChanged(const QColor& colour) {
  if (!slate_) return;
  // Starts from the slate's present palette and replaces the window colour alone, which leaves the
  // white text as it was.
  QPalette p = slate_->palette();
  p.setColor(QPalette::Window, colour);
  slate_->setPalette(p);
}

void ShowOutputBridge::previewBoxVisible(bool shown) {
  if (previewBox_) previewBox_->setVisible(shown);
}

void ShowOutputBridge::programEnding(const std::shared_ptr<QVRRoll>& roll, double startWall) {
  // The hook is optional and is looked up at each call; without a clip or a hook, the end of a
  // program passes with no further action.
  if (roll && showWindowPolicy().programEnded) showWindowPolicy().programEnded(document_, *roll, startWall);
}

void ShowOutputBridge::swapDone(bool onAir) {
  // The program shuttle goes to 1.0 when the swap ends on air and to 0.0 otherwise.
  document_.setProgramShuttleValue(onAir ? 1.0 : 0.0);
  document_.selectFirstTabs();
}

void ShowOutputBridge::previewCuePlays() { document_.setPreviewShuttleValue(0); }

// This and the two checks below ask for the program state at the moment of the call, so an answer
// should not be kept for later.
bool ShowOutputBridge::cueMayChange() const {
  return cdk::previewTableCanChange(CueGuardInputs{control_->programState()}).allowed;
}
bool ShowOutputBridge::cueMayBeCleared() const { return clearCueAllowed(control_->programState()); }
bool ShowOutputBridge::cueMayBeClearedOnAir() const { return clearCueOnAirAllowed(control_->programState()); }

void installShowOutputBridge() { installShowOutputBridge(ProgramDisplays::Options()); }

void installShowOutputBridge(ProgramDisplays::Options options) {
  // The factory keeps its own copy of the options and copies it again for each document. That
  // second copy is needed because the constructor moves its options away, and the next document
  // must still find them whole.
  setDocumentOutputControlFactory([options](MyDocument& document) -> std::unique_ptr<DocumentOutputControl> {
    return std::make_unique<ShowOutputBridge>(document, options);
  });
}

}  // namespace cdk
