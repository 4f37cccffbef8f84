#include "support/render_harness.h"

#include "platform/time/clock.h"

#include <QGuiApplication>
#include <QOpenGLContext>

namespace cdk::test {

RenderHarness::RenderHarness() : surface_(QGuiApplication::primaryScreen()) {
  surface_.setGeometry(0, 0, 64, 48);
  surface_.show();
  link_ = std::make_unique<gl::DisplayLink>(&surface_, 60, Clock::monotonic());
  link_->setFunctions([] {}, [this](const gl::FrameTiming&) { return frame(); }, [this] { ++cleanups; });
}

RenderHarness::~RenderHarness() { link_->stop(); }

bool RenderHarness::runOnRenderThread(Job job, std::chrono::milliseconds deadline) {
  std::unique_lock lock(m_);
  job_ = std::move(job);
  done_ = false;
  if (cv_.wait_for(lock, deadline, [this] { return done_; })) return true;
  if (job_) {
    // Not picked up: withdrawn, so it can never run on the caller's freed
    // locals later.
    job_ = nullptr;
    done_ = true;
    return false;
  }
  // Running now: its locals must outlive it.
  cv_.wait(lock, [this] { return done_; });
  return false;
}

bool RenderHarness::frame() {
  Job job;
  {
    std::lock_guard lock(m_);
    job.swap(job_);
  }
  if (!job) return false;
  job(QOpenGLContext::currentContext()->extraFunctions());
  job = nullptr;  // nothing of the caller's is touched once it is told
  {
    std::lock_guard lock(m_);
    done_ = true;
  }
  cv_.notify_all();
  return false;
}

}  // namespace cdk::test
