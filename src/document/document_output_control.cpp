/*
 * Keeps the installed output-control factory in a function-local static, which is created on first
 * use and empty until set.
 */
#include "document/document_output_control.h"

namespace cdk {

namespace {
DocumentOutputControlFactory& factory() {
  static DocumentOutputControlFactory f;
  return f;
}
}  // namespace

void setDocumentOutputControlFactory(DocumentOutputControlFactory f) { factory() = std::move(f); }
const DocumentOutputControlFactory& documentOutputControlFactory() { return factory(); }

}  // namespace cdk
