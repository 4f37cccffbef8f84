#include "app/document_factory.h"

#include "document/my_document.h"
#include "document/show_output_bridge.h"
#include "platform/document_framework/document.h"
#include "remote/show_remote_bridge.h"

namespace cdk {

void installDocumentFactory(DocumentController& controller) {
  // Every show window gets its remote control.
  ShowRemoteBridge::install();
  controller.setDocumentFactory([] { return std::make_unique<MyDocument>(); });
  // Each show builds its preview and program outputs on the screens.
  installShowOutputBridge();
}

}  // namespace cdk
