/*
 * Builds the three sheets and the mode table and turns typed text into checked values. The sheets
 * switch nothing themselves: the configuration sheet ends with a result code, the aspect sheet
 * leaves its ratio in updated_, and the program setup sheet passes a size to a handler while it
 * stays open. Buttons follow the text as it is typed, and the actions check the text again before
 * using it. The mode table paints the current mode's row beneath the cells, apart from the
 * selection.
 */
#include "output/display_sheets.h"

#include "platform/ui/sheet_runner.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace cdk {

// The second check is on the float, because narrowing can lose a good double: "1e300" is finite
// and above 0, but its inverse becomes 0 as a float and is refused. "1.778" gives about 0.5624.
std::optional<float> aspectRatioFromTyped(const QString& text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);  // C locale: "1.778"
  if (!ok || !std::isfinite(v) || !(v > 0)) return std::nullopt;
  const float a = float(1.0 / v);
  if (!std::isfinite(a) || !(a > 0)) return std::nullopt;
  return a;
}

// --- the mode table

void DisplayModeTableModel::setModes(const QList<DisplayModePtr>& modes) {
  // A full reset makes attached views drop their selection, so whoever calls this has to forget
  // selected rows as well.
  beginResetModel();
  modes_ = modes;
  endResetModel();
}

QVariant DisplayModeTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= modes_.size()) return {};
  const DisplayMode& m = *modes_[index.row()];
  // The colour belongs to the mode, so every cell of a row is greyed together.
  if (role == Qt::ForegroundRole) return m.textColor();
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case ResolutionColumn: return m.resolution();
    case AspectColumn: return m.aspectRatio();
    case RefreshColumn:
      // Two decimals tell 59.94 from 60.00. An interlaced mode gets an "i" straight after the
      // unit, as in "29.97 Hzi", and a rate of 0 leaves the cell empty.
      return m.refreshRate() > 0 ? QStringLiteral("%1 Hz%2").arg(m.refreshRate(), 0, 'f', 2).arg(m.interlaced() ? "i" : "")
                                 : QString();
    // Exactly 32 bits reads Millions, any other depth of 16 or more Thousands, and 8 bits 256.
    case ColorsColumn: return m.colorDepthIsMillions() ? tr("Millions") : m.depth() >= 16 ? tr("Thousands") : tr("256");
    case ErrorColumn: return m.error();
    default: return {};
  }
}

QVariant DisplayModeTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case ResolutionColumn: return tr("Resolution");
    case AspectColumn: return tr("Aspect");
    case RefreshColumn: return tr("Refresh");
    case ColorsColumn: return tr("Colors");
    case ErrorColumn: return QString();
    default: return {};
  }
}

DisplayModeConfigTable::DisplayModeConfigTable(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  horizontalHeader()->setStretchLastSection(true);
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::white);
  setPalette(p);
}

QColor DisplayModeConfigTable::highlightColor() { return QColor::fromHsvF(0.01f, 0.9f, 0.85f, 1.0f); }

// The row is stored unchecked, since the model may change later; painting and scrolling compare it
// with the row count when they use it. The repaint is asked of the viewport, where the rows are
// drawn.
void DisplayModeConfigTable::setHighlightRedRow(std::optional<int> row) {
  highlightRedRow_ = row;
  viewport()->update();
}

void DisplayModeConfigTable::scrollToCurrent() {
  if (highlightRedRow_ && model() && *highlightRedRow_ < model()->rowCount())
    scrollTo(model()->index(*highlightRedRow_, 0));
}

