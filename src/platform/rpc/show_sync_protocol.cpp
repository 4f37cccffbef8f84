/*
 * Builds the two fixed method tables, each on its first use and then shared by later callers. A
 * row holds the method's name, its argument types in order and whether it is one-way. The name
 * carries one colon for each argument, so a changed signature means changing both the name and the
 * list.
 */
#include "platform/rpc/show_sync_protocol.h"

namespace cdk::rpc {

namespace {
// Shorthands for arguments that are not nullable: null is refused for a number, bool or date,
// while a client argument is itself sent as null.
const ArgSpec kClient{ArgType::Client};
const ArgSpec kNumber{ArgType::Number};
const ArgSpec kBool{ArgType::Bool};
const ArgSpec kDate{ArgType::Date};
}  // namespace

const MethodTable& serverMethods() {
  // Being static, the table outlives its callers, so a row found in it stays valid until the
  // program exits.
  static const MethodTable table{
      {QStringLiteral("registerClient:"), {kClient}, false},
      {QStringLiteral("unregisterClient:"), {kClient}, false},
      {QStringLiteral("serverPresent"), {}, false},
      {QStringLiteral("wantsUpdates"), {}, false},
      {QStringLiteral("overridesPlaylist"), {}, false},
      {QStringLiteral("serverRemoteVersionNumber"), {}, false},
      {QStringLiteral("updateWithDictionary:forClient:"), {ArgSpec{ArgType::Dictionary}, kClient}, false},
  };
  return table;
}

const MethodTable& clientMethods() {
  // Rows ending in true are one-way and get no reply. An ArgSpec written out with true also
  // accepts null.
  static const MethodTable table{
      {QStringLiteral("take"), {}, true},
      {QStringLiteral("takeAtDate:"), {kDate}, true},
      {QStringLiteral("endAll"), {}, true},
      {QStringLiteral("selectNext"), {}, false},
      {QStringLiteral("selectPrevious"), {}, false},
      {QStringLiteral("clearPreview"), {}, false},
      {QStringLiteral("selectFirstRollWithNumberString:"), {ArgSpec{ArgType::String, true}}, false},
      {QStringLiteral("setPreviewToIndex:"), {ArgSpec{ArgType::Number, true}}, false},
      {QStringLiteral("setLinkDuration:"), {kNumber}, false},
      {QStringLiteral("setTakeDuration:"), {kNumber}, false},
      {QStringLiteral("setFadeOnTakeDuration:"), {kNumber}, false},
      {QStringLiteral("setAbortDuration:"), {kNumber}, false},
      {QStringLiteral("setLoopDuration:"), {kNumber}, false},
      {QStringLiteral("setLoopTemp:"), {kBool}, false},
      {QStringLiteral("setRollThrough:"), {kBool}, false},
      {QStringLiteral("goto10"), {}, false},
      {QStringLiteral("goto20"), {}, false},
      {QStringLiteral("goto30"), {}, false},
      {QStringLiteral("resumePlay"), {}, true},
      {QStringLiteral("resumePlayAtDate:"), {kDate}, true},
      {QStringLiteral("reprerollIfApplicable"), {}, true},
      {QStringLiteral("clientPresent"), {}, false},
      {QStringLiteral("clientRemoteVersionNumber"), {}, false},
      {QStringLiteral("setHoldUpdateQueue:"), {kBool}, false},
  };
  return table;
}

}  // namespace cdk::rpc
