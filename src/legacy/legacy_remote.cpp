/*
 * Answers two-letter remote commands against the show document before the standard table gets
 * them. processMessage splits a message into its first two characters and the rest, then either
 * acts on the document, builds a reply text, or declines. The goto commands take their time from
 * legacyTimeTextSeconds, while the list replies walk the arranged rolls. No state is kept between
 * messages apart from constant tables.
 */
#include "legacy/legacy_remote.h"

#include "records/qvr_roll.h"
#include "remote/remote_command_target.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace cdk::legacy {

namespace {

// Reads the number at the start and ignores what follows: "12.5abc" gives 12.5, ".5" gives 0.5 and
// "abc" gives 0.
double leadingNumber(const QString& field) {
  static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+))"));
  const QRegularExpressionMatch m = number.match(field);
  return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

// A clip's length as the legacy program keeps it: seconds.
QString lengthText(const QVRRoll& roll) { return RemoteCommandTarget::timeText(roll.selectionDuration()); }

// An empty slot still adds its comma, so positions in the reply match the list: a null between two
// clips gives "a,,c".
QString lengthList(const RemoteCommandTarget& doc) {
  QString text;
  for (const auto& roll : doc.arrangedRolls()) {
    if (roll) text += lengthText(*roll);
    text += u',';
  }
  // Each entry ended with a comma, so the last one goes; an empty list has nothing to chop.
  if (!text.isEmpty()) text.chop(1);
  return text;
}

}  // namespace

std::optional<double> legacyTimeTextSeconds(const QString& text) {
  const QStringList fields = text.split(u':');
  if (fields.size() != 4) return std::nullopt;
  // The last field counts sixtieths of a second: "00:01:30:15" is 60 + 30 + 0.25 = 90.25.
  const double seconds = leadingNumber(fields[0]) * 3600 + leadingNumber(fields[1]) * 60 +
                         leadingNumber(fields[2]) + leadingNumber(fields[3]) / 60;
  if (!std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

// Null rolls are skipped here, unlike in lengthList, and the comma after the last name stays in
// front of the footer.
QString legacyClipIds(const RemoteCommandTarget& document) {
  QString text = QStringLiteral("<HeaderInfoHere>");
  for (const auto& roll : document.arrangedRolls()) {
    if (!roll) continue;
    text += roll->endEffect();
    text += u',';
    // Works on a copy, so the roll keeps its name; a comma left in would read as a field
    // separator.
    text += QString(roll->name()).replace(u',', u'.');
    text += u',';
  }
  text += QStringLiteral("<FooterInfoHere>");
  return text;
}

// An engaged result, even an empty string, means the command was handled here; nullopt leaves it
// to the standard table.
std::optional<QString> LegacyRemoteCommands::processMessage(RemoteController& controller, RemoteCommandTarget& doc,
                                                            const QString& message) {
  const QString command = message.left(2);
  const QString rest = message.mid(2);
  QObject* sender = &controller;
  const QString none;

  if (command == QLatin1String("GE") || command == QLatin1String("GR")) {
    const std::optional<double> seconds = legacyTimeTextSeconds(rest);
    if (seconds && doc.programMode()) {
      if (command == QLatin1String("GE"))
        doc.programLayerGotoElapsedTime(*seconds);
      else
        doc.programLayerGotoRemainingTime(*seconds);
    }
    // A malformed time, or a goto outside program mode, still counts as handled and changes
    // nothing.
    return none;
  }
  if (command == QLatin1String("GL")) return none;
  using Sent = void (RemoteCommandTarget::*)(QObject*);
  static const QHash<QString, Sent> sent = {
      // The steps run the other way round from the main program's.
      {QStringLiteral("E+"), &RemoteCommandTarget::stepBackwardPreview},
      {QStringLiteral("E-"), &RemoteCommandTarget::stepForwardPreview},
      {QStringLiteral("O+"), &RemoteCommandTarget::stepBackwardProgram},
      {QStringLiteral("O-"), &RemoteCommandTarget::stepForwardProgram},
      {QStringLiteral("OI"), &RemoteCommandTarget::gotoMarkInProgram},
      {QStringLiteral("OO"), &RemoteCommandTarget::gotoMarkOutProgram},
      {QStringLiteral("OS"), &RemoteCommandTarget::setMarkInProgram},
      {QStringLiteral("OE"), &RemoteCommandTarget::setMarkOutProgram},
  };
  if (const auto it = sent.constFind(command); it != sent.cend()) {
    (doc.*(it.value()))(sender);
    return none;
  }
  if (command == QLatin1String("BF")) {
    doc.bringWindowToFront();
    return none;
  }
  if (command == QLatin1String("ID")) return legacyClipIds(doc);
  if (command == QLatin1String("GD")) {
    // Outside program mode the reply is kNotAvailable, but with no roll on air it is empty; VD
    // answers kNotAvailable when nothing is cued.
    if (!doc.programMode()) return QString::fromLatin1(RemoteCommandTarget::kNotAvailable);
    const auto roll = doc.rollOnAir();
    return roll ? lengthText(*roll) : QString();
  }
  if (command == QLatin1String("VD")) {
    const auto roll = doc.cuedRoll();
    return roll ? lengthText(*roll) : QString::fromLatin1(RemoteCommandTarget::kNotAvailable);
  }
  if (command == QLatin1String("AD")) return lengthList(doc);
  return std::nullopt;
}

void installLegacyRemoteCommands() {
  RemoteController::setDefaultCommandPolicy(std::make_shared<LegacyRemoteCommands>());
}

}  // namespace cdk::legacy
