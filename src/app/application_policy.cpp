#include "app/application_policy.h"

#include "legacy/legacy_displays.h"
#include "legacy/legacy_document_rules.h"

namespace cdk {

ApplicationPolicy legacyApplicationPolicy() {
  ApplicationPolicy p;
  p.programName = QStringLiteral("Cuedeck Plus");
  p.appDisplayName = QString::fromLatin1(legacy::kLegacyDisplayName);
  p.registerDefaults = legacy::registerLegacyDefaults;
  p.setsFullScreenMenuDefault = false;
  p.willFinishLaunchingLine = QStringLiteral("applicationWillFinishLaunching");
  p.launchedLine.clear();
  p.forwardsBecomeActive = false;
  // Each show filters screen changes itself (by its output screen's frame
  // and depth), so every notice goes on to it.
  p.comparesScreenLists = false;
  p.captureDisplay = legacy::captureLegacyDisplay;
  ShowWindowPolicy shows;
  legacy::applyLegacyDocumentRules(shows);
  p.testOperations = StressTests::operationNames(shows.stressRules);
  return p;
}

}  // namespace cdk
