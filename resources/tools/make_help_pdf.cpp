// Turns one help text (Markdown) into a PDF:
//   cdk_make_help_pdf <input.md> <output.pdf>
//   cdk_make_help_pdf --shortcuts <intro.md> <output.pdf>
// The second form is the keyboard shortcuts guide: the intro followed by the
// tables read off the program's own keyboard map.
// Runs at build time with the offscreen platform, so it needs no display.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QTemporaryDir>

#include "engine/key_map_text.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Build machines often have no session runtime folder; give Qt a private one.
  QTemporaryDir runtimeDir;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid())
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
  QGuiApplication app(argc, argv);
  QStringList args = app.arguments();
  const bool shortcuts = args.size() == 4 && args.at(1) == QLatin1String("--shortcuts");
  if (shortcuts) args.removeAt(1);
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: cdk_make_help_pdf [--shortcuts] <input.md> <output.pdf>\n");
    return 2;
  }
  QFile in(args.at(1));
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "cdk_make_help_pdf: cannot read %s\n", qPrintable(args.at(1)));
    return 1;
  }
  QString text = QString::fromUtf8(in.readAll());
  if (shortcuts) text = cdk::keyboardShortcutsMarkdown(text);

  QTextDocument doc;
  doc.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 11));
  doc.setMarkdown(text);
  const QString title = QFileInfo(args.at(1)).completeBaseName();
  doc.setMetaInformation(QTextDocument::DocumentTitle, title);

  // Write beside the target and rename, so an interrupted build never leaves
  // a truncated PDF that looks current.
  QSaveFile out(args.at(2));
  if (!out.open(QIODevice::WriteOnly)) {
    std::fprintf(stderr, "cdk_make_help_pdf: cannot write %s\n", qPrintable(args.at(2)));
    return 1;
  }
  {
    QPdfWriter writer(&out);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Cuedeck Plus X"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
    writer.setResolution(300);
    doc.print(&writer);
  }
  if (!out.commit()) {
    std::fprintf(stderr, "cdk_make_help_pdf: cannot finish %s\n", qPrintable(args.at(2)));
    return 1;
  }
  return 0;
}
