// The whole program on air against a plain player.
//
// One 1080p25 H.264 clip with sound is played full screen on X screen 1 of
// one two-screen X server, twice, one after the other:
// - by the real program: a show of that one clip, cued and taken (a cut)
//   over the TCP remote, on air for 15 s, then End All;
// - by a plain player, this program started again as a child
//   (bench-onair --plain <clip>): uridecodebin into glimagesink, the sound
//   into the kind of sink the program picks in the same environment.
// Each process's whole CPU (user + system, from /proc) is read over the same
// stretch of its run (from 1.5 s to 14.5 s after the take or the first
// frame) and divided by the media seconds it played then (the program's
// elapsed time from "TE", the player's position). The program's threads are
// listed by name with the cores each used, and the X server's CPU beside
// both (the swaps of a software GL land there). As a software GL drops what
// it cannot draw in time, the frames each put on screen and the CPU per
// frame are printed too.
//
// The program reports its program output's refresh counts on the console
// (CDK_REFRESH_REPORT); the refreshes it missed are counted from the last
// report before the take to the last one of the stretch.
//
// RESULT lines: onair_cpu_ratio (program / plain player),
// onair_missed_refreshes, onair_program_cores, onair_plain_cores, failures.
//
// Run it in a private network namespace (the program's remote listens on
// TCP 4647). CDK_BENCH_ONAIR_SECONDS shortens or lengthens the time on air.

#include "platform/media/media_init.h"
#include "platform/media/media_player.h"
#include "platform/store/show_file.h"
#include "platform/store/show_schema.h"
#include "platform/time/media_time.h"
#include "support/media_fixtures.h"
#include "support/program_runner.h"
#include "support/remote_client.h"
#include "support/store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <gst/gst.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

using namespace cdk;
using namespace cdk::store;
using cdk::test::ProgramRunner;

