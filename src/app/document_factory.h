#pragma once
namespace cdk {
class DocumentController;
// Makes the controller create the program's show documents.
void installDocumentFactory(DocumentController& controller);
}  // namespace cdk
