// Gapless cuts on the program output.
//
// The 1080p clips of the cases table below (movies with frame numbers from
// their first number, stills drawn the same way, each with its own band
// colour) are taken to air in the table's order, round and round, 200 cuts
// in all after the first take out of black, so that movie to movie, movie
// to still, still to still and still to movie cuts all come: each is cued
// (the program view loads it into its next layer: a movie prerolls paused
// at its first frame, a still is read), then taken by the document's road
// of a take (guarded Take, 0.01 s, the view's take, a cut 0.1 s later)
// while the clip before it is on air. The program view is the real one: its
// render thread, its layers on GStreamer, the composite, drawn into a
// 1920x1080 window; every drawn frame is read back small and decoded (band colour, frame number) on the render thread.
//
// For each cut:
// - the ideal refresh is the first refresh that begins after the cut is
//   armed (the moment the view starts the next layer and arms the swap);
// - late refreshes: refreshes from the ideal one until the new clip's first
//   frame is on screen (0 when it is on the ideal refresh);
// - black frames: refreshes showing black (or a picture of neither clip)
//   from the ideal refresh until the next take, so a flash after the swap
//   counts as well as a gap before it; stale: refreshes in that window still
//   showing the old clip (the late ones that are not black);
// - take to first frame: from the Take to the display time of the refresh
//   that first shows the new clip, next to the same figure for the ideal
//   refresh (the reference) and the floor of the road (0.01 s + 0.1 s);
// - the new clip's first frame must be its first frame (no frame skipped)
//   and by the next take a movie must have moved on.
//
// Prints the distributions, then RESULT cut_late_refreshes_max,
// RESULT cut_black_frames and RESULT take_to_first_frame_ms (median).
//
// CDK_BENCH_CUTS=<n> runs n cuts instead of 200; CDK_BENCH_TRACE=1 prints the
// refreshes around the first cuts and around every late one (band R red, B
// blue, G green, Y yellow, K black, ? other; the frame number; "-" a refresh
// that drew nothing).
//
// Needs an X server with GL (software GL is fine); without DISPLAY it starts
// its own Xvfb.
#include "records/qvr_roll.h"
#include "records/show.h"
#include "engine/cdk_layer.h"
#include "engine/cdk_video_view.h"
#include "engine/program_control.h"
#include "platform/gl/display_link.h"
#include "platform/media/media_init.h"
#include "platform/media/media_player.h"
#include "platform/time/clock.h"

#include "support/fake_program_host.h"
#include "support/media_fixtures.h"
#include "support/own_display.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QThread>


#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace cdk;

namespace {

const int kCuts = qEnvironmentVariableIntValue("CDK_BENCH_CUTS") > 0 ? qEnvironmentVariableIntValue("CDK_BENCH_CUTS") : 200;
const QSize kSize(1920, 1080);
const QSize kReadback(192, 108);
enum class Seen : char { Red = 'R', Blue = 'B', Green = 'G', Yellow = 'Y', Black = 'K', Other = '?' };

// The clips, taken in this order, round and round.
struct ClipCase {
  const char* name;
  bool still;
  QColor band;
  Seen seen;
  int firstNumber;
};
const ClipCase kClips[] = {
    {"cut-red", false, QColor(255, 0, 0), Seen::Red, 0},
    {"cut-still-green", true, QColor(0, 255, 0), Seen::Green, 2000},
    {"cut-still-yellow", true, QColor(255, 255, 0), Seen::Yellow, 3000},
    {"cut-blue", false, QColor(0, 0, 255), Seen::Blue, 1000},
};
constexpr int kClipCount = int(sizeof(kClips) / sizeof(kClips[0]));

struct Refresh {
  double now = 0;
  double displayTime = 0;
  bool drew = false;
  Seen seen = Seen::Black;
  int number = -1;
};

// Every refresh of the program view, written by its render thread.
class RefreshLog {
 public:
  RefreshLog() : records_(60 * 120) {}
  void add(const Refresh& r) {
    const size_t n = count_.load(std::memory_order_relaxed);
    if (n >= records_.size()) return;
    records_[n] = r;
    count_.store(n + 1, std::memory_order_release);
  }
  size_t count() const { return count_.load(std::memory_order_acquire); }
  const Refresh& at(size_t i) const { return records_[i]; }
  bool full() const { return count() >= records_.size(); }

