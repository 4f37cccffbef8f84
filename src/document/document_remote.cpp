/*
 * Makes a show's remote through the installed factory; with none installed, make() returns null,
 * which callers must expect.
 */
#include "document/document_remote.h"

namespace cdk {

namespace {
DocumentRemote::Factory& factory() {
  static DocumentRemote::Factory f;
  return f;
}
}  // namespace

void DocumentRemote::setFactory(Factory f) { factory() = std::move(f); }

std::unique_ptr<DocumentRemote> DocumentRemote::make(MyDocument& document) {
  return factory() ? factory()(document) : nullptr;
}

}  // namespace cdk
