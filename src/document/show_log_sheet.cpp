/*
 * Lists the show's log entries in a table, lets the operator delete or print them, and keeps list
 * and table in step. LogController holds the entries and the selected indexes; its signals make
 * MainLogWindow refill the table and reselect rows, while a selection made in the table travels
 * back as row numbers. A table row is therefore the index of its entry in the controller. The
 * syncing_ flag stops one direction from setting off the other. The print view takes its cells
 * from the same text functions as the table.
 */
#include "document/show_log_sheet.h"

#include "document/printing.h"
#include "platform/document_framework/document.h"
#include "platform/ui/sheet_runner.h"
#include "records/show_context.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace cdk {
namespace {

QString timeText(const QDateTime& t) {
  return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString();
}

// Seconds as h:mm:ss.t (an entry's durations are seconds).
QString secondsText(double s) {
  if (!std::isfinite(s)) return QString();
  const bool negative = s < 0;
  // Rounds to whole tenths once, before splitting, so a carry reaches every part: 59.96 s gives
  // 600 tenths and reads 0:01:00.0, not 0:00:60.0.
  const qint64 tenths = qint64(std::llround(std::fabs(s) * 10));
  const QString text = QStringLiteral("%1:%2:%3.%4")
                           .arg(tenths / 36000)
                           .arg((tenths / 600) % 60, 2, 10, QLatin1Char('0'))
                           .arg((tenths / 10) % 60, 2, 10, QLatin1Char('0'))
                           .arg(tenths % 10);
  return negative ? QStringLiteral("-") + text : text;
}

// A still's entry has no finite ratio (its trt is 0): shown empty.
QString completedText(float c) {
  return std::isfinite(c) ? QStringLiteral("%1 %").arg(QString::number(double(c) * 100, 'f', 0)) : QString();
}

// The order here must match columnTitles() and the widths in logPrintView, which pair up by
// position only.
QStringList columnTexts(const RollLogEntry& e) {
  return {e.number(),           e.name(),          timeText(e.started()),        timeText(e.ended()),
          secondsText(e.duration()), secondsText(e.trt()), completedText(e.completed())};
}

const QStringList& columnTitles() {
  static const QStringList titles = {QObject::tr("Number"),   QObject::tr("Name"),     QObject::tr("Started"),
                                     QObject::tr("Ended"),    QObject::tr("Duration"), QObject::tr("Length"),
                                     QObject::tr("Completed")};
  return titles;
}

}  // namespace

// --- LogController ---

void LogController::setContent(std::vector<LogEntryPtr> entries) {
  // The old indexes mean nothing in the new list, so the selection goes before anyone is told.
  // Content is announced first because the table needs its new rows before rows can be selected.
  arranged_ = std::move(entries);
  selection_.clear();
  emit contentChanged();
  emit selectionChanged();
}

void LogController::sortByStarted() {
  // Indexes change with the order, so the selection is remembered as entries and looked up again
  // after the sort.
  const std::vector<LogEntryPtr> selected = selectedObjects();
  std::stable_sort(arranged_.begin(), arranged_.end(), [](const LogEntryPtr& a, const LogEntryPtr& b) {
    // Two entries without a time compare as equal, which keeps the ordering consistent and lets
    // the stable sort leave them in their order.
    const QDateTime x = a->started(), y = b->started();
    // Entries without a start time come first, as the smallest value.
    if (!x.isValid() || !y.isValid()) return !x.isValid() && y.isValid();
    return x < y;
  });
  selection_.clear();
  for (int i = 0; i < count(); ++i)
    if (std::find(selected.begin(), selected.end(), arranged_[size_t(i)]) != selected.end()) selection_.push_back(i);
  emit contentChanged();
  emit selectionChanged();
}

void LogController::setSelectionIndexes(std::vector<int> indexes) {
  // Sorting first lets unique drop repeats and makes the comparison below independent of the order
  // given: with five entries, {4, 1, 1, 9} becomes {1, 4}.
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  indexes.erase(std::remove_if(indexes.begin(), indexes.end(), [this](int i) { return i < 0 || i >= count(); }),
                indexes.end());
  // An unchanged selection sends no signal, so listeners are not woken for nothing.
  if (indexes == selection_) return;
  selection_ = std::move(indexes);
  emit selectionChanged();
}

std::vector<LogEntryPtr> LogController::selectedObjects() const {
  std::vector<LogEntryPtr> out;
  // No range check is needed here: each change of the list also clears or rebuilds selection_, and
  // new indexes are filtered when set.
  for (int i : selection_) out.push_back(arranged_[size_t(i)]);
  return out;
}

void LogController::removeObjects(const std::vector<LogEntryPtr>& entries) {
  if (entries.empty()) return;
  // Taken before the erase, while the indexes still fit the list. Entries are matched by pointer,
  // not by content, and selected ones that stay are found again at their new index.
  const std::vector<LogEntryPtr> selected = selectedObjects();
  std::erase_if(arranged_, [&](const LogEntryPtr& e) {
    return std::find(entries.begin(), entries.end(), e) != entries.end();
  });
  selection_.clear();
  for (int i = 0; i < count(); ++i)
    if (std::find(selected.begin(), selected.end(), arranged_[size_t(i)]) != selected.end()) selection_.push_back(i);
  emit contentChanged();
  emit selectionChanged();
}

// --- MainLogWindow ---