// Paints white, then the red row, then lets the base class draw the cells on top, so the text
// stays readable and a selected row's own background covers the red.
void DisplayModeConfigTable::paintEvent(QPaintEvent* event) {
  {
    // This painter must be gone before the base class opens its own on the same viewport, hence
    // the inner block.
    QPainter p(viewport());
    p.fillRect(event->rect(), Qt::white);
    if (highlightRedRow_ && model() && *highlightRedRow_ >= 0 && *highlightRedRow_ < model()->rowCount()) {
      // The position is relative to the viewport and moves with scrolling; a row out of view has
      // an empty intersection and paints nothing.
      const int y = rowViewportPosition(*highlightRedRow_);
      const QRect row(0, y, viewport()->width(), rowHeight(*highlightRedRow_));
      p.fillRect(row.intersected(event->rect()), highlightColor());
    }
  }
  QTableView::paintEvent(event);
}

namespace {

// Either button may be null and is then left out; the program setup sheet has no Cancel.
QHBoxLayout* buttonRow(QPushButton* cancel, QPushButton* ok) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  if (cancel) row->addWidget(cancel);
  if (ok) row->addWidget(ok);
  return row;
}

}  // namespace

// --- display configuration

DisplayConfigurationWindow::DisplayConfigurationWindow(QWidget* parent)
    : QDialog(parent), screenTable_(new QTableView(this)), modeTable_(new DisplayModeConfigTable(this)),
      ok_(new QPushButton(tr("OK"), this)) {
  setObjectName(QStringLiteral("displayConfigurationWindow"));
  setWindowTitle(tr("Display Configuration"));
  screenTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  screenTable_->setSelectionMode(QAbstractItemView::SingleSelection);
  screenTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  screenTable_->verticalHeader()->hide();
  screenTable_->horizontalHeader()->setStretchLastSection(true);
  screenTable_->setMaximumHeight(90);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &DisplayConfigurationWindow::okay);
  connect(cancel, &QPushButton::clicked, this, &DisplayConfigurationWindow::cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Program output screen:"), this));
  layout->addWidget(screenTable_);
  layout->addWidget(new QLabel(tr("Display mode (the current mode is red):"), this));
  layout->addWidget(modeTable_, 1);
  layout->addLayout(buttonRow(cancel, ok_));
  resize(460, 380);
}

// The code given here is what DisplaySettings::overrideAspectRatio reads from result() once the
// sheet has ended.
void DisplayConfigurationWindow::okay() { SheetRunner::endSheet(this, QDialog::Accepted); }

void DisplayConfigurationWindow::cancel() { SheetRunner::endSheet(this, QDialog::Rejected); }

// --- aspect ratio of an internal output

