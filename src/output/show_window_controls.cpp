/*
 * Builds the operator's controls of the show window and shows the show's state in them. Operator
 * input goes one way: a click or slider move calls the matching operation of the
 * ShowControlsTarget, and no show state is decided here. The way back is separate: the show calls
 * apply, showTimes, showDuration and the other setters, which write into the widgets. The
 * constructor makes the layout and then all widgets, so the setters can rely on them being there.
 * Status pictures and durations are found by key or name, the rest through member pointers.
 */
#include "output/show_window_controls.h"

#include "output/audio_meter_view.h"
#include "output/double_slider.h"
#include "output/show_controls_target.h"
#include "platform/ui/resource_registry.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace cdk {

namespace {
// Status pictures stand as high as a line of text.
constexpr int kStatusImageHeight = 20;
// One row of the duration table. The name goes into object names and lookups and must stay stable;
// the title is the text shown, passed through tr() when the label is made.
struct DurationInfo {
  ShowDuration which;
  const char* name;
  const char* title;
  double minimum;
};
// The order here is the order on screen, two to a row. Each slider ends at 5; the first three
// begin at -5, so they also take negative values, while the last two begin at 0.
constexpr DurationInfo kDurations[] = {{ShowDuration::Take, "take", "Take", -5},
                                       {ShowDuration::Link, "link", "Link", -5},
                                       {ShowDuration::Loop, "loop", "Loop", -5},
                                       {ShowDuration::FadeOnTake, "fadeOnTake", "Fade on Take", 0},
                                       {ShowDuration::EndAll, "endAll", "End All", 0}};

// The orange for things that should catch the eye: the FREEZE label and a duration shown as
// coloured.
const QColor kStandOut(255, 140, 0);
}  // namespace

ShowWindowControls::ShowWindowControls(ShowControlsTarget& target, QWidget* parent)
    : QWidget(parent), target_(target) {
  setObjectName(QStringLiteral("showWindowControls"));
  // Loaded once and kept, as showEdited puts it on and takes it off the Save button repeatedly.
  editedImage_ = namedIcon(QStringLiteral("RedSquare.pdf"));
  // Must be installed before the two build calls: both fetch it through layout() and cast it to
  // QVBoxLayout.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  buildTopRow();
  buildOperatorControls();
}

// Nothing to delete by hand: the widgets are children of this one and Qt destroys them with it.
ShowWindowControls::~ShowWindowControls() = default;

void ShowWindowControls::buildTopRow() {
  auto* row = new QHBoxLayout();
  takeButton_ = new QPushButton(this);
  takeButton_->setObjectName("takeButton");
  endAllButton_ = new QPushButton(this);
  endAllButton_->setObjectName("endAllButton");
  saveButton_ = new QPushButton(tr("Save"), this);
  saveButton_->setObjectName("saveButton");
  meterCheckbox_ = new QCheckBox(tr("Meters"), this);
  meterCheckbox_->setObjectName("meterCheckbox");
  fullscreenButton_ = new QPushButton(tr("Full Screen"), this);
  fullscreenButton_->setObjectName("fullscreenButton");
  // Being checkable, the button flips its own pressed state on a click before the target is told
  // of it.
  fullscreenButton_->setCheckable(true);
  // The two big buttons.
  auto styleButton = [](QPushButton* b, const QString& title, const QColor& colour) {
    b->setText(title);
    QFont f = b->font();
    f.setPointSize(16);
    b->setFont(f);
    // The palette is copied, changed in one role and set back, so the button's other colours
    // remain those of the style.
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, colour);
    b->setPalette(p);
  };
  styleButton(takeButton_, QStringLiteral("Take"), QColor(Qt::green).darker(110));
  styleButton(endAllButton_, QStringLiteral("End All"), QColor(Qt::red));
  // The keys are the show's wherever the operator clicked: no button or box
  // of the window takes the keyboard.
  for (QWidget* w : std::initializer_list<QWidget*>{takeButton_, endAllButton_, saveButton_, meterCheckbox_, fullscreenButton_})
    w->setFocusPolicy(Qt::NoFocus);
  row->addWidget(takeButton_);
  row->addWidget(endAllButton_);
  row->addStretch();
  row->addWidget(meterCheckbox_);
  row->addWidget(fullscreenButton_);
  row->addWidget(saveButton_);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);

  // With this as the context object, the connection ends when the controls are destroyed, so the
  // lambda cannot run on a dead target_ reference held here.
  connect(saveButton_, &QPushButton::clicked, this, [this] { target_.saveDocument(); });
  connect(fullscreenButton_, &QPushButton::clicked, this, [this] { target_.fullscreenButtonPushed(); });
  connect(takeButton_, &QPushButton::clicked, this, [this] { target_.programStartKey(); });
  connect(endAllButton_, &QPushButton::clicked, this, [this] { target_.programAbort(); });
  // Connected to clicked and not to toggled: setMetersTicked changes the box from code, and that
  // must not come back to the show as an operator's action.
  connect(meterCheckbox_, &QCheckBox::clicked, this, [this](bool on) { target_.enableMeterCheckboxToggled(on); });
}