namespace {

constexpr quint16 kRemotePort = 4647;
constexpr double kFromSeconds = 1.5;  // the measured stretch starts this long after the first frame...
constexpr double kToSlack = 0.5;      // ...and ends this long before the end
const char* const kClipName = "On air";

// ---- the plain player (the child) -----------------------------------------

struct Plain {
  GstElement* pipeline = nullptr;
  std::atomic<GstElement*> videoSink{nullptr};
  QString sinkKind;
};

void onPlainPad(GstElement*, GstPad* pad, gpointer data) {
  auto* p = static_cast<Plain*>(data);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const char* name = caps ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
  const bool video = g_str_has_prefix(name, "video/");
  const bool audio = g_str_has_prefix(name, "audio/");
  if (caps) gst_caps_unref(caps);
  std::vector<GstElement*> chain;
  if (video) {
    chain.push_back(gst_element_factory_make("glimagesink", nullptr));
    p->videoSink = chain.back();
  } else if (audio) {
    chain.push_back(gst_element_factory_make("audioconvert", nullptr));
    chain.push_back(gst_element_factory_make("audioresample", nullptr));
    GstElement* sink = gst_element_factory_make(p->sinkKind == QLatin1String("auto") ? "autoaudiosink" : "fakesink",
                                                nullptr);
    if (sink && p->sinkKind != QLatin1String("auto")) g_object_set(sink, "sync", TRUE, nullptr);
    chain.push_back(sink);
  } else {
    return;
  }
  for (GstElement* e : chain)
    if (!e) return;
  for (GstElement* e : chain) gst_bin_add(GST_BIN(p->pipeline), e);
  for (size_t i = 0; i + 1 < chain.size(); ++i) gst_element_link(chain[i], chain[i + 1]);
  for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
  GstPad* sinkPad = gst_element_get_static_pad(chain.front(), "sink");
  gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
}

// Plays the clip; prints "playing <sink kind>" once it starts from its first
// frame, answers "p" on stdin with "position <seconds> <frames shown>
// <frames dropped>", ends on "q" or at the end of the clip.
int runPlainPlayer(const char* path) {
  if (!media::ensureInitialized()) return 1;
  Plain p;
  p.sinkKind = media::audioSinkKind();
  p.pipeline = gst_pipeline_new("plain");
  GstElement* source = gst_element_factory_make("uridecodebin", nullptr);
  gchar* uri = gst_filename_to_uri(path, nullptr);
  if (!source || !uri) return 1;
  g_object_set(source, "uri", uri, nullptr);
  g_free(uri);
  gst_bin_add(GST_BIN(p.pipeline), source);
  g_signal_connect(source, "pad-added", G_CALLBACK(onPlainPad), &p);
  // Prerolled paused first, as the program cues a clip: the sinks linked as
  // the pads come then all get the pipeline's clock when it starts playing.
  gst_element_set_state(p.pipeline, GST_STATE_PAUSED);

  std::atomic<bool> quit{false};
  std::thread input([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "p") {
        gint64 ns = -1;
        gst_element_query_position(p.pipeline, GST_FORMAT_TIME, &ns);
        guint64 shown = 0, dropped = 0;
        GstElement* sink = nullptr;  // the GL sink bin's own sink element
        if (GstElement* bin = p.videoSink.load()) g_object_get(bin, "sink", &sink, nullptr);
        if (sink) {
          GstStructure* stats = nullptr;
          g_object_get(sink, "stats", &stats, nullptr);
          gst_object_unref(sink);
          if (stats) {
            gst_structure_get_uint64(stats, "rendered", &shown);
            gst_structure_get_uint64(stats, "dropped", &dropped);
            gst_structure_free(stats);
          }
        }
        std::printf("position %.3f %llu %llu\n", ns >= 0 ? ns / 1e9 : -1.0, (unsigned long long)shown,
                    (unsigned long long)dropped);
        std::fflush(stdout);
      } else if (line == "q") {
        break;
      }
    }
    quit = true;
  });
  GstBus* bus = gst_element_get_bus(p.pipeline);
  bool playing = false;
  int code = 0;
  while (!quit) {
    GstMessage* m = gst_bus_timed_pop_filtered(
        bus, 100 * GST_MSECOND, GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!m) continue;
    const GstMessageType type = GST_MESSAGE_TYPE(m);
    if (type == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(m, &error, nullptr);
      std::fprintf(stderr, "plain player: %s\n", error ? error->message : "error");
      if (error) g_error_free(error);
    }
    gst_message_unref(m);
    if (type == GST_MESSAGE_ASYNC_DONE && !playing) {
      playing = true;
      gst_element_set_state(p.pipeline, GST_STATE_PLAYING);
      std::printf("playing %s\n", qPrintable(p.sinkKind));
      std::fflush(stdout);
    } else if (type == GST_MESSAGE_ERROR) {
      std::printf("error\n");
      std::fflush(stdout);
      code = 1;
      break;
    } else if (type == GST_MESSAGE_EOS) {
      break;
    }
  }
  gst_object_unref(bus);
  gst_element_set_state(p.pipeline, GST_STATE_NULL);
  gst_object_unref(p.pipeline);
  // The input thread waits on stdin, which the parent closes.
  std::fflush(stdout);
  std::_Exit(code);
}

// ---- measuring -------------------------------------------------------------

// utime + stime of a /proc stat line, in seconds; its name in *comm.
double statSeconds(const QByteArray& stat, QByteArray* comm = nullptr) {
  const int open = stat.indexOf('('), close = stat.lastIndexOf(')');
  if (open < 0 || close < open) return 0;
  if (comm) *comm = stat.mid(open + 1, close - open - 1);
  const QList<QByteArray> f = stat.mid(close + 2).split(' ');
  // After the name: state is field 3, utime 14 and stime 15.
  if (f.size() < 13) return 0;
  static const double tick = double(sysconf(_SC_CLK_TCK));
  return (f[11].toDouble() + f[12].toDouble()) / tick;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

double processSeconds(qint64 pid) { return statSeconds(readAll(QStringLiteral("/proc/%1/stat").arg(pid))); }

// CPU seconds of each thread of the process, by thread id, with its name.
struct ThreadCpu {
  QByteArray name;
  double seconds = 0;
};
QMap<QString, ThreadCpu> threadSeconds(qint64 pid) {
  QMap<QString, ThreadCpu> out;
  const QString dir = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& tid : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    ThreadCpu t;
    t.seconds = statSeconds(readAll(dir + "/" + tid + "/stat"), &t.name);
    out.insert(tid, t);
  }
  return out;
}

