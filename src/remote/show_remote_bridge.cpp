/*
 * Joins a RemoteController to one show document and also gives show synchronisation what it needs.
 * Calls from the document go to the controller; queries and commands from the remote side go on to
 * the document, its program view or its outputs, each fetched when needed and skipped if absent.
 * Changes travel the other way through observeForShowSync, which connects the document's signals
 * to the callbacks of an observer. Scheduled work hangs on a call owner that cleanUp destroys
 * after the controller has been cleaned up. The document is a reference and must outlive this
 * object.
 */
#include "remote/show_remote_bridge.h"

#include "records/clip_list.h"
#include "document/my_document.h"
#include "engine/cdk_layer.h"
#include "engine/cdk_video_view.h"

namespace cdk {

// The controller stores or uses a pointer to this object from the start, so the bridge must stay
// at one address; the factory therefore builds it on the heap.
ShowRemoteBridge::ShowRemoteBridge(MyDocument& document)
    : document_(document), callOwner_(std::make_unique<QObject>()),
      controller_(std::make_unique<RemoteController>(this)) {}

ShowRemoteBridge::~ShowRemoteBridge() = default;

// Sets the factory for documents that ask for a remote control from now on. The lambda captures
// nothing, so it depends on no object's lifetime.
void ShowRemoteBridge::install() {
  DocumentRemoteControl::setFactory([](MyDocument& d) -> std::unique_ptr<DocumentRemoteControl> {
    return std::make_unique<ShowRemoteBridge>(d);
  });
}

// ---- DocumentRemoteControl ----------------------------------------------------------

void ShowRemoteBridge::restoreNetworkMode(QWidget* sheetParent) { controller_->restoreNetworkMode(sheetParent); }

void ShowRemoteBridge::openSetupRemoteWindow(QWidget* sheetParent) { controller_->openSetupRemoteWindow(sheetParent); }

// The order counts: the controller may still need the call owner while it cleans up. Once the
// owner is gone, remote takes that are still waiting have nothing to run for.
void ShowRemoteBridge::cleanUp() {
  controller_->cleanUp();
  // Nothing scheduled for the show may reach it any more.
  callOwner_.reset();
}

QWidget* ShowRemoteBridge::statusField() const { return controller_->networkStatusTextFieldForMainWindow(); }

// ---- what the document offers ----------------------------------------------------

QString ShowRemoteBridge::showName() const { return document_.showName(); }
bool ShowRemoteBridge::programMode() const { return document_.programMode(); }
Show* ShowRemoteBridge::show() const { return document_.show(); }
std::shared_ptr<QVRRoll> ShowRemoteBridge::rollOnAir() const { return document_.onAirRoll(); }
std::shared_ptr<QVRRoll> ShowRemoteBridge::cuedRoll() const { return document_.cuedRoll(); }

// Returned by value, so the caller can walk the list while the document changes its own. An index
// taken from it fits selectCueIndex only as long as the arrangement stays the same.
std::vector<std::shared_ptr<QVRRoll>> ShowRemoteBridge::arrangedRolls() const {
  return document_.clipList().arrangedObjects();
}

// Moves the selection of the next-roll controller, the same one observeForShowSync watches for
// cueChanged, so an observer can hear of a cue it set itself.
void ShowRemoteBridge::selectCueIndex(int index) { document_.nextRollController().setSelectionIndex(index); }
bool ShowRemoteBridge::previewTableCanChange() { return document_.previewTableCanChange(); }
void ShowRemoteBridge::documentEdited() { document_.documentEdited(); }

// ---- the program view and its current layer ---------------------------------

CDKLayer* ShowRemoteBridge::programLayer() const {
  // Null when there is no program view, and also when the view has no current layer. The layer
  // methods below all go through here and test the result.
  CDKVideoView* pv = document_.programVideoView();
  return pv ? pv->currentLayer() : nullptr;
}

// Read from the state of the view's core at the moment of the call; false without a view.
bool ShowRemoteBridge::isTransitioningNext() const {
  CDKVideoView* pv = document_.programVideoView();
  return pv && pv->core().state().isTransitioningNext;
}

bool ShowRemoteBridge::isLooping() const {
  CDKVideoView* pv = document_.programVideoView();
  return pv && pv->isLooping();
}

// Does nothing without a program view, and isLooping then goes on answering false.
void ShowRemoteBridge::setIsLooping(bool on) {
  if (CDKVideoView* pv = document_.programVideoView()) pv->setIsLooping(on);
}

bool ShowRemoteBridge::isControlEnabled(RemoteGuardedControl control) const {
  // The states the window shows, as last computed from the program; never a
  // widget of the window.
  const ShowControls& c = document_.showControls();
  // The three goto commands share one flag, so they are open or closed together. The duration
  // sliders each have their own, so one can be locked while another is open.
  switch (control) {
    case RemoteGuardedControl::LoopTempButton: return c.loopTemp;
    case RemoteGuardedControl::Goto10Button:
    case RemoteGuardedControl::Goto20Button:
    case RemoteGuardedControl::Goto30Button: return c.gotoAndTransport;
    case RemoteGuardedControl::FadeOnTakeDurationSlider: return c.fadeOnTakeDurationSlider;
    case RemoteGuardedControl::EndAllDurationSlider: return c.endAllDurationSlider;
    case RemoteGuardedControl::LoopDurationSlider: return c.loopDurationSlider;
  }
  // The fallback for a value that matches no case: the control counts as disabled.
  return false;
}

// Without a layer the rate reads as 0.0, the same as a layer standing still.
double ShowRemoteBridge::programLayerMovieRate() const {
  const CDKLayer* l = programLayer();
  return l ? double(l->movieRate()) : 0.0;
}

// The remote interface works in double and the layer in float, so a rate read back may differ
// slightly from the one that was set.
void ShowRemoteBridge::setProgramLayerMovieRate(double rate) {
  if (CDKLayer* l = programLayer()) l->setMovieRate(float(rate));
}

// Zero here can mean no layer as well as no time left; a caller that must know the difference
// needs another check, such as rollOnAir.
double ShowRemoteBridge::programLayerRemainingTime() const {
  const CDKLayer* l = programLayer();
  return l ? l->remainingTimeDouble() : 0.0;
}

double ShowRemoteBridge::programLayerElapsedTime() const {
  const CDKLayer* l = programLayer();
  return l ? l->elapsedTimeDouble() : 0.0;
}

// Counts from the end of the clip, while programLayerGotoElapsedTime counts from its start.
// Neither checks the range here; the value goes to the layer as given.
void ShowRemoteBridge::programLayerGotoRemainingTime(double seconds) {
  if (CDKLayer* l = programLayer()) l->gotoRemainingTime(float(seconds));
}

void ShowRemoteBridge::programLayerGotoElapsedTime(double seconds) {
  if (CDKLayer* l = programLayer()) l->gotoElapsedTime(float(seconds));
}

// Works on the view, so it is called even when the view has no current layer.
void ShowRemoteBridge::currentPreRollInPlace() {
  if (CDKVideoView* pv = document_.programVideoView()) pv->currentPreRollInPlace();
}

// ---- commands: the document's own operations, guards included ----------------

void ShowRemoteBridge::programStartKey(QObject*) { document_.programStartKey(); }
// The time is passed on unchanged and unchecked, so one that already lies in the past reaches the
// document too.
void ShowRemoteBridge::programStartKeyAtDate(double wallSeconds) { document_.programStartKeyAtDate(wallSeconds); }
// The outputs can be absent, in which case this and the two timer calls below do nothing and
// report nothing.
void ShowRemoteBridge::repreroll() {
  if (DocumentOutputControl* o = document_.outputs()) o->repreroll();
}
void ShowRemoteBridge::startReprerollTimer() {
  if (DocumentOutputControl* o = document_.outputs()) o->startReprerollTimer();
}
void ShowRemoteBridge::stopReprerollTimer() {
  if (DocumentOutputControl* o = document_.outputs()) o->stopReprerollTimer();
}

// Connects each callback the observer has set to the matching signal. Passing context to connect
// makes Qt drop the connections when that object is destroyed, so the callbacks must not use
// anything that dies before it. Nothing here removes older connections: a second call with the
// same context makes each callback run twice per signal.
void ShowRemoteBridge::observeForShowSync(QObject* context, const ShowSyncNotices& n) {
  ClipList& list = document_.clipList();
  // Both a change of content and a change of order or filter alter the arranged rolls, so one
  // callback serves two signals. An edit that emits both runs it twice, and it should therefore
  // bear repetition.
  if (n.arrangedRollsChanged) {
    QObject::connect(&list, &ClipList::contentChanged, context, n.arrangedRollsChanged);
    QObject::connect(&list, &ClipList::arrangementChanged, context, n.arrangedRollsChanged);
  }
  // An unset callback is skipped, so no signal ends up calling an empty function. The cue is the
  // selection of the next-roll controller.
  if (n.cueChanged)
    QObject::connect(&document_.nextRollController(), &ClipListController::selectionChanged, context, n.cueChanged);
  // The roll on air is the selection of the other controller, so a change of cue alone does not
  // come through here.
  if (n.rollOnAirChanged)
    QObject::connect(&document_.rollController(), &ClipListController::selectionChanged, context, n.rollOnAirChanged);
  // The program view of the moment; one built again after a display change
  // is not followed.
  if (CDKVideoView* pv = document_.programVideoView(); pv && n.linkTransitionImageNumberChanged)
    QObject::connect(pv, &CDKVideoView::linkTransitionImageNumberChanged, context, n.linkTransitionImageNumberChanged);
}
// The sender required by the interface is ignored in these commands; the document acts alike
// whoever asked.
void ShowRemoteBridge::selectPreviousRoll(QObject*) { document_.selectPreviousRoll(); }
void ShowRemoteBridge::selectNextRoll(QObject*) { document_.selectNextRoll(); }
void ShowRemoteBridge::programAbort(QObject*) { document_.programAbort(); }
void ShowRemoteBridge::clearPreview(QObject*) { document_.clearPreview(); }
void ShowRemoteBridge::goto10Button(QObject*) { document_.goto10Button(); }
void ShowRemoteBridge::goto20Button(QObject*) { document_.goto20Button(); }
void ShowRemoteBridge::goto30Button(QObject*) { document_.goto30Button(); }
// Looping by command goes through the document, while setIsLooping above sets the flag on the
// program view directly.
void ShowRemoteBridge::startLoop() { document_.startLoop(); }
void ShowRemoteBridge::endLoop() { document_.endLoop(); }
void ShowRemoteBridge::stopProgram(QObject*) { document_.stopProgram(); }
void ShowRemoteBridge::gotoMarkInPreview(QObject*) { document_.gotoMarkInPreview(); }
void ShowRemoteBridge::gotoMarkOutPreview(QObject*) { document_.gotoMarkOutPreview(); }
void ShowRemoteBridge::fastReverse(QObject*) { document_.fastReverse(); }
void ShowRemoteBridge::fastForward(QObject*) { document_.fastForward(); }
void ShowRemoteBridge::stepForwardPreview(QObject*) { document_.stepForwardPreview(); }
void ShowRemoteBridge::stepBackwardPreview(QObject*) { document_.stepBackwardPreview(); }
void ShowRemoteBridge::setMarkIn(QObject*) { document_.setMarkIn(); }
void ShowRemoteBridge::setMarkOut(QObject*) { document_.setMarkOut(); }
void ShowRemoteBridge::togglePlay(QObject*) { document_.togglePlay(); }
void ShowRemoteBridge::fastReverseProgram(QObject*) { document_.fastReverseProgram(); }
void ShowRemoteBridge::fastForwardProgram(QObject*) { document_.fastForwardProgram(); }
void ShowRemoteBridge::stepForwardProgram(QObject*) { document_.stepForwardProgram(); }
void ShowRemoteBridge::stepBackwardProgram(QObject*) { document_.stepBackwardProgram(); }
void ShowRemoteBridge::togglePlayProgram(QObject*) { document_.togglePlayProgram(); }
// The mark commands for the program are separate from those for the preview above, so mixing the
// two up would move or mark the wrong picture.
void ShowRemoteBridge::gotoMarkInProgram(QObject*) { document_.gotoMarkInProgram(); }
void ShowRemoteBridge::gotoMarkOutProgram(QObject*) { document_.gotoMarkOutProgram(); }
void ShowRemoteBridge::setMarkInProgram(QObject*) { document_.setMarkInProgram(); }
void ShowRemoteBridge::setMarkOutProgram(QObject*) { document_.setMarkOutProgram(); }
// Does nothing if the document has no main window.
void ShowRemoteBridge::bringWindowToFront() {
  if (QWidget* window = document_.mainWindow()) {
    // A hidden window has to be shown before it can become active, so this comes first.
    window->show();
    // Raising only changes the stacking order; keyboard focus is asked for by the activation that
    // follows, which the window system may refuse.
    window->raise();
    window->activateWindow();
  }
}
void ShowRemoteBridge::linkMinus(QObject*) { document_.linkMinus(); }
void ShowRemoteBridge::linkPlus(QObject*) { document_.linkPlus(); }
void ShowRemoteBridge::loopMinus(QObject*) { document_.loopMinus(); }
void ShowRemoteBridge::loopPlus(QObject*) { document_.loopPlus(); }
void ShowRemoteBridge::takeMinus(QObject*) { document_.takeMinus(); }
void ShowRemoteBridge::takePlus(QObject*) { document_.takePlus(); }
void ShowRemoteBridge::killMinus(QObject*) { document_.killMinus(); }
void ShowRemoteBridge::killPlus(QObject*) { document_.killPlus(); }
void ShowRemoteBridge::fadeOnTakeMinus(QObject*) { document_.fadeOnTakeMinus(); }
void ShowRemoteBridge::fadeOnTakePlus(QObject*) { document_.fadeOnTakePlus(); }
void ShowRemoteBridge::toggleLinkTemp(QObject*) { document_.toggleLinkTemp(); }
void ShowRemoteBridge::toggleLoopTemp(QObject*) { document_.toggleLoopTemp(); }
void ShowRemoteBridge::toggleFreezeTemp(QObject*) { document_.toggleFreezeTemp(); }
// Passes back the document's own result, though the SA command of the protocol does not report it
// to the sender.
bool ShowRemoteBridge::saveDocument() { return document_.saveDocument(); }

// True lets the GT command go on to start the program, so it must mean that the roll really was
// selected.
bool ShowRemoteBridge::selectFirstRollWithNumberString(const QString& number) {
  return document_.selectFirstRollWithNumberString(number);
}

// Serves SI, which only selects, and TI, which starts the program if this returns true.
bool ShowRemoteBridge::selectClipById(const QString& clipId) { return document_.selectClipById(clipId); }

}  // namespace cdk
