// The composite shader on software GL under the X server, drawn by the
// display link's render thread into a window and read back, against the CPU
// reference; and the display link's own life cycle.
#include "platform/gl/composite.h"
#include "platform/gl/display_link.h"
#include "platform/time/clock.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QScreen>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace cdk::gl {
namespace {

bool hasXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Runs work on a display link's render thread and waits for it.
class RenderHarness {
 public:
  RenderHarness() : surface_(QGuiApplication::primaryScreen()) {
    surface_.setGeometry(0, 0, 64, 48);
    surface_.show();
    link_ = std::make_unique<DisplayLink>(&surface_, 60, Clock::monotonic());
    link_->setFunctions([] {}, [this](const FrameTiming& t) { return frame(t); }, [this] { cleanup(); });
  }
  ~RenderHarness() { link_->stop(); }

  bool start() { return link_->start(); }
  DisplayLink& link() { return *link_; }

  // Runs fn once on the render thread (context current); waits up to 5 s.
  bool runOnRenderThread(std::function<void(QOpenGLExtraFunctions*)> fn) {
    std::unique_lock lock(m_);
    job_ = std::move(fn);
    done_ = false;
    return cv_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; });
  }
  std::atomic<int> cleanups{0};

 private:
  bool frame(const FrameTiming&) {
    std::function<void(QOpenGLExtraFunctions*)> job;
    {
      std::lock_guard lock(m_);
      job.swap(job_);
    }
    if (!job) return false;
    job(QOpenGLContext::currentContext()->extraFunctions());
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    return false;
  }
  void cleanup() { ++cleanups; }

  RenderSurface surface_;
  std::unique_ptr<DisplayLink> link_;
  std::mutex m_;
  std::condition_variable cv_;
  std::function<void(QOpenGLExtraFunctions*)> job_;
  bool done_ = false;
};

GLuint solidTexture(QOpenGLExtraFunctions* gl, const QVector4D& c) {
  GLuint t = 0;
  const unsigned char px[4] = {static_cast<unsigned char>(std::lround(c.x() * 255)),
                               static_cast<unsigned char>(std::lround(c.y() * 255)),
                               static_cast<unsigned char>(std::lround(c.z() * 255)),
                               static_cast<unsigned char>(std::lround(c.w() * 255))};
  gl->glGenTextures(1, &t);
  gl->glBindTexture(GL_TEXTURE_2D, t);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  return t;
}

QVector4D readCentre(QOpenGLExtraFunctions* gl, const QSize& size) {
  unsigned char px[4] = {};
  gl->glReadPixels(size.width() / 2, size.height() / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  return QVector4D(px[0], px[1], px[2], px[3]) / 255.0f;
}

TEST(CompositeShader, MatchesTheReferenceForEachDissolveAndMode) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  RenderHarness h;
  ASSERT_TRUE(h.start());

  // Premultiplied solid colours: the current clip red, the loop clip green,
  // the next clip blue at half alpha (a fade).
  const QVector4D red(1, 0, 0, 1), green(0, 1, 0, 1), halfBlue(0, 0, 0.5f, 0.5f);
  struct Case {
    const char* name;
    CompositeFrame frame;
    int mode;  // 0 composite
  };
  auto tex = CompositeSource::layer(1);  // stands for "the case's texture"
  const Case cases[] = {
      {"current alone", {0, 0, 1, tex, CompositeSource::black(), CompositeSource::black(), true}, 0},
      {"loop dissolve at 0.25", {0.25f, 0, 1, tex, tex, CompositeSource::black(), true}, 0},
      {"next dissolve at 0.6", {0, 0.6f, 1, tex, CompositeSource::black(), tex, true}, 0},
      {"next dissolve over a half-faded next", {0, 1, 1, tex, CompositeSource::black(), tex, true}, 0},
      {"master at 0.3 (End All fading)", {0, 0, 0.3f, tex, CompositeSource::black(), CompositeSource::black(), true}, 0},
      {"End All at 0: master 0 is black", {0, 0, 0, tex, tex, tex, true}, 0},
      {"nothing drawn into the next dissolve yet", {0, 0, 1, tex, CompositeSource::black(), CompositeSource::black(), false}, 0},
      {"an empty layer is transparent over black", {0, 0.5f, 1, CompositeSource::layer(0), CompositeSource::black(), tex, true}, 0},
      {"times outside [0, 1] are clamped", {-3, 7, 2, tex, tex, tex, true}, 0},
      {"mode 5 is black", {0, 0, 1, tex, CompositeSource::black(), CompositeSource::black(), true}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVector4D got, expected;
    ASSERT_TRUE(h.runOnRenderThread([&](QOpenGLExtraFunctions* gl) {
      const QSize size(64, 48);
      GLuint fbo = 0, target = 0;
      gl->glGenTextures(1, &target);
      gl->glBindTexture(GL_TEXTURE_2D, target);
      gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      gl->glGenFramebuffers(1, &fbo);
      gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
      const GLuint r = solidTexture(gl, red), g = solidTexture(gl, green), b = solidTexture(gl, halfBlue);
      CompositeFrame f = c.frame;
      auto bind = [](CompositeSource& s, GLuint t) {
        if (s.kind == CompositeSource::Texture) s.texture = t;
      };
      bind(f.loopImage, r);
      bind(f.loopTarget, g);
      bind(f.nextTarget, b);
      CompositeRenderer renderer;
      ASSERT_TRUE(renderer.create());
      if (c.mode == 0)
        renderer.draw(f, size);
      else
        ASSERT_TRUE(CompositeRenderer::clearForMode(c.mode, size));
      got = readCentre(gl, size);
      expected = c.mode == 5 ? QVector4D(0, 0, 0, 1) : compositeReference(f, red, green, halfBlue);
      renderer.release();
      GLuint ts[] = {r, g, b, target};
      gl->glDeleteTextures(4, ts);
      gl->glBindFramebuffer(GL_FRAMEBUFFER, QOpenGLContext::currentContext()->defaultFramebufferObject());
      gl->glDeleteFramebuffers(1, &fbo);
    }));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], expected[i], 1.5 / 255) << "channel " << i;
  }
}

