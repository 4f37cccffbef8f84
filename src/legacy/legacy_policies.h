#pragma once
// The legacy program's own behaviour over the shared subsystems, installed
// once at start-up before any show opens: its movie-time transformers and
// its remote command table.

namespace cdk::legacy {

void installLegacyPolicies();

}  // namespace cdk::legacy
