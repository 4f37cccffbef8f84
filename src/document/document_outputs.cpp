/*
 * Stores one process-wide factory for document outputs; installing another replaces it for later
 * callers.
 */
#include "document/document_outputs.h"

namespace cdk {

namespace {
DocumentOutputsFactory& factory() {
  static DocumentOutputsFactory f;
  return f;
}
}  // namespace

void setDocumentOutputsFactory(DocumentOutputsFactory f) { factory() = std::move(f); }
const DocumentOutputsFactory& documentOutputsFactory() { return factory(); }

}  // namespace cdk