TEST(CompositeReference, DissolvesAsDocumented) {
  const QVector4D red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1);
  auto t = CompositeSource::layer(1);
  CompositeFrame f{0.5f, 0.5f, 0.5f, t, t, t, true};
  // loop: (0.5, 0.5, 0), next: (0.25, 0.25, 0.5), master over black: half.
  const QVector4D out = compositeReference(f, red, green, blue);
  EXPECT_FLOAT_EQ(out.x(), 0.125f);
  EXPECT_FLOAT_EQ(out.y(), 0.125f);
  EXPECT_FLOAT_EQ(out.z(), 0.25f);
  EXPECT_FLOAT_EQ(out.w(), 1.0f);
}

TEST(DisplayLink, TicksWithItsContextAndStopsCleanly) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  RenderHarness h;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(h.start());
    const quint64 before = h.link().ticks();
    bool current = false;
    ASSERT_TRUE(h.runOnRenderThread([&](QOpenGLExtraFunctions*) {
      current = QOpenGLContext::currentContext() != nullptr &&
                QOpenGLContext::currentContext()->thread() == QThread::currentThread();
    }));
    EXPECT_TRUE(current) << "the render thread owns its context";
    ASSERT_TRUE(h.runOnRenderThread([](QOpenGLExtraFunctions*) {}));
    EXPECT_GT(h.link().ticks(), before) << "the first job's tick was counted before the second ran";
    EXPECT_FALSE(h.link().renderer().isEmpty());
    h.link().stop();
    EXPECT_FALSE(h.link().isRunning());
    EXPECT_EQ(h.cleanups.load(), round + 1) << "clean-up runs once per run";
  }
}

TEST(FrameReadback, CopiesEachFrameAtTheMonitorSizeMadeOncePerSize) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  RenderHarness h;
  ASSERT_TRUE(h.start());
  FrameReadback copy;
  ASSERT_TRUE(h.runOnRenderThread([&](QOpenGLExtraFunctions* gl) {
    const QSize size(64, 48);
    GLuint fbo = 0, target = 0;
    gl->glGenTextures(1, &target);
    gl->glBindTexture(GL_TEXTURE_2D, target);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 48, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl->glGenFramebuffers(1, &fbo);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    for (int i = 0; i < 3; ++i) {
      gl->glClearColor(0, 1, 0, 1);
      gl->glClear(GL_COLOR_BUFFER_BIT);
      gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
      copy.capture(size, QSize(32, 24));
      gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
    copy.release();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, QOpenGLContext::currentContext()->defaultFramebufferObject());
    gl->glDeleteFramebuffers(1, &fbo);
    gl->glDeleteTextures(1, &target);
  }));
  EXPECT_EQ(copy.frames(), 3u);
  EXPECT_EQ(copy.allocations(), 1);
  const QImage img = copy.latest();
  ASSERT_EQ(img.size(), QSize(32, 24));
  EXPECT_EQ(img.pixelColor(16, 12), QColor(0, 255, 0));
}

}  // namespace
}  // namespace cdk::gl
