/*
 * Prints a table over as many pages as it needs. TablePrintView lays the table out as one tall
 * strip measured in points, with a title and headings above rows of equal height. printTableView
 * prepares the shared printer, runs the print panel, then cuts the strip into pages with pageBreak
 * and draws each slice. The printer and the placement are shared by every print in the process, so
 * the list settings are applied anew each time before the panel opens.
 */
#include "document/printing.h"

#include "platform/ui/sheet_runner.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace cdk {
namespace {

// While this holds no function, printTableView uses the real print dialog.
PrintPanel& panelOverride() {
  static PrintPanel panel;
  return panel;
}

PrintPlacement& placement() {
  static PrintPlacement p;
  return p;
}

bool runPrintDialog(QPrinter& printer, QWidget* parent) {
  QPrintDialog dialog(&printer, parent ? parent->window() : nullptr);
  dialog.setObjectName(QStringLiteral("printPanel"));
  dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
  SheetRunner::runSheet(&dialog, parent);
  return dialog.result() == QDialog::Accepted;
}

constexpr double kTextInset = 4;  // points between a column's edge and its text

}  // namespace

TablePrintView::TablePrintView(QList<PrintColumn> columns, double rowHeight)
    : columns_(std::move(columns)), rowHeight_(rowHeight) {
  for (const PrintColumn& c : columns_) width_ += c.width;
}

void TablePrintView::setRows(QList<QStringList> rows) {
  rows_ = std::move(rows);
  // Height depends on the rows, and pageBreak and the page loop rely on it, so rows must be set
  // before printing. Ten rows of 17 points give 170 + 51 = 221.
  height_ = double(rows_.size()) * rowHeight_ + kChromeHeight;
}

double TablePrintView::pageBreak(double top, double maxBottom) const {
  if (maxBottom >= height_) return height_;
  // Row k spans [51 + k h, 51 + (k + 1) h); a page ends where a row begins.
  const double k = std::floor((maxBottom - kChromeHeight) / rowHeight_);
  // A negative k means the page ends within the title and headings, where there is no row boundary
  // to use.
  if (k < 0) return maxBottom;
  const double boundary = kChromeHeight + k * rowHeight_;
  // With 17-point rows, top 0 and maxBottom 789, k is 43 and the page ends at 782. A row taller
  // than the page would put the boundary at or above top; cutting at maxBottom instead keeps the
  // page loop moving forward.
  return boundary > top ? boundary : maxBottom;
}

