/*
 * Exercises sheets and alerts that run inside a nested event loop, both answered by an installed
 * responder and shown for real. With a responder, the callback runs inside runSheet or runAlert
 * and ends the sheet or returns the button. Without one, a zero-delay timer is queued before the
 * blocking call and acts once the nested loop spins. The responder and the record of alerts are
 * shared by all tests, so the fixture clears the responder after each one. The scheduler's modal
 * state is checked alongside, because default-mode calls have to wait while a modal run lasts.
 */
#include "platform/ui/sheet_runner.h"

#include "platform/time/scheduler.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace cdk {
namespace {

// A sheet like the save-changes one: each action sets the answer, then ends.
class AnswerSheet : public QDialog {
 public:
  explicit AnswerSheet(QWidget* parent = nullptr) : QDialog(parent) {
    save = new QPushButton("Save", this);
    cancel = new QPushButton("Cancel", this);
    connect(save, &QPushButton::clicked, this, [this] { answer(0); });
    connect(cancel, &QPushButton::clicked, this, [this] { answer(2); });
  }
  // Stores the answer before ending the sheet, so the caller finds it set as soon as runSheet
  // returns.
  void answer(int r) {
    result = r;
    SheetRunner::endSheet(this, r);
  }
  // Stays at -1 until a button answers, which tells "no answer" from Save, which is 0. It hides
  // QDialog::result(), so the tests spell out QDialog:: when they mean the dialog's own code.
  int result = -1;
  QPushButton* save;
  QPushButton* cancel;
};

// Spins the event loop until done() or a generous safety limit; never
// asserts on how long it took.
void spinUntil(const std::function<bool()>& done, int limitMs = 10000) {
  QEventLoop loop;
  QTimer poll;
  // Tests the condition on each tick of the 1 ms timer, so the work being waited for can run in
  // this loop between two checks.
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(1);
  QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
  // A condition that already holds returns without entering the loop. After the limit the loop
  // quits as well, and the caller's own expectations then report what is missing.
  if (!done()) loop.exec();
}

// Runs the event loop for a fixed time, for cases that must show that something does not happen.
void spinFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

class SheetRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { window.resize(400, 300); }
  // The responders capture locals of the test by reference, so none may stay installed after the
  // test body has returned.
  void TearDown() override { SheetRunner::clearResponder(); }
  QMainWindow window;
};

TEST_F(SheetRunnerTest, ResponderAnswersAndTheCallerReadsTheAnswerAfterwards) {
  // The sheet is begun on this child widget, not on the window, to show that runSheet climbs to
  // the enclosing window.
  QWidget* inner = new QWidget(&window);
  window.setCentralWidget(inner);
  AnswerSheet sheet;
  bool wasRunning = false;
  bool wasModal = false;
  SheetRunner::setResponder({.onSheet = [&](QDialog* s) {
    wasRunning = SheetRunner::isSheetRunning(s);
    wasModal = Scheduler::main().inModal();
    // The click runs answer(2) and endSheet while runSheet is still on the stack, so the state is
    // read before it.
    static_cast<AnswerSheet*>(s)->cancel->click();
  }});
  SheetRunner::runSheet(&sheet, inner);
  EXPECT_EQ(sheet.result, 2);
  EXPECT_EQ(sheet.QDialog::result(), 2);
  EXPECT_TRUE(wasRunning);
  EXPECT_TRUE(wasModal);
  EXPECT_FALSE(Scheduler::main().inModal());
  EXPECT_FALSE(SheetRunner::isSheetRunning(&sheet));
  // Begun on the parent's window, window-modal.
  EXPECT_EQ(sheet.parentWidget(), &window);
  EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
  EXPECT_FALSE(sheet.isVisible());
  // The run made the window the parent of this stack object; taking it off again ends the window's
  // ownership.
  sheet.setParent(nullptr);
}

TEST_F(SheetRunnerTest, ASheetTheResponderLeavesOpenEndsWithZero) {
  AnswerSheet sheet(&window);
  // A fresh dialog's result is 0 already. Starting from 7 proves that the run itself wrote the 0
  // expected below.
  sheet.setResult(7);
  int calls = 0;
  SheetRunner::setResponder({.onSheet = [&](QDialog*) { ++calls; }});
  SheetRunner::runSheet(&sheet, &window);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sheet.QDialog::result(), 0);
  EXPECT_EQ(sheet.result, -1);
  EXPECT_FALSE(SheetRunner::isSheetRunning(&sheet));
}

