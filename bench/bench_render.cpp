// The program output's render loop.
//
// view: the program view at 1920x1080 ticking at 60 Hz for 10 s while it
// mixes two playing 1080p clips (two real layers, default geometry and
// levels, the mix at its half way mark and moving): the transition tick, the
// layers' frame pulls and filter chain, the composite and the swap, all on
// the view's render thread.
// reference: the same display link (same window, same pacing) running a bare
// loop that uploads the same two decoded 1080p frames every refresh and
// draws them blended by a one-line mix shader.
//
// present: the same display link clearing and swapping each refresh, for
// the cost of putting a 1080p frame on the screen at all (the floor under
// both loops' swap times).
//
// monitor: the view again with the local program monitor attached, a
// 332x186 window in a show window on the first screen: each drawn frame is
// also blitted down to the monitor's size by the view's render thread, read
// back on its next refresh and posted to the monitor, whose own thread draws
// it. The read-back must cost the render thread no missed refresh.
//
// Each run counts from its first refresh (the output's set-up before it is
// not a refresh), the first refresh included.
//
// Figures: render-thread CPU per frame of the view over that of the
// reference, and the view's refreshes whose work overran one period.
// Prints RESULT render_cpu_ratio and RESULT render_missed_refreshes, the
// monitor run's RESULT render_monitor_missed_refreshes and
// RESULT render_monitor_cpu_ratio (its CPU per tick over the run without a
// monitor), and
// the CPU time the virtual machine's host took meanwhile (late refreshes of
// both loops follow it).
//
// Prints the colour path that ran (chosen from the output screen's GL
// renderer, or forced by CDK_COLOUR_PATH).
//
// Needs an X server with GL (software GL is fine); without DISPLAY it starts
// its own Xvfb.
#include "records/qvr_roll.h"
#include "engine/cdk_layer.h"
#include "engine/cdk_video_view.h"
#include "output/local_program_monitor.h"
#include "platform/gl/colour_path.h"
#include "platform/gl/display_link.h"
#include "platform/screens/gl_probe.h"
#include "platform/media/media_init.h"
#include "platform/media/media_player.h"
#include "platform/time/clock.h"

#include "support/media_fixtures.h"
#include "support/own_display.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

using namespace cdk;

namespace {

constexpr double kRunSeconds = 10;
const QSize kSize(1920, 1080);

struct RunFigures {
  quint64 ticks = 0;
  quint64 missed = 0;
  double cpu = 0;
  quint64 drawn = 0;
  double frameMs = 0, swapMs = 0;
  double processCpu = 0;  // the whole program's CPU over the run (decoding too)
  double stolen = 0;      // CPU seconds the virtual machine's host took from all cores over the run
  double layerMs = 0;  // of the work: the layers' frame pulls
  int layerFrames = 0;  // wall time per tick in the frame work and in the swap
  quint64 monitorFrames = 0;  // pictures drawn into the monitor
  double cpuPerFrameMs() const { return ticks ? cpu * 1000 / double(ticks) : 0; }
};

// The host's share of a virtual machine's CPU time so far (all cores; 0
// where the kernel does not count it).
double stolenSeconds() {
  FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return 0;
  unsigned long long v[8] = {};
  const int n = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                            &v[6], &v[7]);
  std::fclose(f);
  const long hz = sysconf(_SC_CLK_TCK);
  return n == 8 && hz > 0 ? double(v[7]) / double(hz) : 0;
}

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The display link's counters over its run.
void readLink(const gl::DisplayLink& link, RunFigures& f) {
  f.ticks = link.ticks();
  f.missed = link.missedRefreshes();
  f.cpu = link.threadCpuSeconds();
  f.frameMs = link.frameSeconds() * 1000 / double(std::max<quint64>(1, f.ticks));
  f.swapMs = link.swapSeconds() * 1000 / double(std::max<quint64>(1, f.ticks));
}

