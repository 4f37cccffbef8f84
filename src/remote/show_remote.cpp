#include "remote/show_remote.h"

#include "document/clip_list.h"
#include "document/my_document.h"
#include "engine/cue_match.h"
#include "platform/log/log.h"

namespace cdk {

ShowRemote::ShowRemote(MyDocument& document)
    : document_(document), callOwner_(std::make_unique<QObject>()),
      controller_(std::make_unique<RemoteController>(this)) {}

ShowRemote::~ShowRemote() = default;

void ShowRemote::install() {
  DocumentRemote::setFactory([](MyDocument& d) -> std::unique_ptr<DocumentRemote> {
    return std::make_unique<ShowRemote>(d);
  });
}

// ---- DocumentRemote ----------------------------------------------------------

void ShowRemote::restoreNetworkMode(QWidget* sheetParent) { controller_->restoreNetworkMode(sheetParent); }

void ShowRemote::openSetupRemoteWindow(QWidget* sheetParent) { controller_->openSetupRemoteWindow(sheetParent); }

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

std::vector<std::shared_ptr<QVRRoll>> ShowRemote::arrangedRolls() const {
  return document_.clipList().arrangedObjects();
}

void ShowRemote::selectCueIndex(int index) { document_.nextRollController().setSelectionIndex(index); }
bool ShowRemote::previewTableCanChange() { return document_.previewTableCanChange(); }
void ShowRemote::documentEdited() { document_.documentEdited(); }
void ShowRemote::programStartKey(QObject*) { document_.programStartKey(); }
void ShowRemote::selectPreviousRoll(QObject*) { document_.selectPreviousRoll(); }
void ShowRemote::selectNextRoll(QObject*) { document_.selectNextRoll(); }
void ShowRemote::programAbort(QObject*) { document_.programAbort(); }
void ShowRemote::clearPreview(QObject*) { document_.clearPreview(); }
bool ShowRemote::saveDocument() { return document_.saveDocument(); }

bool ShowRemote::cueFirstMatching(const QString& pattern, QString (QVRRoll::*key)() const) {
  if (!previewTableCanChange() || isTransitioningNext()) {
    log::console(QStringLiteral("select overridden"));
    return false;
  }
  const auto& rolls = document_.clipList().arrangedObjects();
  for (size_t i = 0; i < rolls.size(); ++i) {
    if (rolls[i] && wildcardMatch(pattern, ((*rolls[i]).*key)())) {
      selectCueIndex(int(i));
      return true;
    }
  }
  return false;
}

bool ShowRemote::selectFirstRollWithNumberString(const QString& number) {
  return cueFirstMatching(number, &QVRRoll::number);
}

bool ShowRemote::selectClipById(const QString& clipId) { return cueFirstMatching(clipId, &QVRRoll::endEffect); }

}  // namespace cdk
