#pragma once
// The legacy program's own behaviour over the shared subsystems, installed
// once at start-up before any show opens: its show files (version 200 only,
// extension "cdkq"), its movie-time transformers and its remote command
// table.

#include "document/show_file_policy.h"
#include "legacy/legacy_document_rules.h"

namespace cdk::legacy {

// Writes 200 and opens only 200: a show saved by Cuedeck Plus X (201) is
// newer than this program, while Cuedeck Plus X still opens its shows.
ShowFilePolicy legacyShowFilePolicy();

void installLegacyPolicies();

}  // namespace cdk::legacy
