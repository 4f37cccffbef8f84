#pragma once
// The render thread's own objects of a video view (private to the view).

#include "platform/gl/composite.h"

namespace cdk {

struct VideoViewRenderState {
  gl::CompositeRenderer composite;
  gl::FrameReadback readback;
};

}  // namespace cdk
