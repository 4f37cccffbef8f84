#include "app/document_factory.h"

#include "document/my_document.h"
#include "output/show_outputs.h"
#include "platform/docs/document.h"

namespace cdk {

void installDocumentFactory(DocumentController& controller) {
  controller.setDocumentFactory([] { return std::make_unique<MyDocument>(); });
  // Each show builds its preview and program outputs on the screens.
  installShowOutputs();
}

}  // namespace cdk
