#pragma once
// What a program writes into the show files it saves and which versions it
// opens. Cuedeck Plus X writes 201 and opens 200 and 201; another program on
// the same documents installs its own at start-up, before any show opens.

#include <QString>

namespace cdk {

struct ShowFilePolicy {
  double storeVersion = 201.0;  // versionNumber written on save (102 under the ferrisTroupe flag)
  double oldestOpened = 200.0;  // below: "can not read"
  double newestOpened = 201.0;  // above: "newer version"
  QString fileExtension = QStringLiteral("cdkrx");
};

const ShowFilePolicy& showFilePolicy();
void setShowFilePolicy(const ShowFilePolicy& policy);

}  // namespace cdk
