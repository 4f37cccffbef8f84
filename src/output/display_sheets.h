#pragma once
// The sheets that set the shape of the program output: the display
// configuration (a screen and one of its modes), the aspect ratio of an
// internal output, and the program settings (a resolution for screen 1).
// Each is begun on the show window and run modally (SheetRunner); its
// actions leave the answer in the sheet and end it.

#include "output/display_records.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QTableView>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace cdk {

// The aspect ratio (height / width) a typed width / height gives: only a
// finite number above 0 whose inverse is finite and above 0 too; nothing
// otherwise ("0", "-1", "inf", "abc", "").
std::optional<float> aspectRatioFromTyped(const QString& text);

// The modes of one display, as the mode table lists them.
class DisplayModeTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { ResolutionColumn, AspectColumn, RefreshColumn, ColorsColumn, ErrorColumn, ColumnCount };
  using QAbstractTableModel::QAbstractTableModel;

  void setModes(const QList<DisplayModePtr>& modes);
  const QList<DisplayModePtr>& modes() const { return modes_; }

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(modes_.size()); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  QList<DisplayModePtr> modes_;
};

// The mode table: white, with the display's current mode painted red.
class DisplayModeConfigTable : public QTableView {
  Q_OBJECT
 public:
  explicit DisplayModeConfigTable(QWidget* parent = nullptr);

  // The row painted red (hue 0.01, saturation 0.9, brightness 0.85).
  std::optional<int> highlightRedRow() const { return highlightRedRow_; }
  void setHighlightRedRow(std::optional<int> row);
  static QColor highlightColor();
  // Scrolls the red row into view.
  void scrollToCurrent();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<int> highlightRedRow_;
};

// The screens and the selected screen's modes; OK switches to the
// selected mode (the caller does it when the sheet ends with Accepted).
class DisplayConfigurationWindow : public QDialog {
  Q_OBJECT
 public:
  explicit DisplayConfigurationWindow(QWidget* parent = nullptr);

  QTableView* screenTable() const { return screenTable_; }
  DisplayModeConfigTable* modeTable() const { return modeTable_; }
  QPushButton* okButton() const { return ok_; }

  void okay();
  void cancel();

 private:
  QTableView* screenTable_;
  DisplayModeConfigTable* modeTable_;
  QPushButton* ok_;
};

class MonitorAspectWindow : public QDialog {
  Q_OBJECT
 public:
  explicit MonitorAspectWindow(QWidget* parent = nullptr);

  QLineEdit* aspectTextField() const { return field_; }
  QPushButton* okButton() const { return ok_; }
  // Height / width when the sheet opens; the field shows its inverse.
  float originalAspectRatio() const { return original_; }
  void setOriginalAspectRatio(float a);
  // The new height / width; nothing when unchanged or cancelled.
  std::optional<float> updatedAspectRatio() const { return updated_; }

  // Takes the typed width / height; a text that is not a usable ratio keeps
  // the sheet open (the OK button is off while it is there).
  void okay();
  void cancel();

 private:
  QLineEdit* field_;
  QPushButton* ok_;
  float original_ = 0;
  QString shown_;  // the text the field started with
  std::optional<float> updated_;
};

class ProgramSetupWindow : public QDialog {
  Q_OBJECT
 public:
  explicit ProgramSetupWindow(QWidget* parent = nullptr);

  int width() const { return width_; }
  int height() const { return height_; }
  void setWidth(int w);
  void setHeight(int h);
  QLineEdit* widthField() const { return widthField_; }
  QLineEdit* heightField() const { return heightField_; }
  QPushButton* setButton() const { return set_; }
  QLabel* statusField() const { return status_; }

  // What Set does with the typed width and height (switch screen 1 to its
  // best mode for them); false when there is nothing to switch.
  void setResolutionHandler(std::function<void(int width, int height)> handler) { handler_ = std::move(handler); }
  // Whether there is a screen to set; Set is off without one.
  void setHasOutputScreen(bool has);

  void setToResolution();
  using QDialog::done;
  void done();

 private:
  void updateSetButton();
  int width_ = 0, height_ = 0;
  QLineEdit* widthField_;
  QLineEdit* heightField_;
  QPushButton* set_;
  QLabel* status_;
  bool hasOutputScreen_ = false;
  std::function<void(int, int)> handler_;
};

}  // namespace cdk
