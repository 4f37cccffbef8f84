// The show document's operator controls: the keyboard map's commands, the
// transport of both outputs, the show's durations on air, the temporary
// toggles and the 0.1 s time task that feeds counters, scrubbers, meters and
// the marks strips.

#include "document/my_document.h"

#include "document/my_preview_table_view.h"

#include "engine/cdk_layer.h"
#include "engine/cdk_video_view.h"
#include "engine/cue_guard.h"
#include "engine/cue_match.h"
#include "engine/show_steps.h"
#include "engine/transport_rules.h"
#include "output/audio_meter_view.h"
#include "output/counters.h"
#include "output/double_slider.h"
#include "output/marks_view.h"
#include "platform/log/log.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <cmath>
#include <limits>
#include <unordered_map>

namespace cdk {

// ---- views and layers

CDKVideoView* MyDocument::previewVideoView() const { return outputs_ ? outputs_->previewVideoView() : nullptr; }
CDKVideoView* MyDocument::programVideoView() const { return outputs_ ? outputs_->programVideoView() : nullptr; }

CDKLayer* MyDocument::currentPreviewLayer() const {
  CDKVideoView* v = previewVideoView();
  return v ? v->currentLayer() : nullptr;
}

CDKLayer* MyDocument::currentProgramLayer() const {
  CDKVideoView* v = programVideoView();
  return v ? v->currentLayer() : nullptr;
}

// ---- the show window's widgets

void MyDocument::buildOperatorControls() {
  auto* layout = static_cast<QVBoxLayout*>(masterBox_->layout());
  auto counter = [this](const char* name) {
    auto* f = new QLineEdit(masterBox_);
    f->setObjectName(QLatin1String(name));
    f->setReadOnly(true);
    f->setFocusPolicy(Qt::NoFocus);
    f->setAlignment(Qt::AlignCenter);
    QFont font = f->font();
    font.setFamily(QStringLiteral("monospace"));
    f->setFont(font);
    f->setMinimumWidth(110);
    return f;
  };
  auto slider = [this](const char* name, double resolution) {
    auto* s = new DoubleSlider(resolution, masterBox_);
    s->setObjectName(QLatin1String(name));
    s->setFocusPolicy(Qt::NoFocus);
    return s;
  };
  previewElapsedCounter_ = counter("previewElapsedCounter");
  previewRemainingCounter_ = counter("previewRemainingCounter");
  programElapsedCounter_ = counter("programElapsedCounter");
  programRemainingCounter_ = counter("programRemainingCounter");
  previewScrubber_ = slider("previewScrubber", 1000);
  programScrubber_ = slider("programScrubber", 1000);
  previewShuttle_ = slider("playbackPreviewShuttle", 100);
  programShuttle_ = slider("playbackProgramShuttle", 100);
  previewShuttle_->setDoubleRange(-3, 3);
  programShuttle_->setDoubleRange(-3, 3);
  previewAudioMeters_ = new AudioMeterView(masterBox_);
  previewAudioMeters_->setObjectName("previewAudioMeters");
  programAudioMeters_ = new AudioMeterView(masterBox_);
  programAudioMeters_->setObjectName("programAudioMeters");
  programAudioMeters_->hide();  // the program meters show while on air
  marksView_ = new MarksView(masterBox_);
  marksView_->setObjectName("marksView");
  programMarksView_ = new MarksView(masterBox_);
  programMarksView_->setObjectName("programMarksView");
  auto tempButton = [this](const QString& title, const char* name) {
    auto* b = new QPushButton(title, masterBox_);
    b->setObjectName(QLatin1String(name));
    b->setCheckable(false);
    b->setFocusPolicy(Qt::NoFocus);
    b->setEnabled(false);  // enabled only on air, by the show controls
    return b;
  };
  loopTempButton_ = tempButton(tr("Loop"), "loopTempButton");
  linkTempButton_ = tempButton(tr("Link"), "linkTempButton");
  freezeTempButton_ = tempButton(tr("Freeze"), "freezeTempButton");

  // The program's own controls: the gotos and the transport, enabled only
  // on air; the labels of a freeze that happened or is armed.
  goto30Button_ = tempButton(tr("-30 s"), "goto30Button");
  goto20Button_ = tempButton(tr("-20 s"), "goto20Button");
  goto10Button_ = tempButton(tr("-10 s"), "goto10Button");
  pgmStepBackButton_ = tempButton(tr("Step Back"), "pgmStepBackButton");
  pgmPlayPauseButton_ = tempButton(tr("Play/Pause"), "pgmPlayPauseButton");
  pgmPauseButton_ = tempButton(tr("Pause"), "pgmPauseButton");
  pgmPlayButton_ = tempButton(tr("Play"), "pgmPlayButton");
  pgmStepForwardButton_ = tempButton(tr("Step Forward"), "pgmStepForwardButton");
  auto label = [this](const QString& title, const char* name, const QColor& colour) {
    auto* l = new QLabel(title, masterBox_);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    l->hide();
    return l;
  };
  frozenLabel_ = label(tr("FROZEN"), "frozenLabel", QColor(Qt::red));
  freezeLabel_ = label(tr("FREEZE"), "freezeLabel", QColor(255, 140, 0));

  auto* grid = new QGridLayout();
  auto row = [&](int r, const QString& title, QLineEdit* elapsed, QLineEdit* remaining, MarksView* marks,
                 DoubleSlider* scrubber, DoubleSlider* shuttle) {
    grid->addWidget(new QLabel(title, masterBox_), r * 2, 0);
    grid->addWidget(elapsed, r * 2, 1);
    auto* strip = new QVBoxLayout();
    strip->setSpacing(0);
    strip->addWidget(marks);
    strip->addWidget(scrubber);
    grid->addLayout(strip, r * 2, 2);
    grid->addWidget(remaining, r * 2, 3);
    grid->addWidget(shuttle, r * 2, 4);
  };
  row(0, tr("Preview"), previewElapsedCounter_, previewRemainingCounter_, marksView_, previewScrubber_, previewShuttle_);
  row(1, tr("Program"), programElapsedCounter_, programRemainingCounter_, programMarksView_, programScrubber_,
      programShuttle_);
  auto* meters = new QHBoxLayout();
  meters->addWidget(previewAudioMeters_, 1);
  meters->addWidget(programAudioMeters_, 1);
  meters->addWidget(loopTempButton_);
  meters->addWidget(linkTempButton_);
  meters->addWidget(freezeTempButton_);
  auto* program = new QHBoxLayout();
  for (QWidget* w : std::initializer_list<QWidget*>{goto30Button_, goto20Button_, goto10Button_, pgmStepBackButton_,
                                                    pgmPlayPauseButton_, pgmPauseButton_, pgmPlayButton_,
                                                    pgmStepForwardButton_})
    program->addWidget(w);
  program->addStretch();
  program->addWidget(freezeLabel_);
  program->addWidget(frozenLabel_);
  grid->addLayout(program, 3, 0, 1, 5);
  grid->addLayout(meters, 4, 0, 1, 5);
  // The show's durations: each its slider of 0.5 s steps and its value in
  // words. Moving a slider stores the value in the show, whose setter tells
  // the handlers below, as a key step does.
  auto* durations = new QHBoxLayout();
  struct Spec {
    const char* name;
    QString title;
    double minimum;
  };
  const Spec specs[] = {{"take", tr("Take"), -5},         {"link", tr("Link"), -5},
                        {"loop", tr("Loop"), -5},         {"fadeOnTake", tr("Fade on Take"), 0},
                        {"endAll", tr("End All"), 0}};
  for (const Spec& spec : specs) {
    DurationControl c;
    c.name = QLatin1String(spec.name);
    c.slider = new DoubleSlider(1 / double(kShowDurationStep), masterBox_);
    c.slider->setObjectName(c.name + QLatin1String("DurationSlider"));
    c.slider->setFocusPolicy(Qt::NoFocus);
    c.slider->setDoubleRange(spec.minimum, 5);
    c.slider->setMinimumWidth(80);
    c.text = new QLabel(masterBox_);
    c.text->setObjectName(c.name + QLatin1String("DurationText"));
    c.text->setMinimumWidth(c.text->fontMetrics().horizontalAdvance(QStringLiteral("Delay 5.0 s")));
    durations->addWidget(new QLabel(spec.title, masterBox_));
    durations->addWidget(c.slider, 1);
    durations->addWidget(c.text);
    const QString name = c.name;
    connect(c.slider, &DoubleSlider::userMoved, this, [this, name](double v) { durationSliderMoved(name, v); });
    durationControls_.push_back(c);
  }
  grid->addLayout(durations, 5, 0, 1, 5);
  grid->setColumnStretch(2, 1);
  layout->addLayout(grid);

  connect(previewScrubber_, &DoubleSlider::userMoved, this, [this] { scrubberAction(); });
  connect(programScrubber_, &DoubleSlider::userMoved, this, [this] { scrubberProgramAction(); });
  connect(previewShuttle_, &DoubleSlider::userMoved, this, [this] { previewShuttle(); });
  connect(programShuttle_, &DoubleSlider::userMoved, this, [this] { programShuttle(); });
  connect(loopTempButton_, &QPushButton::clicked, this, [this] { toggleLoopTemp(); });
  connect(linkTempButton_, &QPushButton::clicked, this, [this] { toggleLinkTemp(); });
  connect(freezeTempButton_, &QPushButton::clicked, this, [this] { toggleFreezeTemp(); });
  connect(goto10Button_, &QPushButton::clicked, this, [this] { goto10Button(); });
  connect(goto20Button_, &QPushButton::clicked, this, [this] { goto20Button(); });
  connect(goto30Button_, &QPushButton::clicked, this, [this] { goto30Button(); });
  connect(pgmStepBackButton_, &QPushButton::clicked, this, [this] { stepBackwardProgram(); });
  connect(pgmPlayPauseButton_, &QPushButton::clicked, this, [this] { togglePlayProgram(); });
  connect(pgmPauseButton_, &QPushButton::clicked, this, [this] { stopProgram(); });
  connect(pgmPlayButton_, &QPushButton::clicked, this, [this] { playStopButtonProgram(); });
  connect(pgmStepForwardButton_, &QPushButton::clicked, this, [this] { stepForwardProgram(); });
  connect(meterCheckbox_, &QCheckBox::clicked, this, [this](bool on) { enableMeterCheckboxToggled(on); });
  connect(&nextRollController(), &ClipListController::selectionChanged, this, [this] {
    updateMarksView();
    updateScrubberMaximums();
    updateDurationControls();
  });
  connect(&rollController(), &ClipListController::selectionChanged, this, [this] {
    updateProgramMarksView();
    updateScrubberMaximums();
  });
  keyHandler_ = std::make_unique<KeyHandler>(*this);
  updateDurationControls();
}

// ---- keys

void MyDocument::keyDown(QKeyEvent* event) {
  if (!event) return;
  emit keyDownReceived(event->key(), int(event->modifiers()));
  // Keys the map does not take go to the application, which ignores them.
  if (keyHandler_) keyHandler_->keyDown(*event);
}

void MyDocument::cueRollWithNumber(const QString& number) { selectFirstRollWithNumberString(number); }

bool MyDocument::cueFirstMatching(CueField field, const QString& pattern) {
  CDKVideoView* pv = programVideoView();
  if (!previewTableCanChange() || (pv && pv->core().state().isTransitioningNext)) {
    log::console(QStringLiteral("select overridden"));
    return false;
  }
  const auto& rolls = clipList_->arrangedObjects();
  const auto found = firstMatchingCue(cueCandidates(rolls), field, pattern);
  if (found) nextRollController().setSelectionIndex(*found);
  return found.has_value();
}

bool MyDocument::selectFirstRollWithNumberString(const QString& number) {
  return cueFirstMatching(CueField::Number, number);
}

bool MyDocument::selectClipById(const QString& clipId) { return cueFirstMatching(CueField::ClipId, clipId); }

void MyDocument::performKeyCommand(KeyCommand command) {
  switch (command) {
    case KeyCommand::ProgramAbort: return programAbort();
    case KeyCommand::SelectNextRoll: return selectNextRoll();
    case KeyCommand::SelectPreviousRoll: return selectPreviousRoll();
    case KeyCommand::ClearPreview: return clearPreview();
    case KeyCommand::LinkMinus: return linkMinus();
    case KeyCommand::LinkPlus: return linkPlus();
    case KeyCommand::FadeOnTakeMinus: return fadeOnTakeMinus();
    case KeyCommand::FadeOnTakePlus: return fadeOnTakePlus();
    case KeyCommand::LoopPlus: return loopPlus();
    case KeyCommand::LoopMinus: return loopMinus();
    case KeyCommand::Goto10: return goto10Button();
    case KeyCommand::Goto20: return goto20Button();
    case KeyCommand::Goto30: return goto30Button();
    case KeyCommand::ToggleLoopTemp: return toggleLoopTemp();
    case KeyCommand::ToggleLinkTemp: return toggleLinkTemp();
    case KeyCommand::ToggleFreezeTemp: return toggleFreezeTemp();
    case KeyCommand::KillMinus: return killMinus();
    case KeyCommand::KillPlus: return killPlus();
    case KeyCommand::TakePlus: return takePlus();
    case KeyCommand::TakeMinus: return takeMinus();
    case KeyCommand::TogglePlay: return togglePlay();
    case KeyCommand::TogglePlayProgram: return togglePlayProgram();
    case KeyCommand::StepBackwardPreview: return stepBackwardPreview();
    case KeyCommand::StepBackwardProgram: return stepBackwardProgram();
    case KeyCommand::StepForwardPreview: return stepForwardPreview();
    case KeyCommand::StepForwardProgram: return stepForwardProgram();
    case KeyCommand::FastReverse: return fastReverse();
    case KeyCommand::FastReverseProgram: return fastReverseProgram();
    case KeyCommand::FastForward: return fastForward();
    case KeyCommand::FastForwardProgram: return fastForwardProgram();
    case KeyCommand::GotoMarkOutPreview: return gotoMarkOutPreview();
    case KeyCommand::GotoMarkOutProgram: return gotoMarkOutProgram();
    case KeyCommand::GotoMarkInPreview: return gotoMarkInPreview();
    case KeyCommand::GotoMarkInProgram: return gotoMarkInProgram();
    case KeyCommand::SetMarkOut: return setMarkOut();
    case KeyCommand::SetMarkOutProgram: return setMarkOutProgram();
    case KeyCommand::SetMarkIn: return setMarkIn();
    case KeyCommand::SetMarkInProgram: return setMarkInProgram();
    case KeyCommand::SetPosterFrame: return setPosterFrame();
    // The key handler carries out the typed-number commands itself.
    case KeyCommand::PassOn:
    case KeyCommand::CueTypedNumber:
    case KeyCommand::CueTypedNumberAndTake:
    case KeyCommand::ClearTypedNumber:
    case KeyCommand::AppendTypedCharacters: return;
  }
}

bool MyDocument::performControlAction(const QString& action) {
  using Op = void (MyDocument::*)();
  static const std::unordered_map<std::string, Op> ops = {
      {"goto10Button:", &MyDocument::goto10Button},
      {"goto20Button:", &MyDocument::goto20Button},
      {"goto30Button:", &MyDocument::goto30Button},
      {"setMarkIn:", &MyDocument::setMarkIn},
      {"setMarkOut:", &MyDocument::setMarkOut},
      {"setMarkInProgram:", &MyDocument::setMarkInProgram},
      {"setMarkOutProgram:", &MyDocument::setMarkOutProgram},
      {"stopPreview:", &MyDocument::stopPreview},
      {"stopProgram:", &MyDocument::stopProgram},
      {"playStopButton:", &MyDocument::playStopButton},
      {"playStopButtonProgram:", &MyDocument::playStopButtonProgram},
      {"stepBackwardPreview:", &MyDocument::stepBackwardPreview},
      {"stepForwardPreview:", &MyDocument::stepForwardPreview},
      {"stepBackwardProgram:", &MyDocument::stepBackwardProgram},
      {"stepForwardProgram:", &MyDocument::stepForwardProgram},
      {"gotoMarkInPreview:", &MyDocument::gotoMarkInPreview},
      {"gotoMarkOutPreview:", &MyDocument::gotoMarkOutPreview},
      {"gotoMarkInProgram:", &MyDocument::gotoMarkInProgram},
      {"gotoMarkOutProgram:", &MyDocument::gotoMarkOutProgram},
      {"togglePlay:", &MyDocument::togglePlay},
      {"togglePlayProgram:", &MyDocument::togglePlayProgram},
      {"fastForward:", &MyDocument::fastForward},
      {"fastReverse:", &MyDocument::fastReverse},
      {"fastForwardProgram:", &MyDocument::fastForwardProgram},
      {"fastReverseProgram:", &MyDocument::fastReverseProgram},
      {"linkPlus:", &MyDocument::linkPlus},
      {"linkMinus:", &MyDocument::linkMinus},
      {"takePlus:", &MyDocument::takePlus},
      {"takeMinus:", &MyDocument::takeMinus},
      {"loopPlus:", &MyDocument::loopPlus},
      {"loopMinus:", &MyDocument::loopMinus},
      {"fadeOnTakePlus:", &MyDocument::fadeOnTakePlus},
      {"fadeOnTakeMinus:", &MyDocument::fadeOnTakeMinus},
      {"killPlus:", &MyDocument::killPlus},
      {"killMinus:", &MyDocument::killMinus},
      {"toggleLoopTemp:", &MyDocument::toggleLoopTemp},
      {"toggleLinkTemp:", &MyDocument::toggleLinkTemp},
      {"toggleFreezeTemp:", &MyDocument::toggleFreezeTemp},
  };
  const auto it = ops.find(action.toStdString());
  if (it == ops.end()) return false;
  (this->*(it->second))();
  return true;
}

// The program control over the outputs decides: the goto buttons' state and
// the program view's transitions. Without outputs nothing is on air.
namespace {
void gotoBeforeEnd(DocumentOutputControl* outputs, int seconds) {
  if (outputs)
    outputs->gotoBeforeEnd(seconds);
  else if (seconds == 10)
    log::playback(QString::fromLatin1(kGoto10Overridden));
}
}  // namespace

void MyDocument::goto10Button() { gotoBeforeEnd(outputs_.get(), 10); }
void MyDocument::goto20Button() { gotoBeforeEnd(outputs_.get(), 20); }
void MyDocument::goto30Button() { gotoBeforeEnd(outputs_.get(), 30); }

QPushButton* MyDocument::gotoButton(int seconds) const {
  switch (seconds) {
    case 10: return goto10Button_;
    case 20: return goto20Button_;
    case 30: return goto30Button_;
    default: return nullptr;
  }
}

// ---- transport

namespace {
TransportState transportState(bool onAir, bool cued, bool unlock) { return {onAir, cued, unlock}; }
}  // namespace

#define CDK_TRANSPORT_STATE transportState(programMode_, cuedRoll() != nullptr, programControlsUnlock_)

void MyDocument::setMarkIn() {
  if (!transportActs(TransportOp::SetMarkPreview, CDK_TRANSPORT_STATE)) return;
  if (CDKVideoView* v = previewVideoView()) v->currentSetMarkIn();
  if (CDKVideoView* v = programVideoView()) v->updateNextInOut();
  updateMarksView();
  updateChangeCount(ChangeKind::Done);
}

void MyDocument::setMarkOut() {
  if (!transportActs(TransportOp::SetMarkPreview, CDK_TRANSPORT_STATE)) return;
  if (CDKVideoView* v = previewVideoView()) v->currentSetMarkOut();
  if (CDKVideoView* v = programVideoView()) v->updateNextInOut();
  updateMarksView();
  updateChangeCount(ChangeKind::Done);
}

void MyDocument::setMarkInProgram() {
  if (!transportActs(TransportOp::SetMarkProgram, CDK_TRANSPORT_STATE)) return;
  if (CDKVideoView* v = programVideoView()) v->currentSetMarkIn();
  updateProgramMarksView();
  updateChangeCount(ChangeKind::Done);
}

void MyDocument::setMarkOutProgram() {
  if (!transportActs(TransportOp::SetMarkProgram, CDK_TRANSPORT_STATE)) return;
  if (CDKVideoView* v = programVideoView()) v->currentSetMarkOut();
  updateProgramMarksView();
  updateChangeCount(ChangeKind::Done);
}

void MyDocument::setShuttle(bool program, double value) {
  DoubleSlider* s = program ? programShuttle_ : previewShuttle_;
  if (s) s->setDoubleValue(value);
  if (program)
    programShuttle();
  else
    previewShuttle();
}

double MyDocument::previewShuttleValue() const { return previewShuttle_ ? previewShuttle_->doubleValue() : 0; }
double MyDocument::programShuttleValue() const { return programShuttle_ ? programShuttle_->doubleValue() : 0; }

void MyDocument::setProgramShuttleValue(double value) {
  if (programShuttle_) programShuttle_->setDoubleValue(value);
}

void MyDocument::previewShuttle() {
  if (CDKLayer* l = currentPreviewLayer()) l->setMovieRate(float(shuttleRate(previewShuttleValue())));
}

void MyDocument::programShuttle() {
  if (CDKLayer* l = currentProgramLayer()) l->setMovieRate(float(shuttleRate(programShuttleValue())));
}

void MyDocument::stopPreview() { setShuttle(false, 0); }
void MyDocument::stopProgram() { setShuttle(true, 0); }
void MyDocument::playStopButton() { setShuttle(false, 1); }
void MyDocument::playStopButtonProgram() { setShuttle(true, 1); }

void MyDocument::stepBackwardPreview() {
  if (CDKVideoView* v = previewVideoView()) v->currentStepBackward();
  setShuttle(false, 0);
}

void MyDocument::stepForwardPreview() {
  if (CDKVideoView* v = previewVideoView()) v->currentStepForward();
  setShuttle(false, 0);
}

void MyDocument::stepBackwardProgram() {
  if (CDKVideoView* v = programVideoView()) v->currentStepBackward();
  setShuttle(true, 0);
}

void MyDocument::stepForwardProgram() {
  if (CDKVideoView* v = programVideoView()) v->currentStepForward();
  setShuttle(true, 0);
}

void MyDocument::gotoMarkInPreview() {
  if (!transportActs(TransportOp::GotoMarkPreview, CDK_TRANSPORT_STATE)) return;
  if (CDKVideoView* v = previewVideoView()) v->currentGotoMarkIn();
  updateScrubberMaximums();
}

void MyDocument::gotoMarkOutPreview() {
  if (!transportActs(TransportOp::GotoMarkPreview, CDK_TRANSPORT_STATE)) return;
  if (CDKVideoView* v = previewVideoView()) v->currentGotoMarkOut();
  updateScrubberMaximums();
}

void MyDocument::gotoMarkInProgram() {
  if (!transportActs(TransportOp::GotoMarkProgram, CDK_TRANSPORT_STATE)) return;
  if (CDKVideoView* v = programVideoView()) v->currentGotoMarkIn();
}

void MyDocument::gotoMarkOutProgram() {
  if (!transportActs(TransportOp::GotoMarkProgram, CDK_TRANSPORT_STATE)) return;
  if (CDKVideoView* v = programVideoView()) v->currentGotoMarkOut();
}

void MyDocument::togglePlay() {
  if (!transportActs(TransportOp::TogglePlay, CDK_TRANSPORT_STATE)) return;
  setShuttle(false, togglePlayShuttleValue(previewShuttleValue()));
}

void MyDocument::togglePlayProgram() {
  if (!transportActs(TransportOp::TogglePlayProgram, CDK_TRANSPORT_STATE)) return;
  setShuttle(true, togglePlayShuttleValue(programShuttleValue()));
}

void MyDocument::fastForward() {
  if (!transportActs(TransportOp::FastPreview, CDK_TRANSPORT_STATE)) return;
  setShuttle(false, fastForwardStep(previewShuttleValue()));
}

void MyDocument::fastReverse() {
  if (!transportActs(TransportOp::FastPreview, CDK_TRANSPORT_STATE)) return;
  setShuttle(false, fastReverseStep(previewShuttleValue()));
}

void MyDocument::fastForwardProgram() {
  if (!transportActs(TransportOp::FastProgram, CDK_TRANSPORT_STATE)) return;
  setShuttle(true, fastForwardStep(programShuttleValue()));
}

void MyDocument::fastReverseProgram() {
  if (!transportActs(TransportOp::FastProgram, CDK_TRANSPORT_STATE)) return;
  setShuttle(true, fastReverseStep(programShuttleValue()));
}

#undef CDK_TRANSPORT_STATE

void MyDocument::scrubberAction() {
  skipScrubberUpdate_ = true;
  if (CDKLayer* l = currentPreviewLayer()) l->scrubberAction(previewScrubber_->doubleValue());
}

void MyDocument::scrubberProgramAction() {
  // The shuttle stops without telling the layer: the scrub sets its place.
  if (programShuttle_) programShuttle_->setDoubleValue(0);
  if (CDKLayer* l = currentProgramLayer()) l->scrubberAction(programScrubber_->doubleValue());
}

// ---- the show's durations on air

void MyDocument::stepShow(int which, bool plus) {
  if (!show_) return;
  const auto d = ShowDuration(which);
  float v = 0;
  switch (d) {
    case ShowDuration::Link: v = show_->linkDuration(); break;
    case ShowDuration::Take: v = show_->takeDuration(); break;
    case ShowDuration::Loop: v = show_->loopDuration(); break;
    case ShowDuration::FadeOnTake: v = show_->abortDurationOnTake(); break;
    case ShowDuration::EndAll: v = show_->abortDuration(); break;
  }
  const auto next = stepShowDuration(d, plus, v);
  if (!next) return;
  switch (d) {
    case ShowDuration::Link: show_->setLinkDuration(*next); break;
    case ShowDuration::Take: show_->setTakeDuration(*next); break;
    case ShowDuration::Loop: show_->setLoopDuration(*next); break;
    case ShowDuration::FadeOnTake: show_->setAbortDurationOnTake(*next); break;
    case ShowDuration::EndAll: show_->setAbortDuration(*next); break;
  }
}

void MyDocument::linkPlus() { stepShow(int(ShowDuration::Link), true); }
void MyDocument::linkMinus() { stepShow(int(ShowDuration::Link), false); }
void MyDocument::takePlus() { stepShow(int(ShowDuration::Take), true); }
void MyDocument::takeMinus() { stepShow(int(ShowDuration::Take), false); }
void MyDocument::loopPlus() { stepShow(int(ShowDuration::Loop), true); }
void MyDocument::loopMinus() { stepShow(int(ShowDuration::Loop), false); }
void MyDocument::fadeOnTakePlus() { stepShow(int(ShowDuration::FadeOnTake), true); }
void MyDocument::fadeOnTakeMinus() { stepShow(int(ShowDuration::FadeOnTake), false); }
void MyDocument::killPlus() { stepShow(int(ShowDuration::EndAll), true); }
void MyDocument::killMinus() { stepShow(int(ShowDuration::EndAll), false); }

namespace {
// Without a program view there is no copy to compare with: every new value
// counts as different.
float viewCopy(CDKVideoView* v, float (CDKVideoView::*get)() const) {
  return v ? (v->*get)() : std::numeric_limits<float>::quiet_NaN();
}
}  // namespace

void MyDocument::loopDurationChanged(float seconds) {
  CDKVideoView* pv = programVideoView();
  const bool marks = durationChangeMarksShow(ShowDuration::Loop, seconds, viewCopy(pv, &CDKVideoView::viewLoopDuration),
                                             show_ && show_->ignoreLinkDuration(), show_ && show_->ignoreLoopDuration());
  if (pv) pv->setViewLoopDuration(seconds);
  if (marks) documentEdited();
  updateDurationControls();
}

void MyDocument::linkDurationChanged(float seconds) {
  CDKVideoView* pv = programVideoView();
  if (durationChangeMarksShow(ShowDuration::Link, seconds, viewCopy(pv, &CDKVideoView::viewLinkDuration),
                              show_ && show_->ignoreLinkDuration(), show_ && show_->ignoreLoopDuration()))
    documentEdited();
  if (pv) pv->setViewLinkDuration(seconds);
  updateShowsColoredFadeOnTakeDuration();
  updateDurationControls();
}

void MyDocument::takeDurationChanged(float seconds) {
  CDKVideoView* pv = programVideoView();
  if (durationChangeMarksShow(ShowDuration::Take, seconds, viewCopy(pv, &CDKVideoView::viewTakeDuration),
                              show_ && show_->ignoreLinkDuration(), show_ && show_->ignoreLoopDuration()))
    documentEdited();
  if (pv) pv->setViewTakeDuration(seconds);
  updateDurationControls();
}

void MyDocument::abortOnTakeDurationChanged(float seconds) {
  if (CDKVideoView* pv = programVideoView()) pv->setViewFadeOnTakeDuration(seconds);
  updateDurationControls();
}

void MyDocument::abortDurationChanged(float seconds) {
  if (CDKVideoView* pv = programVideoView()) pv->setViewAbortDuration(seconds);
  updateDurationControls();
}

namespace {
struct DurationKey {
  const char* name;
  ShowDuration which;
};
constexpr DurationKey kDurationKeys[] = {{"take", ShowDuration::Take},
                                         {"link", ShowDuration::Link},
                                         {"loop", ShowDuration::Loop},
                                         {"fadeOnTake", ShowDuration::FadeOnTake},
                                         {"endAll", ShowDuration::EndAll}};
std::optional<ShowDuration> durationNamed(const QString& name) {
  for (const DurationKey& k : kDurationKeys)
    if (name == QLatin1String(k.name)) return k.which;
  return std::nullopt;
}
float showValue(const Show& show, ShowDuration which) {
  switch (which) {
    case ShowDuration::Link: return show.linkDuration();
    case ShowDuration::Take: return show.takeDuration();
    case ShowDuration::Loop: return show.loopDuration();
    case ShowDuration::FadeOnTake: return show.abortDurationOnTake();
    case ShowDuration::EndAll: return show.abortDuration();
  }
  return 0;
}
}  // namespace

DoubleSlider* MyDocument::durationSlider(const QString& which) const {
  for (const DurationControl& c : durationControls_)
    if (c.name == which) return c.slider;
  return nullptr;
}

QLabel* MyDocument::durationText(const QString& which) const {
  for (const DurationControl& c : durationControls_)
    if (c.name == which) return c.text;
  return nullptr;
}

void MyDocument::durationSliderMoved(const QString& which, double value) {
  const auto d = durationNamed(which);
  if (!show_ || !d || !std::isfinite(value)) return;
  const auto v = float(value);
  switch (*d) {
    case ShowDuration::Link: show_->setLinkDuration(v); break;
    case ShowDuration::Take: show_->setTakeDuration(v); break;
    case ShowDuration::Loop: show_->setLoopDuration(v); break;
    case ShowDuration::FadeOnTake: show_->setAbortDurationOnTake(v); break;
    case ShowDuration::EndAll: show_->setAbortDuration(v); break;
  }
}

void MyDocument::updateDurationControls() {
  // The colours follow the program as it goes on and off air and the cue
  // changes, not only the link duration.
  updateShowsColoredFadeOnTakeDuration();
  for (const DurationControl& c : durationControls_) {
    const auto d = durationNamed(c.name);
    if (!d) continue;
    const float v = show_ ? showValue(*show_, *d) : 0;
    c.slider->setDoubleValue(v);
    c.text->setText(showDurationText(*d, v));
    const bool coloured = (*d == ShowDuration::Take && showColoredTakeDuration()) ||
                          (*d == ShowDuration::FadeOnTake && showColoredFadeOnTakeDuration_);
    QFont f = c.text->font();
    f.setBold(coloured);
    c.text->setFont(f);
    QPalette p = c.text->palette();
    if (coloured)
      p.setColor(QPalette::WindowText, QColor(255, 140, 0));
    else
      p.setColor(QPalette::WindowText, masterBox_->palette().color(QPalette::WindowText));
    c.text->setPalette(p);
  }
}

// The program view reads the flag from the show when it needs it.
void MyDocument::autotakePreviewChanged(bool) {}

void MyDocument::updateShowsColoredFadeOnTakeDuration() {
  showColoredFadeOnTakeDuration_ =
      cdk::showColoredFadeOnTakeDuration(programMode_, cuedRoll() != nullptr, show_ ? show_->linkDuration() : 0);
}

void MyDocument::setShouldLockProgramControls(bool on) {
  shouldLockProgramControls_ = on;
  if (programMode_) programControlsUnlock_ = !on;
}

// ---- temporary toggles

void MyDocument::toggleLoopTemp() {
  CDKVideoView* pv = programVideoView();
  if (!pv || !loopTempButton_ || !loopTempButton_->isEnabled()) return;
  pv->setIsLooping(!pv->isLooping());
  if (outputs_) outputs_->updateShowControls();
}

void MyDocument::toggleLinkTemp() {
  CDKVideoView* pv = programVideoView();
  if (!pv || !linkTempButton_ || !linkTempButton_->isEnabled()) return;
  pv->setIsLinking(!pv->isLinking());
  if (outputs_) outputs_->updateShowControls();
}

void MyDocument::toggleFreezeTemp() {
  CDKVideoView* pv = programVideoView();
  if (!pv || !freezeTempButton_ || !freezeTempButton_->isEnabled()) return;
  pv->setFreezeTemp(!pv->freezeTempSwitch());
  if (outputs_) outputs_->updateShowControls();
}

// ---- the on-air row's settings changed in the table

void MyDocument::linkChanged(int row) {
  log::console(QStringLiteral("link Changed    ***************************"));
  const int onAir = rollController().selectionIndex();
  const RollPtr roll = onAirRoll();
  if (programMode_ && roll && row == onAir) {
    CDKVideoView* pv = programVideoView();
    if (roll->link()) {
      const int n = clipList_->count();
      nextRollController().setSelectionIndex(onAir + 1 < n ? onAir + 1 : 0);
      if (show_ && !show_->ignoreLinkDuration()) show_->setLinkDuration(roll->transitionDuration());
      if (pv) pv->setIsLinking(true);
    } else {
      nextRollController().clearSelection();
      if (pv) pv->setIsLinking(false);
    }
  }
  updateChangeCount(ChangeKind::Done);
  if (previewTable_) previewTable_->viewport()->update();
}

void MyDocument::linkDurationChangedInTable(int row) {
  CDKVideoView* pv = programVideoView();
  const RollPtr roll = onAirRoll();
  if (programMode_ && roll && row == rollController().selectionIndex() && pv && pv->core().state().willTransitionNext &&
      show_)
    show_->setLinkDuration(roll->transitionDuration());
  updateChangeCount(ChangeKind::Done);
}

void MyDocument::loopDurationChangedInTable(int row) {
  CDKVideoView* pv = programVideoView();
  const RollPtr roll = onAirRoll();
  if (programMode_ && roll && row == rollController().selectionIndex() && pv && pv->isLooping() && show_)
    show_->setLoopDuration(roll->loopDuration());
  updateChangeCount(ChangeKind::Done);
}

void MyDocument::loopChanged(int row) {
  CDKVideoView* pv = programVideoView();
  const RollPtr roll = onAirRoll();
  if (programMode_ && roll && row == rollController().selectionIndex() && loopTempButton_ &&
      loopTempButton_->isEnabled()) {
    if (roll->loop()) {
      if (pv) pv->setIsLooping(true);
      if (show_ && !show_->ignoreLoopDuration()) show_->setLoopDuration(roll->loopDuration());
    } else if (pv) {
      pv->setIsLooping(false);
    }
  }
  updateChangeCount(ChangeKind::Done);
  if (previewTable_) previewTable_->viewport()->update();
}

void MyDocument::freezeChangedInTable(int row) {
  CDKVideoView* pv = programVideoView();
  const RollPtr roll = onAirRoll();
  if (programMode_ && roll && row == rollController().selectionIndex() && freezeTempButton_ &&
      freezeTempButton_->isEnabled() && pv) {
    pv->setFreezeTemp(roll->freeze());
    if (outputs_) outputs_->updateShowControls();
  }
  updateChangeCount(ChangeKind::Done);
}

// ---- time task, scrubbers, marks and meters

namespace {
LevelRecord levelsOf(const CDKLayer* layer) {
  LevelRecord r;
  if (!layer) {
    r.leftPeak = r.leftAverage = r.rightPeak = r.rightAverage = 0;
    r.volume = 0;
    return r;
  }
  const AudioLevels a = layer->audioLevels();
  r.leftPeak = a.leftPeak;
  r.leftAverage = a.leftAverage;
  r.rightPeak = a.rightPeak;
  r.rightAverage = a.rightAverage;
  r.volume = a.volume;
  return r;
}
}  // namespace

void MyDocument::timeTaskTimerFired() {
  ++timeTaskTicks_;
  CDKLayer* program = currentProgramLayer();
  CDKLayer* preview = currentPreviewLayer();
  if (programAudioMeters_) programAudioMeters_->setLevels(levelsOf(program));
  if (previewAudioMeters_) previewAudioMeters_->setLevels(levelsOf(preview));

  TimeTaskInput in;
  in.programMode = programMode_;
  in.previewHasRoll = preview && preview->roll();
  in.skipScrubberUpdate = skipScrubberUpdate_;
  if (program) {
    in.programElapsed = program->layerElapsedCMTime();
    in.programRemaining = program->layerRemainingCMTime();
  }
  if (preview) {
    in.previewElapsed = preview->layerElapsedCMTime();
    in.previewRemaining = preview->layerRemainingCMTime();
    in.previewAbsoluteCurrent = preview->layerAbsoluteCurrentCMTime();
  }
  const TimeTaskOutput out = timeTaskStep(in);
  skipScrubberUpdate_ = out.skipScrubberUpdate;
  auto setText = [](QLineEdit* f, const std::optional<QString>& t) {
    if (f && t && f->text() != *t) f->setText(*t);
  };
  setText(programElapsedCounter_, out.programElapsedText);
  setText(programRemainingCounter_, out.programRemainingText);
  setText(previewElapsedCounter_, out.previewElapsedText);
  setText(previewRemainingCounter_, out.previewRemainingText);
  if (programScrubber_ && out.programScrubberValue) programScrubber_->setDoubleValue(*out.programScrubberValue);
  if (previewScrubber_ && out.previewScrubberValue) previewScrubber_->setDoubleValue(*out.previewScrubberValue);
}

void MyDocument::updateScrubberMaximums() {
  if (const RollPtr cue = cuedRoll(); cue && previewScrubber_) {
    const ScrubberClip c{cue->isMissing(), cue->hasImage(), cue->absoluteDurationCMTime()};
    if (const auto m = scrubberMaximum(&c)) previewScrubber_->setDoubleMaximum(*m);
  }
  if (const RollPtr onAir = onAirRoll(); onAir && programScrubber_) {
    const ScrubberClip c{onAir->isMissing(), onAir->hasImage(), onAir->selectionDurationCMTime()};
    if (const auto m = scrubberMaximum(&c)) programScrubber_->setDoubleMaximum(*m);
  }
}

void MyDocument::updateMarksView() {
  if (!marksView_) return;
  const RollPtr cue = cuedRoll();
  marksView_->apply(cue ? previewMarks(true, cue->absoluteDurationCMTime(), cue->markInCMTime(), cue->markOutCMTime())
                        : previewMarks(false, {}, {}, {}));
}

void MyDocument::updateProgramMarksView() {
  if (programMarksView_) programMarksView_->apply(programMarks(onAirRoll() != nullptr));
}

void MyDocument::applyShowControls(const ShowControls& c) {
  if (takeButton_) takeButton_->setEnabled(c.take);
  if (endAllButton_) endAllButton_->setEnabled(c.endAll);
  if (linkTempButton_) linkTempButton_->setEnabled(c.linkTemp);
  if (freezeTempButton_) freezeTempButton_->setEnabled(c.freezeTemp);
  if (loopTempButton_) loopTempButton_->setEnabled(c.loopTemp);
  for (QPushButton* b : {goto10Button_, goto20Button_, goto30Button_, pgmStepBackButton_, pgmPlayPauseButton_,
                         pgmPauseButton_, pgmPlayButton_, pgmStepForwardButton_})
    if (b) b->setEnabled(c.gotoAndTransport);
  if (frozenLabel_) frozenLabel_->setVisible(c.frozenLabelVisible);
  if (freezeLabel_) freezeLabel_->setVisible(c.freezeLabelVisible);
  updateScrubberMaximums();
  if (programAudioMeters_) programAudioMeters_->setVisible(c.programMetersVisible);
  if (previewAudioMeters_) previewAudioMeters_->setVisible(c.previewMetersVisible);
  if (meterCheckbox_) meterCheckbox_->setEnabled(c.meterCheckboxEnabled);
}

void MyDocument::setProgramOptimizations() {
  enableScrubber_ = true;
  setEnableAudioLevel(QSettings().value("enableAudioLevel", false).toBool());
  if (outputs_) outputs_->setProgramOptimizations();
}

void MyDocument::enableMeterCheckboxToggled(bool on) {
  QSettings().setValue("enableMeter", on);
  setEnableMetersInLayers();
}

void MyDocument::setEnableMetersInLayers() {
  QSettings settings;
  const bool m = settings.value("enableMeter", false).toBool();
  CDKVideoView* pv = programVideoView();
  if (pv)
    for (int i = 0; i < 3; ++i)
      if (CDKLayer* l = pv->layerAt(i)) l->setEnableMeterShadow(m);
  settings.setValue("enableScrubber", m);
  settings.sync();
  // The cued clip is built again, with or without its level tap.
  if (pv) pv->setNextRoll(cuedRoll());
}

}  // namespace cdk
