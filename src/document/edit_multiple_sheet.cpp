/*
 * Lets several clips be picked in a table and changed together through one column of controls. The
 * picks live in the document's edit-multiple controller; the table sends its selection there, and
 * the controller's signal brings flags, controls and table back in step. A control's edit is
 * written at once to each picked clip, while paste, reset, move and remove are handed to the
 * document. The window is kept between showings, so willBeginSheet has to run before each one, and
 * done ends the sheet by marking the show changed.
 */
#include "document/edit_multiple_sheet.h"

#include "document/clip_cell_delegate.h"
#include "document/clip_table_model.h"
#include "document/my_document.h"
#include "platform/ui/sheet_runner.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace cdk {

namespace {

struct FlagInfo {
  const char* name;
  const char* key;
  const char* title;
  double minimum, maximum;  // of a number's control; a check box for a flag key
};
// A row's position is its flag number, used to index flags_ and controls_ as well. The first
// kGeometryFlagCount rows must stay the geometry settings, because willBeginSheet clears flags by
// that count.
constexpr FlagInfo kFlags[EditMultipleWindow::kFlagCount] = {
    {"scaleChanged", "inputScale", "Scale", 0, 10},
    {"aspectChanged", "inputAspectRatio", "Aspect", 0, 10},
    {"vPosChanged", "inputVPosition", "Vertical", -10000, 10000},
    {"hPosChanged", "inputHPosition", "Horizontal", -10000, 10000},
    {"cropTopChanged", "inputCropTop", "Crop Top", 0, 1},
    {"cropBottomChanged", "inputCropBottom", "Crop Bottom", 0, 1},
    {"cropLeftChanged", "inputCropLeft", "Crop Left", 0, 1},
    {"cropRightChanged", "inputCropRight", "Crop Right", 0, 1},
    {"audioGainChanged", "inputAudioGain", "Audio Gain", 0, 10},
    {"blackLevelChanged", "inputBrightness", "Black Level", -1, 1},
    {"gainChanged", "inputExposure", "Gain", -10, 10},
    {"gammaChanged", "inputGamma", "Gamma", 0, 10},
    {"colorChanged", "inputSaturation", "Color", 0, 10},
    {"hueChanged", "inputHue", "Hue", -3.1416, 3.1416},
    {"linkChanged", "link", "Link", 0, 0},
    {"loopChanged", "loop", "Loop", 0, 0},
    {"fadeInChanged", "fadeInDuration", "Fade In", 0, 3600},
    {"fadeOutChanged", "fadeOutDuration", "Fade Out", 0, 3600},
};

// An empty range marks a yes/no setting: Link has 0 to 0 and gets a check box, Scale has 0 to 10
// and gets a spin box.
bool isCheck(int flag) { return kFlags[flag].maximum <= kFlags[flag].minimum; }

// The sheet shows the clips; it edits them only through its own controls.
class ReadOnlyRows : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // Only the edit and tick bits are masked off; selecting and dragging still follow the source
    // model.
    return QIdentityProxyModel::flags(index) & ~(Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
  }
  // Refuses a delegate that writes to the model without asking for the flags first.
  bool setData(const QModelIndex&, const QVariant&, int) override { return false; }
};

// The sheet's table: several rows picked at once, dragged within itself.
class EditMultipleTable : public QTableView {
 public:
  explicit EditMultipleTable(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("mainTable"));
    setItemDelegate(new ClipCellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
  }
  // Row is the place to insert before, from 0 to the row count; the answer true means the drop was
  // taken.
  std::function<bool(const QMimeData*, int row, bool fromThisTable)> onDrop;

 protected:
  // Qt's own startDrag removes the dragged rows after a move. This one ignores the result of exec,
  // so the list changes only through the drop.
  void startDrag(Qt::DropActions actions) override {
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList{};
    if (rows.isEmpty() || !model()) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(model()->mimeData(rows));
    drag->exec(actions, Qt::MoveAction);
  }
  void dragEnterEvent(QDragEnterEvent* e) override { acceptIfOurs(e); }
  void dragMoveEvent(QDragMoveEvent* e) override {
    // The base class keeps the drop indicator and scrolling going, but it also decides acceptance
    // by the model's rules; acceptIfOurs runs after it to have the last word.
    QTableView::dragMoveEvent(e);
    acceptIfOurs(e);
  }
  void dropEvent(QDropEvent* e) override {
    const QPoint pos = e->position().toPoint();
    const int rows = model() ? model()->rowCount() : 0;
    // The lower half of a row means after it. With rows 30 high, a pointer 20 below the top of row
    // 2 gives 3, and one 15 below still gives 2. Below the last row rowAt answers -1, which
    // becomes the end of the list.
    int row = rowAt(pos.y());
    if (row < 0)
      row = rows;
    else if (pos.y() - rowViewportPosition(row) > rowHeight(row) / 2)
      ++row;
    if (onDrop && onDrop(e->mimeData(), row, e->source() == this)) {
      // The list has moved its clips already; the view removes no rows.
      e->setDropAction(Qt::CopyAction);
      e->accept();
    } else {
      e->ignore();
    }
  }

