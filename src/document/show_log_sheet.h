#pragma once
// The show log sheet: the log entries of the show, oldest first, with Delete
// (after a question), Print and Done.
//
// Cuedeck Plus X adds no entries itself; the sheet lists and deletes what
// the show file holds.

#include "records/roll_log_entry.h"

#include <QDialog>
#include <QPointer>

#include <functional>

#include <memory>
#include <vector>

class QTableWidget;

namespace cdk {

class Document;
class ShowContext;
class TablePrintView;

using LogEntryPtr = std::shared_ptr<RollLogEntry>;

// The list of the show's log entries and its selection (the sheet's table
// shows it and writes its selection into it).
class LogController : public QObject {
  Q_OBJECT
 public:
  void setContent(std::vector<LogEntryPtr> entries);
  // Oldest first (by "started"); entries with the same time keep their order.
  void sortByStarted();
  const std::vector<LogEntryPtr>& arrangedObjects() const { return arranged_; }
  int count() const { return int(arranged_.size()); }
  std::vector<int> selectionIndexes() const { return selection_; }
  // Indexes outside the list are dropped.
  void setSelectionIndexes(std::vector<int> indexes);
  std::vector<LogEntryPtr> selectedObjects() const;
  // Takes the entries out of the list (and the selection).
  void removeObjects(const std::vector<LogEntryPtr>& entries);

 signals:
  void contentChanged();
  void selectionChanged();

 private:
  std::vector<LogEntryPtr> arranged_;
  std::vector<int> selection_;
};

class MainLogWindow : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kDeleteQuestion = "Are you sure you want to delete Log Entries?";

  explicit MainLogWindow(QWidget* parent = nullptr);

  LogController& logController() { return logController_; }
  // The document the sheet works for: its records and its change count.
  void setDelegate(Document* document, ShowContext* context);
  Document* delegate() const { return delegate_; }

  // Ends the sheet and orders it out.
  void done();
  // Asks, then deletes the selected entries (deleteLogEntryAlertDidEnd).
  void deleteLogEntries();
  // The question's answer: the first button with a selection deletes it
  // from the show and the list and marks the show changed.
  void deleteLogEntryAlertDidEnd(int returnCode);
  // The Print button (set by the document).
  void setPrintAction(std::function<void()> print) { print_ = std::move(print); }

  QTableWidget* table() const { return table_; }

 private:
  void reloadTable();
  void tableSelectionChanged();
  void syncTableSelection();

  LogController logController_;
  QPointer<Document> delegate_;
  ShowContext* context_ = nullptr;
  QTableWidget* table_ = nullptr;
  std::function<void()> print_;
  bool syncing_ = false;
};

// The print view of the log: one 19-point line per entry listed.
TablePrintView logPrintView(const LogController& controller, const QString& title);

}  // namespace cdk
