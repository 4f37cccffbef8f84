// The two-letter command protocol: one message in, one reply out.

#include "platform/time/scheduler.h"
#include "remote/kp40_controller.h"
#include "remote/remote_controller.h"
#include "remote/remote_command_target.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHash>

#include <algorithm>

namespace cdk {

namespace {

using Sent = void (RemoteCommandTarget::*)(QObject*);
using Plain = void (RemoteCommandTarget::*)();
using Query = QString (RemoteCommandTarget::*)() const;

// Commands that pass the controller to a document action and answer nothing.
const QHash<QString, Sent>& sentCommands() {
  // Built once, on the first call, and shared by later calls. The lookup key is the first two
  // characters of a message, compared with case, so "PR" and "PR7" both select the previous roll
  // while "pr" finds nothing here.
  static const QHash<QString, Sent> table = {
      {QStringLiteral("PR"), &RemoteCommandTarget::selectPreviousRoll},
      {QStringLiteral("NX"), &RemoteCommandTarget::selectNextRoll},
      {QStringLiteral("KL"), &RemoteCommandTarget::programAbort},
      {QStringLiteral("CL"), &RemoteCommandTarget::clearPreview},
      {QStringLiteral("10"), &RemoteCommandTarget::goto10Button},
      {QStringLiteral("20"), &RemoteCommandTarget::goto20Button},
      {QStringLiteral("30"), &RemoteCommandTarget::goto30Button},
      {QStringLiteral("EI"), &RemoteCommandTarget::gotoMarkInPreview},
      {QStringLiteral("EO"), &RemoteCommandTarget::gotoMarkOutPreview},
      {QStringLiteral("ER"), &RemoteCommandTarget::fastReverse},
      {QStringLiteral("EF"), &RemoteCommandTarget::fastForward},
      {QStringLiteral("E+"), &RemoteCommandTarget::stepForwardPreview},
      {QStringLiteral("E-"), &RemoteCommandTarget::stepBackwardPreview},
      {QStringLiteral("ES"), &RemoteCommandTarget::setMarkIn},
      {QStringLiteral("EE"), &RemoteCommandTarget::setMarkOut},
      {QStringLiteral("EP"), &RemoteCommandTarget::togglePlay},
      {QStringLiteral("OR"), &RemoteCommandTarget::fastReverseProgram},
      {QStringLiteral("OF"), &RemoteCommandTarget::fastForwardProgram},
      {QStringLiteral("O+"), &RemoteCommandTarget::stepForwardProgram},
      {QStringLiteral("O-"), &RemoteCommandTarget::stepBackwardProgram},
      {QStringLiteral("OP"), &RemoteCommandTarget::togglePlayProgram},
      {QStringLiteral("I-"), &RemoteCommandTarget::linkMinus},
      {QStringLiteral("I+"), &RemoteCommandTarget::linkPlus},
      {QStringLiteral("L-"), &RemoteCommandTarget::loopMinus},
      {QStringLiteral("L+"), &RemoteCommandTarget::loopPlus},
      {QStringLiteral("T-"), &RemoteCommandTarget::takeMinus},
      {QStringLiteral("T+"), &RemoteCommandTarget::takePlus},
      {QStringLiteral("K-"), &RemoteCommandTarget::killMinus},
      {QStringLiteral("K+"), &RemoteCommandTarget::killPlus},
      {QStringLiteral("F-"), &RemoteCommandTarget::fadeOnTakeMinus},
      {QStringLiteral("F+"), &RemoteCommandTarget::fadeOnTakePlus},
      {QStringLiteral("IT"), &RemoteCommandTarget::toggleLinkTemp},
      {QStringLiteral("LT"), &RemoteCommandTarget::toggleLoopTemp},
      {QStringLiteral("FT"), &RemoteCommandTarget::toggleFreezeTemp},
  };
  return table;
}

// Commands without an argument that answer nothing.
const QHash<QString, Plain>& plainCommands() {
  // Kept apart from the sent commands because these members take no sender, so their pointer type
  // differs. Trailing text is ignored here too: "PL5" acts as "PL".
  static const QHash<QString, Plain> table = {
      {QStringLiteral("PA"), &RemoteCommandTarget::pauseFromRemote},
      {QStringLiteral("PL"), &RemoteCommandTarget::playFromRemote},
  };
  return table;
}

// Read-only questions to the document. Of the three tables, this is the one whose result becomes
// the reply, so a new command that must answer belongs here rather than in the other two.
const QHash<QString, Query>& queries() {
  static const QHash<QString, Query> table = {
      {QStringLiteral("GN"), &RemoteCommandTarget::programName},
      {QStringLiteral("GU"), &RemoteCommandTarget::programNumberString},
      {QStringLiteral("GD"), &RemoteCommandTarget::programDuration},
      {QStringLiteral("VN"), &RemoteCommandTarget::previewName},
      {QStringLiteral("VU"), &RemoteCommandTarget::previewNumber},
      {QStringLiteral("VD"), &RemoteCommandTarget::previewDuration},
      {QStringLiteral("TR"), &RemoteCommandTarget::programTimeRemaining},
      {QStringLiteral("TE"), &RemoteCommandTarget::programTimeElapsed},
      {QStringLiteral("PS"), &RemoteCommandTarget::playbackStatus},
      {QStringLiteral("LS"), &RemoteCommandTarget::loopStatus},
      {QStringLiteral("AN"), &RemoteCommandTarget::clipNames},
      {QStringLiteral("AU"), &RemoteCommandTarget::clipNumbers},
      {QStringLiteral("AD"), &RemoteCommandTarget::durations},
      {QStringLiteral("SF"), &RemoteCommandTarget::showName},
      {QStringLiteral("ID"), &RemoteCommandTarget::clipIds},
  };
  return table;
}

}  // namespace

// Runs the message through a fixed chain: the policy first, then the built-in commands, where the
// first match wins. The reply stays a null string unless a query or a heartbeat fills it, so a
// null result covers both a command that answers nothing and an unknown one.
QString RemoteController::processLastMessage() {
  // A copy, so the text being parsed stays the same even if a command run below leads to
  // lastMessage_ being replaced.
  const QString message = lastMessage_;
  RemoteCommandTarget* doc = document_;
  // This must come before the policy call, which dereferences the document, and before the split,
  // which counts on two characters.
  if (message.isNull() || message.size() < 2 || !doc) return QString();
  // Replies are cut by default; only a policy that is present and says otherwise lets long ones
  // through whole.
  const bool cut = !policy_ || policy_->cutsLongReplies();
  // An engaged optional ends the handling here, even if it holds an empty string. An empty
  // optional passes the message on to the commands below.
  if (policy_) {
    if (std::optional<QString> own = policy_->processMessage(*this, *doc, message))
      return cut ? cutReply(*own) : *own;
  }
  // "GT12" splits into the command "GT" and the argument "12". A bare "GT" gives an empty argument
  // and leaves hasArgument false.
  const QString command = message.left(2);
  const QString argument = message.mid(2);
  const bool hasArgument = message.size() >= 3;
  QString reply;

  // The only command that goes through the take delay; GT and TI below start the program directly.
  if (command == QLatin1String("TA")) {
    scheduleRemoteTake();
  } else if (const auto it = sentCommands().constFind(command); it != sentCommands().cend()) {
    (doc->*(it.value()))(this);
  } else if (message == QLatin1String("SL")) {
    // Loop start and end compare the whole message, not just its first two characters, so "SL1"
    // does not start a loop.
    doc->startLoop();
  } else if (message == QLatin1String("EL")) {
    doc->endLoop();
  } else if (const auto p = plainCommands().constFind(command); p != plainCommands().cend()) {
    (doc->*(p.value()))();
  } else if (const auto q = queries().constFind(command); q != queries().cend()) {
    reply = (doc->*(q.value()))();
  } else if (command == QLatin1String("SA")) {
    // The result of the save is dropped, so the sender gets the same null reply whether or not it
    // succeeded.
    doc->saveDocument();
  } else if (command == QLatin1String("Go")) {
    // "Go" and "GO" differ only in case but not in effect: "Go" passes on even an empty argument,
    // while "GO" without one does nothing.
    doc->selectFirstRollWithNumberString(argument);
  } else if (command == QLatin1String("GO")) {
    if (hasArgument) doc->selectFirstRollWithNumberString(argument);
  } else if (command == QLatin1String("GT")) {
    // Selection has to come first and succeed. If "GT12" finds no roll 12, the program is not
    // started, so whatever was cued before does not go on air by mistake.
    if (hasArgument && doc->selectFirstRollWithNumberString(argument)) doc->programStartKey(this);
  } else if (command == QLatin1String("SI")) {
    if (hasArgument) doc->selectClipById(argument);
  } else if (command == QLatin1String("TI")) {
    // The same rule as GT, with the clip found by its id instead of its number string.
    if (hasArgument && doc->selectClipById(argument)) doc->programStartKey(this);
  } else if (Kp40Controller::isHeartbeat(command)) {
    // The controller's address is its heartbeat's sender, never that of any
    // other message.
    reply = kp40_->heartbeat(message.mid(1), returnAddress_);
  } else if (Kp40Controller::isFirmwareMessage(command)) {
    // Only the two command characters are handed over, not the rest of the message, and nothing is
    // replied.
    kp40_->firmwareMessage(command, returnAddress_);
  } else if (command == QLatin1String("TO")) {
    doc->gotoTopOfPlaylist();
  } else if (command == QLatin1String("BO")) {
    doc->gotoBottomOfPlaylist();
  }
  return cut ? cutReply(reply) : reply;
}

// Shortens a reply to at most kMaxReplyLength UTF-16 units, which are not bytes. Were the limit 4,
// "abc" followed by a character outside the basic plane would have size 5; the unit at index 3 is
// a high surrogate, so n drops to 3 and "abc" is returned.
QString RemoteController::cutReply(const QString& reply) {
  if (reply.size() <= kMaxReplyLength) return reply;
  qsizetype n = kMaxReplyLength;
  // Never leave half of a surrogate pair at the end.
  if (reply.at(n - 1).isHighSurrogate()) --n;
  return reply.left(n);
}

// Works out how long a TA waits. With the checkbox off it is remoteDelay_ alone; with it on, the
// popup's seconds are added, so a remoteDelay_ of 1 and "2 Sec" give 3. On false, *seconds is left
// untouched and the caller must not take.
bool RemoteController::remoteTakeDelay(double* seconds) const {
  if (!delayOnTakeCheckbox_->isChecked()) {
    *seconds = float(remoteDelay_);
    return true;
  }
  // The choice is recognised by its visible text, so renaming or translating a popup entry without
  // changing these comparisons makes remote takes stop.
  const QString title = delayOnTakePopup_->currentText();
  float extra = 0;
  if (title == QLatin1String("1 Sec"))
    extra = 1;
  else if (title == QLatin1String("2 Sec"))
    extra = 2;
  else if (title == QLatin1String("4 Sec"))
    extra = 4;
  else
    return false;
  *seconds = float(remoteDelay_) + extra;
  return true;
}

// Queues a take for later. Each TA adds its own call and does not replace earlier ones, so two
// quick messages lead to two calls of programStartKey.
void RemoteController::scheduleRemoteTake() {
  double delay = 0;
  if (!remoteTakeDelay(&delay) || !document_) return;
  // The owner ties the call to the life of the show: cleanUp destroys it, and from then on no new
  // take is queued.
  QObject* owner = document_->remoteCallOwner();
  if (!owner) return;  // the show has closed
  // Drops the handles of calls that are no longer pending, so the list does not grow over a long
  // show.
  std::erase_if(pendingTakes_, [](const ScheduledCall& c) { return !c.isPending(); });
  // Captured now, so the take goes to the document it was asked for even if document_ changes
  // during the delay.
  RemoteCommandTarget* doc = document_;
  pendingTakes_.push_back(Scheduler::main().callAfter(
      delay, owner, [this, doc] { doc->programStartKey(this); }, RunLoopMode::Default));
}

// Counts instead of returning the list's size, since finished handles stay until the next take is
// scheduled. With three queued and two already run, the list holds three and this returns 1.
int RemoteController::pendingTakeCount() const {
  return int(std::count_if(pendingTakes_.begin(), pendingTakes_.end(),
                           [](const ScheduledCall& c) { return c.isPending(); }));
}

}  // namespace cdk