 private:
  // QDragEnterEvent derives from QDragMoveEvent, so this one test serves both the enter and the
  // move handler.
  void acceptIfOurs(QDragMoveEvent* e) {
    if (e->source() == this && e->mimeData()->hasFormat(QString::fromLatin1(ClipTableModel::kRollIndexSetType))) {
      e->setDropAction(Qt::MoveAction);
      e->accept();
    } else {
      e->ignore();
    }
  }
};

}  // namespace

QString EditMultipleWindow::flagName(int flag) {
  return flag >= 0 && flag < kFlagCount ? QString::fromLatin1(kFlags[flag].name) : QString();
}
QString EditMultipleWindow::flagKey(int flag) {
  return flag >= 0 && flag < kFlagCount ? QString::fromLatin1(kFlags[flag].key) : QString();
}
// The reverse of flagName: "hueChanged" gives 13, and a name not in the table gives -1.
int EditMultipleWindow::flagIndex(const QString& name) {
  for (int i = 0; i < kFlagCount; ++i)
    if (name == QLatin1String(kFlags[i].name)) return i;
  return -1;
}

EditMultipleWindow::EditMultipleWindow(MyDocument& document, QWidget* parent)
    : QDialog(parent), document_(document) {
  setObjectName(QStringLiteral("EditMultipleWindow"));
  setWindowTitle(tr("Edit Multiple Clips"));
  auto* layout = new QHBoxLayout(this);

  auto* left = new QVBoxLayout();
  model_ = new ClipTableModel(&document_.clipList(), this);
  // An identity proxy keeps row numbers as they are, so a table row can be passed on as a clip
  // index without mapping.
  auto* rows = new ReadOnlyRows(this);
  rows->setSourceModel(model_);
  auto* table = new EditMultipleTable(this);
  table->setModel(rows);
  table->setColumnHidden(ClipTableModel::TakeColumn, true);
  table->setIconSize(QSize(ClipTableModel::kPosterThumbnailWidth, 36));
  table->onDrop = [this](const QMimeData* m, int row, bool own) { return acceptDrop(m, row, own); };
  table_ = table;
  left->addWidget(table_, 1);
  auto* pickRow = new QHBoxLayout();
  auto button = [this](QBoxLayout* row, const QString& title, const char* name) {
    auto* b = new QPushButton(title, this);
    b->setObjectName(QLatin1String(name));
    // Dialog buttons are auto-default unless told otherwise, and Return could then press the
    // focused one, Remove included. Done alone is made the default further down.
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
  };
  connect(button(pickRow, tr("Select All"), "selectAll"), &QPushButton::clicked, this, &EditMultipleWindow::selectAll);
  connect(button(pickRow, tr("Select None"), "selectNone"), &QPushButton::clicked, this,
          &EditMultipleWindow::selectNone);
  pickRow->addStretch();
  connect(button(pickRow, tr("Remove\u2026"), "deleteMultiple"), &QPushButton::clicked, this,
          &EditMultipleWindow::deleteMultiple);
  left->addLayout(pickRow);
  layout->addLayout(left, 3);

  auto* right = new QVBoxLayout();
  auto* form = new QFormLayout();
  for (int i = 0; i < kFlagCount; ++i) {
    const FlagInfo& f = kFlags[i];
    QWidget* w = nullptr;
    if (isCheck(i)) {
      auto* box = new QCheckBox(this);
      // The clicked signal comes from the operator only; setChecked in showSelectedValues does not
      // raise it.
      connect(box, &QCheckBox::clicked, this, [this, i](bool on) { controlEdited(i, on); });
      w = box;
    } else {
      auto* box = new QDoubleSpinBox(this);
      box->setRange(f.minimum, f.maximum);
      box->setDecimals(3);
      box->setSingleStep(0.05);
      // A typed value is taken when it is committed (Return, leaving the
      // field, Done), not at each key.
      box->setKeyboardTracking(false);
      // Unlike clicked, valueChanged is also raised by setValue, which is why showSelectedValues
      // blocks signals while it fills the boxes.
      connect(box, &QDoubleSpinBox::valueChanged, this, [this, i](double v) { controlEdited(i, float(v)); });
      w = box;
    }
    w->setObjectName(QLatin1String(f.key));
    controls_[size_t(i)] = w;
    form->addRow(tr(f.title), w);
  }
  right->addLayout(form);
  auto* setRow = new QHBoxLayout();
  auto action = [this](const char* name) {
    // The action changes the picked clips behind the controls, so their values are read again. The
    // name is captured as a bare pointer and must be a string literal, as it is used long after
    // the constructor returns.
    return [this, name] { document_.performGeometryLevelsAction(QString::fromLatin1(name)); showSelectedValues(); };
  };
  connect(button(setRow, tr("Paste Geometry"), "pasteGeometryMultiple"), &QPushButton::clicked, this,
          action("pasteGeometryMultiple:"));
  connect(button(setRow, tr("Reset Geometry"), "clearGeometryMultiple"), &QPushButton::clicked, this,
          action("clearGeometryMultiple:"));
  right->addLayout(setRow);
  auto* levelRow = new QHBoxLayout();
  connect(button(levelRow, tr("Paste Levels"), "pasteLevelsMultiple"), &QPushButton::clicked, this,
          action("pasteLevelsMultiple:"));
  connect(button(levelRow, tr("Reset Levels"), "clearLevelsMultiple"), &QPushButton::clicked, this,
          action("clearLevelsMultiple:"));
  right->addLayout(levelRow);
  right->addStretch();
  auto* doneRow = new QHBoxLayout();
  doneRow->addStretch();
  QPushButton* doneButton = button(doneRow, tr("Done"), "done");
  doneButton->setDefault(true);
  connect(doneButton, &QPushButton::clicked, this, &EditMultipleWindow::done);
  right->addLayout(doneRow);
  layout->addLayout(right, 2);

  ClipListController& picked = document_.editMultipleController();
  connect(&picked, &ClipListController::selectionChanged, this, [this] {
    selectionChanged();
    syncTableFromController();
  });
  // Must follow setModel above: setting a model gives the view a new selection model, and a
  // connection made earlier would stay with the old one.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { tableSelectionChanged(); });
  // A re-sort or a removal rebuilds the rows: the picked clips stay picked.
  connect(rows, &QAbstractItemModel::modelReset, this, [this] { syncTableFromController(); });
  // No selection signal has arrived yet, so the flags and the controls' enabled state are set here
  // once.
  selectionChanged();
}

