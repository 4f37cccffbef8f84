/*
 * Sets up the legacy program's documents: it installs the policies and the remote control, gives
 * the controller a factory for show documents, and passes the output bridge the options that make
 * its views play legacy layers.
 */
#include "legacy/legacy_launch.h"

#include "document/my_document.h"
#include "document/show_output_bridge.h"
#include "legacy/legacy_layer.h"
#include "legacy/legacy_policies.h"
#include "legacy/legacy_remote_controller.h"
#include "platform/document_framework/document.h"

namespace cdk {

void installLegacyDocumentFactory(DocumentController& controller) {
  legacy::installLegacyPolicies();
  legacy::installLegacyRemoteControl();
  controller.setDocumentFactory([] { return std::make_unique<MyDocument>(); });
  ProgramDisplays::Options options;
  // A function and not a layer, so each call yields a separate one.
  options.makeLayer = [] { return new LegacyLayer(); };
  options.takeRules = legacy::legacyTakeRules();
  options.transitions.timedMixes = true;
  options.transitions.keepsOutgoingClip = true;
  options.cueRules = {true, 240.0};
  options.filtersDisplayChanges = true;
  options.warnsOfAspectChange = true;
  options.panelHidesCursor = true;
  options.backingScale = false;
  options.previewMeterShadow = false;
  installShowOutputBridge(options);
}

}  // namespace cdk