TEST_F(SheetRunnerTest, DefaultModeCallsWaitForTheSheetCommonModeOnesRunDuringIt) {
  std::vector<std::string> order;
  QObject owner;
  // Both calls fall due after 5 ms and the default-mode one is queued first. Without the modal
  // hold it would not come last.
  Scheduler::main().callAfter(0.005, &owner, [&] { order.push_back("default"); });
  Scheduler::main().callAfter(0.005, &owner, [&] { order.push_back("common"); },
                              RunLoopMode::Common);
  AnswerSheet sheet(&window);
  SheetRunner::setResponder({.onSheet = [&](QDialog* s) {
    // Waits for the first call to arrive, which must be the common-mode one, then gives the other
    // time to slip through if it could.
    spinUntil([&] { return !order.empty(); });
    spinFor(50);  // the default-mode call has long come due by now
    order.push_back("sheet ends");
    static_cast<AnswerSheet*>(s)->save->click();
  }});
  SheetRunner::runSheet(&sheet, &window);
  // The held call can run only once the sheet is over and an event loop spins again, so the test
  // spins until all three entries are there.
  spinUntil([&] { return order.size() >= 3; });
  EXPECT_EQ(order, (std::vector<std::string>{"common", "sheet ends", "default"}));
  EXPECT_EQ(sheet.result, 0);
}

TEST_F(SheetRunnerTest, NestedSheetsEndInnerFirstAndHoldUntilTheOuterEnds) {
  AnswerSheet outer(&window);
  AnswerSheet inner(&window);
  std::vector<std::string> order;
  QObject owner;
  // One responder serves both sheets and tells them apart by address. For the outer sheet it
  // starts the inner one, so it is re-entered before its first call has returned.
  SheetRunner::setResponder({.onSheet = [&](QDialog* s) {
    if (s == &outer) {
      EXPECT_EQ(SheetRunner::modalDepth(), 1);
      // Due at once, yet it must outlast the inner sheet's end and the 20 ms spin below, since the
      // outer sheet still holds default-mode calls back.
      Scheduler::main().callAfter(0, &owner, [&] { order.push_back("default"); });
      SheetRunner::runSheet(&inner, &window);
      order.push_back("inner done");
      spinFor(20);
      outer.save->click();
    } else {
      EXPECT_EQ(SheetRunner::modalDepth(), 2);
      inner.cancel->click();
    }
  }});
  SheetRunner::runSheet(&outer, &window);
  // The depth goes 1, 2, 1 and back to 0; a count left above 0 would mean a modal run that never
  // closed.
  EXPECT_EQ(SheetRunner::modalDepth(), 0);
  spinUntil([&] { return order.size() >= 2; });
  EXPECT_EQ(order, (std::vector<std::string>{"inner done", "default"}));
  EXPECT_EQ(inner.result, 2);
  EXPECT_EQ(outer.result, 0);
}

// Without a responder the sheet is shown and the run is a real nested loop.
TEST_F(SheetRunnerTest, RealRunShowsTheSheetAndEndsOnItsAction) {
  window.show();
  AnswerSheet sheet(&window);
  bool visibleDuringRun = false;
  // Queued before the blocking call, so it fires inside the nested loop, when the sheet should
  // already be on screen.
  QTimer::singleShot(0, &sheet, [&] {
    visibleDuringRun = sheet.isVisible();
    sheet.save->click();
  });
  SheetRunner::runSheet(&sheet, &window);
  EXPECT_TRUE(visibleDuringRun);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(sheet.result, 0);
  EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
}

TEST_F(SheetRunnerTest, RealRunEndsWhenTheSheetIsRejectedOrDeleted) {
  window.show();
  AnswerSheet rejected(&window);
  // Escape makes QDialog reject itself, so this end does not pass through answer() or endSheet.
  QTimer::singleShot(0, &rejected, [&] { QTest::keyClick(&rejected, Qt::Key_Escape); });
  SheetRunner::runSheet(&rejected, &window);
  EXPECT_FALSE(rejected.isVisible());
  EXPECT_EQ(rejected.QDialog::result(), QDialog::Rejected);

  // The QPointer turns null when the sheet is deleted. The run must notice that its sheet has gone
  // and return without using it.
  QPointer<AnswerSheet> doomed = new AnswerSheet(&window);
  // The window is the timer's context, so the timer does not depend on the object it deletes.
  QTimer::singleShot(0, &window, [&] { delete doomed.data(); });
  SheetRunner::runSheet(doomed, &window);
  EXPECT_TRUE(doomed.isNull());
  EXPECT_FALSE(Scheduler::main().inModal());
}

