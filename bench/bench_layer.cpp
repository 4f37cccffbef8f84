// One layer playing a 1080p H.264 clip in real time.
//
// Layer run: a program-view layer plays the clip; a render thread ticks at
// 60 Hz as a display link does, runs the layer's frame pull (fades, times,
// transition point) and uploads every new picture of its frame slot into
// GL textures as the filter chain takes them: RGBx pictures converted on
// the streaming threads, or the decoder's YUV planes, whichever colour path
// the GL renderer chose (CDK_COLOUR_PATH forces one). Shading is left to
// the render benchmark: on software GL it is CPU work of its own.
// Reference: plain GStreamer decoding the same clip and converting it to the
// same picture format into fake sinks in real time, so that the ratio is
// the layer's own overhead. Both runs are measured in process CPU seconds
// per second of media, three of each in turns; the ratio is of the medians.
//
// Prints the colour path that ran, RESULT layer_cpu_ratio (layer /
// reference), RESULT layer_dropped_frames (pictures of the clip the
// render thread never got) and RESULT layer_floor_ratio (the reference plus
// only the uploads of its pictures, against the reference: what no layer
// on this renderer can go under). Needs an X display for GL; without one the
// upload is left out (said so) and the path is the one forced or RGBx.
#include "records/qvr_roll.h"
#include "engine/cdk_layer.h"
#include "platform/gl/colour_path.h"
#include "platform/gl/filter_chain.h"
#include "platform/media/media_file.h"
#include "platform/media/media_init.h"
#include "platform/media/media_player.h"

#include "support/media_fixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QThread>

#include <gst/gst.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

using namespace cdk;

namespace {

constexpr int kFrames = 150;  // 6 s at 25 fps
constexpr double kFps = 25;
constexpr int kRuns = 3;  // of each, in turns

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec) + u.ru_utime.tv_usec / 1e6 + double(u.ru_stime.tv_sec) + u.ru_stime.tv_usec / 1e6;
}

void pumpUntil(const std::function<bool()>& done, double limitSeconds) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limitSeconds * 1000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
}

struct Reference {
  GstElement* pipeline;
  const char* format;  // the pictures' format, as the layer's player makes them
};

// Pictures converted as the player converts them (on all cores), sound and
// pictures into fake sinks that keep time.
void padAdded(GstElement*, GstPad* pad, gpointer data) {
  auto* ref = static_cast<Reference*>(data);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const bool video = caps && g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/");
  if (caps) gst_caps_unref(caps);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  g_object_set(sink, "sync", TRUE, nullptr);
  GstElement* first = sink;
  gst_bin_add(GST_BIN(ref->pipeline), sink);
  if (video) {
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    g_object_set(convert, "n-threads", 0u, nullptr);
    GstCaps* want = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, ref->format, nullptr);
    g_object_set(filter, "caps", want, nullptr);
    gst_caps_unref(want);
    gst_bin_add_many(GST_BIN(ref->pipeline), convert, filter, nullptr);
    gst_element_link_many(convert, filter, sink, nullptr);
    gst_element_sync_state_with_parent(filter);
    gst_element_sync_state_with_parent(convert);
    first = convert;
  }
  gst_element_sync_state_with_parent(sink);
  GstPad* sinkPad = gst_element_get_static_pad(first, "sink");
  gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
}

// CPU seconds of decoding the clip to fake sinks in real time.
double referenceRun(const QString& path, const char* format, double* wall) {
  const media::LocalFile file = media::checkLocalFile(path);
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* decoder = gst_element_factory_make("uridecodebin", nullptr);
  gst_bin_add(GST_BIN(pipeline), decoder);
  g_object_set(decoder, "uri", file.uri.constData(), nullptr);
  Reference ref{pipeline, format};
  g_signal_connect(decoder, "pad-added", G_CALLBACK(padAdded), &ref);
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* m = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
  if (m) gst_message_unref(m);
  const double cpu0 = cpuSeconds();
  QElapsedTimer t;
  t.start();
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  m = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (m) gst_message_unref(m);
  const double cpu = cpuSeconds() - cpu0;
  *wall = t.nsecsElapsed() / 1e9;
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  return cpu;
}

class BenchView : public CDKLayerDelegate {
 public:
  std::atomic<bool> ended{false};
  QEventLoop* loop = nullptr;
  QString viewName() const override { return QStringLiteral("programVideoView"); }
  bool showFades() const override { return true; }
  std::optional<bool> viewProgramMode() const override { return true; }
  bool freezeTemp() const override { return false; }
  bool isLooping() const override { return false; }
  void transitionPointReachedInLayer(CDKLayer*) override {}
  void movieDidEndInLayer(CDKLayer*) override {
    ended = true;
    if (loop) loop->quit();
  }
  void updateShowControls() override {}
};

