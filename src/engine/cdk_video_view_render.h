#pragma once
// The render thread's own objects of a video view (private to the view).

#include "platform/gl/composite.h"
#include "platform/gl/monitor_renderer.h"

namespace cdk {

struct VideoViewRenderState {
  gl::CompositeRenderer composite;
  gl::FrameReadback readback;
  // The monitor's context, for the monitor of slaveGeneration.
  gl::MonitorRenderer monitor;
  quint64 monitorGeneration = 0;
};

}  // namespace cdk
