#pragma once
// The legacy program's show window start-up: four Core Text counters in the
// places of the window's counters, driven by the round-robin counter task,
// and the scrubber switch read from the user defaults.

#include "document/show_window_policy.h"

namespace cdk::legacy {

ShowWindowPolicy legacyShowWindowPolicy();

}  // namespace cdk::legacy
