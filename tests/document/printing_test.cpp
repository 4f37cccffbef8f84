// Printing the clip list and the show log: the print view is as high as its
// rows, the output is a real PDF (one page or several), and the shared print
// settings keep their margins afterwards.
#include "document/my_document.h"
#include "document/printing.h"
#include "support/show_document_world.h"

#include <QFile>
#include <QMarginsF>
#include <QPageLayout>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace cdk;

namespace {

class PrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    world.enter();
    setPrintPanel([this](QPrinter& printer, QWidget* parent) {
      ++panels;
      panelParent = parent;
      // Returning false plays the operator cancelling. The panel has been counted by then, and the
      // printer is left untouched.
      if (!printToFile) return false;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(pdfPath);
      return true;
    });
  }
  void TearDown() override {
    // The callback captures this fixture, so it is taken out before the fixture goes away.
    setPrintPanel({});
    world.leave();
  }
  MyDocument* showWith(int clips, int logEntries) {
    auto* d = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
    if (!d) return nullptr;
    QStringList paths;
    for (int i = 0; i < clips; ++i) paths << QStringLiteral("/nonexistent/clip%1.mov").arg(i);
    if (clips) d->importFilenames(paths, 0);
    for (int i = 0; i < logEntries; ++i) {
      auto e = d->context().insertLogEntry();
      e->setName(QStringLiteral("Clip %1").arg(i));
      e->setStarted(QDateTime::fromSecsSinceEpoch(1700000000 + 60 * i));
      e->setDuration(30);
      e->setTrt(60);
      e->setCompleted(0.5f);
    }
    return d;
  }
  QByteArray pdf() const {
    QFile f(pdfPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static int pageCount(const QByteArray& pdf) {
    // The character after the word Page is part of each pattern, so the page tree node, /Type
    // /Pages, is not counted as a page.
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page>") + pdf.count("/Type /Page\r") +
               pdf.count("/Type /Page "));
  }

  test::ShowDocumentWorld world;
  QTemporaryDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  QString pdfPath = dir.filePath("out.pdf");
  bool printToFile = true;
  int panels = 0;
  QWidget* panelParent = nullptr;
};

}  // namespace

TEST_F(PrintingTest, PrintViewsAreAsHighAsTheirRowsAndPrintAPdf) {
  struct Case {
    bool log;
    int rows;
    double height;
    int minPages;
  };
  // Heights are 51 plus the rows: 17 for each clip, so 51 + 120 * 17 = 2091, and 19 for each log
  // entry, so 51 + 10 * 19 = 241.
  const Case cases[] = {
      {false, 10, 221, 1}, {true, 10, 241, 1}, {false, 0, 51, 1}, {true, 0, 51, 1}, {false, 120, 2091, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.log ? "log of " : "clip list of ") + std::to_string(c.rows));
    MyDocument* d = showWith(c.log ? 0 : c.rows, c.log ? c.rows : 0);
    ASSERT_TRUE(d);
    // A PDF left by the previous case would otherwise pass for this one's output.
    QFile::remove(pdfPath);
    c.log ? d->printLog() : d->printDocument();
    const TablePrintView* view = c.log ? d->printLogView() : d->printView();
    ASSERT_TRUE(view);
    EXPECT_DOUBLE_EQ(view->height(), c.height);
    EXPECT_EQ(view->rows().size(), c.rows);
    const QByteArray out = pdf();
    EXPECT_TRUE(out.startsWith("%PDF")) << out.left(16).toStdString();
    EXPECT_GE(pageCount(out), c.minPages);
    if (!c.log) {
      EXPECT_EQ(panelParent, d->previewWindow());
    }
    d->close();
  }
}

TEST_F(PrintingTest, SharedSettingsKeepTheirMarginsAfterwards) {
  MyDocument* d = showWith(3, 0);
  ASSERT_TRUE(d);
  QPrinter& shared = sharedPrinter();
  // Values unlike the expected ones, so the portrait page and its margins must come from printing.
  shared.setPageOrientation(QPageLayout::Landscape);
  shared.setPageMargins(QMarginsF(5, 5, 5, 5), QPageLayout::Point);
  for (bool toFile : {true, false}) {
    SCOPED_TRACE(toFile ? "printed" : "cancelled");
    printToFile = toFile;
    QFile::remove(pdfPath);
    d->printDocument();
    EXPECT_EQ(QFile::exists(pdfPath), toFile);
    const QPageLayout after = sharedPrinter().pageLayout();
    EXPECT_EQ(after.orientation(), QPageLayout::Portrait);
    EXPECT_EQ(after.margins(QPageLayout::Point), QMarginsF(20, 30, 20, 30));  // left, top, right, bottom
    EXPECT_TRUE(sharedPrintPlacement().horizontallyCentered);
    EXPECT_FALSE(sharedPrintPlacement().verticallyCentered);
  }
  // The operator's choice of output stays too.
  EXPECT_EQ(sharedPrinter().outputFileName(), pdfPath);
  // One panel for each round, the cancelled one included.
  EXPECT_EQ(panels, 2);
}

TEST(TablePrintView, PagesEndAtRowBoundaries) {
  // Two columns give the width, 100 + 50, and ten rows of 17 under the 51 above them give 221.
  TablePrintView view({{"A", 100}, {"B", 50}}, 17);
  view.setRows(QList<QStringList>(10, QStringList{"x", "y"}));
  EXPECT_DOUBLE_EQ(view.width(), 150);
  struct Case {
    double top, maxBottom, expected;
  };
  const Case cases[] = {
      {0, 1000, 221},   // everything fits
      {0, 100, 85},     // 51 + 2 rows
      {85, 185, 170},   // 51 + 7 rows
      {170, 180, 180},  // not one whole row fits: cut where the page ends
      {0, 40, 40},      // the title alone does not fit
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(view.pageBreak(c.top, c.maxBottom), c.expected) << c.top;
}
