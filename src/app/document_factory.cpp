#include "app/document_factory.h"

#include "document/my_document.h"
#include "platform/docs/document.h"

namespace cdk {

void installDocumentFactory(DocumentController& controller) {
  controller.setDocumentFactory([] { return std::make_unique<MyDocument>(); });
}

}  // namespace cdk
