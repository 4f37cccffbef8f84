#include "app/document_factory.h"

#include "platform/docs/document.h"

namespace cdk {

void installDocumentFactory(DocumentController& controller) {
  // The show document arrives with the document layer.
  (void)controller;
}

}  // namespace cdk
