/*
 * Builds the widgets of the controller's sheet and of the six update pages, and keeps pointers to
 * those whose contents are read or changed later. Neither class acts on the controller itself:
 * most button clicks are passed on as signals, and the owner does the work and feeds results back
 * through showController() and showProgress(). The page constructor creates the tabs, while the
 * button row exists only after makeRow() has run. Widgets belong to their Qt parents, so nothing
 * is deleted here.
 */
#include "remote/kp40_sheet.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace cdk {

// ---- the controller's sheet ---------------------------------------------------

Kp40SetupSheet::Kp40SetupSheet(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("setupKP40Window"));
  setWindowTitle(QStringLiteral("KP40 Controller"));
  controllerLabel_ = new QLabel(this);
  controllerLabel_->setWordWrap(true);

  auto* segmentsRow = new QHBoxLayout();
  // The object names count from 1 to 4, while segments_ is indexed from 0.
  for (size_t i = 0; i < segments_.size(); ++i) {
    auto* field = new QSpinBox(this);
    field->setObjectName(QStringLiteral("kp40IpSeg%1").arg(i + 1));
    field->setLocale(QLocale::c());
    field->setRange(0, 255);
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // An unfinished entry, such as an emptied field, returns to the last valid value when editing
    // ends.
    field->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    segments_[i] = field;
    if (i > 0) segmentsRow->addWidget(new QLabel(QStringLiteral("."), this));
    segmentsRow->addWidget(field);
  }
  segmentsRow->addStretch();

  updateButton_ = new QPushButton(QStringLiteral("Update"), this);
  closeButton_ = new QPushButton(QStringLiteral("Close"), this);
  // Enter pressed in an address field goes to Close, so it cannot start an address change by
  // accident.
  closeButton_->setDefault(true);

  auto* form = new QFormLayout();
  form->addRow(QStringLiteral("Controller:"), controllerLabel_);
  form->addRow(QStringLiteral("New address:"), segmentsRow);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(updateButton_);
  buttons->addWidget(closeButton_);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(form);
  outer->addLayout(buttons);

  connect(updateButton_, &QPushButton::clicked, this, &Kp40SetupSheet::updateKP40);
  // The click only emits the signal; hiding the sheet is left to the receiver.
  connect(closeButton_, &QPushButton::clicked, this, &Kp40SetupSheet::closeKP40SetupSheet);
  showController(QString(), QString(), false);
}

std::array<int, 4> Kp40SetupSheet::segmentValues() const {
  std::array<int, 4> values{};
  for (size_t i = 0; i < segments_.size(); ++i) values[i] = segments_[i]->value();
  return values;
}

void Kp40SetupSheet::fillSegments(const QString& address) {
  const QStringList parts = address.split(u'.');
  if (parts.size() < 4) return;
  for (size_t i = 0; i < segments_.size(); ++i) {
    bool ok = false;
    const int v = parts.at(qsizetype(i)).toInt(&ok);
    if (ok && v >= 0 && v <= 255) segments_[i]->setValue(v);
  }
}

void Kp40SetupSheet::showController(const QString& address, const QString& channel, bool connected) {
  if (address.isEmpty()) {
    controllerLabel_->setText(QStringLiteral("No controller heard yet"));
    return;
  }
  // Both values go into one arg() call, so a percent sign in the address cannot be taken for the
  // second placeholder.
  QString text = QStringLiteral("%1, channel %2").arg(address, channel.trimmed());
  if (!connected) text += QStringLiteral(" (no heartbeat now)");
  controllerLabel_->setText(text);
}

// ---- the set-up sheet's pages ---------------------------------------------------------

namespace {

// Indexed by page number, with entry 0 only a filler. The order must match the tab numbers
// Kp40FirmwareUpdate passes to enter(), and the texts must stay within Latin-1, as they are
// decoded that way.
const char* const kPageTexts[7] = {
    "",
    "Updating the KP40 Controller's firmware. Keep the controller powered and this show open.",
    "All firmware sent. Waiting for the KP40 Controller to restart.",
    "The KP40 Controller has restarted with its new firmware.",
    "The KP40 Controller stopped answering. The update did not finish; nothing was resent.",
    "The KP40 Controller reported a failure. The update did not finish.",
    "The KP40 Controller did not report its restart in time.",
};

}  // namespace

Kp40SheetPages::Kp40SheetPages(QTabWidget* tabs, QObject* parent) : QObject(parent), tabs_(tabs) {
  for (int i = 1; i <= 6; ++i) {
    // Made without a parent; addTab() at the end of the loop hands it to the tab widget.
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("kp40FirmwarePage%1").arg(i));
    auto* layout = new QVBoxLayout(page);
    auto* text = new QLabel(QString::fromLatin1(kPageTexts[i]), page);
    text->setWordWrap(true);
    texts_[size_t(i)] = text;
    layout->addWidget(text);
    if (i == 1) {
      progress_ = new QProgressBar(page);
      // A range of 0 to 0 would make the bar show Qt's busy animation instead of an empty bar.
      progress_->setRange(0, 1);
      progress_->setValue(0);
      layout->addWidget(progress_);
    }
    layout->addStretch();
    // Pages 1 and 2 get no Back button because the update is still running while they show.
    if (i >= 3) {
      // The outcome stays until the operator goes back to the settings.
      auto* back = new QPushButton(QStringLiteral("Back"), page);
      auto* row = new QHBoxLayout();
      row->addStretch();
      row->addWidget(back);
      layout->addLayout(row);
      connect(back, &QPushButton::clicked, this, [this] { tabs_->setCurrentIndex(0); });
    }
    tabs->addTab(page, QStringLiteral("Update %1").arg(i));
  }
}

// setupButton(), firmwareButton() and firmwareNote() return null until this has been called.
QWidget* Kp40SheetPages::makeRow(QWidget* page) {
  auto* row = new QWidget(page);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  setupButton_ = new QPushButton(QStringLiteral("Controller Set-up\u2026"), row);
  setupButton_->setObjectName(QStringLiteral("kp40SetupButton"));
  firmwareButton_ = new QPushButton(QStringLiteral("Update Firmware\u2026"), row);
  firmwareButton_->setObjectName(QStringLiteral("kp40FirmwareButton"));
  firmwareNote_ = new QLabel(row);
  layout->addWidget(setupButton_);
  layout->addWidget(firmwareButton_);
  // The stretch factor gives the note all the width the buttons leave.
  layout->addWidget(firmwareNote_, 1);
  connect(setupButton_, &QPushButton::clicked, this, &Kp40SheetPages::openKP40SetupSheet);
  connect(firmwareButton_, &QPushButton::clicked, this, &Kp40SheetPages::uodateFirmware);
  return row;
}

void Kp40SheetPages::showProgress(int acknowledged, int count) {
  if (!progress_) return;
  // The range comes first because QProgressBar ignores a value outside its current range. A count
  // of 0 becomes a range of 0 to 1, which again avoids the busy display.
  progress_->setRange(0, std::max(count, 1));
  progress_->setValue(std::clamp(acknowledged, 0, std::max(count, 1)));
  // The text shows the numbers as given, for example "3 of 12 packets", even where the bar's value
  // was clamped.
  progress_->setFormat(QStringLiteral("%1 of %2 packets").arg(acknowledged).arg(count));
}

// Null for tab 0, which Kp40FirmwareUpdate::tab() gives before any page has been asked for.
QLabel* Kp40SheetPages::pageText(int tab) const {
  return tab >= 1 && tab <= 6 ? texts_[size_t(tab)] : nullptr;
}

}  // namespace cdk
