#pragma once
// The remote control of one show window: the show document seen through the
// remote paths' interface, and the controller that serves them.
//
// Program operations the document does not offer yet (transport, loops,
// gotos, show-parameter steps, the program layer's times) do nothing here
// and their controls count as disabled, so the remote side stays safe until
// they come.

#include "document/document_remote.h"
#include "remote/remote_controller.h"
#include "remote/remote_document.h"

#include <QObject>

#include <memory>

namespace cdk {

class MyDocument;

class ShowRemote : public QObject, public RemoteDocument, public DocumentRemote {
 public:
  explicit ShowRemote(MyDocument& document);
  ~ShowRemote() override;

  RemoteController& controller() const { return *controller_; }

  // Installs the factory that gives every show window one.
  static void install();

  // ---- DocumentRemote
  void restoreNetworkMode(QWidget* sheetParent) override;
  void openSetupRemoteWindow(QWidget* sheetParent) override;
  void cleanUp() override;
  QWidget* statusField() const override;

  // ---- RemoteDocument
  QObject* remoteCallOwner() const override { return callOwner_.get(); }
  QString showName() const override;
  bool programMode() const override;
  Show* show() const override;
  std::shared_ptr<QVRRoll> rollOnAir() const override;
  std::shared_ptr<QVRRoll> cuedRoll() const override;
  std::vector<std::shared_ptr<QVRRoll>> arrangedRolls() const override;
  void selectCueIndex(int index) override;
  bool previewTableCanChange() override;
  bool isTransitioningNext() const override { return false; }
  bool isLooping() const override { return false; }
  void setIsLooping(bool) override {}
  bool isControlEnabled(RemoteGuardedControl) const override { return false; }
  double programLayerMovieRate() const override { return 0; }
  void setProgramLayerMovieRate(double) override {}
  double programLayerRemainingTime() const override { return 0; }
  double programLayerElapsedTime() const override { return 0; }
  void programLayerGotoRemainingTime(double) override {}
  void programLayerGotoElapsedTime(double) override {}
  void currentPreRollInPlace() override {}
  void documentEdited() override;

  void programStartKey(QObject* sender) override;
  void selectPreviousRoll(QObject* sender) override;
  void selectNextRoll(QObject* sender) override;
  void programAbort(QObject* sender) override;
  void clearPreview(QObject* sender) override;
  void goto10Button(QObject*) override {}
  void goto20Button(QObject*) override {}
  void goto30Button(QObject*) override {}
  void startLoop() override {}
  void endLoop() override {}
  void stopProgram(QObject*) override {}
  void gotoMarkInPreview(QObject*) override {}
  void gotoMarkOutPreview(QObject*) override {}
  void fastReverse(QObject*) override {}
  void fastForward(QObject*) override {}
  void stepForwardPreview(QObject*) override {}
  void stepBackwardPreview(QObject*) override {}
  void setMarkIn(QObject*) override {}
  void setMarkOut(QObject*) override {}
  void togglePlay(QObject*) override {}
  void fastReverseProgram(QObject*) override {}
  void fastForwardProgram(QObject*) override {}
  void stepForwardProgram(QObject*) override {}
  void stepBackwardProgram(QObject*) override {}
  void togglePlayProgram(QObject*) override {}
  void linkMinus(QObject*) override {}
  void linkPlus(QObject*) override {}
  void loopMinus(QObject*) override {}
  void loopPlus(QObject*) override {}
  void takeMinus(QObject*) override {}
  void takePlus(QObject*) override {}
  void killMinus(QObject*) override {}
  void killPlus(QObject*) override {}
  void fadeOnTakeMinus(QObject*) override {}
  void fadeOnTakePlus(QObject*) override {}
  void toggleLinkTemp(QObject*) override {}
  void toggleLoopTemp(QObject*) override {}
  void toggleFreezeTemp(QObject*) override {}
  bool saveDocument() override;
  bool selectFirstRollWithNumberString(const QString& number) override;
  bool selectClipById(const QString& clipId) override;

 private:
  // Cues the first clip of the on-air list (in list order) whose key
  // matches pattern.
  bool cueFirstMatching(const QString& pattern, QString (QVRRoll::*key)() const);

  MyDocument& document_;
  std::unique_ptr<QObject> callOwner_;
  std::unique_ptr<RemoteController> controller_;
};

}  // namespace cdk
