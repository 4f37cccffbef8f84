/*
 * Carries out remote commands on the running show and answers remote queries as text. Commands
 * test their conditions first, such as an open show, program mode or an enabled guarded control,
 * and a refused one changes nothing. Queries about the program depend on programMode() and those
 * about the preview on cuedRoll(), with kNotAvailable as the answer when the condition fails. Time
 * texts pass through one shared transformer in both directions, timeText() for answers and
 * parseTimeText() for commands.
 */
#include "remote/remote_command_target.h"

#include "records/qvr_roll.h"
#include "records/show.h"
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
    // This second lookup can still come back null, so both callers test the result.
    t = ValueTransformer::valueTransformerForName(QStringLiteral("TCXform"));
  }
  return t;
}

// Lists are split at commas, so a name must not hold one: "Intro, part 2" is listed as "Intro.
// part 2". The parameter is a copy, and the roll's own text stays unchanged.
QString commasToStops(QString text) { return text.replace(u',', u'.'); }

// Values joined by "," with no trailing comma.
template <typename Item>
QString joinedList(const std::vector<std::shared_ptr<QVRRoll>>& rolls, Item item) {
  // A null roll adds an empty item instead of being skipped, so the same position means the same
  // roll in names, numbers and durations: A, null, C gives "A,,C".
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

bool RemoteCommandTarget::setLinkDuration(double seconds) {
  Show* s = show();
  // NaN and infinity are turned away before the value reaches the show. Unlike the three setters
  // with a slider guard, this one and setTakeDuration() ask for no enabled control.
  if (!s || !std::isfinite(seconds)) return false;
  s->setLinkDuration(float(seconds));
  return true;
}

bool RemoteCommandTarget::setTakeDuration(double seconds) {
  Show* s = show();
  if (!s || !std::isfinite(seconds)) return false;
  s->setTakeDuration(float(seconds));
  return true;
}

bool RemoteCommandTarget::setFadeOnTakeDuration(double seconds) {
  Show* s = show();
  // The remote obeys the same lock as the operator's slider: while that is disabled, the command
  // is refused.
  if (!s || !std::isfinite(seconds) || !isControlEnabled(RemoteGuardedControl::FadeOnTakeDurationSlider))
    return false;
  s->setAbortDurationOnTake(float(seconds));
  return true;
}

bool RemoteCommandTarget::setAbortDuration(double seconds) {
  Show* s = show();
  if (!s || !std::isfinite(seconds) || !isControlEnabled(RemoteGuardedControl::EndAllDurationSlider))
    return false;
  s->setAbortDuration(float(seconds));
  return true;
}

bool RemoteCommandTarget::setLoopDuration(double seconds) {
  Show* s = show();
  if (!s || !std::isfinite(seconds) || !isControlEnabled(RemoteGuardedControl::LoopDurationSlider))
    return false;
  s->setLoopDuration(float(seconds));
  return true;
}

bool RemoteCommandTarget::setRollThrough(bool on) {
  Show* s = show();
  if (!s) return false;
  // The show keeps roll-through as its autotakePreview setting.
  s->setAutotakePreview(on);
  return true;
}

// Does not ask for a show, unlike the setters above; the guard alone decides, and a refusal is
// written to the console.
bool RemoteCommandTarget::setLoopTemp(bool on) {
  if (!isControlEnabled(RemoteGuardedControl::LoopTempButton)) {
    log::console(QStringLiteral("loopTemp overridden"));
    return false;
  }
  setIsLooping(on);
  return true;
}

// ---- play and position --------------------------------------------------------

void RemoteCommandTarget::gotoFromRemote(RemoteGuardedControl control, void (RemoteCommandTarget::*go)(QObject*)) {
  // Tested before stopProgram(), so a refused jump leaves the program playing.
  if (!isControlEnabled(control)) return;
  stopProgram(nullptr);
  (this->*go)(nullptr);
  // Runs after every accepted jump, because the go methods return nothing that could tell whether
  // they moved.
  currentPreRollInPlace();
}

// Each wrapper must pair a jump with the guard of its own button, since gotoFromRemote() cannot
// tell if the two belong together.
void RemoteCommandTarget::goto10FromRemote() { gotoFromRemote(RemoteGuardedControl::Goto10Button, &RemoteCommandTarget::goto10Button); }
void RemoteCommandTarget::goto20FromRemote() { gotoFromRemote(RemoteGuardedControl::Goto20Button, &RemoteCommandTarget::goto20Button); }
void RemoteCommandTarget::goto30FromRemote() { gotoFromRemote(RemoteGuardedControl::Goto30Button, &RemoteCommandTarget::goto30Button); }

// Play and pause are only changes of the movie rate, 1.0 and 0.0, the quantity playbackStatus()
// reports.
void RemoteCommandTarget::playFromRemote() {
  if (programMode()) setProgramLayerMovieRate(1.0);
}

void RemoteCommandTarget::pauseFromRemote() { setProgramLayerMovieRate(0.0); }

bool RemoteCommandTarget::gotoTopOfPlaylist() {
  // An empty list has no first roll to cue.
  if (arrangedRolls().empty()) return false;
  // The cue stays put while the preview table is locked or a transition to the next roll is under
  // way.
  if (!previewTableCanChange() || isTransitioningNext()) return false;
  selectCueIndex(0);
  return true;
}

bool RemoteCommandTarget::gotoBottomOfPlaylist() {
  log::console(QStringLiteral("goto bottom"));
  if (!previewTableCanChange() || isTransitioningNext()) return false;
  // The list is fetched once, so the size tested for empty is the one the index comes from.
  // Without that test an empty list would select index -1.
  const auto rolls = arrangedRolls();
  if (rolls.empty()) return false;
  selectCueIndex(int(rolls.size()) - 1);
  return true;
}

void RemoteCommandTarget::gotoTimeRemaining(const QString& text) {
  double seconds = 0;
  // The text is parsed only in program mode. Unreadable text is dropped silently, as the method
  // has no result to report it with.
  if (!programMode() || !parseTimeText(text, &seconds)) return;
  programLayerGotoRemainingTime(seconds);
}

void RemoteCommandTarget::gotoTimeElapsed(const QString& text) {
  double seconds = 0;
  if (!programMode() || !parseTimeText(text, &seconds)) return;
  programLayerGotoElapsedTime(seconds);
}

// ---- status queries -------------------------------------------------------------

QString RemoteCommandTarget::programName() const {
  // Two different answers mean "nothing": kNotAvailable outside program mode, and an empty text in
  // program mode with no roll on air. programNumber() and programDuration() follow the same rule.
  if (!programMode()) return QString::fromLatin1(kNotAvailable);
  const auto roll = rollOnAir();
  return roll ? roll->name() : QString();
}

QString RemoteCommandTarget::programNumber() const {
  if (!programMode()) return QString::fromLatin1(kNotAvailable);
  const auto roll = rollOnAir();
  return roll ? roll->number() : QString();
}

QString RemoteCommandTarget::programNumberString() const { return programNumber(); }

QString RemoteCommandTarget::programDuration() const {
  if (!programMode()) return QString::fromLatin1(kNotAvailable);
  const auto roll = rollOnAir();
  return roll ? roll->durationString() : QString();
}

// Needs no program mode, only a cued roll; without one the three preview queries answer
// kNotAvailable.
QString RemoteCommandTarget::previewName() const {
  const auto roll = cuedRoll();
  return roll ? roll->name() : QString::fromLatin1(kNotAvailable);
}

QString RemoteCommandTarget::previewNumber() const {
  const auto roll = cuedRoll();
  return roll ? roll->number() : QString::fromLatin1(kNotAvailable);
}

QString RemoteCommandTarget::previewDuration() const {
  const auto roll = cuedRoll();
  return roll ? roll->durationString() : QString::fromLatin1(kNotAvailable);
}

QString RemoteCommandTarget::programTimeRemaining() const {
  if (!programMode()) return QString::fromLatin1(kNotAvailable);
  // Empty if the time transformer cannot be found.
  return timeText(programLayerRemainingTime());
}

QString RemoteCommandTarget::programTimeElapsed() const {
  if (!programMode()) return QString::fromLatin1(kNotAvailable);
  return timeText(programLayerElapsedTime());
}

// Two decimals are always written, so a rate of 1.0 reads "1.00" and a paused 0.0 reads "0.00".
QString RemoteCommandTarget::playbackStatus() const {
  if (!programMode()) return QString::fromLatin1(kNotAvailable);
  // Always with a full stop, whatever the user's locale.
  return QString::number(programLayerMovieRate(), 'f', 2);
}

QString RemoteCommandTarget::loopStatus() const {
  if (!programMode()) return QString::fromLatin1(kNotAvailable);
  return isLooping() ? QStringLiteral("YES") : QStringLiteral("NO");
}

// ---- clip lists -------------------------------------------------------------------

QString RemoteCommandTarget::clipNames() const {
  // This list and the next two walk arrangedRolls() in the same order, so a client can match their
  // entries by position.
  return joinedList(arrangedRolls(), [](const QVRRoll& r) { return commasToStops(r.name()); });
}

QString RemoteCommandTarget::clipNumbers() const {
  return joinedList(arrangedRolls(), [](const QVRRoll& r) { return commasToStops(r.number()); });
}

QString RemoteCommandTarget::durations() const {
  return joinedList(arrangedRolls(), [](const QVRRoll& r) { return r.durationString(); });
}

// Two rolls give "<>id1,name1,id2,name2,<>": the comma after the last name stays, unlike in
// joinedList(), and an empty playlist gives "<><>". The id is taken from endEffect().
QString RemoteCommandTarget::clipIds() const {
  // A roll without an id lists an empty id, so the pairs stay aligned.
  QString text = QStringLiteral("<>");
  for (const auto& roll : arrangedRolls()) {
    // Skipped entirely, so with a null roll the pairs here no longer line up with the positions in
    // clipNames().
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

QString RemoteCommandTarget::timeText(double seconds) {
  const auto t = timeTransformer();
  return t ? t->transformedValue(QVariant(seconds)).toString() : QString();
}

// Writes to seconds only on success, so a caller's starting value survives a failure. A null
// pointer is accepted and makes the call a plain test of the text.
bool RemoteCommandTarget::parseTimeText(const QString& text, double* seconds) {
  const auto t = timeTransformer();
  if (!t) return false;
  const QVariant v = t->reverseTransformedValue(QVariant(text));
  // An invalid variant counts as unreadable text and is caught before the conversion to a number.
  if (!v.isValid()) return false;
  bool ok = false;
  const double s = v.toDouble(&ok);
  if (!ok || !std::isfinite(s)) return false;
  if (seconds) *seconds = s;
  return true;
}

}  // namespace cdk