struct LayerRun {
  double cpu = 0;
  int dropped = 0;
};

// CPU seconds of the layer playing the clip to its end, its pictures pulled
// and uploaded by a render thread ticking at 60 Hz.
LayerRun layerRun(const QString& clip, bool gl, QOpenGLContext* context, QOffscreenSurface* surface) {
  const double media = kFrames / kFps;
  BenchView view;
  CDKLayer layer;
  layer.setDelegate(&view);
  layer.setOutputRect(QRectF());  // the layer draws nothing itself: see above
  auto roll = std::make_shared<QVRRoll>();
  roll->setPath(clip);
  roll->setHasVideo(true);
  roll->setHasAudio(true);
  roll->setAbsoluteDurationCMTime(MediaTime::make(kFrames, int(kFps)));
  roll->setMarkInCMTime(MediaTime::make(0, 1));
  roll->setMarkOutCMTime(MediaTime::make(kFrames, int(kFps)));
  layer.setRoll(roll);
  auto player = layer.player();
  pumpUntil([&] { return player->status() != media::MediaPlayer::Status::Loading; }, 20);

  std::atomic<bool> stop{false};
  std::set<int64_t> seen;
  std::atomic<int> lateTicks{0};
  int64_t renderNs = 0;
  if (gl) context->moveToThread(nullptr);
  std::thread render([&] {
    if (gl) {
      context->moveToThread(QThread::currentThread());
      context->makeCurrent(surface);
    }
    gl::FilterChain chain;
    uint64_t uploaded = 0;
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    const auto period = std::chrono::microseconds(16667);
    while (!stop.load()) {
      const auto u0 = clock::now();
      const bool rendered = layer.renderImageForTime(0);
      if (rendered && gl) {
        const media::VideoFrame f = player->lastFrame();
        if (!f.isNull() && f.serial() != uploaded) {
          chain.upload(f);
          uploaded = f.serial();
          context->functions()->glFinish();
        }
      }
      renderNs += std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - u0).count();
      if (rendered) {
        const media::VideoFrame f = player->lastFrame();
        if (f.streamTimeNs() >= 0) seen.insert(std::llround(f.streamTimeNs() * kFps / 1e9));
      }
      next += period;
      if (clock::now() > next + period) {
        lateTicks.fetch_add(1);
        next = clock::now();
      }
      std::this_thread::sleep_until(next);
    }
    if (gl) {
      chain.release();
      layer.releaseGLResources();
      context->doneCurrent();
      context->moveToThread(nullptr);
    }
  });

  const double cpu0 = cpuSeconds();
  QElapsedTimer t;
  t.start();
  layer.setMovieRate(1);
  // Wait in the event loop as the program does (no polling of our own).
  QEventLoop loop;
  view.loop = &loop;
  QTimer::singleShot(int((media + 20) * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  const double layerCpu = cpuSeconds() - cpu0;
  const double wall = t.nsecsElapsed() / 1e9;
  QThread::msleep(100);  // the last picture is on screen until the next tick
  stop = true;
  render.join();
  if (gl) context->moveToThread(QCoreApplication::instance()->thread());
  layer.setRoll(nullptr);
  QCoreApplication::processEvents();
  media::waitForPlayerTeardowns();

  std::printf("layer:     %.3f CPU s per media s (%.2f s wall), %zu of %d pictures, %d late ticks, %llu QoS drops, "
              "render thread %.2f ms per picture (frame pull and upload)\n",
              layerCpu / media, wall, seen.size(), kFrames, lateTicks.load(),
              static_cast<unsigned long long>(player->droppedFrames()), renderNs / 1e6 / kFrames);
  return {layerCpu, std::max(0, kFrames - int(seen.size()))};
}

// The floor of the layer's own cost on this renderer: only the uploads, each
// picture of the clip's size put into a texture as the filter chain puts it
// (RGBx in one texture, or I420 in three planes), with no decoding and no
// frame pulls; CPU seconds for the clip's pictures.
double bareUploadCpu(QOpenGLContext* context, QOffscreenSurface* surface, bool yuv) {
  if (!context->makeCurrent(surface)) return 0;
  QOpenGLFunctions* gl = context->functions();
  struct Plane {
    int w, h, bytesPerPixel;
  };
  const std::vector<Plane> planes = yuv ? std::vector<Plane>{{1920, 1080, 1}, {960, 540, 1}, {960, 540, 1}}
                                        : std::vector<Plane>{{1920, 1080, 4}};
  std::vector<GLuint> textures(planes.size());
  gl->glGenTextures(GLsizei(textures.size()), textures.data());
  std::vector<std::vector<unsigned char>> data;
  for (size_t i = 0; i < planes.size(); ++i) {
    const Plane& p = planes[i];
    data.emplace_back(size_t(p.w) * p.h * p.bytesPerPixel, static_cast<unsigned char>(40 + 30 * i));
    const GLenum format = p.bytesPerPixel == 4 ? GL_RGBA : GL_RED;
    const GLint internal = p.bytesPerPixel == 4 ? GL_RGBA8 : GL_R8;
    gl->glBindTexture(GL_TEXTURE_2D, textures[i]);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, internal, p.w, p.h, 0, format, GL_UNSIGNED_BYTE, data.back().data());
  }
  gl->glFinish();
  gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const double cpu0 = cpuSeconds();
  for (int n = 0; n < kFrames; ++n) {
    for (size_t i = 0; i < planes.size(); ++i) {
      const Plane& p = planes[i];
      data[i][size_t(n) % data[i].size()] ^= 1;  // a new picture each time
      gl->glBindTexture(GL_TEXTURE_2D, textures[i]);
      gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p.w, p.h, p.bytesPerPixel == 4 ? GL_RGBA : GL_RED,
                          GL_UNSIGNED_BYTE, data[i].data());
    }
    gl->glFinish();
  }
  const double cpu = cpuSeconds() - cpu0;
  gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl->glBindTexture(GL_TEXTURE_2D, 0);
  gl->glDeleteTextures(GLsizei(textures.size()), textures.data());
  context->doneCurrent();
  return cpu;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("CDK_AUDIO_SINK", "fake");
  QApplication app(argc, argv);
  media::ensureInitialized();

  test::MediaFixtures fixtures;
  std::printf("making a %d-frame 1080p H.264 clip...\n", kFrames);
  std::fflush(stdout);
  const QString clip = fixtures.movieH264_1080p(kFrames);
  if (clip.isEmpty()) {
    std::printf("cannot make the clip: %s\n", qPrintable(fixtures.lastError()));
    return 1;
  }
  const double media = kFrames / kFps;

  // GL for the render thread: an offscreen surface made here, the context
  // moved to the thread. Its renderer chooses the colour path, as the
  // program's output screen does.
  auto surface = std::make_unique<QOffscreenSurface>();
  surface->create();
  auto context = std::make_unique<QOpenGLContext>();
  const bool gl = qEnvironmentVariableIsEmpty("CDK_BENCH_NO_GL") && context->create();
  if (!gl) std::printf("no GL context: the layer run leaves the texture upload out\n");
  QString renderer;
  if (gl && context->makeCurrent(surface.get())) {
    const auto* text = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
    renderer = QString::fromLatin1(text ? text : "");
    context->doneCurrent();
  }
  const gl::ColourPath path = gl ? gl::chooseColourPath(renderer) : gl::chosenColourPath();
  const bool yuv = path == gl::ColourPath::Yuv;
  std::printf("colour path: %s (renderer \"%s\"%s)\n", gl::colourPathName(path), qPrintable(renderer),
              qEnvironmentVariableIsSet("CDK_COLOUR_PATH") ? ", CDK_COLOUR_PATH set" : "");

  // The reference and the layer in turns, three runs each, so that a
  // moment of the machine or the order of the runs does not make the ratio.
  std::vector<double> refCpus, layerCpus;
  int dropped = 0;
  for (int run = 0; run < kRuns; ++run) {
    double refWall = 0;
    const double refCpu = referenceRun(clip, yuv ? "I420" : "RGBx", &refWall);
    std::printf("reference: %.3f CPU s per media s (%.2f s wall), decoded and converted to %s\n", refCpu / media,
                refWall, yuv ? "I420" : "RGBx");
    const LayerRun l = layerRun(clip, gl, context.get(), surface.get());
    refCpus.push_back(refCpu);
    layerCpus.push_back(l.cpu);
    dropped = std::max(dropped, l.dropped);
    std::fflush(stdout);
  }
  const double uploadCpu = gl ? bareUploadCpu(context.get(), surface.get(), yuv) : 0.0;
  context.reset();
  const double refCpu = median(refCpus), layerCpu = median(layerCpus);
  std::printf("medians of %d runs: reference %.3f, layer %.3f CPU s per media s\n", kRuns, refCpu / media,
              layerCpu / media);
  std::printf("floor: the uploads alone take %.2f ms of CPU per picture; reference and uploads %.3f CPU s per "
              "media s\n",
              uploadCpu * 1000 / kFrames, (refCpu + uploadCpu) / media);
  std::printf("RESULT layer_cpu_ratio %.3f\n", refCpu > 0 ? layerCpu / refCpu : 0.0);
  std::printf("RESULT layer_dropped_frames %d\n", dropped);
  std::printf("RESULT layer_floor_ratio %.3f\n", refCpu > 0 ? (refCpu + uploadCpu) / refCpu : 0.0);
  return 0;
}
