#pragma once
// The outputs of one show window: the display set-up driven by the show
// document's start-up, display changes and clean-up.

#include "document/document_output_control.h"
#include "engine/program_control.h"
#include "output/display_settings.h"
#include "output/poster_view.h"
#include "output/program_displays.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>

namespace cdk {

class MyDocument;

class ShowOutputBridge : public DocumentOutputControl, public DisplayHost, public ProgramHost {
 public:
  explicit ShowOutputBridge(MyDocument& document);
  // With the display set-up's options (headless views in tests).
  ShowOutputBridge(MyDocument& document, ProgramDisplays::Options options);
  ~ShowOutputBridge() override;

  ProgramDisplays& displays() { return *displays_; }
  ProgramControl& programControl() { return *control_; }
  // The display configuration, aspect and program settings sheets.
  DisplaySettings& displaySettings() { return *settings_; }

  // DocumentOutputControl
  void createPreviewView() override { displays_->createPreviewView(); }
  void setDisplaysFirstRun() override { displays_->setDisplaysFirstRun(); }
  void displaysChangedNotification() override { displays_->displaysChangedNotification(); }
  CDKVideoView* previewVideoView() const override { return displays_->previewVideoView(); }
  CDKVideoView* programVideoView() const override { return displays_->programVideoView(); }
  void cleanUp() override { displays_->cleanUp(); }
  void stopForProcessExit() override { displays_->stopForProcessExit(); }
  void selectionChanged() override;
  void programStartKey() override { control_->programStartKey(); }
  void programStartKeyAtDate(double wallSeconds) override { control_->programStartKeyAtDate(wallSeconds); }
  void programAbort() override { control_->programAbort(); }
  void gotoBeforeEnd(int seconds) override { control_->gotoBeforeEnd(seconds); }
  void startLoop() override { control_->startLoop(); }
  void endLoop() override { control_->endLoop(); }
  void repreroll() override { control_->repreroll(); }
  void startReprerollTimer() override { control_->startReprerollTimer(); }
  void stopReprerollTimer() override { control_->stopReprerollTimer(); }
  bool cueMayChange() const override;
  bool cueMayBeCleared() const override;
  bool cueMayBeClearedOnAir() const override;
  void tableTakeButtonClicked(int row) override { control_->tableTakeButtonClicked(row); }
  bool handleOutputAction(const QString& action) override;
  // previewDisplaysPosterTemp copied into currentViewDisplaysPoster, which
  // the preview box shows: while it is YES on air, the cued clip's poster
  // stands in the preview's place.
  void updateCurrentViewDisplaysPoster() override;
  bool currentViewDisplaysPoster() const override { return currentViewDisplaysPoster_; }
  bool previewDisplaysPosterTemp() const override { return control_->previewDisplaysPosterTemp(); }

  // DisplayHost
  Show* show() const override;
  QWidget* previewVideoBox() const override { return previewBox_.data(); }
  QWidget* slaveVideoBox() const override { return slaveBox_.data(); }
  bool programMode() const override;
  void clearCue() override;
  void clearProgramSelection() override;
  void markShowChanged() override;
  void forceTerminate() override;
  bool kioskMode() const override;
  QWidget* mainWindow() const override;
  bool windowFullScreen() const override;
  void setDisplayModeTableHighlightRow() override;
  void displayAspectChangedAlert() override {
    if (settings_) settings_->displayAspectChangedAlert();
  }
  // VideoViewDelegate (the program view's reports)
  void layerDidSwap() override { control_->layerDidSwap(); }
  // The program's state changed: the show window's controls follow it.
  void updateShowControls() override;
  void loopTempChanged(LoopLinkSetup::LoopChangeOrigin origin) override { control_->loopTempChanged(origin); }

  // ProgramHost
  int clipCount() const override;
  std::shared_ptr<QVRRoll> clipAt(int position) const override;
  int cuePosition() const override;
  void setCuePosition(int position) override;
  int onAirPosition() const override;
  void setOnAirPosition(int position) override;
  ShowControls buttons() const override;
  bool remoteActive() const override;
  void programModeChanged(bool onAir) override;
  void onAirRowChanged(int row) override;
  // The program shuttle stands at play after an on-air swap, at stop when
  // the program ends.
  void swapDone(bool onAir) override;
  void programEnding(const std::shared_ptr<QVRRoll>& roll, double startWall) override;
  void previewCuePlays() override;
  // The status text above the preview, and the slate behind it: red when
  // the clip cued is the one on air, blue for any other cue on air.
  void programStatusChanged(const QString& status) override;
  void slateColourChanged(const QColor& colour) override;
  QLabel* programStatusField() const { return statusField_.data(); }
  QWidget* previewSlateBackground() const { return slate_.data(); }
  // The cued clip's poster in the preview's place (null without a preview
  // box), and the slate's pop-up of what the preview shows for a clip.
  PosterView* previewPosterView() const { return posterView_.data(); }
  QComboBox* previewSlateVideoPop() const { return slatePop_.data(); }
  // The preview goes while the show is on air (it would hold the last cue's
  // picture) and keeps its place, so nothing else in the window moves.
  void previewBoxVisible(bool shown) override;

 private:
  MyDocument& document_;
  QPointer<QWidget> previewBox_, slaveBox_;
  QPointer<QWidget> slate_;
  QPointer<QLabel> statusField_;
  QPointer<PosterView> posterView_;
  QPointer<QComboBox> slatePop_;
  bool currentViewDisplaysPoster_ = false;
  // The program view's status pictures go to the show window's controls
  // (again for each program view the displays build).
  QObject statusWatch_;
  QMetaObject::Connection statusConnection_;
  void watchProgramStatusImages();
  void showProgramStatusImage(const QString& key);
  // The poster view follows the cue, the program mode and
  // currentViewDisplaysPoster.
  void refreshPoster();
  std::unique_ptr<ProgramDisplays> displays_;
  std::unique_ptr<ProgramControl> control_;
  std::unique_ptr<DisplaySettings> settings_;
};

// Makes every show document the program opens build its outputs.
void installShowOutputBridge();
// The same with the display set-up's options (another program's layers and
// transitions).
void installShowOutputBridge(ProgramDisplays::Options options);

}  // namespace cdk
