// The CPU cost of the program's allocator policy. The policy keeps large
// blocks as mappings of their own (a fixed mmap threshold) and the small
// blocks of the streaming threads in two arenas; two arenas mean threads
// wait on each other's arena lock, one arena per thread would not.
//
// Each run is a child process of this one, so that the allocator starts
// fresh: a program-view layer plays a 1080p25 H.264 clip with sound in real
// time, twice (the layer's roll set anew, so the pipeline and its threads are
// rebuilt as at a take), a thread pulling frames at 60 Hz as a render thread
// does. With the policy: the program's own (threshold and two arenas).
// Reference: the threshold alone, arenas as the allocator chooses them.
// Runs alternate (reference, policy, reference, ...) so that a change in the
// machine's load falls on both.
//
// RESULT lines: arena_max_cpu_ratio (process CPU per media second, policy /
// reference, the medians of the runs), arena_max_peak_rss_mb and
// reference_peak_rss_mb (the medians of the runs' peak resident memory),
// failures (runs that did not finish). No GL: the upload costs the same
// either way and is measured by bench-layer.

#include "engine/cdk_layer.h"
#include "platform/media/media_init.h"
#include "platform/media/media_player.h"
#include "records/qvr_roll.h"

#include "support/media_fixtures.h"
#include "support/remote_programs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using namespace cdk;

namespace {

constexpr int kFrames = 75;  // 3 s at 25 fps
constexpr double kFps = 25;
constexpr int kPlays = 2;
constexpr int kRounds = 3;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec) + u.ru_utime.tv_usec / 1e6 + double(u.ru_stime.tv_sec) + u.ru_stime.tv_usec / 1e6;
}

class BenchView : public CDKLayerDelegate {
 public:
  QEventLoop* loop = nullptr;
  QString viewName() const override { return QStringLiteral("programVideoView"); }
  bool showFades() const override { return true; }
  std::optional<bool> viewProgramMode() const override { return true; }
  bool freezeTemp() const override { return false; }
  bool isLooping() const override { return false; }
  void transitionPointReachedInLayer(CDKLayer*) override {}
  void movieDidEndInLayer(CDKLayer*) override {
    if (loop) loop->quit();
  }
  void updateShowControls() override {}
};

// One child run: prints "run <cpu s> <media s> <peak kB>", or fails.
int child(const QString& clip) {
  media::ensureInitialized();
  BenchView view;
  CDKLayer layer;
  layer.setDelegate(&view);
  layer.setOutputRect(QRectF());
  std::atomic<bool> stop{false};
  std::thread render([&] {
    auto next = std::chrono::steady_clock::now();
    while (!stop.load()) {
      layer.renderImageForTime(0);
      next += std::chrono::microseconds(16667);
      if (std::chrono::steady_clock::now() > next) next = std::chrono::steady_clock::now();
      std::this_thread::sleep_until(next);
    }
  });
  double cpu = 0;
  bool ok = true;
  for (int play = 0; play < kPlays && ok; ++play) {
    auto roll = std::make_shared<QVRRoll>();
    roll->setPath(clip);
    roll->setHasVideo(true);
    roll->setHasAudio(true);
    roll->setAbsoluteDurationCMTime(MediaTime::make(kFrames, int(kFps)));
    roll->setMarkInCMTime(MediaTime::make(0, 1));
    roll->setMarkOutCMTime(MediaTime::make(kFrames, int(kFps)));
    const double cpu0 = cpuSeconds();
    layer.setRoll(roll);
    auto player = layer.player();
    QElapsedTimer t;
    t.start();
    while (player->status() == media::MediaPlayer::Status::Loading && t.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(2);
    }
    layer.setMovieRate(1);
    QEventLoop loop;
    view.loop = &loop;
    QTimer::singleShot(int((kFrames / kFps + 20) * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    view.loop = nullptr;
    ok = t.elapsed() < (kFrames / kFps + 20) * 1000;
    // The teardown of the pipeline belongs to the cost.
    layer.setRoll(nullptr);
    player.reset();
    QCoreApplication::processEvents();
    media::waitForPlayerTeardowns();
    cpu += cpuSeconds() - cpu0;
  }
  stop = true;
  render.join();
  if (!ok) return 1;
  // The kernel's peak of this process image (ru_maxrss would keep the
  // parent's across exec).
  std::printf("run %.3f %.3f %ld\n", cpu, kPlays * kFrames / kFps, bench::procStatus(getpid(), "VmHWM:"));
  return 0;
}

struct Run {
  double cpuPerMediaSecond = 0;
  long peakKb = 0;
};

bool runChild(const QString& clip, bool policy, Run* out) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QCoreApplication::applicationFilePath(),
          {QStringLiteral("--child"), policy ? QStringLiteral("policy") : QStringLiteral("reference"), clip});
  if (!p.waitForFinished(120000) || p.exitCode() != 0) {
    p.kill();
    p.waitForFinished(5000);
    return false;
  }
  double cpu = 0, mediaSeconds = 0;
  long peak = 0;
  const QByteArray line = p.readAllStandardOutput().trimmed().split('\n').last();
  if (std::sscanf(line.constData(), "run %lf %lf %ld", &cpu, &mediaSeconds, &peak) != 3 || mediaSeconds <= 0)
    return false;
  out->cpuPerMediaSecond = cpu / mediaSeconds;
  out->peakKb = peak;
  return true;
}

template <typename T>
T median(std::vector<T> v) {
  if (v.empty()) return T();
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    // Before any thread, as the program's main() does.
    if (std::strcmp(argv[2], "policy") == 0)
      media::setAllocatorPolicy();
    else
      mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    qputenv("CDK_AUDIO_SINK", "fake");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return child(QString::fromLocal8Bit(argv[3]));
  }
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  test::MediaFixtures fixtures;
  const QString clip = fixtures.movieH264_1080p(kFrames);
  if (clip.isEmpty()) {
    std::printf("cannot make the clip: %s\n", qPrintable(fixtures.lastError()));
    return 1;
  }
  std::vector<double> cpu[2];
  std::vector<long> peak[2];
  int failures = 0;
  for (int round = 0; round < kRounds; ++round)
    for (const bool policy : {false, true}) {
      Run r;
      if (!runChild(clip, policy, &r)) {
        ++failures;
        std::printf("round %d, %s: the run did not finish\n", round + 1, policy ? "policy" : "reference");
        continue;
      }
      cpu[policy].push_back(r.cpuPerMediaSecond);
      peak[policy].push_back(r.peakKb);
      std::printf("round %d, %-9s %.3f CPU s per media s, peak %.1f MB\n", round + 1,
                  policy ? "policy:" : "reference:", r.cpuPerMediaSecond, r.peakKb / 1024.0);
    }
  const double ref = median(cpu[0]);
  std::printf("RESULT arena_max_cpu_ratio %.3f\n", ref > 0 ? median(cpu[1]) / ref : 0.0);
  std::printf("RESULT arena_max_peak_rss_mb %.1f\n", median(peak[1]) / 1024.0);
  std::printf("RESULT reference_peak_rss_mb %.1f\n", median(peak[0]) / 1024.0);
  std::printf("RESULT failures %d\n", failures);
  return 0;
}