// The X server this process started (the program runner's).
qint64 childXServer() {
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    QByteArray comm;
    statSeconds(stat, &comm);
    if (comm != "Xvfb") continue;
    const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (f.size() > 1 && f[1].toLongLong() == getpid()) return pid.toLongLong();
  }
  return 0;
}

QString loadAverage() { return QString::fromLatin1(readAll(QStringLiteral("/proc/loadavg"))).section(' ', 0, 2); }

// "hh:mm:ss:ff" with ff in sixtieths of a second; negative when not a time.
double timeText(const QString& text) {
  const QStringList f = text.trimmed().split(':');
  if (f.size() != 4) return -1;
  return f[0].toInt() * 3600.0 + f[1].toInt() * 60.0 + f[2].toInt() + f[3].toInt() / 60.0;
}

struct RefreshCounts {
  bool valid = false;
  quint64 refreshes = 0, missed = 0, drawn = 0;
  double drawing = 0, swapping = 0;  // wall seconds the render thread spent in them
};

// The latest refresh report of the program's console.
RefreshCounts latestReport(ProgramRunner& program) {
  static const QRegularExpression re(QStringLiteral(
      "^program output: (\\d+) refreshes, (\\d+) missed, (\\d+) drawn, ([0-9.]+) s drawing, ([0-9.]+) s swapping$"));
  const QStringList lines = program.stderrLines();
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    const auto m = re.match(lines[i]);
    if (!m.hasMatch()) continue;
    return {true, m.captured(1).toULongLong(), m.captured(2).toULongLong(), m.captured(3).toULongLong(),
            m.captured(4).toDouble(), m.captured(5).toDouble()};
  }
  return {};
}

void waitUntil(const QElapsedTimer& clock, double seconds) {
  const qint64 left = qint64(seconds * 1000) - clock.elapsed();
  if (left > 0) QTest::qWait(int(left));
}

bool writeShow(const QString& file, const QString& movie, double seconds) {
  ShowFileContents show;
  show.shows.push_back(test::storedRecord(Entity::Show, {{"colorDepth", qint64(1)},
                                                         {"takeDuration", 0.0},
                                                         {"abortDuration", 0.0},
                                                         {"abortDurationOnTake", 0.0}}));
  const MediaTime length = MediaTime::make(qint64(seconds * 25), 25);
  const MediaTime zero = MediaTime::make(0, 25);
  show.rolls.push_back(test::storedRecord(Entity::Roll, {{"index", qint64(0)},
                                                         {"name", QString::fromLatin1(kClipName)},
                                                         {"number", QStringLiteral("1")},
                                                         {"path", movie},
                                                         {"hasVideo", true},
                                                         {"hasAudio", true},
                                                         {"markInCMTime", QVariant::fromValue(zero)},
                                                         {"markOutCMTime", QVariant::fromValue(length)},
                                                         {"absoluteDurationCMTime", QVariant::fromValue(length)},
                                                         {"selectionDurationCMTime", QVariant::fromValue(length)}}));
  return writeShowFile(file, show, 201.0).ok;
}

struct Stretch {
  double cpu = 0;     // process CPU seconds over the stretch
  double media = 0;   // media seconds played in it
  double wall = 0;    // wall seconds
  double xCpu = 0;    // the X server's CPU seconds in it
  double perMediaSecond() const { return media > 0 ? cpu / media : 0; }
};

