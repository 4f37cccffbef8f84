#pragma once
// Printing of the clip list and of the show log.
//
// Both print a TablePrintView: a title, a row of column titles and one line
// per row, as high as rows x row height + 51 points. Every print uses the
// process-wide shared print settings (one QPrinter), which a print sets to
// portrait, margins 20/20/30/30 points, centred across the page, width
// fitted to one page and pages cut as needed down; they stay so afterwards,
// as the operator's choices in the print panel (printer, PDF file, copies)
// do.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QPainter;
class QPrinter;
class QWidget;

namespace cdk {

struct PrintColumn {
  QString title;
  double width = 0;  // points
};

class TablePrintView {
 public:
  static constexpr double kChromeHeight = 51;  // title and column titles, points

  TablePrintView(QList<PrintColumn> columns, double rowHeight);

  void setTitle(const QString& title) { title_ = title; }
  QString title() const { return title_; }
  // Sets the rows (one text per column) and sizes the view to them.
  void setRows(QList<QStringList> rows);
  const QList<QStringList>& rows() const { return rows_; }
  double rowHeight() const { return rowHeight_; }
  // Points; the width is the columns' and does not change.
  double width() const { return width_; }
  double height() const { return height_; }

  // Where a page that may show up to maxBottom (view points) should end:
  // at the last row boundary that fits, or maxBottom when not even one row
  // fits after top.
  double pageBreak(double top, double maxBottom) const;
  // Draws the band [top, bottom) of the view with its top at the painter's
  // origin, one painter unit to the point.
  void draw(QPainter& painter, double top, double bottom) const;

 private:
  QList<PrintColumn> columns_;
  double rowHeight_;
  double width_ = 0;
  double height_ = kChromeHeight;
  QString title_;
  QList<QStringList> rows_;
};

// The shared print settings (created on first use, kept for the process).
QPrinter& sharedPrinter();
// What the print run sets in them, besides the printer's page layout.
struct PrintPlacement {
  bool horizontallyCentered = true;
  bool verticallyCentered = false;
  bool fitWidthToPage = true;  // scaled down when wider than the page
};
const PrintPlacement& sharedPrintPlacement();
// Portrait; margins left 20, right 20, top 30, bottom 30 points; centred
// horizontally only; width fitted, height paginated.
void applyListPrintSettings(QPrinter& printer);

// The panel that asks where to print (printer or PDF file); true to print.
// The default is the platform's print dialog, run as a sheet on parent.
using PrintPanel = std::function<bool(QPrinter& printer, QWidget* parent)>;
// Tests: a panel that answers for the operator; empty restores the dialog.
void setPrintPanel(PrintPanel panel);

// Commits an edit in progress in window (a clip-table cell being typed in),
// applies the list settings, runs the panel and prints view on the shared
// printer. Answers whether it printed.
bool printTableView(const TablePrintView& view, QWidget* window);

}  // namespace cdk
