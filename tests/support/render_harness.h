#pragma once
// A display link on a small window whose render thread runs the test's work,
// one job at a time, with its GL context current.

#include "platform/gl/display_link.h"

#include <QOpenGLExtraFunctions>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace cdk::test {

// How long a test waits for GL work: software GL on a machine busy with
// other builds and tests can take many seconds for one frame, so only a hung
// render thread runs into it.
inline constexpr std::chrono::milliseconds kRenderDeadline{60000};

class RenderHarness {
 public:
  using Job = std::function<void(QOpenGLExtraFunctions*)>;

  // A 64 x 48 window on the primary screen; the link is not started.
  RenderHarness();
  ~RenderHarness();

  bool start() { return link_->start(); }
  gl::DisplayLink& link() { return *link_; }

  // Runs job once on the render thread and waits for it to finish; true
  // when it finished within the deadline. Jobs use the caller's locals, so
  // the call never returns while the job may still run: a job the thread
  // has not picked up by the deadline is withdrawn (it never runs), and one
  // it is already running is waited for to the end.
  bool runOnRenderThread(Job job, std::chrono::milliseconds deadline = kRenderDeadline);

  std::atomic<int> cleanups{0};

 private:
  bool frame();

  gl::RenderSurface surface_;
  std::unique_ptr<gl::DisplayLink> link_;
  std::mutex m_;
  std::condition_variable cv_;
  Job job_;           // waiting for the render thread
  bool done_ = true;  // the last job given has finished or was withdrawn
};

}  // namespace cdk::test
