#include "legacy/legacy_policies.h"

#include "legacy/legacy_remote.h"
#include "legacy/legacy_transformers.h"

namespace cdk::legacy {

void installLegacyPolicies() {
  installLegacyValueTransformers();
  installLegacyRemoteCommands();
}

}  // namespace cdk::legacy
