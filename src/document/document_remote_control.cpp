/*
 * Holds the factory for remote controls and calls it once per make(), passing ownership to the
 * caller, or null without a factory.
 */
#include "document/document_remote_control.h"

namespace cdk {

namespace {
DocumentRemoteControl::Factory& factory() {
  static DocumentRemoteControl::Factory f;
  return f;
}
}  // namespace

void DocumentRemoteControl::setFactory(Factory f) { factory() = std::move(f); }

std::unique_ptr<DocumentRemoteControl> DocumentRemoteControl::make(MyDocument& document) {
  return factory() ? factory()(document) : nullptr;
}

}  // namespace cdk