// The position of a key in this list is also the index of its label in statusImages_.
// buildOperatorControls walks the same list to make the labels, so a key added here gets its label
// without further work.
const QStringList& ShowWindowControls::statusImageKeys() {
  static const QStringList keys = {QStringLiteral("takeDurationImage"), QStringLiteral("linkDurationImage"),
                                   QStringLiteral("endDurationImage"),  QStringLiteral("linkTempImage"),
                                   QStringLiteral("loopTempImage"),     QStringLiteral("freezeTempImage")};
  return keys;
}

// Null for an unknown key, where indexOf gives -1, and also for a valid key whose label has not
// been made yet.
QLabel* ShowWindowControls::statusImageLabel(const QString& key) const {
  const int i = int(statusImageKeys().indexOf(key));
  return i >= 0 && i < int(statusImages_.size()) ? statusImages_[size_t(i)] : nullptr;
}

// The name is read from a property on the label, as a pixmap does not tell which picture it came
// from. Empty means no picture or an unknown key.
QString ShowWindowControls::statusImageName(const QString& key) const {
  QLabel* l = statusImageLabel(key);
  return l ? l->property("imageName").toString() : QString();
}

void ShowWindowControls::showStatusImage(const QString& key, const QString& imageName) {
  QLabel* l = statusImageLabel(key);
  if (!l) return;
  // Skips loading and scaling when nothing changes. isHidden is used because it reports the
  // label's own state; isVisible would also be false while the whole window is not shown, and each
  // call would then do the work again. A fresh label is hidden and has no name, so an empty name
  // returns here.
  if (l->property("imageName").toString() == imageName && l->isHidden() == imageName.isEmpty()) return;
  l->setProperty("imageName", imageName);
  l->setToolTip(imageName);
  if (imageName.isEmpty()) {
    l->clear();
    l->hide();
    return;
  }
  const QImage image = namedImage(imageName);
  // Scaled by height with the shape kept: a 100 x 40 picture becomes 50 x 20. A null image is
  // passed on unscaled and leaves the label blank, with the name still in its tooltip.
  l->setPixmap(QPixmap::fromImage(image.isNull() ? image : image.scaledToHeight(kStatusImageHeight, Qt::SmoothTransformation)));
  l->show();
}