TEST_F(SheetRunnerTest, RealRunEndsWhenTheSheetIsOrderedOut) {
  window.show();
  // The action orders the sheet out before it sets the answer and ends it.
  AnswerSheet sheet(&window);
  // Hiding can already end the run, but runSheet cannot return until this callback has finished.
  // The answer 2 set after the hide must therefore still be the one that counts.
  QTimer::singleShot(0, &sheet, [&] {
    sheet.hide();
    sheet.answer(2);
  });
  SheetRunner::runSheet(&sheet, &window);
  EXPECT_EQ(sheet.result, 2);
  EXPECT_EQ(sheet.QDialog::result(), 2);
  EXPECT_FALSE(SheetRunner::isSheetRunning(&sheet));

  // Hidden and never ended: the run ends anyway, with no answer.
  AnswerSheet forgotten(&window);
  QTimer::singleShot(0, &forgotten, [&] { forgotten.hide(); });
  SheetRunner::runSheet(&forgotten, &window);
  EXPECT_EQ(forgotten.result, -1);
  EXPECT_FALSE(Scheduler::main().inModal());
}

TEST_F(SheetRunnerTest, ModelessSheetHoldsNothingAndStaysUntilEnded) {
  window.show();
  AnswerSheet sheet(&window);
  // A non-modal call returns at once with the sheet open, so the state can be checked directly,
  // without a timer.
  SheetRunner::runSheet(&sheet, &window, /*modal=*/false);
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_TRUE(SheetRunner::isSheetRunning(&sheet));
  EXPECT_FALSE(Scheduler::main().inModal());
  sheet.save->click();
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_FALSE(SheetRunner::isSheetRunning(&sheet));
  EXPECT_EQ(sheet.result, 0);

  // Begun again and closed by its own close path: over as well.
  SheetRunner::runSheet(&sheet, &window, /*modal=*/false);
  EXPECT_TRUE(SheetRunner::isSheetRunning(&sheet));
  // Goes round endSheet, so the runner has to learn from the dialog itself that the sheet is over.
  sheet.reject();
  EXPECT_FALSE(SheetRunner::isSheetRunning(&sheet));
}

TEST_F(SheetRunnerTest, AlertsAreAnsweredByTheResponderAndRecorded) {
  std::vector<bool> modal;
  SheetRunner::setResponder({.onAlert = [&](const AlertSpec& a) {
    modal.push_back(Scheduler::main().inModal());
    // Answers the second button where there is one. The two-button alert gives AlertSecondButton;
    // those with one button or none give AlertFirstButton.
    return a.buttons.size() > 1 ? AlertSecondButton : AlertFirstButton;
  }});
  EXPECT_EQ(SheetRunner::runAlert({"Are you sure you want to delete Log Entries?", "",
                                   {"Okay", "Cancel"}},
                                  &window),
            AlertSecondButton);
  SheetRunner::beginAlert({"Capsulo should be closed while running Cuedeck.", "", {"Okay"}},
                          &window);
  EXPECT_EQ(SheetRunner::runAlert({"Sorry, Cuedeck Plus can not read this file!", "", {}}),
            AlertFirstButton);

  const QList<AlertSpec> alerts = SheetRunner::recordedAlerts();
  // Guards the indexing below, which needs three entries.
  ASSERT_EQ(alerts.size(), 3);
  EXPECT_EQ(alerts[0].message, "Are you sure you want to delete Log Entries?");
  EXPECT_EQ(alerts[0].buttons, QStringList({"Okay", "Cancel"}));
  EXPECT_EQ(alerts[1].message, "Capsulo should be closed while running Cuedeck.");
  EXPECT_EQ(alerts[1].informativeText, "");
  EXPECT_EQ(alerts[2].buttons, QStringList());
  // runAlert is a modal run; beginAlert is not.
  EXPECT_EQ(modal, (std::vector<bool>{true, false, true}));

  // Setting a responder also starts a new record: after the next alert the list holds one entry,
  // not four.
  SheetRunner::setResponder({});  // no onAlert: the default button answers
  EXPECT_EQ(SheetRunner::runAlert({"m", "i", {"A", "B"}}), AlertFirstButton);
  ASSERT_EQ(SheetRunner::recordedAlerts().size(), 1);
  EXPECT_EQ(SheetRunner::recordedAlerts()[0].informativeText, "i");
}

