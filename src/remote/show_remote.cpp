/*
 * Connects a RemoteController to one show document, in both directions. The document reaches the
 * controller through the DocumentRemote calls, and the controller reaches the document through
 * queries and commands that are forwarded to MyDocument, its clip lists or its program view.
 * Almost no state is kept here: values are read from the document at each call, so answers follow
 * its current condition. The one piece of shared state is the call owner, which scheduled work is
 * bound to and which cleanUp destroys to end that work. The document is held by reference and has
 * to outlive this object.
 */
#include "remote/show_remote.h"

#include "document/clip_list.h"
#include "document/my_document.h"
#include "engine/cdk_layer.h"
#include "engine/cdk_video_view.h"
#include "output/double_slider.h"

#include <QPushButton>

namespace cdk {

// The order of the members matters: callOwner_ is declared before controller_, so it already
// exists when the controller receives this object's pointer.
ShowRemote::ShowRemote(MyDocument& document)
    : document_(document), callOwner_(std::make_unique<QObject>()),
      controller_(std::make_unique<RemoteController>(this)) {}

// Members go in reverse order, so the controller is destroyed before the call owner. The document
// is only referenced and is left alone.
ShowRemote::~ShowRemote() = default;

// Registers how a remote is made. A document gets a ShowRemote through the factory only if it asks
// after this call.
void ShowRemote::install() {
  DocumentRemote::setFactory([](MyDocument& d) -> std::unique_ptr<DocumentRemote> {
    // The caller owns the new object; nothing here keeps a pointer to it.
    return std::make_unique<ShowRemote>(d);
  });
}

// ---- DocumentRemote ----------------------------------------------------------

void ShowRemote::restoreNetworkMode(QWidget* sheetParent) { controller_->restoreNetworkMode(sheetParent); }

void ShowRemote::openSetupRemoteWindow(QWidget* sheetParent) { controller_->openSetupRemoteWindow(sheetParent); }

// The controller is cleaned up while the call owner still exists; after the reset, remoteCallOwner
// returns null and scheduleRemoteTake refuses further takes. The controller itself lives on until
// the destructor, so statusField can still call it.
void ShowRemote::cleanUp() {
  controller_->cleanUp();
  // Nothing scheduled for the show may reach it any more.
  callOwner_.reset();
}

QWidget* ShowRemote::statusField() const { return controller_->networkStatusTextFieldForMainWindow(); }

// ---- what the document offers ----------------------------------------------------

QString ShowRemote::showName() const { return document_.showName(); }
bool ShowRemote::programMode() const { return document_.programMode(); }
Show* ShowRemote::show() const { return document_.show(); }
std::shared_ptr<QVRRoll> ShowRemote::rollOnAir() const { return document_.onAirRoll(); }
std::shared_ptr<QVRRoll> ShowRemote::cuedRoll() const { return document_.cuedRoll(); }

// A snapshot in the list's arranged order. The shared pointers keep the rolls alive, but positions
// in the vector no longer match the list once it is sorted, filtered or edited.
std::vector<std::shared_ptr<QVRRoll>> ShowRemote::arrangedRolls() const {
  return document_.clipList().arrangedObjects();
}

// The cue is simply the selection of the next-roll controller. The index is passed on without a
// range check.
void ShowRemote::selectCueIndex(int index) { document_.nextRollController().setSelectionIndex(index); }
bool ShowRemote::previewTableCanChange() { return document_.previewTableCanChange(); }
void ShowRemote::documentEdited() { document_.documentEdited(); }

// ---- the program view and its current layer ---------------------------------

CDKLayer* ShowRemote::programLayer() const {
  // Looked up again on each call and not stored, because the view may be absent and its current
  // layer can change. Callers have to handle null.
  CDKVideoView* pv = document_.programVideoView();
  return pv ? pv->currentLayer() : nullptr;
}

// Without a program view there is no transition, so the answer is false.
bool ShowRemote::isTransitioningNext() const {
  CDKVideoView* pv = document_.programVideoView();
  return pv && pv->core().state().isTransitioningNext;
}

bool ShowRemote::isLooping() const {
  CDKVideoView* pv = document_.programVideoView();
  return pv && pv->isLooping();
}

// A request made while there is no program view is dropped, not remembered for later.
void ShowRemote::setIsLooping(bool on) {
  if (CDKVideoView* pv = document_.programVideoView()) pv->setIsLooping(on);
}

// Answers from the enabled state of the window's own widgets, so a remote command can be held to
// the same limits as the operator. A missing button counts as disabled, a missing slider as
// enabled.
bool ShowRemote::isControlEnabled(RemoteGuardedControl control) const {
  switch (control) {
    case RemoteGuardedControl::LoopTempButton: {
      const QPushButton* b = document_.loopTempButton();
      return b && b->isEnabled();
    }
    case RemoteGuardedControl::Goto10Button:
    case RemoteGuardedControl::Goto20Button:
    case RemoteGuardedControl::Goto30Button: {
      // The document finds its goto buttons by seconds, so Goto20Button becomes gotoButton(20).
      const int seconds = control == RemoteGuardedControl::Goto10Button   ? 10
                          : control == RemoteGuardedControl::Goto20Button ? 20
                                                                          : 30;
      const QPushButton* b = document_.gotoButton(seconds);
      return b && b->isEnabled();
    }
    case RemoteGuardedControl::FadeOnTakeDurationSlider:
    case RemoteGuardedControl::EndAllDurationSlider:
    case RemoteGuardedControl::LoopDurationSlider: {
      const QString which = control == RemoteGuardedControl::FadeOnTakeDurationSlider ? QStringLiteral("fadeOnTake")
                            : control == RemoteGuardedControl::EndAllDurationSlider   ? QStringLiteral("endAll")
                                                                                      : QStringLiteral("loop");
      // A window without its sliders (a document built without the
      // interface) leaves the settings open, as nothing disables them.
      const QWidget* s = document_.durationSlider(which);
      // The null test is the reverse of the one for buttons: here a missing widget gives true.
      return !s || s->isEnabled();
    }
  }
  // Reached only by a value outside the cases above, which is then treated as disabled.
  return false;
}

// 0.0 stands both for a layer whose rate is zero and for no layer, so a caller cannot tell the two
// apart by this value.
double ShowRemote::programLayerMovieRate() const {
  const CDKLayer* l = programLayer();
  return l ? double(l->movieRate()) : 0.0;
}

void ShowRemote::setProgramLayerMovieRate(double rate) {
  if (CDKLayer* l = programLayer()) l->setMovieRate(float(rate));
}

// Also 0.0 without a layer, which looks the same as a clip that has just reached its end.
double ShowRemote::programLayerRemainingTime() const {
  const CDKLayer* l = programLayer();
  return l ? l->remainingTimeDouble() : 0.0;
}

double ShowRemote::programLayerElapsedTime() const {
  const CDKLayer* l = programLayer();
  return l ? l->elapsedTimeDouble() : 0.0;
}

// The position is narrowed to float before it reaches the layer, so a value such as 0.1 arrives
// slightly rounded. Without a layer nothing moves.
void ShowRemote::programLayerGotoRemainingTime(double seconds) {
  if (CDKLayer* l = programLayer()) l->gotoRemainingTime(float(seconds));
}

void ShowRemote::programLayerGotoElapsedTime(double seconds) {
  if (CDKLayer* l = programLayer()) l->gotoElapsedTime(float(seconds));
}

// Asked of the view itself, not of its current layer, so only the view is tested for null.
void ShowRemote::currentPreRollInPlace() {
  if (CDKVideoView* pv = document_.programVideoView()) pv->currentPreRollInPlace();
}

// ---- commands: the document's own operations, guards included ----------------

void ShowRemote::programStartKey(QObject*) { document_.programStartKey(); }
// The sender is dropped here and in the commands that follow, so the document cannot tell a remote
// command from one of its own.
void ShowRemote::selectPreviousRoll(QObject*) { document_.selectPreviousRoll(); }
void ShowRemote::selectNextRoll(QObject*) { document_.selectNextRoll(); }
void ShowRemote::programAbort(QObject*) { document_.programAbort(); }
void ShowRemote::clearPreview(QObject*) { document_.clearPreview(); }
void ShowRemote::goto10Button(QObject*) { document_.goto10Button(); }
void ShowRemote::goto20Button(QObject*) { document_.goto20Button(); }
void ShowRemote::goto30Button(QObject*) { document_.goto30Button(); }
// The loop commands take no sender, which is why the protocol calls them directly instead of
// through its table of sent commands.
void ShowRemote::startLoop() { document_.startLoop(); }
void ShowRemote::endLoop() { document_.endLoop(); }
void ShowRemote::stopProgram(QObject*) { document_.stopProgram(); }
void ShowRemote::gotoMarkInPreview(QObject*) { document_.gotoMarkInPreview(); }
void ShowRemote::gotoMarkOutPreview(QObject*) { document_.gotoMarkOutPreview(); }
void ShowRemote::fastReverse(QObject*) { document_.fastReverse(); }
void ShowRemote::fastForward(QObject*) { document_.fastForward(); }
void ShowRemote::stepForwardPreview(QObject*) { document_.stepForwardPreview(); }
void ShowRemote::stepBackwardPreview(QObject*) { document_.stepBackwardPreview(); }
void ShowRemote::setMarkIn(QObject*) { document_.setMarkIn(); }
void ShowRemote::setMarkOut(QObject*) { document_.setMarkOut(); }
void ShowRemote::togglePlay(QObject*) { document_.togglePlay(); }
// From here the transport commands act on the program; their namesakes above without "Program" act
// on the preview.
void ShowRemote::fastReverseProgram(QObject*) { document_.fastReverseProgram(); }
void ShowRemote::fastForwardProgram(QObject*) { document_.fastForwardProgram(); }
void ShowRemote::stepForwardProgram(QObject*) { document_.stepForwardProgram(); }
void ShowRemote::stepBackwardProgram(QObject*) { document_.stepBackwardProgram(); }
void ShowRemote::togglePlayProgram(QObject*) { document_.togglePlayProgram(); }
void ShowRemote::linkMinus(QObject*) { document_.linkMinus(); }
void ShowRemote::linkPlus(QObject*) { document_.linkPlus(); }
void ShowRemote::loopMinus(QObject*) { document_.loopMinus(); }
void ShowRemote::loopPlus(QObject*) { document_.loopPlus(); }
void ShowRemote::takeMinus(QObject*) { document_.takeMinus(); }
void ShowRemote::takePlus(QObject*) { document_.takePlus(); }
void ShowRemote::killMinus(QObject*) { document_.killMinus(); }
void ShowRemote::killPlus(QObject*) { document_.killPlus(); }
void ShowRemote::fadeOnTakeMinus(QObject*) { document_.fadeOnTakeMinus(); }
void ShowRemote::fadeOnTakePlus(QObject*) { document_.fadeOnTakePlus(); }
void ShowRemote::toggleLinkTemp(QObject*) { document_.toggleLinkTemp(); }
void ShowRemote::toggleLoopTemp(QObject*) { document_.toggleLoopTemp(); }
void ShowRemote::toggleFreezeTemp(QObject*) { document_.toggleFreezeTemp(); }
bool ShowRemote::saveDocument() { return document_.saveDocument(); }

// The result matters to the caller: for GT, false keeps the program from being started.
bool ShowRemote::selectFirstRollWithNumberString(const QString& number) {
  return document_.selectFirstRollWithNumberString(number);
}

// As with the number string, TI starts the program only when this returns true.
bool ShowRemote::selectClipById(const QString& clipId) { return document_.selectClipById(clipId); }

}  // namespace cdk
