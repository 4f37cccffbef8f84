#pragma once
// The legacy program's two-letter command table, put in front of the
// standard one: the extra commands (GE, GR, GL, OI, OO, OS, OE, BF), the
// preview and program steps the other way round (E+ and O+ step back, E- and
// O- forward), clip lengths in seconds as time texts, the clip-id list
// between its header and footer markers, and replies sent whole, however
// long. Every other command behaves as in the standard table (TI too: it
// takes only when a clip of that id was cued).

#include "remote/remote_controller.h"

#include <QString>

#include <optional>

namespace cdk {
class RemoteCommandTarget;
}

namespace cdk::legacy {

class LegacyRemoteCommands : public RemoteCommandPolicy {
 public:
  std::optional<QString> processMessage(RemoteController& controller, RemoteCommandTarget& document,
                                        const QString& message) override;
  bool cutsLongReplies() const override { return false; }
};

// Every remote controller made from now on uses the legacy table.
void installLegacyRemoteCommands();

// "hh:mm:ss:ff" as the legacy gotos read it: exactly four ":"-separated
// fields, each read as its leading number (blanks, a sign, digits and a
// fraction; a field without one reads as 0), so a line end or other text
// after the digits does not matter. Nothing for another number of fields.
std::optional<double> legacyTimeTextSeconds(const QString& text);

// "<HeaderInfoHere>", "id,name," for each clip in list order (commas in the
// name turned into full stops), "<FooterInfoHere>".
QString legacyClipIds(const RemoteCommandTarget& document);

}  // namespace cdk::legacy
