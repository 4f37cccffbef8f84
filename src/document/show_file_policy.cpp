/*
 * Keeps one policy for the whole process, made with its defaults on first use.
 */
#include "document/show_file_policy.h"

namespace cdk {

namespace {
ShowFilePolicy& current() {
  static ShowFilePolicy policy;
  return policy;
}
}  // namespace

const ShowFilePolicy& showFilePolicy() { return current(); }
void setShowFilePolicy(const ShowFilePolicy& policy) { current() = policy; }

}  // namespace cdk