MainLogWindow::MainLogWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MainLogWindow"));
  setWindowTitle(tr("Show Log"));
  resize(760, 420);
  table_ = new QTableWidget(this);
  table_->setObjectName(QStringLiteral("logTable"));
  table_->setColumnCount(int(columnTitles().size()));
  table_->setHorizontalHeaderLabels(columnTitles());
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);

  auto* deleteButton = new QPushButton(tr("Delete"), this);
  deleteButton->setObjectName(QStringLiteral("deleteLogEntries"));
  auto* printButton = new QPushButton(tr("Print…"), this);
  printButton->setObjectName(QStringLiteral("printLog"));
  auto* doneButton = new QPushButton(tr("Done"), this);
  doneButton->setObjectName(QStringLiteral("done"));
  doneButton->setDefault(true);
  connect(deleteButton, &QPushButton::clicked, this, &MainLogWindow::deleteLogEntries);
  // The action is looked up at each click, so it may be set after the window is built; until then
  // the button does nothing.
  connect(printButton, &QPushButton::clicked, this, [this] {
    if (print_) print_();
  });
  connect(doneButton, &QPushButton::clicked, this, &MainLogWindow::done);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(deleteButton);
  buttons->addWidget(printButton);
  buttons->addStretch(1);
  buttons->addWidget(doneButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addLayout(buttons);

  connect(&logController_, &LogController::contentChanged, this, &MainLogWindow::reloadTable);
  connect(&logController_, &LogController::selectionChanged, this, &MainLogWindow::syncTableSelection);
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MainLogWindow::tableSelectionChanged);
}

// The document is held by a QPointer, which turns null when it is destroyed, but the context is a
// plain pointer. Deletion therefore uses the context only while the document is still there.
void MainLogWindow::setDelegate(Document* document, ShowContext* context) {
  delegate_ = document;
  context_ = context;
}

// Takes no argument and hides QDialog::done(int), so the Done button's connection ends the sheet
// here and passes no result code.
void MainLogWindow::done() {
  SheetRunner::endSheet(this);
  hide();
}

void MainLogWindow::deleteLogEntries() {
  AlertSpec alert;
  alert.message = QString::fromLatin1(kDeleteQuestion);
  alert.buttons = {tr("Okay"), tr("Cancel")};
  deleteLogEntryAlertDidEnd(SheetRunner::runAlert(alert, this));
}

void MainLogWindow::deleteLogEntryAlertDidEnd(int returnCode) {
  // The first button is Okay, by the order of the list in deleteLogEntries; any other answer
  // leaves everything as it was.
  if (returnCode != AlertFirstButton) return;
  // A copy that shares ownership, so the entries stay alive while the context and then the list
  // let go of them.
  const std::vector<LogEntryPtr> selected = logController_.selectedObjects();
  if (selected.empty()) return;
  // The records belong to the document: without it they are not touched.
  if (delegate_ && context_)
    for (const LogEntryPtr& e : selected) context_->deleteLogEntry(e);
  logController_.removeObjects(selected);
  if (delegate_) delegate_->updateChangeCount(ChangeKind::Done);
}

void MainLogWindow::reloadTable() {
  // Changing the row count can change the table's own selection. The flag keeps that from being
  // written into the controller, whose selectionChanged, sent after contentChanged, then restores
  // the right rows.
  syncing_ = true;
  const auto& entries = logController_.arrangedObjects();
  table_->clearContents();
  table_->setRowCount(int(entries.size()));
  for (int r = 0; r < int(entries.size()); ++r) {
    const QStringList texts = columnTexts(*entries[size_t(r)]);
    // The table takes ownership of the items and deletes the old ones in clearContents.
    for (int c = 0; c < texts.size(); ++c) table_->setItem(r, c, new QTableWidgetItem(texts[c]));
  }
  syncing_ = false;
}

void MainLogWindow::tableSelectionChanged() {
  if (syncing_) return;
  std::vector<int> rows;
  for (const QModelIndex& i : table_->selectionModel()->selectedRows()) rows.push_back(i.row());
  // Set around the call because the controller answers with selectionChanged, which would
  // otherwise select the same rows again while the table is still reporting its change.
  syncing_ = true;
  logController_.setSelectionIndexes(rows);
  syncing_ = false;
}

void MainLogWindow::syncTableSelection() {
  if (syncing_) return;
  syncing_ = true;
  // Each row is selected from first to last column, since selectedRows() reports only rows
  // selected in full. The whole set replaces the old one in a single step.
  QItemSelection selection;
  for (int r : logController_.selectionIndexes())
    selection.select(table_->model()->index(r, 0), table_->model()->index(r, table_->columnCount() - 1));
  table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  syncing_ = false;
}

// Prints all arranged entries, selected or not, in the order listed. The seven widths add up to
// 560.
TablePrintView logPrintView(const LogController& controller, const QString& title) {
  TablePrintView view({{columnTitles()[0], 50},
                       {columnTitles()[1], 150},
                       {columnTitles()[2], 100},
                       {columnTitles()[3], 100},
                       {columnTitles()[4], 55},
                       {columnTitles()[5], 55},
                       {columnTitles()[6], 50}},
                      19);
  view.setTitle(title);
  QList<QStringList> rows;
  for (const LogEntryPtr& e : controller.arrangedObjects()) rows.append(columnTexts(*e));
  view.setRows(rows);
  return view;
}

}  // namespace cdk
