/*
 * Holds the transport rules to two tables: which operations act for each mix of on air, cued and
 * unlocked, and which shuttle value toggle play gives next. Both rules are called with plain
 * values, so no view or clip has to be set up.
 */
#include "engine/transport_rules.h"

#include <gtest/gtest.h>

#include <vector>

using namespace cdk;

TEST(TransportRules, WhenEachOperationActs) {
  // Columns: off air {nothing cued, cued} x unlock {NO, YES}, then on air the same.
  struct Row {
    TransportOp op;
    const char* name;
    // FastPreview on air with nothing cued and the unlock set is 1 * 4 + 0 * 2 + 1 = 5, which
    // holds 1; without the unlock, index 4 holds 0.
    bool acts[8];  // index: onAir * 4 + cued * 2 + unlock
  } rows[] = {
      {TransportOp::SetMarkPreview, "set mark", {1, 1, 1, 1, 0, 0, 0, 0}},
      {TransportOp::SetMarkProgram, "set program mark", {0, 0, 0, 0, 1, 1, 1, 1}},
      {TransportOp::Stop, "stop", {1, 1, 1, 1, 1, 1, 1, 1}},
      {TransportOp::PlayStop, "play", {1, 1, 1, 1, 1, 1, 1, 1}},
      {TransportOp::Step, "step", {1, 1, 1, 1, 1, 1, 1, 1}},
      {TransportOp::GotoMarkPreview, "goto mark", {1, 1, 1, 1, 0, 0, 0, 0}},
      {TransportOp::GotoMarkProgram, "goto program mark", {0, 0, 0, 0, 1, 1, 1, 1}},
      {TransportOp::TogglePlay, "toggle play", {0, 0, 1, 1, 0, 0, 0, 0}},
      {TransportOp::TogglePlayProgram, "toggle play program", {0, 0, 0, 0, 1, 1, 1, 1}},
      {TransportOp::FastPreview, "fast", {0, 1, 1, 1, 0, 1, 0, 1}},
      {TransportOp::FastProgram, "fast program", {0, 0, 0, 0, 0, 1, 0, 1}},
      {TransportOp::Scrub, "scrub", {1, 1, 1, 1, 1, 1, 1, 1}},
      {TransportOp::Shuttle, "shuttle", {1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Row& r : rows)
    for (int i = 0; i < 8; ++i) {
      const TransportState s{(i & 4) != 0, (i & 2) != 0, (i & 1) != 0};
      EXPECT_EQ(transportActs(r.op, s), r.acts[i])
          << r.name << " onAir " << s.onAir << " cued " << s.rollCued << " unlock " << s.programControlsUnlock;
    }
}

TEST(TransportRules, TogglePlayStartsOnlyFromExactlyZero) {
  // Negative zero compares equal to zero, so it starts play, while 0.05 and -3 both give 0.
  const std::vector<std::pair<double, double>> table = {{0, 1}, {1, 0}, {0.05, 0}, {-3, 0}, {-0.0, 1}};
  for (const auto& [v, next] : table) EXPECT_EQ(togglePlayShuttleValue(v), next) << v;
}
