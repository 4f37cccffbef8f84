#pragma once
// The clip table of the show window.
//
// It paints its background in the named colour "CDKTableColor" and the row of
// the clip on air (highlightRedRow) in red, hands every key to the document's
// keyboard map instead of moving its own selection, asks the document before
// a click changes the cue, and drags rows as "cdkRollIndexSet" (accepted back
// only from this same table) or takes files and folders dropped on it.

#include <QTableView>

#include <functional>
#include <optional>

class QMimeData;

namespace cdk {

class MyPreviewTableView : public QTableView {
  Q_OBJECT
 public:
  explicit MyPreviewTableView(QWidget* parent = nullptr);

  // The row painted red (the clip on air), or none.
  std::optional<int> highlightRedRow() const { return highlightRedRow_; }
  void setHighlightRedRow(std::optional<int> row);

  // Keys typed while the table has focus (the document's keyboard map).
  std::function<void(QKeyEvent*)> onKeyDown;
  // Whether a click may select this row (the document's cue guard). Absent:
  // yes.
  std::function<bool(int row)> shouldSelectRow;
  // A drop: the data, the row it is dropped on or before (the row count for
  // below the last row), and whether it comes from this table. Answers
  // whether the drop was taken.
  std::function<bool(const QMimeData* data, int row, bool fromThisTable)> onDrop;

  // The column of the click in progress (from the press to the release), -1
  // without one.
  int clickedColumn() const { return clickedColumn_; }

  // A cell is being edited: its editor keeps the keys.
  bool isEditing() const { return state() == EditingState; }

  // The row a drop at pos goes to (on a row: that row; below the rows: the
  // row count).
  int dropRowAt(const QPoint& pos) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event = nullptr) const override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  std::optional<int> highlightRedRow_;
  int clickedColumn_ = -1;
};

}  // namespace cdk
