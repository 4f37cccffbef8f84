/*
 * Gives remote-control code a show document to drive without any playback behind it. Queries
 * answer from public fields that a test sets beforehand; some commands write those fields too, so
 * later queries see their effect, while others leave just an entry in the call list. Cueing by
 * index, number or id ends in one shared index, which is turned into a roll again on each query.
 * The document's lifetime is modelled by a separate owner object, and after close() the owner
 * reads as null.
 */
#pragma once
// A show document for the remote tests: real show records, program state set
// by the test, every command recorded by name as "operation" or
// "operation:argument".

#include "records/qvr_roll.h"
#include "records/show.h"
#include "records/show_context.h"
#include "remote/remote_command_target.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>

#include <memory>

namespace cdk::test {

class FakeCommandTarget : public RemoteCommandTarget {
 public:
  // The show is inserted at once, so show() and addRoll have a record to work with from the start.
  FakeCommandTarget() : owner_(std::make_unique<QObject>()) { context.insertShow(); }

  // ---- state the test sets
  ShowContext context;
  QString name = QStringLiteral("My Show");
  // Independent of onAirIndex: a test that wants a roll on air in program mode sets both.
  bool onAir = false;
  int onAirIndex = -1;  // into context.rolls()
  int cueIndex = -1;
  bool canChange = true;
  bool transitioningNext = false;
  bool looping = false;
  double rate = 1.0;
  double remaining = 0;
  double elapsed = 0;
  // Controls listed here read as disabled, so the empty set enables every control.
  QSet<RemoteGuardedControl> disabled;
  QStringList calls;
  // Written only by commands that carry a sender; other commands leave the previous one in place.
  QObject* lastSender = nullptr;

  // The id is kept in the roll's end effect, where selectClipById looks for it. An empty id leaves
  // that value unset.
  std::shared_ptr<QVRRoll> addRoll(const QString& rollName, const QString& number, const QString& id = QString()) {
    auto roll = context.insertRoll();
    roll->setName(rollName);
    roll->setNumber(number);
    if (!id.isEmpty()) roll->setEndEffect(id);
    return roll;
  }
  // The document closes: its deferred calls go.
  void close() { owner_.reset(); }

