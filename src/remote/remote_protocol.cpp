// The two-letter command protocol: one message in, one reply out.

#include "platform/time/scheduler.h"
#include "remote/remote_controller.h"
#include "remote/remote_document.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHash>

#include <algorithm>

namespace cdk {

namespace {

using Sent = void (RemoteDocument::*)(QObject*);
using Plain = void (RemoteDocument::*)();
using Query = QString (RemoteDocument::*)() const;

// Commands that pass the controller to a document action and answer nothing.
const QHash<QString, Sent>& sentCommands() {
  static const QHash<QString, Sent> table = {
      {QStringLiteral("PR"), &RemoteDocument::selectPreviousRoll},
      {QStringLiteral("NX"), &RemoteDocument::selectNextRoll},
      {QStringLiteral("KL"), &RemoteDocument::programAbort},
      {QStringLiteral("CL"), &RemoteDocument::clearPreview},
      {QStringLiteral("10"), &RemoteDocument::goto10Button},
      {QStringLiteral("20"), &RemoteDocument::goto20Button},
      {QStringLiteral("30"), &RemoteDocument::goto30Button},
      {QStringLiteral("EI"), &RemoteDocument::gotoMarkInPreview},
      {QStringLiteral("EO"), &RemoteDocument::gotoMarkOutPreview},
      {QStringLiteral("ER"), &RemoteDocument::fastReverse},
      {QStringLiteral("EF"), &RemoteDocument::fastForward},
      {QStringLiteral("E+"), &RemoteDocument::stepForwardPreview},
      {QStringLiteral("E-"), &RemoteDocument::stepBackwardPreview},
      {QStringLiteral("ES"), &RemoteDocument::setMarkIn},
      {QStringLiteral("EE"), &RemoteDocument::setMarkOut},
      {QStringLiteral("EP"), &RemoteDocument::togglePlay},
      {QStringLiteral("OR"), &RemoteDocument::fastReverseProgram},
      {QStringLiteral("OF"), &RemoteDocument::fastForwardProgram},
      {QStringLiteral("O+"), &RemoteDocument::stepForwardProgram},
      {QStringLiteral("O-"), &RemoteDocument::stepBackwardProgram},
      {QStringLiteral("OP"), &RemoteDocument::togglePlayProgram},
      {QStringLiteral("I-"), &RemoteDocument::linkMinus},
      {QStringLiteral("I+"), &RemoteDocument::linkPlus},
      {QStringLiteral("L-"), &RemoteDocument::loopMinus},
      {QStringLiteral("L+"), &RemoteDocument::loopPlus},
      {QStringLiteral("T-"), &RemoteDocument::takeMinus},
      {QStringLiteral("T+"), &RemoteDocument::takePlus},
      {QStringLiteral("K-"), &RemoteDocument::killMinus},
      {QStringLiteral("K+"), &RemoteDocument::killPlus},
      {QStringLiteral("F-"), &RemoteDocument::fadeOnTakeMinus},
      {QStringLiteral("F+"), &RemoteDocument::fadeOnTakePlus},
      {QStringLiteral("IT"), &RemoteDocument::toggleLinkTemp},
      {QStringLiteral("LT"), &RemoteDocument::toggleLoopTemp},
      {QStringLiteral("FT"), &RemoteDocument::toggleFreezeTemp},
  };
  return table;
}

// Commands without an argument that answer nothing.
const QHash<QString, Plain>& plainCommands() {
  static const QHash<QString, Plain> table = {
      {QStringLiteral("PA"), &RemoteDocument::pauseFromRemote},
      {QStringLiteral("PL"), &RemoteDocument::playFromRemote},
  };
  return table;
}

const QHash<QString, Query>& queries() {
  static const QHash<QString, Query> table = {
      {QStringLiteral("GN"), &RemoteDocument::programName},
      {QStringLiteral("GU"), &RemoteDocument::programNumberString},
      {QStringLiteral("GD"), &RemoteDocument::programDuration},
      {QStringLiteral("VN"), &RemoteDocument::previewName},
      {QStringLiteral("VU"), &RemoteDocument::previewNumber},
      {QStringLiteral("VD"), &RemoteDocument::previewDuration},
      {QStringLiteral("TR"), &RemoteDocument::programTimeRemaining},
      {QStringLiteral("TE"), &RemoteDocument::programTimeElapsed},
      {QStringLiteral("PS"), &RemoteDocument::playbackStatus},
      {QStringLiteral("LS"), &RemoteDocument::loopStatus},
      {QStringLiteral("AN"), &RemoteDocument::clipNames},
      {QStringLiteral("AU"), &RemoteDocument::clipNumbers},
      {QStringLiteral("AD"), &RemoteDocument::durations},
      {QStringLiteral("SF"), &RemoteDocument::showName},
      {QStringLiteral("ID"), &RemoteDocument::clipIds},
  };
  return table;
}

}  // namespace

QString RemoteController::processLastMessage() {
  const QString message = lastMessage_;
  RemoteDocument* doc = document_;
  if (message.isNull() || message.size() < 2 || !doc) return QString();
  const QString command = message.left(2);
  const QString argument = message.mid(2);
  const bool hasArgument = message.size() >= 3;
  QString reply;

  if (command == QLatin1String("TA")) {
    scheduleRemoteTake();
  } else if (const auto it = sentCommands().constFind(command); it != sentCommands().cend()) {
    (doc->*(it.value()))(this);
  } else if (message == QLatin1String("SL")) {
    doc->startLoop();
  } else if (message == QLatin1String("EL")) {
    doc->endLoop();
  } else if (const auto p = plainCommands().constFind(command); p != plainCommands().cend()) {
    (doc->*(p.value()))();
  } else if (const auto q = queries().constFind(command); q != queries().cend()) {
    reply = (doc->*(q.value()))();
  } else if (command == QLatin1String("SA")) {
    doc->saveDocument();
  } else if (command == QLatin1String("Go")) {
    doc->selectFirstRollWithNumberString(argument);
  } else if (command == QLatin1String("GO")) {
    if (hasArgument) doc->selectFirstRollWithNumberString(argument);
  } else if (command == QLatin1String("GT")) {
    if (hasArgument && doc->selectFirstRollWithNumberString(argument)) doc->programStartKey(this);
  } else if (command == QLatin1String("SI")) {
    if (hasArgument) doc->selectClipById(argument);
  } else if (command == QLatin1String("TI")) {
    if (hasArgument && doc->selectClipById(argument)) doc->programStartKey(this);
  } else if (command.size() == 2 && command.at(0) == u'H' && command.at(1) >= u'0' && command.at(1) <= u'3') {
    heartbeat(message.mid(1));
    if (isKP40_) reply = QStringLiteral("A") + kp40ChannelNumberString_;
  } else if (command == QLatin1String("TO")) {
    doc->gotoTopOfPlaylist();
  } else if (command == QLatin1String("BO")) {
    doc->gotoBottomOfPlaylist();
  }
  // "S0" to "S3", "V,", "W," and "Z0" belong to the hardware controller's
  // firmware update, which is not offered yet: they answer nothing.
  return cutReply(reply);
}

QString RemoteController::cutReply(const QString& reply) {
  if (reply.size() <= kMaxReplyLength) return reply;
  qsizetype n = kMaxReplyLength;
  // Never leave half of a surrogate pair at the end.
  if (reply.at(n - 1).isHighSurrogate()) --n;
  return reply.left(n);
}

bool RemoteController::remoteTakeDelay(double* seconds) const {
  if (!delayOnTakeCheckbox_->isChecked()) {
    *seconds = float(remoteDelay_);
    return true;
  }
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

void RemoteController::scheduleRemoteTake() {
  double delay = 0;
  if (!remoteTakeDelay(&delay) || !document_) return;
  QObject* owner = document_->remoteCallOwner();
  if (!owner) return;  // the show has closed
  std::erase_if(pendingTakes_, [](const ScheduledCall& c) { return !c.isPending(); });
  RemoteDocument* doc = document_;
  pendingTakes_.push_back(Scheduler::main().callAfter(
      delay, owner, [this, doc] { doc->programStartKey(this); }, RunLoopMode::Default));
}

int RemoteController::pendingTakeCount() const {
  return int(std::count_if(pendingTakes_.begin(), pendingTakes_.end(),
                           [](const ScheduledCall& c) { return c.isPending(); }));
}

void RemoteController::heartbeat(const QString& channel) {
  heartbeatTimer_.cancel();
  if (!isKP40_) return;
  kp40Connected_ = true;
  kp40ChannelNumberString_ = channel;
  setStatus(QStringLiteral("KP40 Connected"), StatusColor::Green);
  heartbeatTimer_ = Scheduler::main().callAfter(kHeartbeatTimeoutSeconds, &callOwner_, [this] {
    kp40Connected_ = false;
    setStatus(QStringLiteral("KP40 Listening"), StatusColor::Orange);
  });
}

}  // namespace cdk