 private:
  std::vector<Refresh> records_;
  std::atomic<size_t> count_{0};
};

Seen classify(const QImage& image, int* number) {
  const QColor band = test::readBandColour(image);
  *number = test::readFrameNumber(image);
  const int r = band.red(), g = band.green(), b = band.blue();
  if (r < 16 && g < 16 && b < 16) return Seen::Black;
  if (r > 150 && g > 150 && b < 90) return Seen::Yellow;
  if (r > 150 && g < 90 && b < 90) return Seen::Red;
  if (b > 150 && r < 90 && g < 90) return Seen::Blue;
  if (g > 150 && r < 90 && b < 90) return Seen::Green;
  return Seen::Other;
}

// A layer that tells when the view starts it for a cut.
class WatchedLayer : public CDKLayer {
 public:
  explicit WatchedLayer(std::atomic<double>* playedAt) : playedAt_(playedAt) {}
  void play() override {
    CDKLayer::play();
    playedAt_->store(Clock::monotonic().now());
  }

 private:
  std::atomic<double>* playedAt_;
};

std::shared_ptr<QVRRoll> rollOf(const QString& path, const QString& name, int frames, bool still) {
  auto r = std::make_shared<QVRRoll>();
  r->setPath(path);
  r->setName(name);
  r->setHasVideo(!still);
  r->setHasAudio(false);
  r->setHasImage(still);
  r->setFreeze(still);
  const MediaTime d = MediaTime::make(frames, 25);
  r->setAbsoluteDurationCMTime(d);
  r->setMarkInCMTime(MediaTime::make(0, 25));
  r->setMarkOutCMTime(d);
  return r;
}

QScreen* bigScreen() {
  for (QScreen* s : QGuiApplication::screens())
    if (s->geometry().width() >= kSize.width() && s->geometry().height() >= kSize.height()) return s;
  return QGuiApplication::primaryScreen();
}

void pumpFor(double seconds) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < seconds * 1000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(500);
  }
}

template <typename F>
bool pumpUntil(F done, double seconds) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > seconds * 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    QThread::usleep(250);
  }
  return true;
}

// The next layer holds its clip prerolled: the player is built and has
// prerolled paused at its first frame (the picture waits in its slot); a
// still is read as it is loaded.
bool nextIsPrerolled(CDKVideoView& view) {
  CDKLayer* next = view.nextLayer();
  if (!next || !next->roll()) return false;
  if (next->roll()->hasImage()) return true;
  const auto p = next->player();
  return p && p->status() == media::MediaPlayer::Status::Ready && !p->seekPending();
}

struct Cut {
  double take = 0;
  double armed = 0;
  Seen from = Seen::Black, to = Seen::Black;
  int expectedFirst = 0;
  bool still = false;
  bool swapped = false;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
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

  // ---- the clips
  test::MediaFixtures fixtures;
  QElapsedTimer made;
  made.start();
  test::MovieSpec spec;
  spec.size = kSize;
  spec.videoCodec = test::VideoCodec::H264;
  spec.audioCodec = test::AudioCodec::None;  // pictures only: the cut is about them
  spec.frames = 75;  // 3 s: each clip is on air for a fraction of that
  test::FakeProgramHost host;
  for (const ClipCase& clip : kClips) {
    spec.band = clip.band;
    spec.firstFrameNumber = clip.firstNumber;
    const QString name = QString::fromLatin1(clip.name);
    const QString path = clip.still ? fixtures.pngStill(kSize, clip.firstNumber, clip.band, name + ".png")
                                    : fixtures.movie(spec, name);
    if (path.isEmpty()) {
      std::printf("no 1080p clip %s: %s\n", clip.name, qPrintable(fixtures.lastError()));
      return 1;
    }
    host.clips.push_back(rollOf(path, name, spec.frames, clip.still));
  }
  std::printf("%d 1080p clips (H.264 movies of %d frames, stills) made in %.1f s\n", kClipCount, spec.frames,
              made.elapsed() / 1000.0);