// Pumps events until the link's first tick (its set-up done) or 10 s.
void waitForFirstTick(const gl::DisplayLink& link) {
  QElapsedTimer t;
  t.start();
  while (link.ticks() == 0 && t.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
}

void pump(double seconds) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < seconds * 1000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

QScreen* bigScreen() {
  for (QScreen* s : QGuiApplication::screens())
    if (s->geometry().width() >= kSize.width() && s->geometry().height() >= kSize.height()) return s;
  return QGuiApplication::primaryScreen();
}

// ---- the reference: two uploads and a one-line mix per refresh

class BareMix {
 public:
  BareMix(const QImage& a, const QImage& b) : a_(a.convertToFormat(QImage::Format_RGBA8888)), b_(b.convertToFormat(QImage::Format_RGBA8888)) {}

  void init() {
    auto* gl = QOpenGLContext::currentContext()->extraFunctions();
    program_ = std::make_unique<QOpenGLShaderProgram>();
    program_->addShaderFromSourceCode(QOpenGLShader::Vertex, R"(#version 330 core
out vec2 uv;
void main() { vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)); uv = p; gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }
)");
    program_->addShaderFromSourceCode(QOpenGLShader::Fragment, R"(#version 330 core
in vec2 uv; out vec4 colour; uniform sampler2D a; uniform sampler2D b; uniform float t;
void main() { colour = mix(texture(a, uv), texture(b, uv), t); }
)");
    program_->link();
    program_->bind();
    program_->setUniformValue("a", 0);
    program_->setUniformValue("b", 1);
    program_->release();
    vao_ = std::make_unique<QOpenGLVertexArrayObject>();
    vao_->create();
    gl->glGenTextures(2, tex_);
    for (int i = 0; i < 2; ++i) {
      gl->glBindTexture(GL_TEXTURE_2D, tex_[i]);
      gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize.width(), kSize.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
  }

  bool frame(const gl::FrameTiming& timing) {
    auto* gl = QOpenGLContext::currentContext()->extraFunctions();
    const QImage* images[2] = {&a_, &b_};
    for (int i = 0; i < 2; ++i) {
      gl->glActiveTexture(GL_TEXTURE0 + i);
      gl->glBindTexture(GL_TEXTURE_2D, tex_[i]);
      gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSize.width(), kSize.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                          images[i]->constBits());
    }
    gl->glViewport(0, 0, timing.pixelSize.width(), timing.pixelSize.height());
    program_->bind();
    program_->setUniformValue("t", 0.5f);
    vao_->bind();
    gl->glDrawArrays(GL_TRIANGLES, 0, 3);
    vao_->release();
    program_->release();
    gl->glActiveTexture(GL_TEXTURE0);
    ++drawn;
    return true;
  }

  void cleanup() {
    auto* gl = QOpenGLContext::currentContext()->extraFunctions();
    gl->glDeleteTextures(2, tex_);
    vao_.reset();
    program_.reset();
  }

  quint64 drawn = 0;

 private:
  QImage a_, b_;
  std::unique_ptr<QOpenGLShaderProgram> program_;
  std::unique_ptr<QOpenGLVertexArrayObject> vao_;
  GLuint tex_[2] = {0, 0};
};

RunFigures runReference(const QImage& a, const QImage& b) {
  gl::RenderSurface surface(bigScreen());
  surface.setFlags(Qt::Window | Qt::FramelessWindowHint);
  surface.setGeometry(QRect(QPoint(0, 0), kSize));
  surface.show();
  pump(0.3);
  BareMix mix(a, b);
  gl::DisplayLink link(&surface, 60, Clock::monotonic());
  link.setFunctions([&] { mix.init(); }, [&](const gl::FrameTiming& t) { return mix.frame(t); }, [&] { mix.cleanup(); });
  if (!link.start()) return {};
  waitForFirstTick(link);
  const double cpu0 = processCpuSeconds(), stolen0 = stolenSeconds();
  pump(kRunSeconds);
  RunFigures f;
  f.processCpu = processCpuSeconds() - cpu0;
  f.stolen = stolenSeconds() - stolen0;
  readLink(link, f);
  link.stop();
  f.drawn = mix.drawn;
  return f;
}

// ---- the floor: a clear and a swap per refresh

RunFigures runPresent(double seconds) {
  gl::RenderSurface surface(bigScreen());
  surface.setFlags(Qt::Window | Qt::FramelessWindowHint);
  surface.setGeometry(QRect(QPoint(0, 0), kSize));
  surface.show();
  pump(0.3);
  std::atomic<quint64> drawn{0};
  gl::DisplayLink link(&surface, 60, Clock::monotonic());
  link.setFunctions([] {},
                    [&](const gl::FrameTiming& t) {
                      auto* gl = QOpenGLContext::currentContext()->functions();
                      gl->glViewport(0, 0, t.pixelSize.width(), t.pixelSize.height());
                      gl->glClearColor(0, 0, 0.2f, 1);
                      gl->glClear(GL_COLOR_BUFFER_BIT);
                      ++drawn;
                      return true;
                    },
                    [] {});
  if (!link.start()) return {};
  pump(seconds);
  RunFigures f;
  readLink(link, f);
  link.stop();
  f.drawn = drawn.load();
  return f;
}

// ---- the view

// A layer that keeps the wall time of its frame pulls (the layer's own share
// of the view's work).
class TimedLayer : public CDKLayer {
 public:
  bool renderImageForTime(double t) override {
    const double t0 = Clock::monotonic().now();
    const bool made = CDKLayer::renderImageForTime(t);
    seconds.store(seconds.load() + Clock::monotonic().now() - t0);
    if (made) made_.fetch_add(1);
    return made;
  }
  std::atomic<double> seconds{0};
  std::atomic<int> made_{0};
};

