// The show log sheet: oldest entry first; Delete asks, and only Okay with a
// selection deletes (from the show and the list) and marks the show changed.
#include "document/my_document.h"
#include "document/show_log_sheet.h"
#include "support/show_document_world.h"

#include <QTableWidget>
#include <gtest/gtest.h>

using namespace cdk;

namespace {

// Opens a show with a few log entries, puts up its log sheet and compares the sheet's controller,
// its table and the show's own log. The entries are inserted out of time order, so a sorted list
// cannot come about by chance. Alerts go to a callback that records the question with its buttons
// and returns the answer member, which a test sets before it triggers the deletion.
class ShowLogSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.enter({{}, [this](const AlertSpec& a) {
                   questions << a.message + " [" + a.buttons.join(", ") + "]";
                   return answer;
                 }});
  }
  void TearDown() override { world.leave(); }

  // A show whose log holds entries started at these minutes, in this order.
  MyDocument* showWithLog(const std::vector<int>& minutes) {
    auto* d = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
    if (!d) return nullptr;
    for (int m : minutes) {
      auto e = d->context().insertLogEntry();
      e->setName(QStringLiteral("at %1").arg(m));
      e->setStarted(QDateTime::fromSecsSinceEpoch(1700000000 + 60 * m));
    }
    // Starts the show as unchanged, so that a dirty document later on points to the deletion and
    // not to the entries added here.
    d->updateChangeCount(ChangeKind::Cleared);
    return d;
  }
  static QStringList names(const std::vector<LogEntryPtr>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e->name();
    return out;
  }

  test::ShowDocumentWorld world;
  QStringList questions;
  int answer = AlertFirstButton;
};

}  // namespace

TEST_F(ShowLogSheetTest, ListsTheLogOldestFirst) {
  MyDocument* d = showWithLog({5, 1, 3});
  ASSERT_TRUE(d);
  d->showLog();
  MainLogWindow* sheet = d->mainLogWindow();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(SheetRunner::isSheetRunning(sheet));
  EXPECT_EQ(sheet->delegate(), d);
  EXPECT_EQ(names(sheet->logController().arrangedObjects()), QStringList({"at 1", "at 3", "at 5"}));
  EXPECT_EQ(sheet->table()->rowCount(), 3);
  EXPECT_EQ(sheet->table()->item(0, 1)->text(), "at 1");
  // The sheet is still asked about after it ends, so ending it must not destroy it at once.
  sheet->done();
  EXPECT_FALSE(SheetRunner::isSheetRunning(sheet));
}

TEST_F(ShowLogSheetTest, DeletesOnlyWithOkayAndASelection) {
  struct Case {
    const char* name;
    int answer;
    std::vector<int> selectedRows;  // rows of the sheet's table, oldest first
    QStringList left;
    bool edited;
  };
  // Rows count in the sorted table: 0 and 2 are "at 1" and "at 5", which leaves "at 3".
  const Case cases[] = {
      {"Cancel", AlertSecondButton, {0, 2}, {"at 1", "at 3", "at 5"}, false},
      {"nothing selected", AlertFirstButton, {}, {"at 1", "at 3", "at 5"}, false},
      {"a selection", AlertFirstButton, {0, 2}, {"at 3"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MyDocument* d = showWithLog({5, 1, 3});
    ASSERT_TRUE(d);
    d->showLog();
    MainLogWindow* sheet = d->mainLogWindow();
    ASSERT_TRUE(sheet);
    // The operator selects rows in the table.
    QTableWidget* table = sheet->table();
    table->clearSelection();
    // Rows widens the one index to its whole row, and Select adds to what is already selected, so
    // the rows pile up over the loop.
    for (int r : c.selectedRows) table->selectionModel()->select(
        table->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(sheet->logController().selectionIndexes(), c.selectedRows);

    answer = c.answer;
    questions.clear();
    sheet->deleteLogEntries();
    // The question comes up once in each case, even with nothing selected.
    EXPECT_EQ(questions, QStringList{"Are you sure you want to delete Log Entries? [Okay, Cancel]"});
    EXPECT_EQ(names(sheet->logController().arrangedObjects()), c.left);
    EXPECT_EQ(names(d->context().logEntries()).size(), c.left.size());
    EXPECT_EQ(table->rowCount(), c.left.size());
    EXPECT_EQ(d->documentDirty(), c.edited);
    // A deletion leaves nothing selected; otherwise the operator's selection stays as it was.
    EXPECT_EQ(sheet->logController().selectionIndexes().size(), c.edited ? 0u : c.selectedRows.size());
    d->close();
  }
}
