/*
 * Builds three question sheets on one shared frame, a wrapped message above a right-aligned row of
 * buttons. Each button leads to the sheet's finish(), which stores the answer, hides the sheet and
 * ends its run through SheetRunner. The owner then reads the stored answer. The save and close
 * sheets can also name a clip on air, which moves the default button to Cancel, so setOnAir()
 * belongs before the sheet is shown.
 */
#include "document/close_sheets.h"

#include "platform/ui/sheet_runner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cdk {

namespace {
// Dialog buttons are auto-default unless told otherwise, and the focused one would then take
// Return. Turning that off leaves Return to the button chosen with setDefault().
QPushButton* addButton(QHBoxLayout* row, QDialog* owner, const QString& title, const char* name) {
  auto* b = new QPushButton(title, owner);
  b->setObjectName(name);
  b->setAutoDefault(false);
  row->addWidget(b);
  return b;
}

// Returns the button row, to be filled from left to right; the stretch in front pushes the buttons
// to the right edge. label, if given, receives the message label so that its text can be changed
// later.
QHBoxLayout* buildFrame(QDialog* d, const QString& message, QLabel** label = nullptr) {
  auto* layout = new QVBoxLayout(d);
  auto* text = new QLabel(message, d);
  text->setWordWrap(true);
  text->setObjectName("alertText");
  layout->addWidget(text);
  auto* row = new QHBoxLayout();
  row->addStretch();
  layout->addLayout(row);
  if (label) *label = text;
  return row;
}

// The question, with the clip on air named in front of it.
QString onAirQuestion(bool onAir, const QString& clip, const QString& question) {
  if (!onAir) return question;
  // For a clip named Intro the sheet reads: “Intro” is on air. Closing the show ends it. The
  // question follows on a new line. An unnamed clip gets the general wording.
  const QString what = clip.isEmpty() ? QObject::tr("A clip is on air.")
                                      : QObject::tr("\u201c%1\u201d is on air.").arg(clip);
  return what + QLatin1Char(' ') + QObject::tr("Closing the show ends it.") + QLatin1Char('\n') + question;
}

const char* const kSaveChangesQuestion = "Do you want to save the changes made to this show?";
const char* const kCloseQuestion = "Do you want to close this show?";
}  // namespace

SaveChangesWindow::SaveChangesWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("SaveChangesWindow");
  setWindowTitle(tr("Save Changes"));
  auto* row = buildFrame(this, tr(kSaveChangesQuestion), &text_);
  dontSave_ = addButton(row, this, tr("Don't Save"), "dontSave");
  cancel_ = addButton(row, this, tr("Cancel"), "cancelQuit");
  save_ = addButton(row, this, tr("Save"), "save");
  save_->setDefault(true);
  connect(save_, &QPushButton::clicked, this, &SaveChangesWindow::save);
  connect(dontSave_, &QPushButton::clicked, this, &SaveChangesWindow::dontSave);
  connect(cancel_, &QPushButton::clicked, this, &SaveChangesWindow::cancelQuit);
}

void SaveChangesWindow::setOnAir(bool onAir, const QString& clip) {
  // The text is built anew from the plain question, so repeated calls do not pile up on-air
  // sentences, and a call with false brings back the original text and the Save default.
  text_->setText(onAirQuestion(onAir, clip, tr(kSaveChangesQuestion)));
  cancel_->setDefault(onAir);
  save_->setDefault(!onAir);
}
QString SaveChangesWindow::alertText() const { return text_->text(); }

// The answer is stored before the run ends, since the code waiting on the sheet may read it as
// soon as endSheet() lets it go on. It stays in place until the next action or setResult().
void SaveChangesWindow::finish(int r) {
  result_ = r;
  hide();
  SheetRunner::endSheet(this, r);
}
void SaveChangesWindow::save() { finish(Save); }
void SaveChangesWindow::dontSave() { finish(DontSave); }
void SaveChangesWindow::cancelQuit() { finish(Cancel); }

ConfirmClose::ConfirmClose(QWidget* parent) : QDialog(parent) {
  setObjectName("ConfirmClose");
  setWindowTitle(tr("Close Show"));
  auto* row = buildFrame(this, tr(kCloseQuestion), &text_);
  cancel_ = addButton(row, this, tr("Cancel"), "cancel");
  okay_ = addButton(row, this, tr("Close"), "okay");
  okay_->setDefault(true);
  connect(okay_, &QPushButton::clicked, this, &ConfirmClose::okay);
  connect(cancel_, &QPushButton::clicked, this, &ConfirmClose::cancel);
}

void ConfirmClose::setOnAir(bool onAir, const QString& clip) {
  text_->setText(onAirQuestion(onAir, clip, tr(kCloseQuestion)));
  // On air, Return must cancel; Close becomes the default again once onAir is false.
  cancel_->setDefault(onAir);
  okay_->setDefault(!onAir);
}
QString ConfirmClose::alertText() const { return text_->text(); }

// Follows the same order as SaveChangesWindow::finish(). The run's code is 1 for close and 0 for
// cancel, matching shouldClose().
void ConfirmClose::finish(bool yes) {
  shouldClose_ = yes;
  hide();
  SheetRunner::endSheet(this, yes ? 1 : 0);
}
void ConfirmClose::okay() { finish(true); }
void ConfirmClose::cancel() { finish(false); }

ShouldCloseToOpen::ShouldCloseToOpen(QWidget* parent) : QDialog(parent) {
  setObjectName("ShouldCloseToOpen");
  // The message starts out empty; setName() supplies the question, so it has to be called before
  // the sheet is shown.
  auto* row = buildFrame(this, QString(), &alertText_);
  auto* cancelButton = addButton(row, this, tr("Cancel"), "cancel");
  auto* okayButton = addButton(row, this, tr("Open"), "okay");
  okayButton->setDefault(true);
  connect(okayButton, &QPushButton::clicked, this, &ShouldCloseToOpen::okay);
  connect(cancelButton, &QPushButton::clicked, this, &ShouldCloseToOpen::cancel);
}

void ShouldCloseToOpen::setName(const QString& name) {
  alertText_->setText(QStringLiteral("Do you want to close current show and open %1?").arg(name));
}
QString ShouldCloseToOpen::alertText() const { return alertText_->text(); }

void ShouldCloseToOpen::finish(bool yes) {
  // Set first, so that shouldOpen() is already right when the run ends.
  shouldOpen_ = yes;
  hide();
  SheetRunner::endSheet(this, yes ? 1 : 0);
}
void ShouldCloseToOpen::okay() { finish(true); }
void ShouldCloseToOpen::cancel() { finish(false); }

}  // namespace cdk
