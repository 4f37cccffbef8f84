/*
 * Keeps one program-wide show window policy, at its defaults until replaced.
 */
#include "document/show_window_policy.h"

namespace cdk {

namespace {
ShowWindowPolicy& current() {
  static ShowWindowPolicy policy;
  return policy;
}
}  // namespace

const ShowWindowPolicy& showWindowPolicy() { return current(); }
// Assigns in place, so references already handed out see the change.
void setShowWindowPolicy(const ShowWindowPolicy& policy) { current() = policy; }

}  // namespace cdk
