#pragma once
// The edit-multiple sheet: the show's clips in running order, of which the
// operator picks several to change together (one value applied to every
// picked clip), to paste or reset their geometry and levels, to remove, or
// to drag to another place in the list.
//
// Eighteen changed flags, one per setting the sheet edits, tell which
// settings were touched: they all follow the selection (all YES while
// exactly one clip is picked, all NO otherwise) until the operator changes a
// setting, which sets its own flag YES.

#include "records/clip_list.h"

#include <QDialog>
#include <QVariant>

#include <array>

class QMimeData;
class QPushButton;
class QTableView;

namespace cdk {

class MyDocument;
class ClipTableModel;

class EditMultipleWindow : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kFlagCount = 18;
  // The first eight flags are the geometry's.
  static constexpr int kGeometryFlagCount = 8;
  // The flags' names, in their order, and the clip key each one's control
  // edits.
  static QString flagName(int flag);
  static QString flagKey(int flag);
  static int flagIndex(const QString& name);

  explicit EditMultipleWindow(MyDocument& document, QWidget* parent = nullptr);

  bool flag(int i) const { return i >= 0 && i < kFlagCount && flags_[size_t(i)]; }
  // The flag action of a control: its own flag YES.
  void flagAction(int i);

  // Before the sheet is shown: nothing picked, every flag NO.
  void willBeginSheet();
  void selectAll();
  void selectNone();
  // The operator set a setting's control to value: every picked clip takes
  // it, and the setting's flag is set.
  void controlEdited(int flag, const QVariant& value);
  // Commits a value still being typed, closes the sheet and marks the show
  // changed.
  void done();
  // Asks, on this sheet, whether to remove the picked clips.
  void deleteMultiple();
  void deleteAlertDidEnd(int returnCode);
  // A drop of rows of this sheet's own table before row: those clips move
  // there, in their order. Anything else, or rows or a place that is not in
  // the list, is refused.
  bool acceptDrop(const QMimeData* data, int row, bool fromOwnTable);

  QTableView* mainTable() const { return table_; }
  QWidget* control(int flag) const { return controls_[size_t(flag)]; }

 protected:
  void reject() override { done(); }

 private:
  void selectionChanged();
  void syncTableFromController();
  void tableSelectionChanged();
  void showSelectedValues();

  MyDocument& document_;
  ClipTableModel* model_ = nullptr;
  QTableView* table_ = nullptr;
  std::array<bool, kFlagCount> flags_{};
  std::array<QWidget*, kFlagCount> controls_{};
  bool syncing_ = false;
};

}  // namespace cdk