// Only ever sets a flag; clearing is left to selectionChanged and willBeginSheet.
void EditMultipleWindow::flagAction(int i) {
  if (i >= 0 && i < kFlagCount) flags_[size_t(i)] = true;
}

void EditMultipleWindow::selectionChanged() {
  const bool one = document_.editMultipleController().selectedObjects().size() == 1;
  // One picked clip sets all the flags, while none or three clear them, so a flag set by an
  // earlier edit does not outlast a change of the picks.
  flags_.fill(one);
  showSelectedValues();
}

void EditMultipleWindow::willBeginSheet() {
  document_.editMultipleController().clearSelection();
  // Called directly so that the reset does not depend on clearSelection sending a signal when
  // nothing was picked.
  selectionChanged();
  for (int i = 0; i < kGeometryFlagCount; ++i) flags_[size_t(i)] = false;
}

// Sets the controller rather than the table; the rows light up through syncTableFromController.
// Three clips give the indexes 0, 1, 2, and an empty list gives an empty selection.
void EditMultipleWindow::selectAll() {
  ClipList& list = document_.clipList();
  std::vector<int> all(size_t(list.count()));
  for (int i = 0; i < list.count(); ++i) all[size_t(i)] = i;
  document_.editMultipleController().setSelectionIndexes(all);
}

void EditMultipleWindow::selectNone() { document_.editMultipleController().clearSelection(); }

// The value goes into the clips immediately, before the sheet is closed; documentEdited is left to
// done.
void EditMultipleWindow::controlEdited(int flag, const QVariant& value) {
  if (flag < 0 || flag >= kFlagCount) return;
  const QString key = flagKey(flag);
  for (const RollPtr& roll : document_.editMultipleController().selectedObjects()) roll->setValue(key, value);
  flagAction(flag);
}

