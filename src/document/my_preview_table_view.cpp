/*
 * Shows the clips as a table whose decisions are left to callbacks: keys go to onKeyDown, clicks
 * ask shouldSelectRow and drops go to onDrop. Painting happens in two layers, first the background
 * and the on-air row, then the cells drawn by QTableView on top. A drag carries the selected row
 * as the model's mime data, and when it lands here dropRowAt turns the position into a target row
 * for onDrop. The view itself moves or removes no rows; that is left to the drop's handler.
 */
#include "document/my_preview_table_view.h"

#include "document/clip_cell_delegate.h"
#include "document/clip_table_model.h"
#include "document/show_window_policy.h"
#include "platform/ui/resource_registry.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace cdk {

MyPreviewTableView::MyPreviewTableView(QWidget* parent) : QTableView(parent) {
  setObjectName("previewTable");
  setItemDelegate(new ClipCellDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(40);
  horizontalHeader()->setStretchLastSection(true);
  // paintEvent fills the viewport itself, so Qt's automatic background fill is turned off.
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  highlightRedRow_.reset();
}

void MyPreviewTableView::setHighlightRedRow(std::optional<int> row) {
  if (highlightRedRow_ == row) return;
  highlightRedRow_ = row;
  // The whole viewport is repainted because both the old row and the new one change colour.
  viewport()->update();
}

void MyPreviewTableView::paintEvent(QPaintEvent* event) {
  {
    // The inner block ends this painter before QTableView opens its own on the same viewport; two
    // painters may not be active on one widget at once.
    QPainter p(viewport());
    const ShowWindowPolicy& policy = showWindowPolicy();
    const QColor table = policy.tableOnControlBackground ? QColor() : namedColor(QStringLiteral("CDKTableColor"));
    // An invalid colour, as when the policy asks for the control background, falls back to the
    // palette's base colour.
    p.fillRect(event->rect(), table.isValid() ? table : palette().base().color());
    const QColor onAir = policy.tableOnAirRow.isValid() ? policy.tableOnAirRow : QColor(Qt::red);
    // The stored row is not adjusted when the model changes, so it is checked against the current
    // row count before use.
    if (highlightRedRow_ && model() && *highlightRedRow_ >= 0 && *highlightRedRow_ < model()->rowCount()) {
      const int y = rowViewportPosition(*highlightRedRow_);
      const QRect r(0, y, viewport()->width(), rowHeight(*highlightRedRow_));
      p.fillRect(r.intersected(event->rect()), onAir);
    }
  }
  QTableView::paintEvent(event);
}

void MyPreviewTableView::keyPressEvent(QKeyEvent* event) {
  // A key the cell's editor passed on (Return that ends the edit, an arrow)
  // belongs to the edit, never to the show.
  if (isEditing()) {
    event->accept();
    return;
  }
  // The table moves no selection of its own: every other key is the show's.
  if (onKeyDown) onKeyDown(event);
  // The event is accepted even without a handler, so Qt does not pass the key on to the parent
  // widget.
  event->accept();
}

void MyPreviewTableView::mousePressEvent(QMouseEvent* event) {
  // Recorded before the base class handles the press, because that can call shouldSelectRow, and
  // code run from there may read clickedColumn(). A press to the right of the last column gives
  // -1.
  clickedColumn_ = columnAt(int(event->position().x()));
  QTableView::mousePressEvent(event);
}

void MyPreviewTableView::mouseReleaseEvent(QMouseEvent* event) {
  // The base class goes first because a release can still select a row; the column is forgotten
  // only after that.
  QTableView::mouseReleaseEvent(event);
  clickedColumn_ = -1;
}

QItemSelectionModel::SelectionFlags MyPreviewTableView::selectionCommand(const QModelIndex& index,
                                                                         const QEvent* event) const {
  // A click selects on its press, or on its release when the press started
  // a possible drag: both ask first.
  if (index.isValid() && shouldSelectRow && event &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
       event->type() == QEvent::MouseButtonRelease) &&
      !shouldSelectRow(index.row()))
    return QItemSelectionModel::NoUpdate;
  // Selection changes that come without a mouse event, such as those made by the program, reach
  // this line without asking shouldSelectRow.
  return QTableView::selectionCommand(index, event);
}

void MyPreviewTableView::startDrag(Qt::DropActions supportedActions) {
  const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList{};
  if (rows.isEmpty() || !model()) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(model()->mimeData(rows));
  // The result of exec is not used: the source removes no rows after a move.
  drag->exec(supportedActions, Qt::MoveAction);
}

namespace {
bool acceptable(const QMimeData* m) {
  return m && (m->hasFormat(QString::fromLatin1(ClipTableModel::kRollIndexSetType)) || m->hasUrls());
}
}  // namespace

void MyPreviewTableView::dragEnterEvent(QDragEnterEvent* event) {
  if (!acceptable(event->mimeData())) {
    event->ignore();
    return;
  }
  // A drag from this table is a move; files from elsewhere are a copy, so their source keeps them.
  event->setDropAction(event->source() == this ? Qt::MoveAction : Qt::CopyAction);
  event->accept();
}

void MyPreviewTableView::dragMoveEvent(QDragMoveEvent* event) {
  // The base class runs first for its scrolling and drop indicator. Its own verdict on the event
  // is then overwritten below.
  QTableView::dragMoveEvent(event);
  if (!acceptable(event->mimeData())) {
    event->ignore();
    return;
  }
  event->setDropAction(event->source() == this ? Qt::MoveAction : Qt::CopyAction);
  event->accept();
}

int MyPreviewTableView::dropRowAt(const QPoint& pos) const {
  const int rows = model() ? model()->rowCount() : 0;
  const int row = rowAt(pos.y());
  // rowAt gives -1 below the last row, which becomes the row count, meaning the end of the list.
  if (row < 0) return rows;
  // The lower half of a row drops before the next one.
  const int top = rowViewportPosition(row);
  // For a 40-pixel row the limit is 30: a drop 31 pixels below the row's top goes to the next row,
  // one at 30 stays on this row.
  if (pos.y() - top > rowHeight(row) * 3 / 4) return row + 1;
  return row;
}

void MyPreviewTableView::dropEvent(QDropEvent* event) {
  const int row = dropRowAt(event->position().toPoint());
  const bool taken = onDrop && onDrop(event->mimeData(), row, event->source() == this);
  if (taken) {
    // The list has already moved its clips; the view must not remove rows.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace cdk
