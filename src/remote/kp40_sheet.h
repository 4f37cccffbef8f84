#pragma once
// The KP40 controller's pieces of the remote set-up sheet: the controller's
// own set-up sheet (its address and channel, and the new address to give
// it), the row of KP40 buttons on the sheet's first page, and the six pages
// that follow a firmware update.

#include <QDialog>

#include <array>

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace cdk {

// The controller's set-up sheet.
class Kp40SetupSheet : public QDialog {
  Q_OBJECT
 public:
  explicit Kp40SetupSheet(QWidget* parent = nullptr);

  // The four parts of the new address; each holds 0 to 255 only.
  QSpinBox* kp40IpSeg(int i) const { return segments_.at(size_t(i)); }
  std::array<int, 4> segmentValues() const;
  // Fills the four parts from an address "a.b.c.d"; fewer than four parts
  // leave them as they are.
  void fillSegments(const QString& address);
  // What the sheet says about the controller: its address and channel, or
  // that none has been heard.
  void showController(const QString& address, const QString& channel, bool connected);
  QLabel* controllerLabel() const { return controllerLabel_; }
  // The address change needs a controller heard from.
  QPushButton* updateButton() const { return updateButton_; }
  QPushButton* closeButton() const { return closeButton_; }

 signals:
  void updateKP40();
  void closeKP40SetupSheet();

 private:
  std::array<QSpinBox*, 4> segments_{};
  QLabel* controllerLabel_ = nullptr;
  QPushButton* updateButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
};

// The row of the first page, and pages 1 to 6 of the tab view.
class Kp40SheetPages : public QObject {
  Q_OBJECT
 public:
  // Adds pages 1 to 6 to tabs (whose page 0 is already there).
  Kp40SheetPages(QTabWidget* tabs, QObject* parent = nullptr);

  // The KP40 row for the first page (parented to page).
  QWidget* makeRow(QWidget* page);
  QPushButton* setupButton() const { return setupButton_; }
  QPushButton* firmwareButton() const { return firmwareButton_; }
  QLabel* firmwareNote() const { return firmwareNote_; }

  // Page 1's progress: packets acknowledged of all.
  void showProgress(int acknowledged, int count);
  QProgressBar* progressBar() const { return progress_; }
  QLabel* pageText(int tab) const;

 signals:
  void openKP40SetupSheet();
  void uodateFirmware();

 private:
  QTabWidget* tabs_;
  QPushButton* setupButton_ = nullptr;
  QPushButton* firmwareButton_ = nullptr;
  QLabel* firmwareNote_ = nullptr;
  QProgressBar* progress_ = nullptr;
  std::array<QLabel*, 7> texts_{};
};

}  // namespace cdk