  // ---- RemoteCommandTarget
  QObject* remoteCallOwner() const override { return owner_.get(); }
  QString showName() const override { return name; }
  bool programMode() const override { return onAir; }
  Show* show() const override { return context.show(); }
  std::shared_ptr<QVRRoll> rollOnAir() const override { return rollAt(onAirIndex); }
  std::shared_ptr<QVRRoll> cuedRoll() const override { return rollAt(cueIndex); }
  std::vector<std::shared_ptr<QVRRoll>> arrangedRolls() const override { return context.rolls(); }
  // The index is stored unchecked; one outside the list makes cuedRoll() return null.
  void selectCueIndex(int index) override {
    cueIndex = index;
    calls << QStringLiteral("selectCueIndex:%1").arg(index);
  }
  bool previewTableCanChange() override { return canChange; }
  bool isTransitioningNext() const override { return transitioningNext; }
  bool isLooping() const override { return looping; }
  void setIsLooping(bool on) override {
    looping = on;
    calls << QStringLiteral("setIsLooping:%1").arg(on ? "YES" : "NO");
  }
  bool isControlEnabled(RemoteGuardedControl c) const override { return !disabled.contains(c); }
  double programLayerMovieRate() const override { return rate; }
  // The field keeps the full rate, but the entry has one decimal: 2 is recorded as
  // "setMovieRate:2.0".
  void setProgramLayerMovieRate(double r) override {
    rate = r;
    calls << QStringLiteral("setMovieRate:%1").arg(r, 0, 'f', 1);
  }
  double programLayerRemainingTime() const override { return remaining; }
  double programLayerElapsedTime() const override { return elapsed; }
  // The two goto commands do not touch remaining or elapsed, so a test that needs the new position
  // must set it.
  void programLayerGotoRemainingTime(double s) override { calls << QStringLiteral("gotoRemainingTime:%1").arg(s); }
  void programLayerGotoElapsedTime(double s) override { calls << QStringLiteral("gotoElapsedTime:%1").arg(s); }
  void currentPreRollInPlace() override { calls << QStringLiteral("currentPreRollInPlace"); }
  void documentEdited() override { calls << QStringLiteral("documentEdited"); }

// The macro turns the method's own name into the recorded text, so an entry cannot drift from the
// command it stands for.
#define CDK_FAKE_SENT(op) \
  void op(QObject* sender) override { record(QStringLiteral(#op), sender); }
  CDK_FAKE_SENT(programStartKey)
  CDK_FAKE_SENT(selectPreviousRoll)
  CDK_FAKE_SENT(selectNextRoll)
  CDK_FAKE_SENT(programAbort)
  CDK_FAKE_SENT(clearPreview)
  CDK_FAKE_SENT(goto10Button)
  CDK_FAKE_SENT(goto20Button)
  CDK_FAKE_SENT(goto30Button)
  CDK_FAKE_SENT(stopProgram)
  CDK_FAKE_SENT(gotoMarkInPreview)
  CDK_FAKE_SENT(gotoMarkOutPreview)
  CDK_FAKE_SENT(fastReverse)
  CDK_FAKE_SENT(fastForward)
  CDK_FAKE_SENT(stepForwardPreview)
  CDK_FAKE_SENT(stepBackwardPreview)
  CDK_FAKE_SENT(setMarkIn)
  CDK_FAKE_SENT(setMarkOut)
  CDK_FAKE_SENT(togglePlay)
  CDK_FAKE_SENT(fastReverseProgram)
  CDK_FAKE_SENT(fastForwardProgram)
  CDK_FAKE_SENT(stepForwardProgram)
  CDK_FAKE_SENT(stepBackwardProgram)
  CDK_FAKE_SENT(togglePlayProgram)
  CDK_FAKE_SENT(linkMinus)
  CDK_FAKE_SENT(linkPlus)
  CDK_FAKE_SENT(loopMinus)
  CDK_FAKE_SENT(loopPlus)
  CDK_FAKE_SENT(takeMinus)
  CDK_FAKE_SENT(takePlus)
  CDK_FAKE_SENT(killMinus)
  CDK_FAKE_SENT(killPlus)
  CDK_FAKE_SENT(fadeOnTakeMinus)
  CDK_FAKE_SENT(fadeOnTakePlus)
  CDK_FAKE_SENT(toggleLinkTemp)
  CDK_FAKE_SENT(toggleLoopTemp)
  CDK_FAKE_SENT(toggleFreezeTemp)
  CDK_FAKE_SENT(gotoMarkInProgram)
  CDK_FAKE_SENT(gotoMarkOutProgram)
  CDK_FAKE_SENT(setMarkInProgram)
  CDK_FAKE_SENT(setMarkOutProgram)
#undef CDK_FAKE_SENT
  void programStartKeyAtDate(double wallSeconds) override {
    // Three decimals are always written, so 1.5 is recorded as "programStartKeyAtDate:1.500".
    calls << QStringLiteral("programStartKeyAtDate:%1").arg(wallSeconds, 0, 'f', 3);
  }
  void repreroll() override { calls << QStringLiteral("repreroll"); }
  void startReprerollTimer() override { calls << QStringLiteral("startReprerollTimer"); }
  void stopReprerollTimer() override { calls << QStringLiteral("stopReprerollTimer"); }
  // The show-sync notices of the last observer, while it lives.
  ShowSyncNotices notices;
  // Becomes null by itself when the observer is destroyed, which turns observed() false without
  // any call to unregister.
  QPointer<QObject> noticeContext;
  // A second observer replaces the first, since just one set of notices is held.
  void observeForShowSync(QObject* context, const ShowSyncNotices& n) override {
    noticeContext = context;
    notices = n;
  }
  bool observed() const { return !noticeContext.isNull(); }
  void bringWindowToFront() override { calls << QStringLiteral("bringWindowToFront"); }
  void startLoop() override { calls << QStringLiteral("startLoop"); }
  void endLoop() override { calls << QStringLiteral("endLoop"); }
  bool saveDocument() override {
    // Recorded before onSave runs, so a callback that inspects calls already finds the save there.
    calls << QStringLiteral("saveDocument");
    // A save that asks the operator (an alert, the save panel).
    return onSave ? onSave() : true;
  }
  // Its result becomes the result of the save; left empty, every save succeeds.
  std::function<bool()> onSave;
  // Matches the number (or id) exactly and cues the first such roll.
  bool selectFirstRollWithNumberString(const QString& number) override {
    calls << QStringLiteral("selectFirstRollWithNumberString:") + number;
    return cueFirst([&](const QVRRoll& r) { return r.number() == number; });
  }
  bool selectClipById(const QString& id) override {
    calls << QStringLiteral("selectClipById:") + id;
    // A roll without an id reads as an empty string, so an empty id would match the first such
    // roll.
    return cueFirst([&](const QVRRoll& r) { return r.endEffect() == id; });
  }

 private:
  // Any index outside the list, including the initial -1, gives null.
  std::shared_ptr<QVRRoll> rollAt(int i) const {
    const auto rolls = context.rolls();
    return i >= 0 && i < int(rolls.size()) ? rolls[size_t(i)] : nullptr;
  }
  // Without a match the cue stays where it was and the result is false. The command has been
  // recorded by then either way.
  template <typename Match>
  bool cueFirst(Match match) {
    const auto rolls = context.rolls();
    for (size_t i = 0; i < rolls.size(); ++i)
      if (match(*rolls[i])) {
        cueIndex = int(i);
        return true;
      }
    return false;
  }
  void record(const QString& op, QObject* sender) {
    calls << op;
    lastSender = sender;
  }
  // Declared last and so destroyed first: the owner is gone before the show context is taken down.
  std::unique_ptr<QObject> owner_;
};

}  // namespace cdk::test