void EditMultipleWindow::showSelectedValues() {
  // The controls show the last picked clip's values; with nothing picked
  // there is nothing to edit.
  const RollPtr roll = document_.editMultipleController().lastSelected();
  for (int i = 0; i < kFlagCount; ++i) {
    QWidget* w = controls_[size_t(i)];
    if (!w) continue;
    // Without the blocker, filling a spin box would run controlEdited and write the last picked
    // clip's value onto all the picked clips.
    const QSignalBlocker quiet(w);
    w->setEnabled(roll != nullptr);
    const QVariant v = roll ? roll->value(flagKey(i)) : QVariant();
    if (auto* box = qobject_cast<QCheckBox*>(w))
      box->setChecked(v.toBool());
    else if (auto* spin = qobject_cast<QDoubleSpinBox*>(w))
      spin->setValue(roll ? v.toDouble() : double(QVRRoll::resetValue(flagKey(i))));
  }
}

// Closing by reject comes here too, so Escape keeps the edits. The text must be interpreted before
// anything else: it raises valueChanged, and controlEdited then writes the number to the clips
// still picked.
void EditMultipleWindow::done() {
  // A number typed and not yet committed is taken now.
  for (QWidget* w : controls_)
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(w)) spin->interpretText();
  hide();
  SheetRunner::endSheet(this, 1);
  document_.documentEdited();
}

void EditMultipleWindow::deleteMultiple() {
  AlertSpec a;
  a.message = QStringLiteral("Are you sure you want to remove?");
  // The order matters: deleteAlertDidEnd removes the clips only on the first button's code.
  a.buttons = {QStringLiteral("Okay"), QStringLiteral("Cancel")};
  deleteAlertDidEnd(SheetRunner::runAlert(a, this));
}

void EditMultipleWindow::deleteAlertDidEnd(int returnCode) {
  if (returnCode != AlertFirstButton) return;
  // A copy of the picks is passed on, because removing clips alters the selection they were read
  // from.
  const std::vector<RollPtr> picked = document_.editMultipleController().selectedObjects();
  document_.deleteMultipleItems(picked, this);
}

bool EditMultipleWindow::acceptDrop(const QMimeData* data, int row, bool fromOwnTable) {
  const QString type = QString::fromLatin1(ClipTableModel::kRollIndexSetType);
  if (!data || !fromOwnTable || !data->hasFormat(type)) return false;
  const auto rows = ClipTableModel::decodeIndexSet(data->data(type));
  const int n = document_.clipList().count();
  // A row equal to the count is allowed and means after the last clip. With 5 clips, row 5 is
  // taken and row 6 refused, whereas a dragged index of 5 is refused below.
  if (!rows || rows->empty() || row < 0 || row > n) return false;
  // The rows were recorded when the drag began, so each is checked against the list as it is now,
  // and one bad index refuses the whole drop.
  if (std::any_of(rows->begin(), rows->end(), [n](int r) { return r < 0 || r >= n; })) return false;
  document_.moveItemsAtIndexes(*rows, row);
  return true;
}

void EditMultipleWindow::syncTableFromController() {
  // While the list is in a batch its rows are not touched; the modelReset connection calls this
  // again once they are rebuilt.
  if (!table_->selectionModel() || document_.clipList().inBatch()) return;
  // The select call below signals synchronously. The guard keeps tableSelectionChanged from
  // sending the same picks back to the controller.
  syncing_ = true;
  QItemSelection selection;
  QAbstractItemModel* m = table_->model();
  // Each row is selected over its full width, hidden column included, because selectedRows reports
  // only rows whose columns are all selected.
  for (int p : document_.editMultipleController().selectionIndexes())
    selection.select(m->index(p, 0), m->index(p, ClipTableModel::ColumnCount - 1));
  table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  syncing_ = false;
}

void EditMultipleWindow::tableSelectionChanged() {
  if (syncing_) return;
  std::vector<int> rows;
  for (const QModelIndex& i : table_->selectionModel()->selectedRows()) rows.push_back(i.row());
  // Qt reports rows in no promised order; picks made as 4 then 1 reach the controller as 1, 4.
  std::sort(rows.begin(), rows.end());
  document_.editMultipleController().setSelectionIndexes(rows);
}

}  // namespace cdk
