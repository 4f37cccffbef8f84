/*
 * Keeps one colour and one rule for the whole process and applies them through an event filter on
 * the application object, which sees each widget's show event before the widget does. install()
 * stores the pair and creates the filter, the filter asks tintFor() about each window being shown,
 * and SheetRunner does the painting and remembers which windows are tinted.
 */
#include "platform/ui/window_tint.h"

#include "platform/ui/sheet_runner.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

namespace cdk {

namespace {

QColor g_colour;
WindowTint::Rule g_rule;

// Tints each picked window on its show event, before the window system
// shows it, so it never appears untinted first.
class ShowWatch : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Child widgets receive show events too, so isWindow() narrows these to top-level windows; the
    // widget check makes the static cast valid.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (w->isWindow()) {
        const QColor tint = WindowTint::tintFor(*w);
        // A window tinted already (by its call site, or when it showed
        // before) keeps its colour.
        if (tint.isValid() && !SheetRunner::isTinted(w)) SheetRunner::applyTint(w, tint);
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

// Clears itself when the application, as parent, deletes the filter, so remove() never deletes it
// twice.
QPointer<ShowWatch> g_watch;

}  // namespace

void WindowTint::install(const QColor& colour, Rule rule) {
  g_colour = colour;
  g_rule = std::move(rule);
  if (!g_colour.isValid() || !g_rule) return remove();
  // A second install() only swaps colour and rule; the existing filter reads both afresh at each
  // show.
  if (!g_watch && QCoreApplication::instance()) {
    g_watch = new ShowWatch;
    g_watch->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(g_watch);
  }
}

void WindowTint::remove() {
  g_colour = QColor();
  g_rule = {};
  delete g_watch.data();
}

QColor WindowTint::colour() { return g_colour; }

QColor WindowTint::tintFor(const QWidget& window) {
  if (!g_colour.isValid() || !g_rule || !g_rule(window)) return {};
  return g_colour;
}

QString WindowTint::alertText(const QWidget& window) {
  const auto* box = qobject_cast<const QMessageBox*>(&window);
  return box ? box->text() : QString();
}

QStringList WindowTint::panelPatterns(const QWidget& window) {
  const auto* panel = qobject_cast<const QFileDialog*>(&window);
  if (!panel) return {};
  QStringList patterns;
  // "Images (*.png *.jpg)" yields "*.png" and "*.jpg"; a filter without parentheses, such as
  // "*.txt", is split whole.
  static const QRegularExpression inParentheses(QStringLiteral("\\(([^)]*)\\)"));
  for (const QString& filter : panel->nameFilters()) {
    const QRegularExpressionMatch m = inParentheses.match(filter);
    const QString list = m.hasMatch() ? m.captured(1) : filter;
    patterns << list.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  }
  return patterns;
}

}  // namespace cdk