MonitorAspectWindow::MonitorAspectWindow(QWidget* parent)
    : QDialog(parent), field_(new QLineEdit(this)), ok_(new QPushButton(tr("OK"), this)) {
  setObjectName(QStringLiteral("monitorAspectWindow"));
  setWindowTitle(tr("Output Aspect Ratio"));
  auto* cancel = new QPushButton(tr("Cancel"), this);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &MonitorAspectWindow::okay);
  connect(cancel, &QPushButton::clicked, this, &MonitorAspectWindow::cancel);
  // Runs only when the text really changes, so okay() cannot rely on the button's state alone.
  connect(field_, &QLineEdit::textChanged, this,
          [this](const QString& t) { ok_->setEnabled(aspectRatioFromTyped(t).has_value()); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Width / height of the program output (for instance 1.778):"), this));
  layout->addWidget(field_);
  layout->addLayout(buttonRow(cancel, ok_));
}

// Shows the inverse of the stored ratio: 0.5625 appears as "1.778". A ratio of 0 or one that is
// not a number has no usable inverse and leaves the field empty. The exact text is kept so that
// okay() can recognise it untouched.
void MonitorAspectWindow::setOriginalAspectRatio(float a) {
  original_ = a;
  const double shown = 1.0 / double(a);
  shown_ = std::isfinite(shown) && shown > 0 ? QString::number(shown, 'f', 3) : QString();
  field_->setText(shown_);
}

void MonitorAspectWindow::okay() {
  const std::optional<float> a = aspectRatioFromTyped(field_->text());
  // Reached, for example, when the field was empty and is set to empty again: no textChanged
  // comes, and OK is still enabled.
  if (!a) {
    ok_->setEnabled(false);
    return;
  }
  // Unchanged (to float precision) is no change; a stored ratio that is not
  // a number always is. The text as shown is rounded to three places: OK on
  // it must not move 0.5625 to 1 / 1.778.
  const bool same = std::isfinite(original_) && (*a == original_ || field_->text().trimmed() == shown_);
  // The sheet ends as Accepted with or without a change; the caller tells them apart by whether
  // updated_ holds a value.
  updated_ = same ? std::nullopt : a;
  SheetRunner::endSheet(this, QDialog::Accepted);
}

void MonitorAspectWindow::cancel() {
  // The sheet is reused, so an answer from an earlier run must not be left for the caller to read.
  updated_.reset();
  SheetRunner::endSheet(this, QDialog::Rejected);
}

// --- program settings

ProgramSetupWindow::ProgramSetupWindow(QWidget* parent)
    : QDialog(parent), widthField_(new QLineEdit(this)), heightField_(new QLineEdit(this)),
      set_(new QPushButton(tr("Set"), this)), status_(new QLabel(this)) {
  setObjectName(QStringLiteral("programSetupWindow"));
  setWindowTitle(tr("Program Setup"));
  for (QLineEdit* f : {widthField_, heightField_}) {
    // The validator limits typing but still lets the field be empty on the way, so the button and
    // setToResolution test the values too. It is a child of its field and is deleted with it.
    f->setValidator(new QIntValidator(1, 16384, f));
    connect(f, &QLineEdit::textChanged, this, &ProgramSetupWindow::updateSetButton);
  }
  auto* doneButton = new QPushButton(tr("Done"), this);
  doneButton->setDefault(true);
  connect(set_, &QPushButton::clicked, this, &ProgramSetupWindow::setToResolution);
  // qOverload<> picks the done() without arguments over QDialog::done(int).
  connect(doneButton, &QPushButton::clicked, this, qOverload<>(&ProgramSetupWindow::done));
  auto* size = new QHBoxLayout;
  size->addWidget(new QLabel(tr("Program resolution:"), this));
  size->addWidget(widthField_);
  size->addWidget(new QLabel(QStringLiteral("x"), this));
  size->addWidget(heightField_);
  size->addWidget(set_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(size);
  layout->addWidget(status_);
  layout->addLayout(buttonRow(nullptr, doneButton));
  // No text has changed yet, so Set is put in its first state here: off, as hasOutputScreen_
  // starts false.
  updateSetButton();
}

// width_ keeps the last value set from code and does not follow typing. The class's width() and
// height() return these numbers and hide the QWidget functions that give the window's own size.
void ProgramSetupWindow::setWidth(int w) {
  width_ = w;
  widthField_->setText(QString::number(w));
}

void ProgramSetupWindow::setHeight(int h) {
  height_ = h;
  heightField_->setText(QString::number(h));
}

void ProgramSetupWindow::setHasOutputScreen(bool has) {
  hasOutputScreen_ = has;
  status_->setText(has ? QString() : tr("There is no program output screen."));
  updateSetButton();
}

void ProgramSetupWindow::updateSetButton() {
  set_->setEnabled(hasOutputScreen_ && widthField_->text().toInt() > 0 && heightField_->text().toInt() > 0);
}

// Hands the typed size to the handler and leaves the sheet open, so another size can be tried.
// Nothing comes back from the handler; a refusal is shown by DisplaySettings as an alert.
void ProgramSetupWindow::setToResolution() {
  bool okW = false, okH = false;
  const int w = widthField_->text().trimmed().toInt(&okW);
  const int h = heightField_->text().trimmed().toInt(&okH);
  if (!okW || !okH || w <= 0 || h <= 0 || !hasOutputScreen_) return;
  if (handler_) handler_(w, h);
}

void ProgramSetupWindow::done() { SheetRunner::endSheet(this, QDialog::Accepted); }

}  // namespace cdk
