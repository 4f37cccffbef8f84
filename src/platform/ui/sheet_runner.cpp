#include "platform/ui/sheet_runner.h"

#include "platform/time/scheduler.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QHash>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QSet>

#include <algorithm>
#include <optional>

namespace cdk {
namespace {

// One modal run of a sheet. Lives on runSheet's stack.
struct SheetRun {
  QEventLoop* loop = nullptr;
  bool ended = false;
};

QHash<const QDialog*, SheetRun*> g_modalRuns;

// Ends the run when the sheet is ordered out by other means than endSheet
// (hide()): a hidden sheet must not keep its window's calls held forever.
// The sheet's action goes on after the hide, so an endSheet it calls next
// still sets the answer before runSheet returns.
class OrderOutWatch : public QObject {
 public:
  explicit OrderOutWatch(SheetRun& run) : run_(run) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Spontaneous hides come from the window system (the parent minimised).
    if (event->type() == QEvent::Hide && !event->spontaneous() && !run_.ended) {
      run_.ended = true;
      if (run_.loop) run_.loop->quit();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  SheetRun& run_;
};
QSet<const QDialog*> g_modelessSheets;
std::optional<SheetRunner::Responder> g_responder;

// A sheet begun without a modal run is over once it is ordered out, however
// that happens (endSheet, its close control, Escape), or deleted.
class ModelessWatch : public QObject {
 public:
  explicit ModelessWatch(QDialog* sheet) : QObject(sheet), sheet_(sheet) {
    sheet->installEventFilter(this);
    // accept/reject/Escape finish the dialog; that is ordering it out too.
    connect(sheet, &QDialog::finished, this, [this] { g_modelessSheets.remove(sheet_); });
  }
  ~ModelessWatch() override { g_modelessSheets.remove(sheet_); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && !event->spontaneous()) g_modelessSheets.remove(sheet_);
    return QObject::eventFilter(watched, event);
  }