  // ---- the program view, the document's program control over it
  host.showRecord->setTakeDuration(0);  // cut
  std::atomic<double> playedAt{0};
  RefreshLog refreshes;

  auto view = std::make_unique<CDKVideoView>(QRect(QPoint(0, 0), kSize));
  view->setViewName(QString::fromLatin1(CDKVideoView::kProgramName));
  view->setScreen(bigScreen());
  view->createSurface(bigScreen());
  view->surface()->setFlags(Qt::Window | Qt::FramelessWindowHint);
  view->surface()->setGeometry(QRect(QPoint(0, 0), kSize));
  view->surface()->show();
  view->createOpenGLContext();
  view->setLayerA(new WatchedLayer(&playedAt));
  view->setLayerB(new WatchedLayer(&playedAt));
  view->setLayerC(new WatchedLayer(&playedAt));
  view->setSlaveTextureSize(kReadback);
  CDKVideoView* v = view.get();
  Seen shown = Seen::Black;
  int shownNumber = -1;
  view->setRefreshObserver([&, v](const gl::FrameTiming& t, bool drew) {
    if (drew) shown = classify(v->monitorFrame(), &shownNumber);
    refreshes.add({t.now, t.displayTime, drew, shown, shownNumber});
  });
  ProgramControl control(host, nullptr, view.get());
  host.control = &control;
  view->setDelegate(&host);
  pumpFor(0.5);
  view->turnOnDisplayLink();
  pumpFor(0.3);

  // ---- the first take, out of black, then the cuts
  std::vector<Cut> cuts;
  int failures = 0;
  double prerollSeconds = 0;
  const double runStart = Clock::monotonic().now();
  for (int i = 0; i <= kCuts && !refreshes.full(); ++i) {
    const int target = i % kClipCount;
    const ClipCase& clip = kClips[target];
    const double cuedAt = Clock::monotonic().now();
    host.setCuePosition(target);
    if (!pumpUntil([&] { return nextIsPrerolled(*v); }, 5)) {
      std::printf("cut %d: the cued clip did not preroll\n", i);
      ++failures;
      break;
    }
    prerollSeconds += Clock::monotonic().now() - cuedAt;
    Cut c;
    c.from = i == 0 ? Seen::Black : kClips[(target + kClipCount - 1) % kClipCount].seen;
    c.to = clip.seen;
    c.expectedFirst = clip.firstNumber;
    c.still = clip.still;
    const int swapsBefore = host.swaps;
    playedAt.store(0);
    c.take = Clock::monotonic().now();
    control.programStartKey();
    const bool swapped = pumpUntil(
        [&] {
          if (host.swaps == swapsBefore || playedAt.load() == 0) return false;
          const size_t n = refreshes.count();
          return n > 0 && refreshes.at(n - 1).seen == c.to;
        },
        5);
    c.armed = playedAt.load();
    c.swapped = swapped;
    if (!swapped) {
      std::printf("cut %d: the new clip never reached the screen\n", i);
      ++failures;
      break;
    }
    cuts.push_back(c);
  }
  // The last clip stays on air a moment, so that its frames can be seen to
  // move and a late flash would be seen.
  pumpFor(0.4);
  view->turnOffDisplayLink();
  const double runSeconds = Clock::monotonic().now() - runStart;

