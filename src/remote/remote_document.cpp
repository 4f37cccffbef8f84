/*
 * Carries out remote commands on the show and answers status queries as text. Setters and cue
 * jumps return false when they refuse, while play, pause and time jumps return nothing, so a
 * refused one leaves no trace. Commands tied to a guarded control first check that the control is
 * enabled. Queries read the roll on air or the cued roll, and times pass in both directions
 * through one shared transformer, so a time that is sent and a time that is received follow the
 * same format.
 */
#include "remote/remote_document.h"

#include "document/qvr_roll.h"
#include "document/show.h"
#include "document/value_transformers.h"
#include "platform/log/log.h"

#include <QVariant>

#include <cmath>

namespace cdk {

namespace {

// The transformer the status answers use for times; looked up by the name
// the document's bindings know it under.
std::shared_ptr<ValueTransformer> timeTransformer() {
  auto t = ValueTransformer::valueTransformerForName(QStringLiteral("TCXform"));
  if (!t) {
    // A process that never opened a show has not registered the document's
    // transformers yet.
    registerDocumentValueTransformers();
    t = ValueTransformer::valueTransformerForName(QStringLiteral("TCXform"));
  }
  // Still null if registering did not supply the name, so both callers test the result before
  // using it.
  return t;
}

// The lists use the comma as separator, so a comma inside a name would split it in two: "Intro,
// part 2" is sent as "Intro. part 2".
QString commasToStops(QString text) { return text.replace(u',', u'.'); }

// Values joined by "," with no trailing comma.
template <typename Item>
QString joinedList(const std::vector<std::shared_ptr<QVRRoll>>& rolls, Item item) {
  // A null roll adds an empty item rather than being skipped, so positions match between the name,
  // number and duration lists. Three rolls with a null in the middle give "A,,C". An empty list
  // gives an empty text, and so does a single roll whose item is empty.
  QString text;
  text.reserve(100);
  for (const auto& roll : rolls) {
    text += roll ? item(*roll) : QString();
    text += u',';
  }
  if (!text.isEmpty()) text.chop(1);
  return text;
}

}  // namespace

// ---- setters ----------------------------------------------------------------

bool RemoteDocument::setLinkDuration(double seconds) {
  Show* s = show();
  // NaN and infinity are refused here, before the value can reach the show.
  if (!s || !std::isfinite(seconds)) return false;
  s->setLinkDuration(float(seconds));
  return true;
}

bool RemoteDocument::setTakeDuration(double seconds) {
  Show* s = show();
  if (!s || !std::isfinite(seconds)) return false;
  s->setTakeDuration(float(seconds));
  return true;
}

bool RemoteDocument::setFadeOnTakeDuration(double seconds) {
  Show* s = show();
  // Unlike the link and take durations, this one belongs to a guarded control, so a disabled
  // slider also blocks the remote change.
  if (!s || !std::isfinite(seconds) || !isControlEnabled(RemoteGuardedControl::FadeOnTakeDurationSlider))
    return false;
  s->setAbortDurationOnTake(float(seconds));
  return true;
}

bool RemoteDocument::setAbortDuration(double seconds) {
  Show* s = show();
  if (!s || !std::isfinite(seconds) || !isControlEnabled(RemoteGuardedControl::EndAllDurationSlider))
    return false;
  s->setAbortDuration(float(seconds));
  return true;
}

bool RemoteDocument::setLoopDuration(double seconds) {
  Show* s = show();
  if (!s || !std::isfinite(seconds) || !isControlEnabled(RemoteGuardedControl::LoopDurationSlider))
    return false;
  s->setLoopDuration(float(seconds));
  return true;
}

bool RemoteDocument::setRollThrough(bool on) {
  Show* s = show();
  if (!s) return false;
  s->setAutotakePreview(on);
  return true;
}

bool RemoteDocument::setLoopTemp(bool on) {
  if (!isControlEnabled(RemoteGuardedControl::LoopTempButton)) {
    log::console(QStringLiteral("loopTemp overridden"));
    return false;
  }
  // Looping is set on the document itself, not on the show, so no open show is needed here.
  setIsLooping(on);
  return true;
}

// ---- play and position --------------------------------------------------------

void RemoteDocument::gotoFromRemote(RemoteGuardedControl control, void (RemoteDocument::*go)(QObject*)) {
  // The guard comes before the stop: a disabled button must leave the running program untouched.
  if (!isControlEnabled(control)) return;
  // The order matters: the program stops, then the jump runs, then the pre-roll works from the
  // position the jump left.
  stopProgram(nullptr);
  (this->*go)(nullptr);
  currentPreRollInPlace();
}

void RemoteDocument::goto10FromRemote() { gotoFromRemote(RemoteGuardedControl::Goto10Button, &RemoteDocument::goto10Button); }
void RemoteDocument::goto20FromRemote() { gotoFromRemote(RemoteGuardedControl::Goto20Button, &RemoteDocument::goto20Button); }
void RemoteDocument::goto30FromRemote() { gotoFromRemote(RemoteGuardedControl::Goto30Button, &RemoteDocument::goto30Button); }

void RemoteDocument::playFromRemote() {
  // Outside program mode the command is ignored.
  if (programMode()) setProgramLayerMovieRate(1.0);
}

void RemoteDocument::pauseFromRemote() { setProgramLayerMovieRate(0.0); }

bool RemoteDocument::gotoTopOfPlaylist() {
  // An empty list has no first roll to cue.
  if (arrangedRolls().empty()) return false;
  // The cue stays put while the preview table is locked or a transition to the next roll is
  // running.
  if (!previewTableCanChange() || isTransitioningNext()) return false;
  selectCueIndex(0);
  return true;
}

bool RemoteDocument::gotoBottomOfPlaylist() {
  log::console(QStringLiteral("goto bottom"));
  if (!previewTableCanChange() || isTransitioningNext()) return false;
  const auto rolls = arrangedRolls();
  // Without this check an empty list would select index -1; with five rolls the call below selects
  // index 4.
  if (rolls.empty()) return false;
  selectCueIndex(int(rolls.size()) - 1);
  return true;
}

void RemoteDocument::gotoTimeRemaining(const QString& text) {
  double seconds = 0;
  // Text that does not parse is dropped and the position stays as it was.
  if (!programMode() || !parseTimeText(text, &seconds)) return;
  programLayerGotoRemainingTime(seconds);
}

void RemoteDocument::gotoTimeElapsed(const QString& text) {
  double seconds = 0;
  if (!programMode() || !parseTimeText(text, &seconds)) return;
  programLayerGotoElapsedTime(seconds);
}

// ---- status queries -------------------------------------------------------------

QString RemoteDocument::programName() const {
  if (!programMode()) return QString::fromLatin1(kNotAvailable);
  const auto roll = rollOnAir();
  // Two different blanks: outside program mode the answer is kNotAvailable, but in program mode
  // with no roll on air it is an empty text.
  return roll ? roll->name() : QString();
}

QString RemoteDocument::programNumber() const {
  if (!programMode()) return QString::fromLatin1(kNotAvailable);
  const auto roll = rollOnAir();
  return roll ? roll->number() : QString();
}

QString RemoteDocument::programNumberString() const { return programNumber(); }

QString RemoteDocument::programDuration() const {
  if (!programMode()) return QString::fromLatin1(kNotAvailable);
  const auto roll = rollOnAir();
  return roll ? roll->durationString() : QString();
}

QString RemoteDocument::previewName() const {
  const auto roll = cuedRoll();
  // The preview answers do not depend on program mode; kNotAvailable here means that nothing is
  // cued.
  return roll ? roll->name() : QString::fromLatin1(kNotAvailable);
}

QString RemoteDocument::previewNumber() const {
  const auto roll = cuedRoll();
  return roll ? roll->number() : QString::fromLatin1(kNotAvailable);
}

QString RemoteDocument::previewDuration() const {
  const auto roll = cuedRoll();
  return roll ? roll->durationString() : QString::fromLatin1(kNotAvailable);
}

QString RemoteDocument::programTimeRemaining() const {
  if (!programMode()) return QString::fromLatin1(kNotAvailable);
  return timeText(programLayerRemainingTime());
}

QString RemoteDocument::programTimeElapsed() const {
  if (!programMode()) return QString::fromLatin1(kNotAvailable);
  return timeText(programLayerElapsedTime());
}

QString RemoteDocument::playbackStatus() const {
  if (!programMode()) return QString::fromLatin1(kNotAvailable);
  // Always with a full stop, whatever the user's locale.
  return QString::number(programLayerMovieRate(), 'f', 2);
}

QString RemoteDocument::loopStatus() const {
  if (!programMode()) return QString::fromLatin1(kNotAvailable);
  return isLooping() ? QStringLiteral("YES") : QStringLiteral("NO");
}

// ---- clip lists -------------------------------------------------------------------

QString RemoteDocument::clipNames() const {
  return joinedList(arrangedRolls(), [](const QVRRoll& r) { return commasToStops(r.name()); });
}

QString RemoteDocument::clipNumbers() const {
  return joinedList(arrangedRolls(), [](const QVRRoll& r) { return commasToStops(r.number()); });
}

QString RemoteDocument::durations() const {
  return joinedList(arrangedRolls(), [](const QVRRoll& r) { return r.durationString(); });
}

QString RemoteDocument::clipIds() const {
  // A roll without an id lists an empty id, so the pairs stay aligned.
  QString text = QStringLiteral("<>");
  for (const auto& roll : arrangedRolls()) {
    // Null rolls are left out here, unlike in the plain lists, since each entry carries its own
    // id. The comma after the last name stays: ids 1 and 2 with names A and B give "<>1,A,2,B,<>",
    // and an empty list gives "<><>".
    if (!roll) continue;
    text += roll->endEffect();
    text += u',';
    text += commasToStops(roll->name());
    text += u',';
  }
  text += QStringLiteral("<>");
  return text;
}

// ---- time texts ---------------------------------------------------------------------

QString RemoteDocument::timeText(double seconds) {
  const auto t = timeTransformer();
  return t ? t->transformedValue(QVariant(seconds)).toString() : QString();
}

bool RemoteDocument::parseTimeText(const QString& text, double* seconds) {
  const auto t = timeTransformer();
  if (!t) return false;
  const QVariant v = t->reverseTransformedValue(QVariant(text));
  if (!v.isValid()) return false;
  bool ok = false;
  const double s = v.toDouble(&ok);
  if (!ok || !std::isfinite(s)) return false;
  // Written only on success, so the caller's value survives a failed parse; a null pointer just
  // tests whether the text is valid.
  if (seconds) *seconds = s;
  return true;
}

}  // namespace cdk