 private:
  const QDialog* sheet_;
};
QList<AlertSpec> g_alerts;
constexpr const char* kModelessWatched = "_cdk_modelessWatched";
constexpr const char* kTinted = "_cdk_tinted";

// Puts the sheet on the parent's window, window-modal; without a parent it is
// application-modal. Changing modality only takes effect on the next show.
void place(QDialog* sheet, QWidget* parent, bool modal) {
  if (sheet->isVisible()) sheet->hide();
  if (parent) {
    QWidget* window = parent->window();
    if (sheet->parentWidget() != window) sheet->setParent(window, sheet->windowFlags());
  }
  if (!modal)
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
  else
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
}

QList<QPair<QPointer<QWidget>, SheetRunner::SheetPositioner>> g_positioners;

// The window's positioner moves the sheet where it wants it (after the
// platform has placed it, since Qt offers no say before).
void positionSheet(QDialog* sheet, QWidget* parent) {
  if (!parent) return;
  QWidget* window = parent->window();
  for (const auto& [w, positioner] : g_positioners) {
    if (w != window || !positioner) continue;
    const QRect proposed = sheet->geometry();
    const QRect wanted = positioner(window, proposed);
    if (wanted != proposed) sheet->setGeometry(wanted);
    return;
  }
}

bool isTitle(const QString& title, const char* expected) {
  QString t = title;
  t.replace(QChar(0x2019), QLatin1Char('\''));  // "Don’t Save" reads as "Don't Save"
  return t.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

QStringList buttonsOf(const AlertSpec& alert) {
  return alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
}

// The button Escape presses: Cancel, else Don't Save, else the only button;
// none when there are several and none of them backs out.
int escapeIndex(const QStringList& buttons) {
  for (int i = 0; i < buttons.size(); ++i)
    if (isTitle(buttons[i], "Cancel")) return i;
  for (int i = 0; i < buttons.size(); ++i)
    if (isTitle(buttons[i], "Don't Save")) return i;
  return buttons.size() == 1 ? 0 : -1;
}

// Builds the alert box; buttons[i] answers AlertFirstButton + i.
QList<QAbstractButton*> buildAlert(QMessageBox& box, const AlertSpec& alert, QWidget* parent) {
  if (parent) {
    box.setParent(parent->window(), box.windowFlags());
    box.setWindowModality(Qt::WindowModal);
  } else {
    box.setWindowModality(Qt::ApplicationModal);
  }
  box.setWindowTitle(QCoreApplication::applicationName());
  box.setIcon(QMessageBox::NoIcon);
  // Messages carry file and show names: never read them as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(alert.message);
  if (!alert.informativeText.isEmpty()) {
    QString html = alert.informativeText.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    box.setInformativeText(QStringLiteral("<html>%1</html>").arg(html));
  }
  SheetRunner::applyTint(&box, alert.tint);

  const QStringList titles = buttonsOf(alert);
  QList<QAbstractButton*> buttons;
  for (int i = 0; i < titles.size(); ++i) {
    QMessageBox::ButtonRole role = QMessageBox::ActionRole;
    if (isTitle(titles[i], "Cancel"))
      role = QMessageBox::RejectRole;
    else if (isTitle(titles[i], "Don't Save"))
      role = QMessageBox::DestructiveRole;
    else if (i == 0)
      role = QMessageBox::AcceptRole;
    buttons.append(box.addButton(titles[i], role));
  }
  if (auto* first = qobject_cast<QPushButton*>(buttons.value(0))) box.setDefaultButton(first);
  const int escape = escapeIndex(titles);
  if (escape >= 0) box.setEscapeButton(buttons[escape]);
  return buttons;
}

void record(const AlertSpec& alert) {
  if (g_responder) g_alerts.append(alert);
}

}  // namespace

void SheetRunner::setSheetPositioner(QWidget* window, SheetPositioner positioner) {
  g_positioners.erase(std::remove_if(g_positioners.begin(), g_positioners.end(),
                                     [window](const auto& p) { return !p.first || p.first == window; }),
                      g_positioners.end());
  if (window && positioner) g_positioners.append({QPointer<QWidget>(window), std::move(positioner)});
}

void SheetRunner::runSheet(QDialog* sheet, QWidget* parent, bool modal) {
  if (!sheet || isSheetRunning(sheet)) return;
  place(sheet, parent, modal);

  if (!modal) {
    g_modelessSheets.insert(sheet);
    // One watch per sheet, however often it is begun (the watch has no meta
    // object of its own, so a property marks the sheet, not findChild).
    if (!sheet->property(kModelessWatched).toBool()) {
      sheet->setProperty(kModelessWatched, true);
      new ModelessWatch(sheet);
    }
    if (g_responder) {
      positionSheet(sheet, parent);
      if (g_responder->onSheet) g_responder->onSheet(sheet);
    } else {
      sheet->show();
      positionSheet(sheet, parent);
    }
    return;
  }

  QPointer<QDialog> guard(sheet);
  SheetRun run;
  g_modalRuns.insert(sheet, &run);
  {
    ModalScope modalRun;
    // The sheet's own close paths (Escape, the close control, accept/reject)
    // end the run as endSheet would; a sheet deleted under us ends it too.
    const auto finished = QObject::connect(sheet, &QDialog::finished, sheet,
                                           [sheet](int code) { endSheet(sheet, code); });
    const auto destroyed = QObject::connect(sheet, &QObject::destroyed, [&run] {
      run.ended = true;
      if (run.loop) run.loop->quit();
    });
    if (g_responder) {
      positionSheet(sheet, parent);
      if (g_responder->onSheet) g_responder->onSheet(sheet);
    } else {
      sheet->show();
      positionSheet(sheet, parent);
      OrderOutWatch watch(run);
      sheet->installEventFilter(&watch);
      if (!run.ended) {
        QEventLoop loop;
        run.loop = &loop;
        loop.exec(QEventLoop::DialogExec);
        run.loop = nullptr;
      }
      if (guard) sheet->removeEventFilter(&watch);
    }
    QObject::disconnect(destroyed);
    if (guard) QObject::disconnect(finished);
  }
  g_modalRuns.remove(sheet);
  // A responder that did not end the sheet: it ends with 0.
  if (guard && !run.ended) guard->setResult(0);
  if (guard) guard->hide();
}

void SheetRunner::endSheet(QDialog* sheet, int returnCode) {
  if (!sheet) return;
  sheet->setResult(returnCode);
  if (SheetRun* run = g_modalRuns.value(sheet)) {
    if (run->ended) return;
    run->ended = true;
    if (run->loop) run->loop->quit();
    return;
  }
  // A sheet begun without a modal run: ordering it out ends it.
  g_modelessSheets.remove(sheet);
  sheet->hide();
}

bool SheetRunner::isSheetRunning(const QDialog* sheet) {
  if (!sheet) return false;
  if (SheetRun* run = g_modalRuns.value(sheet)) return !run->ended;
  return g_modelessSheets.contains(sheet);
}

int SheetRunner::modalDepth() {
  int n = 0;
  for (SheetRun* run : std::as_const(g_modalRuns))
    if (!run->ended) ++n;
  return n;
}

void SheetRunner::applyTint(QWidget* w, const QColor& tint) {
  if (!w || !tint.isValid()) return;
  QPalette p = w->palette();
  p.setColor(QPalette::Window, tint);
  w->setPalette(p);
  w->setAutoFillBackground(true);
  w->setProperty(kTinted, true);
}

bool SheetRunner::isTinted(const QWidget* w) { return w && w->property(kTinted).toBool(); }

int SheetRunner::runAlert(const AlertSpec& alert, QWidget* parent) {
  record(alert);
  ModalScope modalRun;
  if (g_responder) return g_responder->onAlert ? g_responder->onAlert(alert) : AlertFirstButton;

  QMessageBox box;
  const QList<QAbstractButton*> buttons = buildAlert(box, alert, parent);
  box.exec();
  const int index = static_cast<int>(buttons.indexOf(box.clickedButton()));
  if (index >= 0) return alertReturnForIndex(index);
  // Closed without a button (the application quitting): answer as Escape
  // would, or the default button when nothing backs out.
  const int escape = escapeIndex(buttonsOf(alert));
  return alertReturnForIndex(escape >= 0 ? escape : 0);
}

void SheetRunner::beginAlert(const AlertSpec& alert, QWidget* parent) {
  record(alert);
  if (g_responder) {
    if (g_responder->onAlert) g_responder->onAlert(alert);
    return;
  }
  auto* box = new QMessageBox;
  buildAlert(*box, alert, parent);
  if (!parent) box->setWindowModality(Qt::NonModal);
  QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
  box->show();
}

void SheetRunner::setResponder(Responder r) {
  g_responder = std::move(r);
  g_alerts.clear();
}

void SheetRunner::clearResponder() { g_responder.reset(); }

QList<AlertSpec> SheetRunner::recordedAlerts() { return g_alerts; }

void SheetRunner::clearRecordedAlerts() { g_alerts.clear(); }

}  // namespace cdk
