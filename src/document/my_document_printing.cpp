// The show document's help, print and show-log commands.
#include "document/help_documents.h"
#include "document/my_document.h"
#include "document/printing.h"
#include "document/show_log_sheet.h"
#include "platform/ui/sheet_runner.h"

namespace cdk {
namespace {

// The print view of the clip list: one 17-point line per clip listed.
TablePrintView clipListPrintView(const ClipListController& clips, const QString& title) {
  // The widths add up to 560 points. Cells are matched to columns by position, so each row below
  // must list its values in this same order.
  TablePrintView view({{QObject::tr("Number"), 50},
                       {QObject::tr("Name"), 170},
                       {QObject::tr("Duration"), 75},
                       {QObject::tr("Transition"), 75},
                       {QObject::tr("Comment"), 135},
                       {QObject::tr("State"), 55}},
                      17);
  view.setTitle(title);
  QList<QStringList> rows;
  for (const RollPtr& r : clips.list().arrangedObjects())
    rows.append({r->number(), r->name(), r->durationString(), r->viewTransitionDescription(), r->comment(),
                 r->isMissing() ? QObject::tr("missing") : QString()});
  view.setRows(rows);
  return view;
}

}  // namespace

void MyDocument::displayHelpAction(const QString& action) { displayHelpDocument(action, previewWindow_); }

void MyDocument::printDocument() {
  // The member owns the view beyond this call, and each print replaces it with a fresh copy of the
  // listed clips.
  printView_ = std::make_unique<TablePrintView>(clipListPrintView(nextRollController(), displayName()));
  printTableView(*printView_, previewWindow_);
}

void MyDocument::printLog() {
  // With the sheet closed this call refreshes the log first, so the print is current; with the
  // sheet open the print matches what it shows.
  MainLogWindow* sheet = ensureMainLogWindow();
  printLogView_ = std::make_unique<TablePrintView>(
      logPrintView(sheet->logController(), tr("%1: show log").arg(displayName())));
  // The print panel belongs to the log sheet while that is visible, and to the main window
  // otherwise.
  printTableView(*printLogView_, sheet->isVisible() ? static_cast<QWidget*>(sheet) : previewWindow_.data());
}

MainLogWindow* MyDocument::ensureMainLogWindow() {
  if (!mainLogWindow_) {
    mainLogWindow_ = new MainLogWindow(previewWindow_);
    // The sheet's own print command comes back through printLog, which finds the sheet already
    // built.
    mainLogWindow_->setPrintAction([this] { printLog(); });
  }
  // While the sheet is closed its list follows the show's log; while it is
  // open it keeps what it shows.
  if (!SheetRunner::isSheetRunning(mainLogWindow_)) {
    mainLogWindow_->logController().setContent({context_.logEntries().begin(), context_.logEntries().end()});
    mainLogWindow_->logController().sortByStarted();
  }
  return mainLogWindow_;
}

void MyDocument::showLog() {
  MainLogWindow* sheet = ensureMainLogWindow();
  // This sort also reaches a sheet that is already running, which ensureMainLogWindow leaves as it
  // is.
  sheet->logController().sortByStarted();
  sheet->setDelegate(this, &context_);
  SheetRunner::runSheet(sheet, previewWindow_, false);
}

MainLogWindow* MyDocument::mainLogWindow() const { return mainLogWindow_; }

}  // namespace cdk