void TablePrintView::draw(QPainter& p, double top, double bottom) const {
  p.save();
  p.translate(0, -top);
  // The clip is set after the translation, so it is in the strip's own coordinates and cuts off
  // whatever belongs to neighbouring pages.
  p.setClipRect(QRectF(0, top, width_, bottom - top));
  p.setPen(Qt::black);

  QFont titleFont(QStringLiteral("DejaVu Sans"));
  titleFont.setPixelSize(12);
  titleFont.setBold(true);
  QFont headFont(QStringLiteral("DejaVu Sans"));
  headFont.setPixelSize(9);
  headFont.setBold(true);
  QFont rowFont(QStringLiteral("DejaVu Sans"));
  rowFont.setPixelSize(9);

  // Title and headings sit at the start of the strip, so a page that starts at or below row 0 has
  // rows only.
  if (top < kChromeHeight) {
    p.setFont(titleFont);
    p.drawText(QRectF(kTextInset, 6, width_ - 2 * kTextInset, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(titleFont).elidedText(title_, Qt::ElideRight, width_ - 2 * kTextInset));
    p.setFont(headFont);
    double x = 0;
    for (const PrintColumn& c : columns_) {
      const double w = c.width - 2 * kTextInset;
      p.drawText(QRectF(x + kTextInset, 30, w, 17), Qt::AlignLeft | Qt::AlignVCenter,
                 QFontMetricsF(headFont).elidedText(c.title, Qt::ElideRight, w));
      x += c.width;
    }
    p.drawLine(QPointF(0, kChromeHeight - 2), QPointF(width_, kChromeHeight - 2));
  }

  p.setFont(rowFont);
  const QFontMetricsF fm(rowFont);
  // A page starting at 782 begins with row (782 - 51) / 17 = 43. A top inside the headings gives a
  // negative number, raised to 0.
  const int first = std::max(0, int(std::floor((top - kChromeHeight) / rowHeight_)));
  for (int r = first; r < rows_.size(); ++r) {
    const double y = kChromeHeight + r * rowHeight_;
    // A row that starts exactly at the bottom belongs to the next page.
    if (y >= bottom) break;
    // Shading follows the row's index in the whole list, so the stripes continue across pages.
    if (r % 2 == 1) p.fillRect(QRectF(0, y, width_, rowHeight_), QColor(236, 236, 236));
    double x = 0;
    for (int c = 0; c < columns_.size(); ++c) {
      const double w = columns_[c].width - 2 * kTextInset;
      // value(c) gives an empty string when a row has fewer cells than there are columns.
      p.drawText(QRectF(x + kTextInset, y, w, rowHeight_), Qt::AlignLeft | Qt::AlignVCenter,
                 fm.elidedText(rows_[r].value(c), Qt::ElideRight, w));
      x += columns_[c].width;
    }
  }
  p.restore();
}

QPrinter& sharedPrinter() {
  // Kept for the process and never destroyed: a printer's engine must not
  // outlive the application object, which ends first.
  static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
  return *printer;
}

const PrintPlacement& sharedPrintPlacement() { return placement(); }

void applyListPrintSettings(QPrinter& printer) {
  QPageLayout layout = printer.pageLayout();
  layout.setOrientation(QPageLayout::Portrait);
  layout.setUnits(QPageLayout::Point);
  // The minimum must be lowered before the margins are set, since the layout refuses margins below
  // it. The units come earlier still, so that these numbers count as points.
  layout.setMinimumMargins(QMarginsF(0, 0, 0, 0));
  layout.setMargins(QMarginsF(20, 30, 20, 30));  // left, top, right, bottom
  printer.setPageLayout(layout);
  // Without full page the painter's origin is the corner inside the margins, which the offsets in
  // printTableView assume.
  printer.setFullPage(false);
  placement() = PrintPlacement{};
}

void setPrintPanel(PrintPanel panel) { panelOverride() = std::move(panel); }

bool printTableView(const TablePrintView& view, QWidget* window) {
  // Leaving a cell editor commits what was typed, so the print shows it.
  if (QWidget* focus = QApplication::focusWidget(); focus && window && window->window()->isAncestorOf(focus))
    focus->clearFocus();

  QPrinter& printer = sharedPrinter();
  applyListPrintSettings(printer);
  const bool go = panelOverride() ? panelOverride()(printer, window) : runPrintDialog(printer, window);
  if (!go) return false;

  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const PrintPlacement& place = sharedPrintPlacement();
  // Read after the panel has closed, so a paper size or orientation chosen there counts.
  const QRectF paint = printer.pageLayout().paintRect(QPageLayout::Point);
  const double unit = printer.resolution() / 72.0;  // device pixels per point
  // The table is only ever shrunk, never enlarged. A 560-point view on 555 points of paper gets a
  // scale of about 0.991, and a page 782 points high then holds about 789 view points.
  const double scale =
      place.fitWidthToPage && view.width() > paint.width() ? paint.width() / view.width() : 1.0;
  const double x = place.horizontallyCentered ? (paint.width() - view.width() * scale) / 2 : 0;
  const double band = paint.height() / scale;  // view points one page holds
  // Written as a negation so that a NaN band is refused too; the loop could not advance with it.
  if (!(band > 0)) return false;

  double top = 0;
  bool firstPage = true;
  // The body runs at least once, so an empty list still prints a page with its title and headings.
  do {
    const double bottom = view.pageBreak(top, top + band);
    if (!firstPage) printer.newPage();
    firstPage = false;
    painter.save();
    // Scaling to points comes first so that x and y are in points; the fitting scale follows the
    // translation and so leaves those offsets unscaled.
    painter.scale(unit, unit);
    const double y = place.verticallyCentered ? (paint.height() - (bottom - top) * scale) / 2 : 0;
    painter.translate(x, y);
    painter.scale(scale, scale);
    view.draw(painter, top, bottom);
    painter.restore();
    // The next page starts exactly where this one ended, so no row is skipped or printed twice.
    top = bottom;
  } while (top < view.height());
  return painter.end();
}

}  // namespace cdk