std::shared_ptr<QVRRoll> rollOf(const QString& path, double seconds) {
  auto r = std::make_shared<QVRRoll>();
  r->setPath(path);
  r->setHasVideo(true);
  r->setHasAudio(true);
  const MediaTime d = MediaTime::make(static_cast<qint64>(seconds * 25), 25);
  r->setAbsoluteDurationCMTime(d);
  r->setMarkInCMTime(MediaTime::make(0, 25));
  r->setMarkOutCMTime(d);
  return r;
}

RunFigures runView(const QString& path, double seconds, bool* playing, bool withMonitor = false) {
  CDKVideoView view(QRect(QPoint(0, 0), kSize));
  view.setViewName(QString::fromLatin1(CDKVideoView::kProgramName));
  view.setScreen(bigScreen());
  view.createSurface(bigScreen());
  view.surface()->setFlags(Qt::Window | Qt::FramelessWindowHint);
  view.surface()->setGeometry(QRect(QPoint(0, 0), kSize));
  view.surface()->show();
  view.createOpenGLContext();
  auto* a = new TimedLayer;
  auto* b = new TimedLayer;
  auto* c = new CDKLayer;
  view.setLayerA(a);
  view.setLayerB(b);
  view.setLayerC(c);
  view.setShowFades(true);
  view.setViewProgramMode(true);
  // The show window's monitor box, on the interface screen.
  std::unique_ptr<QWidget> showWindow;
  LocalProgramMonitor* monitor = nullptr;
  if (withMonitor) {
    showWindow = std::make_unique<QWidget>();
    showWindow->setScreen(QGuiApplication::primaryScreen());
    showWindow->setGeometry(0, 0, 352, 206);
    auto* box = new QWidget(showWindow.get());
    box->setGeometry(10, 10, 332, 186);
    monitor = new LocalProgramMonitor(QRect(0, 0, 332, 186), box);
    monitor->setHeightFactor(float(kSize.height()) / float(kSize.width()));
    showWindow->show();
    monitor->setMasterView(&view);
  }
  a->setRoll(rollOf(path, seconds));
  b->setRoll(rollOf(path, seconds));
  pump(1.0);  // players ready and prerolled
  a->setMovieRate(1);
  b->setMovieRate(1);
  // A mix under way: the outgoing clip follows a timed mix of 30 s, so the
  // dissolve moves from one half on through the run and is still mixing
  // (both layers playing) when the run ends.
  const double now = Clock::monotonic().now();
  view.core().update([now](TransitionState& s, CoreEffects&) {
    s.isTransitioningNext = true;
    s.transitionType = TransitionType::Mix;
    s.transitionDuration = -30;
    s.timedEnd = true;
    s.mixAnimation = {true, now - 15, 30};
  });
  view.turnOnDisplayLink();
  // The run counts from the first refresh: the set-up before it (shaders
  // made ahead, texture storage) is the output's start, not a refresh.
  waitForFirstTick(*view.displayLink());
  const double cpu0 = processCpuSeconds(), stolen0 = stolenSeconds();
  pump(kRunSeconds);
  RunFigures f;
  f.processCpu = processCpuSeconds() - cpu0;
  f.stolen = stolenSeconds() - stolen0;
  readLink(*view.displayLink(), f);
  f.drawn = view.framesDrawn();
  *playing = a->player() && b->player();
  f.layerMs = (a->seconds.load() + b->seconds.load()) * 1000 / double(std::max<quint64>(1, f.ticks));
  f.layerFrames = a->made_.load() + b->made_.load();
  if (monitor) f.monitorFrames = monitor->framesShown();
  showWindow.reset();  // the monitor detaches before it goes
  view.cleanUp();
  pump(0.2);
  media::waitForPlayerTeardowns();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  QProcess xvfb;
  if (!test::ensureDisplay(xvfb)) {
    std::printf("no DISPLAY and no Xvfb\n");
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("CDK_AUDIO_SINK", "fake");
  QApplication app(argc, argv);
  media::ensureInitialized();

  test::MediaFixtures fixtures;
  QElapsedTimer made;
  made.start();
  const int frames = 25 * 12;  // a little longer than the run
  const QString path = fixtures.movieH264_1080p(frames);
  if (path.isEmpty()) {
    std::printf("no 1080p movie: %s\n", qPrintable(fixtures.lastError()));
    return 1;
  }
  std::printf("1080p H.264 movie of %d frames made in %.1f s\n", frames, made.elapsed() / 1000.0);

  // The program's output screen chooses the colour path of the layers'
  // pictures, as in the program.
  QString renderer;
  openGLAcceleratedScreen(bigScreen(), &renderer);
  const gl::ColourPath colourPath = gl::chooseColourPath(renderer);
  std::printf("colour path: %s (renderer \"%s\"%s)\n", gl::colourPathName(colourPath), qPrintable(renderer),
              qEnvironmentVariableIsSet("CDK_COLOUR_PATH") ? ", CDK_COLOUR_PATH set" : "");

  bool playing = false;
  const RunFigures view = runView(path, frames / 25.0, &playing);
  bool monitorPlaying = false;
  const RunFigures withMonitor = runView(path, frames / 25.0, &monitorPlaying, true);
  const RunFigures ref = runReference(test::drawFrame(kSize, 1, Qt::red), test::drawFrame(kSize, 2, Qt::blue));
  const RunFigures present = runPresent(3);

  std::printf("view:      %llu ticks, %llu drawn, %llu missed, %.3f ms CPU per tick, %.2f ms work + %.2f ms swap "
              "per tick (layers playing: %s)\n",
              static_cast<unsigned long long>(view.ticks), static_cast<unsigned long long>(view.drawn),
              static_cast<unsigned long long>(view.missed), view.cpuPerFrameMs(), view.frameMs, view.swapMs,
              playing ? "yes" : "no");
  std::printf("           of the work %.2f ms per tick in the layers' pulls (%d new pictures)\n", view.layerMs,
              view.layerFrames);
  std::printf("monitor:   %llu ticks, %llu drawn, %llu missed, %.3f ms CPU per tick, %.2f ms work + %.2f ms swap "
              "per tick, %llu pictures in the monitor (layers playing: %s)\n",
              static_cast<unsigned long long>(withMonitor.ticks), static_cast<unsigned long long>(withMonitor.drawn),
              static_cast<unsigned long long>(withMonitor.missed), withMonitor.cpuPerFrameMs(), withMonitor.frameMs,
              withMonitor.swapMs, static_cast<unsigned long long>(withMonitor.monitorFrames),
              monitorPlaying ? "yes" : "no");
  std::printf("reference: %llu ticks, %llu drawn, %llu missed, %.3f ms CPU per tick, %.2f ms work + %.2f ms swap "
              "per tick\n",
              static_cast<unsigned long long>(ref.ticks), static_cast<unsigned long long>(ref.drawn),
              static_cast<unsigned long long>(ref.missed), ref.cpuPerFrameMs(), ref.frameMs, ref.swapMs);
  // The view draws only when a layer has a new picture (the clips run at
  // 25 fps); the costs of a drawn frame, against the floor of a bare swap.
  auto perDrawn = [](const RunFigures& f, double perTickMs) {
    return perTickMs * double(f.ticks) / double(std::max<quint64>(1, f.drawn));
  };
  std::printf("per drawn frame: view %.2f ms work + %.2f ms swap, with the monitor %.2f + %.2f\n",
              perDrawn(view, view.frameMs), perDrawn(view, view.swapMs), perDrawn(withMonitor, withMonitor.frameMs),
              perDrawn(withMonitor, withMonitor.swapMs));
  std::printf("per drawn frame: view %.2f ms work + %.2f ms swap, reference %.2f + %.2f, "
              "a bare clear and swap %.2f + %.2f (%llu missed of %llu)\n",
              perDrawn(view, view.frameMs), perDrawn(view, view.swapMs), perDrawn(ref, ref.frameMs),
              perDrawn(ref, ref.swapMs), perDrawn(present, present.frameMs), perDrawn(present, present.swapMs),
              static_cast<unsigned long long>(present.missed), static_cast<unsigned long long>(present.ticks));
  std::printf("whole program CPU over the run (decoding and the GL rasteriser's threads too): view %.2f s, "
              "reference %.2f s\n",
              view.processCpu, ref.processCpu);
  // A busy host shows as late refreshes of both loops: its share, to read
  // the missed refreshes by.
  std::printf("CPU taken by the virtual machine's host over the run (all cores): view %.2f s, with the monitor "
              "%.2f s, reference %.2f s\n",
              view.stolen, withMonitor.stolen, ref.stolen);
  const double ratio = ref.cpuPerFrameMs() > 0 ? view.cpuPerFrameMs() / ref.cpuPerFrameMs() : 0;
  std::printf("RESULT render_cpu_ratio %.3f\n", ratio);
  std::printf("RESULT render_missed_refreshes %llu\n", static_cast<unsigned long long>(view.missed));
  const double monitorRatio = view.cpuPerFrameMs() > 0 ? withMonitor.cpuPerFrameMs() / view.cpuPerFrameMs() : 0;
  std::printf("RESULT render_monitor_cpu_ratio %.3f\n", monitorRatio);
  std::printf("RESULT render_monitor_missed_refreshes %llu\n", static_cast<unsigned long long>(withMonitor.missed));
  std::fflush(stdout);
  if (xvfb.state() != QProcess::NotRunning) {
    xvfb.terminate();
    xvfb.waitForFinished(3000);
  }
  return 0;
}
