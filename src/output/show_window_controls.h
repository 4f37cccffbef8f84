#pragma once
// The show window's controls: Take, End All, Save and the Meters box, the
// counters, scrubbers, shuttles, meters and marks strips of both outputs, the
// temporary toggles, the gotos and program transport, the freeze labels and
// the show's five durations.
//
// The controls only show what they are given and pass the operator's presses
// and moves to their ShowControlsTarget. Which of them are enabled comes as
// one ShowControls, computed from the program state by the rules of
// engine/control_state; the show keeps that value for its own guards and the
// remote's, so nothing reads a widget to learn whether a command may run.

#include "engine/control_state.h"
#include "engine/show_steps.h"
#include "output/counters.h"
#include "output/marks_view.h"
#include "platform/media/level_tap.h"

#include <QIcon>
#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cdk {

class AudioMeterView;
class DoubleSlider;
class ShowControlsTarget;

class ShowWindowControls : public QWidget {
  Q_OBJECT
 public:
  explicit ShowWindowControls(ShowControlsTarget& target, QWidget* parent = nullptr);
  ~ShowWindowControls() override;

  // ---- what the window shows
  // The enabled and shown states (the scrubbers' maxima are the caller's).
  void apply(const ShowControls& controls);
  // The show has unsaved changes: the Save button carries the red square.
  void showEdited(bool edited);
  void setMetersTicked(bool on);
  // One time task tick: counters and scrubbers that have a new value.
  void showTimes(const TimeTaskOutput& out);
  void showLevels(const LevelRecord& preview, const LevelRecord& program);
  // A maximum that is absent stays as it was.
  void setScrubberMaximums(std::optional<double> preview, std::optional<double> program);
  void showPreviewMarks(const MarksState& marks);
  void showProgramMarks(const MarksState& marks);
  void showShuttle(bool program, double value);
  // A duration's slider, its value in words, and whether the text stands out
  // (the one the next take uses).
  void showDuration(ShowDuration which, float value, bool coloured);
  // The program view's status pictures, each by its key ("takeDurationImage",
  // "linkDurationImage", "endDurationImage", "linkTempImage",
  // "loopTempImage", "freezeTempImage") and the name of its picture; an
  // empty name hides it. Another key is ignored.
  void showStatusImage(const QString& key, const QString& imageName);
  static const QStringList& statusImageKeys();
  // The label of a status picture (null for another key), and the name of
  // the picture it shows (empty: hidden).
  QLabel* statusImageLabel(const QString& key) const;
  QString statusImageName(const QString& key) const;

  // ---- the widgets
  QPushButton* takeButton() const { return takeButton_; }
  QPushButton* endAllButton() const { return endAllButton_; }
  QPushButton* saveButton() const { return saveButton_; }
  QCheckBox* enableMeterCheckbox() const { return meterCheckbox_; }
  // Checked while the interface is in full screen (the show sets it).
  QPushButton* fullscreenButton() const { return fullscreenButton_; }
  QPushButton* loopTempButton() const { return loopTempButton_; }
  QPushButton* linkTempButton() const { return linkTempButton_; }
  QPushButton* freezeTempButton() const { return freezeTempButton_; }
  // The goto button of 10, 20 or 30 s (null for another value).
  QPushButton* gotoButton(int seconds) const;
  QPushButton* pgmStepBackButton() const { return pgmStepBackButton_; }
  QPushButton* pgmPlayPauseButton() const { return pgmPlayPauseButton_; }
  QPushButton* pgmPauseButton() const { return pgmPauseButton_; }
  QPushButton* pgmPlayButton() const { return pgmPlayButton_; }
  QPushButton* pgmStepForwardButton() const { return pgmStepForwardButton_; }
  QLabel* frozenLabel() const { return frozenLabel_; }
  QLabel* freezeLabel() const { return freezeLabel_; }
  QLineEdit* previewElapsedCounter() const { return previewElapsedCounter_; }
  QLineEdit* previewRemainingCounter() const { return previewRemainingCounter_; }
  QLineEdit* programElapsedCounter() const { return programElapsedCounter_; }
  QLineEdit* programRemainingCounter() const { return programRemainingCounter_; }
  DoubleSlider* previewScrubber() const { return previewScrubber_; }
  DoubleSlider* programScrubber() const { return programScrubber_; }
  DoubleSlider* previewShuttleSlider() const { return previewShuttle_; }
  DoubleSlider* programShuttleSlider() const { return programShuttle_; }
  AudioMeterView* previewAudioMeters() const { return previewAudioMeters_; }
  AudioMeterView* programAudioMeters() const { return programAudioMeters_; }
  MarksView* marksView() const { return marksView_; }
  MarksView* programMarksView() const { return programMarksView_; }
  // The duration controls by name: "take", "link", "loop", "fadeOnTake",
  // "endAll" (null for another name).
  DoubleSlider* durationSlider(const QString& which) const;
  QLabel* durationText(const QString& which) const;

 private:
  void buildTopRow();
  void buildOperatorControls();

  ShowControlsTarget& target_;
  QIcon editedImage_;
  QPushButton* takeButton_ = nullptr;
  QPushButton* endAllButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QCheckBox* meterCheckbox_ = nullptr;
  QPushButton* fullscreenButton_ = nullptr;
  DoubleSlider* previewShuttle_ = nullptr;
  DoubleSlider* programShuttle_ = nullptr;
  QLineEdit* previewElapsedCounter_ = nullptr;
  QLineEdit* previewRemainingCounter_ = nullptr;
  QLineEdit* programElapsedCounter_ = nullptr;
  QLineEdit* programRemainingCounter_ = nullptr;
  DoubleSlider* previewScrubber_ = nullptr;
  DoubleSlider* programScrubber_ = nullptr;
  AudioMeterView* previewAudioMeters_ = nullptr;
  AudioMeterView* programAudioMeters_ = nullptr;
  MarksView* marksView_ = nullptr;
  MarksView* programMarksView_ = nullptr;
  QPushButton* loopTempButton_ = nullptr;
  QPushButton* linkTempButton_ = nullptr;
  QPushButton* freezeTempButton_ = nullptr;
  QPushButton* goto10Button_ = nullptr;
  QPushButton* goto20Button_ = nullptr;
  QPushButton* goto30Button_ = nullptr;
  QPushButton* pgmStepBackButton_ = nullptr;
  QPushButton* pgmPlayPauseButton_ = nullptr;
  QPushButton* pgmPauseButton_ = nullptr;
  QPushButton* pgmPlayButton_ = nullptr;
  QPushButton* pgmStepForwardButton_ = nullptr;
  QLabel* frozenLabel_ = nullptr;
  QLabel* freezeLabel_ = nullptr;
  std::vector<QLabel*> statusImages_;  // in the order of statusImageKeys()
  struct DurationControl {
    ShowDuration which;
    QString name;  // take, link, loop, fadeOnTake, endAll
    DoubleSlider* slider = nullptr;
    QLabel* text = nullptr;
  };
  std::vector<DurationControl> durationControls_;
};

}  // namespace cdk
