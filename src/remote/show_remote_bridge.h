#pragma once
// The remote control of one show window: the show document seen through the
// remote paths' interface, and the controller that serves them.
//
// Every command reaches the document's own operation, so the guards of the
// operator's controls (a disabled Take or loop button, a transition in
// progress, nothing on air) apply to remote commands in the same way. The
// guarded controls' states are the ones the document keeps from the last
// computation of the show controls, which the window shows; the program
// view's state and its current layer are read where they are.

#include "document/document_remote_control.h"
#include "remote/remote_controller.h"
#include "remote/remote_command_target.h"

#include <QObject>

#include <memory>

namespace cdk {

class CDKLayer;
class MyDocument;

class ShowRemoteBridge : public QObject, public RemoteCommandTarget, public DocumentRemoteControl {
 public:
  explicit ShowRemoteBridge(MyDocument& document);
  ~ShowRemoteBridge() override;

  RemoteController& controller() const { return *controller_; }

  // Installs the factory that gives every show window one.
  static void install();

  // ---- DocumentRemoteControl
  void restoreNetworkMode(QWidget* sheetParent) override;
  void openSetupRemoteWindow(QWidget* sheetParent) override;
  void cleanUp() override;
  QWidget* statusField() const override;
  bool remoteActive() const override { return controller_->remoteActive(); }

  // ---- RemoteCommandTarget
  QObject* remoteCallOwner() const override { return callOwner_.get(); }
  QString showName() const override;
  bool programMode() const override;
  Show* show() const override;
  std::shared_ptr<QVRRoll> rollOnAir() const override;
  std::shared_ptr<QVRRoll> cuedRoll() const override;
  std::vector<std::shared_ptr<QVRRoll>> arrangedRolls() const override;
  void selectCueIndex(int index) override;
  bool previewTableCanChange() override;
  bool isTransitioningNext() const override;
  bool isLooping() const override;
  void setIsLooping(bool on) override;
  bool isControlEnabled(RemoteGuardedControl control) const override;
  double programLayerMovieRate() const override;
  void setProgramLayerMovieRate(double rate) override;
  double programLayerRemainingTime() const override;
  double programLayerElapsedTime() const override;
  void programLayerGotoRemainingTime(double seconds) override;
  void programLayerGotoElapsedTime(double seconds) override;
  void currentPreRollInPlace() override;
  void documentEdited() override;

  void programStartKey(QObject* sender) override;
  void programStartKeyAtDate(double wallSeconds) override;
  void repreroll() override;
  void startReprerollTimer() override;
  void stopReprerollTimer() override;
  void observeForShowSync(QObject* context, const ShowSyncNotices& notices) override;
  void selectPreviousRoll(QObject* sender) override;
  void selectNextRoll(QObject* sender) override;
  void programAbort(QObject* sender) override;
  void clearPreview(QObject* sender) override;
  void goto10Button(QObject* sender) override;
  void goto20Button(QObject* sender) override;
  void goto30Button(QObject* sender) override;
  void startLoop() override;
  void endLoop() override;
  void stopProgram(QObject* sender) override;
  void gotoMarkInPreview(QObject* sender) override;
  void gotoMarkOutPreview(QObject* sender) override;
  void fastReverse(QObject* sender) override;
  void fastForward(QObject* sender) override;
  void stepForwardPreview(QObject* sender) override;
  void stepBackwardPreview(QObject* sender) override;
  void setMarkIn(QObject* sender) override;
  void setMarkOut(QObject* sender) override;
  void togglePlay(QObject* sender) override;
  void fastReverseProgram(QObject* sender) override;
  void fastForwardProgram(QObject* sender) override;
  void stepForwardProgram(QObject* sender) override;
  void stepBackwardProgram(QObject* sender) override;
  void togglePlayProgram(QObject* sender) override;
  void gotoMarkInProgram(QObject* sender) override;
  void gotoMarkOutProgram(QObject* sender) override;
  void setMarkInProgram(QObject* sender) override;
  void setMarkOutProgram(QObject* sender) override;
  void bringWindowToFront() override;
  void linkMinus(QObject* sender) override;
  void linkPlus(QObject* sender) override;
  void loopMinus(QObject* sender) override;
  void loopPlus(QObject* sender) override;
  void takeMinus(QObject* sender) override;
  void takePlus(QObject* sender) override;
  void killMinus(QObject* sender) override;
  void killPlus(QObject* sender) override;
  void fadeOnTakeMinus(QObject* sender) override;
  void fadeOnTakePlus(QObject* sender) override;
  void toggleLinkTemp(QObject* sender) override;
  void toggleLoopTemp(QObject* sender) override;
  void toggleFreezeTemp(QObject* sender) override;
  bool saveDocument() override;
  bool selectFirstRollWithNumberString(const QString& number) override;
  bool selectClipById(const QString& clipId) override;

 private:
  // The program view's current layer (null without outputs or a layer).
  CDKLayer* programLayer() const;

  MyDocument& document_;
  std::unique_ptr<QObject> callOwner_;
  std::unique_ptr<RemoteController> controller_;
};

}  // namespace cdk
