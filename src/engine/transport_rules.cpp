/*
 * Decides from the on-air, cued and unlock flags alone whether a transport operation may act, and
 * keeps no state between calls.
 */
#include "engine/transport_rules.h"

namespace cdk {

bool transportActs(TransportOp op, const TransportState& s) {
  switch (op) {
    case TransportOp::SetMarkPreview:
    case TransportOp::GotoMarkPreview: return !s.onAir;
    case TransportOp::SetMarkProgram:
    case TransportOp::GotoMarkProgram:
    case TransportOp::TogglePlayProgram: return s.onAir;
    case TransportOp::Stop:
    case TransportOp::PlayStop:
    case TransportOp::Step:
    case TransportOp::Scrub:
    case TransportOp::Shuttle: return true;
    case TransportOp::TogglePlay: return !s.onAir && s.rollCued;
    // On air the unlock flag alone decides; off air a cued roll is enough without it.
    case TransportOp::FastPreview: return s.onAir ? s.programControlsUnlock : (s.rollCued || s.programControlsUnlock);
    case TransportOp::FastProgram: return s.onAir && s.programControlsUnlock;
  }
  return false;
}

}  // namespace cdk