void printThreads(const char* who, const QMap<QString, ThreadCpu>& before, const QMap<QString, ThreadCpu>& after,
                  double wall) {
  QMap<QByteArray, double> byName;
  QMap<QByteArray, int> count;
  for (auto it = after.cbegin(); it != after.cend(); ++it) {
    const double was = before.contains(it.key()) ? before[it.key()].seconds : 0;
    // The rasteriser's threads are numbered: one line for all of them.
    QByteArray name = it.value().name;
    if (name.startsWith("llvmpipe-")) name = "llvmpipe-*";
    byName[name] += it.value().seconds - was;
    count[name] += 1;
  }
  std::vector<std::pair<double, QByteArray>> sorted;
  for (auto it = byName.cbegin(); it != byName.cend(); ++it) sorted.push_back({it.value(), it.key()});
  std::sort(sorted.rbegin(), sorted.rend());
  std::printf("  %s threads by name (cores over the stretch):\n", who);
  for (const auto& [seconds, name] : sorted)
    if (seconds / wall >= 0.005)
      std::printf("    %-18s x%-3d %.3f\n", name.constData(), count[name], seconds / wall);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--plain") return runPlainPlayer(argv[2]);
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The program's refresh report, read from its console.
  qputenv("CDK_REFRESH_REPORT", "0.5");
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("CuedeckBench"));
  QCoreApplication::setApplicationName(QStringLiteral("onair"));
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!test::portFree(kRemotePort)) {
    std::fprintf(stderr, "port %d is in use (run it in its own network namespace)\n", kRemotePort);
    return 1;
  }
  bool ok = false;
  double onAir = qEnvironmentVariable("CDK_BENCH_ONAIR_SECONDS").toDouble(&ok);
  if (!ok || onAir < 4) onAir = 15;
  const double from = kFromSeconds, to = onAir - kToSlack;
  std::printf("load average at the start: %s\n", qPrintable(loadAverage()));

  test::MediaFixtures media;
  QElapsedTimer made;
  made.start();
  const QString clip = media.movieH264_1080p(int((onAir + 1) * 25), QStringLiteral("onair"));
  if (clip.isEmpty()) {
    std::fprintf(stderr, "could not make the clip: %s\n", qPrintable(media.lastError()));
    return 1;
  }
  const QString showFile = QDir(media.dir()).filePath(QStringLiteral("On air.cdkrx"));
  if (!writeShow(showFile, clip, onAir + 1)) {
    std::fprintf(stderr, "could not write the show\n");
    return 1;
  }
  std::printf("a %.0f s 1080p25 H.264 clip with sound made in %.1f s\n", onAir + 1, made.elapsed() / 1000.0);

  int failures = 0;
  QElapsedTimer run;
  run.start();
  // ---- the program
  ProgramRunner program;
  program.setDefault(QStringLiteral("remoteMode"), QStringLiteral("tcp"));
  if (!program.start({showFile}) || !program.waitForLine(QStringLiteral("Cuedeck Plus X has launched."))) {
    std::fprintf(stderr, "the program did not start:\n%s\n", qPrintable(program.stderrLines().join('\n')));
    return 1;
  }
  const qint64 xServer = childXServer();
  QTcpSocket remote;
  if (!ProgramRunner::connectWhenListening(remote, kRemotePort) ||
      test::queryUntil(remote, "SF", [](const QString& r) { return r == "On air"; }, 60) != "On air") {
    std::fprintf(stderr, "the program does not answer on its remote port\n");
    return 1;
  }
  const qint64 pid = program.process().processId();
  const QString name = QString::fromLatin1(kClipName);
  // The show's clips are refused while it loads, and a take before the cue
  // is ready: both are sent again until they hold.
  QElapsedTimer clock;
  clock.start();
  bool onAirNow = false;
  while (!onAirNow && clock.elapsed() < 60000) {
    test::command(remote, "GO1");
    onAirNow = test::queryUntil(remote, "VN", [&](const QString& r) { return r == name; }, 2) == name;
  }
  QTest::qWait(500);  // the cue prerolls
  const RefreshCounts beforeTake = latestReport(program);
  bool taken = false;
  while (onAirNow && !taken && clock.elapsed() < 120000) {
    remote.write("TA");
    remote.flush();
    QElapsedTimer take;
    take.start();
    taken = test::queryUntil(remote, "GN", [&](const QString& r) { return r == name; }, 2) == name;
    if (taken) clock = take;
  }
  onAirNow = onAirNow && taken;
  Stretch programStretch;
  RefreshCounts steadyFrom, atEnd;
  if (onAirNow) {
    waitUntil(clock, from);
    const double cpu0 = processSeconds(pid), x0 = processSeconds(xServer);
    const auto threads0 = threadSeconds(pid);
    const double media0 = timeText(test::query(remote, "TE"));
    const double wall0 = clock.elapsed() / 1000.0;
    steadyFrom = latestReport(program);
    waitUntil(clock, to);
    const double cpu1 = processSeconds(pid), x1 = processSeconds(xServer);
    const auto threads1 = threadSeconds(pid);
    const double media1 = timeText(test::query(remote, "TE"));
    const double wall1 = clock.elapsed() / 1000.0;
    atEnd = latestReport(program);
    programStretch = {cpu1 - cpu0, media0 >= 0 && media1 >= 0 ? media1 - media0 : 0, wall1 - wall0, x1 - x0};
    std::printf("program: %.2f CPU s over %.2f media s (%.2f wall s): %.3f cores; X server %.3f cores\n",
                programStretch.cpu, programStretch.media, programStretch.wall, programStretch.cpu / programStretch.wall,
                programStretch.xCpu / programStretch.wall);
    printThreads("program", threads0, threads1, programStretch.wall);
    waitUntil(clock, onAir);
    test::command(remote, "KL");
  } else {
    ++failures;
    std::printf("the clip did not go on air\n");
  }
  const bool countsRead = beforeTake.valid && atEnd.valid && steadyFrom.valid;
  const quint64 missed = countsRead ? atEnd.missed - beforeTake.missed : 0;
  if (countsRead)
    std::printf("program output: %llu refreshes and %llu frames drawn on air, %llu missed (%llu in the first %.1f s)\n",
                (unsigned long long)(atEnd.refreshes - beforeTake.refreshes),
                (unsigned long long)(atEnd.drawn - beforeTake.drawn), (unsigned long long)missed,
                (unsigned long long)(steadyFrom.missed - beforeTake.missed), from);
  const quint64 programShown = countsRead ? atEnd.drawn - steadyFrom.drawn : 0;
  if (countsRead)
    std::printf("program: %llu frames drawn over the stretch; per frame drawn the render thread spent %.1f ms "
                "drawing and %.1f ms swapping\n",
                (unsigned long long)programShown,
                programShown ? (atEnd.drawing - steadyFrom.drawing) * 1000 / double(programShown) : 0.0,
                programShown ? (atEnd.swapping - steadyFrom.swapping) * 1000 / double(programShown) : 0.0);
  else if (onAirNow) {
    ++failures;
    std::printf("the program printed no refresh report\n");
  }
  remote.close();
  if (failures) {
    // The layer's rate line comes many times a second: the others tell more.
    QStringList lines = program.stderrLines();
    lines.removeIf([](const QString& l) { return l.startsWith(QLatin1String(" playerItem = ")); });
    std::printf("the program's last lines:\n%s\n",
                qPrintable(lines.mid(std::max<qsizetype>(0, lines.size() - 15)).join('\n')));
  }
  // Measured: a quit would ask the operator first, so it is ended outright.
  program.process().kill();
  program.process().waitForFinished(10000);

  std::printf("(the program's part took %.1f s)\n", run.elapsed() / 1000.0);
  // ---- the plain player, on the same X server, with the program's environment
  QProcess plain;
  QProcessEnvironment env = program.process().processEnvironment();
  env.insert(QStringLiteral("DISPLAY"), program.display() + QStringLiteral(".1"));
  plain.setProcessEnvironment(env);
  plain.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  plain.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--plain"), clip});
  plain.waitForStarted(10000);
  auto readLine = [&plain](const QString& prefix, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
      while (plain.canReadLine()) {
        const QString line = QString::fromUtf8(plain.readLine()).trimmed();
        if (line.startsWith(prefix)) return line;
      }
      if (plain.state() != QProcess::Running) break;
      plain.waitForReadyRead(50);
    }
    return QString();
  };
  struct PlainPosition {
    double seconds = 0;
    long long shown = 0, dropped = 0;
  };
  auto position = [&] {
    plain.write("p\n");
    const QStringList f = readLine(QStringLiteral("position "), 5000).split(' ');
    return PlainPosition{f.value(1).toDouble(), f.value(2).toLongLong(), f.value(3).toLongLong()};
  };
  Stretch plainStretch;
  long long plainShown = 0;
  const QString playing = readLine(QStringLiteral("playing"), 60000);
  if (!playing.isEmpty()) {
    clock.start();
    waitUntil(clock, from);
    const double cpu0 = processSeconds(plain.processId()), x0 = processSeconds(xServer);
    const auto threads0 = threadSeconds(plain.processId());
    const PlainPosition media0 = position();
    const double wall0 = clock.elapsed() / 1000.0;
    waitUntil(clock, to);
    const double cpu1 = processSeconds(plain.processId()), x1 = processSeconds(xServer);
    const auto threads1 = threadSeconds(plain.processId());
    const PlainPosition media1 = position();
    const double wall1 = clock.elapsed() / 1000.0;
    plainStretch = {cpu1 - cpu0, media1.seconds - media0.seconds, wall1 - wall0, x1 - x0};
    plainShown = media1.shown - media0.shown;
    std::printf("plain player: %lld frames shown and %lld dropped over the stretch\n", plainShown,
                media1.dropped - media0.dropped);
    std::printf("plain player (%s audio sink): %.2f CPU s over %.2f media s (%.2f wall s): %.3f cores; "
                "X server %.3f cores\n",
                qPrintable(playing.section(' ', 1)), plainStretch.cpu, plainStretch.media, plainStretch.wall,
                plainStretch.cpu / plainStretch.wall, plainStretch.xCpu / plainStretch.wall);
    printThreads("plain player", threads0, threads1, plainStretch.wall);
  } else {
    ++failures;
    std::printf("the plain player did not play (%s, exit %d)\n",
                plain.state() == QProcess::Running ? "still running" : plain.exitStatus() == QProcess::CrashExit ? "crashed" : "ended", plain.exitCode());
  }
  plain.write("q\n");
  plain.closeWriteChannel();
  if (!plain.waitForFinished(10000)) {
    plain.kill();
    plain.waitForFinished(5000);
  }
  std::printf("load average at the end: %s\n", qPrintable(loadAverage()));

  // Beside the headline: a player that drops frames it cannot draw in time
  // spends less per media second than one that draws them all.
  if (programShown && plainShown)
    std::printf("CPU per frame put on screen: program %.1f ms, plain player %.1f ms\n",
                programStretch.cpu * 1000 / double(programShown), plainStretch.cpu * 1000 / double(plainShown));
  const double ratio = plainStretch.perMediaSecond() > 0 ? programStretch.perMediaSecond() / plainStretch.perMediaSecond()
                                                         : 0;
  std::printf("RESULT onair_cpu_ratio %.2f\n", ratio);
  std::printf("RESULT onair_missed_refreshes %llu\n", (unsigned long long)(countsRead ? missed : 999));
  std::printf("RESULT onair_program_cores %.3f\n", programStretch.perMediaSecond());
  std::printf("RESULT onair_plain_cores %.3f\n", plainStretch.perMediaSecond());
  std::printf("RESULT failures %d\n", failures);
  return failures ? 1 : 0;
}