void ShowWindowControls::buildOperatorControls() {
  // A line edit used as a display: read-only and without focus, so that it does not take the
  // show's keys. The monospace font keeps the digits from shifting as the time runs.
  auto counter = [this](const char* name) {
    auto* f = new QLineEdit(this);
    f->setObjectName(QLatin1String(name));
    f->setReadOnly(true);
    f->setFocusPolicy(Qt::NoFocus);
    f->setAlignment(Qt::AlignCenter);
    QFont font = f->font();
    font.setFamily(QStringLiteral("monospace"));
    f->setFont(font);
    f->setFixedWidth(110);  // the scrubbers between them take the rest
    return f;
  };
  // The resolution is the number of slider steps to one unit of value. The scrubbers work in
  // seconds, so 1000 gives them steps of a millisecond; the shuttles get hundredths.
  auto slider = [this](const char* name, double resolution) {
    auto* s = new DoubleSlider(resolution, this);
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
  // Symmetrical around 0, so the middle of the shuttle is the value 0 and the two halves are
  // opposite signs.
  previewShuttle_->setDoubleRange(-3, 3);
  programShuttle_->setDoubleRange(-3, 3);
  previewAudioMeters_ = new AudioMeterView(this);
  previewAudioMeters_->setObjectName("previewAudioMeters");
  programAudioMeters_ = new AudioMeterView(this);
  programAudioMeters_->setObjectName("programAudioMeters");
  programAudioMeters_->hide();  // the program meters show while on air
  marksView_ = new MarksView(this);
  marksView_->setObjectName("marksView");
  programMarksView_ = new MarksView(this);
  programMarksView_->setObjectName("programMarksView");
  // Used for the temporary switches and for the goto and transport buttons alike. They are not
  // checkable, so a click leaves no pressed state behind; whether a switch is on has to be shown
  // elsewhere.
  auto tempButton = [this](const QString& title, const char* name) {
    auto* b = new QPushButton(title, this);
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
  // Made hidden; apply decides when each label appears.
  auto label = [this](const QString& title, const char* name, const QColor& colour) {
    auto* l = new QLabel(title, this);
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
  freezeLabel_ = label(tr("FREEZE"), "freezeLabel", kStandOut);

  auto* grid = new QGridLayout();
  // Each output takes an even grid row, 0 for the preview and 2 for the program. Rows 3, 4 and 5
  // are used further down for the transport, the meters and the durations, so a third output would
  // need those moved.
  auto row = [&](int r, const QString& title, QLineEdit* elapsed, QLineEdit* remaining, MarksView* marks,
                 DoubleSlider* scrubber, DoubleSlider* shuttle) {
    grid->addWidget(new QLabel(title, this), r * 2, 0);
    grid->addWidget(elapsed, r * 2, 1);
    // Marks and scrubber share one column without a gap, so both have the same width and a mark
    // can stand over its place on the slider.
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
  // The program's status pictures, where the operator looks before a take:
  // how the next take, link and end will go and the temporary switches.
  for (const QString& key : statusImageKeys()) {
    auto* l = new QLabel(this);
    l->setObjectName(key);
    l->setFixedHeight(kStatusImageHeight);
    l->hide();
    // Appended in key order, which is what lets statusImageLabel use the key's index.
    statusImages_.push_back(l);
    program->addWidget(l);
  }
  program->addWidget(freezeLabel_);
  program->addWidget(frozenLabel_);
  // Spans all five columns, so the long row of buttons does not widen a single one of them.
  grid->addLayout(program, 3, 0, 1, 5);
  grid->addLayout(meters, 4, 0, 1, 5);
  // The show's durations: each its slider of 0.5 s steps and its value in
  // words. A move goes to the show, whose setter brings the value back here.
  // Two to a row, so the controls stay as narrow as the outputs above them.
  auto* durations = new QGridLayout();
  int place = 0;
  for (const DurationInfo& info : kDurations) {
    DurationControl c;
    c.which = info.which;
    c.name = QLatin1String(info.name);
    // The step is turned into steps per second: with 0.5 s steps, 1 / 0.5 = 2.
    c.slider = new DoubleSlider(1 / double(kShowDurationStep), this);
    c.slider->setObjectName(c.name + QLatin1String("DurationSlider"));
    c.slider->setFocusPolicy(Qt::NoFocus);
    c.slider->setDoubleRange(info.minimum, 5);
    c.slider->setMinimumWidth(80);
    c.text = new QLabel(this);
    c.text->setObjectName(c.name + QLatin1String("DurationText"));
    // Room for a long text is reserved from the start, so the sliders beside it do not change
    // width as the wording changes.
    c.text->setMinimumWidth(c.text->fontMetrics().horizontalAdvance(QStringLiteral("Delay 5.0 s")));
    // Each duration fills three columns: title, slider, text. The fourth entry has place 3, so it
    // goes to row 3 / 2 = 1 and column (3 % 2) * 3 = 3; the fifth has place 4 and starts row 2 at
    // column 0.
    const int r = place / 2, col = (place % 2) * 3;
    ++place;
    durations->addWidget(new QLabel(tr(info.title), this), r, col);
    durations->addWidget(c.slider, r, col + 1);
    durations->addWidget(c.text, r, col + 2);
    // Copied and captured by value, so each slider's handler keeps its own duration after the loop
    // has moved on.
    const ShowDuration which = info.which;
    connect(c.slider, &DoubleSlider::userMoved, this, [this, which](double v) { target_.durationSliderMoved(which, v); });
    durationControls_.push_back(c);
  }
  // Columns 1 and 4 hold the sliders of the two halves; giving both the same stretch shares the
  // spare width between them.
  durations->setColumnStretch(1, 1);
  durations->setColumnStretch(4, 1);
  grid->addLayout(durations, 5, 0, 1, 5);
  // The scrubber column takes the spare width, and counters and shuttles keep theirs.
  grid->setColumnStretch(2, 1);
  static_cast<QVBoxLayout*>(layout())->addLayout(grid);

  // A slider reports the place it moves to before it stands there.
  connect(previewScrubber_, &DoubleSlider::userMoved, this, [this](double v) { target_.scrubberAction(v); });
  // The handlers therefore pass on the value they are given. Reading the slider instead would give
  // the place it is leaving.
  connect(programScrubber_, &DoubleSlider::userMoved, this, [this](double v) { target_.scrubberProgramAction(v); });
  // The flag tells the two shuttles apart: false for the preview, true for the program.
  connect(previewShuttle_, &DoubleSlider::userMoved, this, [this](double v) { target_.shuttleMoved(false, v); });
  connect(programShuttle_, &DoubleSlider::userMoved, this, [this](double v) { target_.shuttleMoved(true, v); });
  connect(loopTempButton_, &QPushButton::clicked, this, [this] { target_.toggleLoopTemp(); });
  connect(linkTempButton_, &QPushButton::clicked, this, [this] { target_.toggleLinkTemp(); });
  connect(freezeTempButton_, &QPushButton::clicked, this, [this] { target_.toggleFreezeTemp(); });
  connect(goto10Button_, &QPushButton::clicked, this, [this] { target_.goto10Button(); });
  connect(goto20Button_, &QPushButton::clicked, this, [this] { target_.goto20Button(); });
  connect(goto30Button_, &QPushButton::clicked, this, [this] { target_.goto30Button(); });
  connect(pgmStepBackButton_, &QPushButton::clicked, this, [this] { target_.stepBackwardProgram(); });
  connect(pgmPlayPauseButton_, &QPushButton::clicked, this, [this] { target_.togglePlayProgram(); });
  // Three buttons with three different operations: Play/Pause toggles, Pause calls stopProgram and
  // Play calls playStopButtonProgram. Keep them apart when rewiring.
  connect(pgmPauseButton_, &QPushButton::clicked, this, [this] { target_.stopProgram(); });
  connect(pgmPlayButton_, &QPushButton::clicked, this, [this] { target_.playStopButtonProgram(); });
  connect(pgmStepForwardButton_, &QPushButton::clicked, this, [this] { target_.stepForwardProgram(); });
}

// ---- what the window shows

void ShowWindowControls::apply(const ShowControls& c) {
  // Every state is written from the given record and none is read back from the widgets, so the
  // call can be repeated and does not depend on what was shown before.
  takeButton_->setEnabled(c.take);
  endAllButton_->setEnabled(c.endAll);
  linkTempButton_->setEnabled(c.linkTemp);
  freezeTempButton_->setEnabled(c.freezeTemp);
  loopTempButton_->setEnabled(c.loopTemp);
  // These eight share a single flag; they come on and go off together.
  for (QPushButton* b : {goto10Button_, goto20Button_, goto30Button_, pgmStepBackButton_, pgmPlayPauseButton_,
                         pgmPauseButton_, pgmPlayButton_, pgmStepForwardButton_})
    b->setEnabled(c.gotoAndTransport);
  frozenLabel_->setVisible(c.frozenLabelVisible);
  freezeLabel_->setVisible(c.freezeLabelVisible);
  programAudioMeters_->setVisible(c.programMetersVisible);
  previewAudioMeters_->setVisible(c.previewMetersVisible);
  meterCheckbox_->setEnabled(c.meterCheckboxEnabled);
  for (const DurationControl& d : durationControls_) {
    switch (d.which) {
      case ShowDuration::Loop: d.slider->setEnabled(c.loopDurationSlider); break;
      case ShowDuration::FadeOnTake: d.slider->setEnabled(c.fadeOnTakeDurationSlider); break;
      case ShowDuration::EndAll: d.slider->setEnabled(c.endAllDurationSlider); break;
      // No flag is applied to these two, so their sliders stay enabled as they were made, on air
      // or off.
      case ShowDuration::Take:
      case ShowDuration::Link: break;
    }
  }
}

void ShowWindowControls::showEdited(bool edited) {
  // An empty icon removes the mark. The property beside it records the same state in a form that
  // can be read back, which an icon does not offer.
  saveButton_->setIcon(edited ? editedImage_ : QIcon());
  saveButton_->setProperty("showsEditedMark", edited);
}

// setChecked does not emit clicked, so the target is not called and no loop arises between show
// and box.
void ShowWindowControls::setMetersTicked(bool on) { meterCheckbox_->setChecked(on); }

// Each field of the record is optional, and an absent one leaves its widget as it is. That differs
// from an empty text, which would clear the counter.
void ShowWindowControls::showTimes(const TimeTaskOutput& out) {
  auto setText = [](QLineEdit* f, const std::optional<QString>& t) {
    // Times come often and mostly repeat the text already there; the comparison spares the field a
    // needless update.
    if (t && f->text() != *t) f->setText(*t);
  };
  setText(programElapsedCounter_, out.programElapsedText);
  setText(programRemainingCounter_, out.programRemainingText);
  setText(previewElapsedCounter_, out.previewElapsedText);
  setText(previewRemainingCounter_, out.previewRemainingText);
  if (out.programScrubberValue) programScrubber_->setDoubleValue(*out.programScrubberValue);
  if (out.previewScrubberValue) previewScrubber_->setDoubleValue(*out.previewScrubberValue);
}

void ShowWindowControls::showLevels(const LevelRecord& preview, const LevelRecord& program) {
  programAudioMeters_->setLevels(program);
  previewAudioMeters_->setLevels(preview);
}

// As in showTimes, a missing value leaves that scrubber's range alone, so one side can be changed
// without knowing the other.
void ShowWindowControls::setScrubberMaximums(std::optional<double> preview, std::optional<double> program) {
  if (preview) previewScrubber_->setDoubleMaximum(*preview);
  if (program) programScrubber_->setDoubleMaximum(*program);
}

void ShowWindowControls::showPreviewMarks(const MarksState& marks) { marksView_->apply(marks); }
void ShowWindowControls::showProgramMarks(const MarksState& marks) { programMarksView_->apply(marks); }

void ShowWindowControls::showShuttle(bool program, double value) {
  (program ? programShuttle_ : previewShuttle_)->setDoubleValue(value);
}

// Brings the show's accepted value back to the slider and its text. A duration not in the table
// matches no control and changes nothing.
void ShowWindowControls::showDuration(ShowDuration which, float value, bool coloured) {
  for (const DurationControl& c : durationControls_) {
    if (c.which != which) continue;
    c.slider->setDoubleValue(value);
    // The words come from the value given and not from the slider, whose steps may be coarser.
    c.text->setText(showDurationText(which, value));
    QFont f = c.text->font();
    f.setBold(coloured);
    c.text->setFont(f);
    QPalette p = c.text->palette();
    // The plain colour is taken from this widget's palette. The label's own copy may still hold
    // the orange from an earlier call, so reading it there would leave the text coloured.
    p.setColor(QPalette::WindowText, coloured ? kStandOut : palette().color(QPalette::WindowText));
    c.text->setPalette(p);
  }
}

// ---- the widgets

QPushButton* ShowWindowControls::gotoButton(int seconds) const {
  // Takes the jump's length in seconds, without the minus sign of the button's title; other
  // numbers give null.
  switch (seconds) {
    case 10: return goto10Button_;
    case 20: return goto20Button_;
    case 30: return goto30Button_;
    default: return nullptr;
  }
}

// Expects the table's short name, such as "fadeOnTake", and not the object name
// "fadeOnTakeDurationSlider". The match is case-sensitive, and callers must be ready for null.
DoubleSlider* ShowWindowControls::durationSlider(const QString& which) const {
  for (const DurationControl& c : durationControls_)
    if (c.name == which) return c.slider;
  return nullptr;
}

// Goes by the same short names as durationSlider and likewise gives null when none matches.
QLabel* ShowWindowControls::durationText(const QString& which) const {
  for (const DurationControl& c : durationControls_)
    if (c.name == which) return c.text;
  return nullptr;
}

}  // namespace cdk
