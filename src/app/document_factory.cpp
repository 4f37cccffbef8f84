#include "app/document_factory.h"

#include "document/my_document.h"
#include "output/show_outputs.h"
#include "platform/docs/document.h"
#include "remote/show_remote.h"

namespace cdk {

void installDocumentFactory(DocumentController& controller) {
  // Every show window gets its remote control.
  ShowRemote::install();
  controller.setDocumentFactory([] { return std::make_unique<MyDocument>(); });
  // Each show builds its preview and program outputs on the screens.
  installShowOutputs();
}

}  // namespace cdk