  // ---- the figures of each cut (the first take, out of black, is left out)
  const size_t n = refreshes.count();
  std::map<int, int> lateHistogram;
  std::vector<double> takeToFirst, takeToIdeal, takeToArmed;
  int lateMax = 0, blackTotal = 0, staleTotal = 0, skipped = 0, stuck = 0, timedOnAir = 0, measured = 0;
  size_t k = 0;
  for (size_t ci = 0; ci < cuts.size(); ++ci) {
    const Cut& c = cuts[ci];
    const double until = ci + 1 < cuts.size() ? cuts[ci + 1].take : 1e300;
    while (k < n && refreshes.at(k).now < c.armed) ++k;
    const size_t ideal = k;
    size_t first = ideal;
    while (first < n && refreshes.at(first).seen != c.to) ++first;
    if (first >= n) continue;
    if (ci == 0) continue;  // out of black: not a cut between clips
    ++measured;
    const int late = int(first - ideal);
    lateHistogram[late]++;
    lateMax = std::max(lateMax, late);
    for (size_t j = ideal; j < n && refreshes.at(j).now < until; ++j) {
      const Seen s = refreshes.at(j).seen;
      if (s == Seen::Black || s == Seen::Other) ++blackTotal;
      if (j < first && s == c.from) ++staleTotal;
    }
    if (refreshes.at(first).number != c.expectedFirst) ++skipped;
    // By the next take a movie has moved on: it plays, it does not stand
    // on its first frame.
    size_t last = first;
    while (last + 1 < n && refreshes.at(last + 1).now < until) ++last;
    if (!c.still && refreshes.at(last).now - refreshes.at(first).now >= 0.12) {
      ++timedOnAir;
      if (refreshes.at(last).number == refreshes.at(first).number) ++stuck;
    }
    if (qEnvironmentVariableIsSet("CDK_BENCH_TRACE") && (ci < 3 || first > ideal)) {
      std::printf("cut %zu:", ci);
      for (size_t j = ideal > 3 ? ideal - 3 : 0; j < n && j < first + 25; ++j)
        std::printf(" %c%d%s", char(refreshes.at(j).seen), refreshes.at(j).number, refreshes.at(j).drew ? "" : "-");
      std::printf("\n");
    }
    takeToFirst.push_back((refreshes.at(first).displayTime - c.take) * 1000);
    if (ideal < n) takeToIdeal.push_back((refreshes.at(ideal).displayTime - c.take) * 1000);
    takeToArmed.push_back((c.armed - c.take) * 1000);
  }

  const double period = view->displayLink() ? view->displayLink()->period() : 1.0 / 60;
  std::printf("%d cuts measured (%d failed) in %.1f s (%.0f ms a cut waiting for the cued clip to preroll), "
              "%zu refreshes of the %.1f Hz display link\n",
              measured, failures, runSeconds, cuts.empty() ? 0.0 : prerollSeconds * 1000 / double(cuts.size()), n,
              1 / period);
  std::printf("late refreshes per cut:");
  for (const auto& [late, count] : lateHistogram) std::printf("  %d: %d", late, count);
  std::printf("\n");
  std::printf("black refreshes %d, stale refreshes (old clip after the cut time) %d, first frame skipped %d, "
              "clip standing on its first frame at the next take %d of %d\n",
              blackTotal, staleTotal, skipped, stuck, timedOnAir);
  std::printf("take to first frame, ms: p10 %.1f  median %.1f  p90 %.1f  max %.1f\n", percentile(takeToFirst, 0.1),
              percentile(takeToFirst, 0.5), percentile(takeToFirst, 0.9), percentile(takeToFirst, 1.0));
  std::printf("reference (the ideal refresh), ms: p10 %.1f  median %.1f  p90 %.1f; floor of the road %.1f\n",
              percentile(takeToIdeal, 0.1), percentile(takeToIdeal, 0.5), percentile(takeToIdeal, 0.9),
              (ProgramControl::kTakeDelay + 0.1) * 1000);
  std::printf("take to the cut armed (the road), ms: p10 %.1f  median %.1f  p90 %.1f\n", percentile(takeToArmed, 0.1),
              percentile(takeToArmed, 0.5), percentile(takeToArmed, 0.9));

  view->cleanUp();
  view.reset();
  pumpFor(0.2);
  media::waitForPlayerTeardowns();

  std::printf("RESULT cut_late_refreshes_max %d\n", failures ? 999 : lateMax);
  std::printf("RESULT cut_black_frames %d\n", blackTotal);
  std::printf("RESULT take_to_first_frame_ms %.1f\n", percentile(takeToFirst, 0.5));
  std::fflush(stdout);
  if (xvfb.state() != QProcess::NotRunning) {
    xvfb.terminate();
    xvfb.waitForFinished(3000);
  }
  return failures ? 1 : 0;
}