// The real alert box: buttons in order, default first, Escape as expected.
struct EscapeCase {
  QStringList buttons;
  int expected;  // the answer to Escape; 0 = Escape does nothing
};
// GoogleTest finds this by argument-dependent lookup and prints the button names instead of raw
// bytes when a case fails.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.buttons.join(", ").toStdString(); }

class RealAlert : public SheetRunnerTest, public ::testing::WithParamInterface<EscapeCase> {};

// Looks through the top-level windows first and then through all widgets, in case the box is not
// listed as a window of its own. Hidden boxes are passed over; with no visible one the result is
// null.
QMessageBox* openAlertBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

TEST_P(RealAlert, EscapeAnswersTheButtonAnOperatorExpects) {
  window.show();
  const EscapeCase c = GetParam();
  bool escapeIgnored = false;
  QTimer::singleShot(0, &window, [&] {
    QMessageBox* box = openAlertBox();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    if (box->isVisible()) {  // nothing backs out: Escape did nothing
      escapeIgnored = true;
      // An alert that ignores Escape would keep runAlert blocked, so Return presses the default
      // button to let the call come back.
      QTest::keyClick(box, Qt::Key_Return);
    }
  });
  const int answer = SheetRunner::runAlert({"Message", "Details", c.buttons}, &window);
  if (c.expected == 0) {
    EXPECT_TRUE(escapeIgnored);
    EXPECT_EQ(answer, AlertFirstButton);  // Return pressed the default button
  } else {
    EXPECT_FALSE(escapeIgnored);
    EXPECT_EQ(answer, c.expected);
  }
}

// Cancel wins where it is present, even in third place. With Save and Don't Save the second button
// backs out, a single button answers for itself, and an alert without buttons gives the first
// code. Replace and Keep Both are both real actions, so Escape must do nothing.
INSTANTIATE_TEST_SUITE_P(
    Buttons, RealAlert,
    ::testing::Values(EscapeCase{{"Save", "Don't Save", "Cancel"}, AlertThirdButton},
                      EscapeCase{{"Okay", "Cancel"}, AlertSecondButton},
                      EscapeCase{{"Save", "Don't Save"}, AlertSecondButton},
                      EscapeCase{{"Okay"}, AlertFirstButton},
                      EscapeCase{{}, AlertFirstButton},
                      EscapeCase{{"Replace", "Keep Both"}, 0}));

TEST_F(SheetRunnerTest, RealAlertShowsTextAsGivenAndAnswersTheClickedButton) {
  window.show();
  QStringList shownButtons;
  QString shownText, shownInfo;
  bool windowModal = false;
  bool wasModal = false;
  QTimer::singleShot(0, &window, [&] {
    QMessageBox* box = openAlertBox();
    ASSERT_NE(box, nullptr);
    wasModal = Scheduler::main().inModal();
    windowModal = box->windowModality() == Qt::WindowModal && box->parentWidget() == &window;
    shownText = box->text();
    // The box has several labels; the one whose text contains the html tag carries the details.
    for (QLabel* l : box->findChildren<QLabel*>())
      if (l->text().contains("<html>")) shownInfo = l->text();
    for (QAbstractButton* b : box->buttons()) shownButtons << b->text();
    EXPECT_EQ(box->defaultButton()->text(), "Save");
    for (QAbstractButton* b : box->buttons())
      if (b->text() == "Don't Save") b->click();
  });
  const int answer = SheetRunner::runAlert(
      {"Save <b>Show</b>?", "Line one\n<i>x</i>", {"Save", "Don't Save", "Cancel"}}, &window);
  EXPECT_EQ(answer, AlertSecondButton);
  EXPECT_TRUE(wasModal);
  EXPECT_TRUE(windowModal);
  EXPECT_EQ(shownText, "Save <b>Show</b>?");
  // The tags in the details must arrive escaped, so that they show as typed and do not turn the x
  // italic.
  EXPECT_TRUE(shownInfo.contains("&lt;i&gt;x&lt;/i&gt;")) << shownInfo.toStdString();
  // The box returns its buttons in an order of its own, so both lists are compared alphabetically.
  shownButtons.sort();
  EXPECT_EQ(shownButtons, QStringList({"Cancel", "Don't Save", "Save"}));
}

}  // namespace
}  // namespace cdk
