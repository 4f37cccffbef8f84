/*
 * Reads the standard steady and system clocks as fractional seconds since each clock's own epoch,
 * and hands out one shared instance of each.
 */
#include "platform/time/clock.h"

#include <chrono>

namespace cdk {

namespace {
template <typename C>
double secondsOf(typename C::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}
}  // namespace

double MonotonicClock::now() const {
  return secondsOf<std::chrono::steady_clock>(std::chrono::steady_clock::now());
}

double WallClock::now() const {
  return secondsOf<std::chrono::system_clock>(std::chrono::system_clock::now());
}

const Clock& Clock::monotonic() {
  // Built on first use; C++ makes that initialisation thread-safe.
  static const MonotonicClock clock;
  return clock;
}

const Clock& Clock::wall() {
  static const WallClock clock;
  return clock;
}

}  // namespace cdk
