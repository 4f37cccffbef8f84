// Importing clips and opening a large show.
//
// import: 500 clips (movies, sounds and stills, hard links to a few small
// generated files) probed one after the other as an import does: duration,
// poster frame, still test. Reference: the bare synchronous media probe of
// the same files.
// open: a show of 5,000 such clips loaded from its file; "restored" is the
// time until every clip has its poster and colour back and its background
// check started (the show is usable), "checked" until every background check
// has answered. Reference: the bare file gate (stat, open, URI) of each file.
//
// Prints RESULT import_ms_per_clip and RESULT open_ms_per_clip (the time per
// clip until every check has answered).
#include "records/show_context.h"
#include "platform/media/media_file.h"
#include "platform/media/media_init.h"
#include "platform/media/media_probe.h"

#include "support/media_fixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace cdk;

namespace {

constexpr int kImportClips = 500;
constexpr int kShowClips = 5000;

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

bool waitForChecks(const std::vector<std::shared_ptr<QVRRoll>>& rolls, double limitSeconds) {
  QElapsedTimer t;
  t.start();
  size_t next = 0;
  while (t.elapsed() < limitSeconds * 1000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (next < rolls.size() && !rolls[next]->isCheckingMedia()) ++next;
    if (next == rolls.size()) return true;
    QThread::usleep(200);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  media::ensureInitialized();

  test::MediaFixtures fx;
  test::MovieSpec spec;
  spec.frames = 25;
  const QStringList sources = {fx.movie(spec, QStringLiteral("movie")), fx.wavTone(), fx.pngStill(),
                               fx.jpegStill()};
  for (const QString& s : sources)
    if (s.isEmpty()) {
      std::fprintf(stderr, "cannot make media: %s\n", qPrintable(fx.lastError()));
      return 1;
    }

  // 500 names for the clips, hard links to the sources.
  QTemporaryDir dir;
  QStringList paths;
  for (int i = 0; i < kImportClips; ++i) {
    const QString& src = sources[i % sources.size()];
    const QString path = dir.filePath(QStringLiteral("clip%1.%2").arg(i).arg(QFileInfo(src).suffix()));
    if (::link(QFile::encodeName(src).constData(), QFile::encodeName(path).constData()) != 0 &&
        !QFile::copy(src, path)) {
      std::fprintf(stderr, "cannot link %s\n", qPrintable(path));
      return 1;
    }
    paths << path;
  }

  // Warm the media framework and the file cache once.
  for (const QString& s : sources) media::MediaProbe::shared().probe(s);

  // Reference: the bare probe of each file.
  QElapsedTimer t;
  t.start();
  int ok = 0;
  for (const QString& p : paths) ok += media::MediaProbe::shared().probe(p).ok();
  const double probeMs = msSince(t) / kImportClips;
  if (ok != kImportClips) std::fprintf(stderr, "warning: %d of %d probes failed\n", kImportClips - ok, kImportClips);

  // Import.
  ShowContext imported;
  imported.insertShow();
  t.restart();
  for (int i = 0; i < kImportClips; ++i) {
    auto roll = imported.insertRoll();
    roll->setIndex(i);
    roll->setName(QFileInfo(paths[i]).completeBaseName());
    roll->setPath(paths[i]);
    roll->setupNewItem();
  }
  const double importMs = msSince(t) / kImportClips;
  int valid = 0;
  for (const auto& r : imported.rolls()) valid += r->isValid();
  std::printf("import: %d clips, %d valid, %.3f ms per clip; bare probe %.3f ms per file (x%.2f)\n", kImportClips,
              valid, importMs, probeMs, importMs / probeMs);

  // A show of 5,000 clips: the imported ones ten times over.
  QTemporaryDir showDir;
  const QString showPath = showDir.filePath(QStringLiteral("big.cdkrx"));
  {
    store::ShowFileContents c = imported.contents();
    const auto base = c.rolls;
    c.rolls.clear();
    const int indexKey = QVRRoll::keys().indexOf(QStringLiteral("index"));
    for (int i = 0; i < kShowClips; ++i) {
      store::StoredObject o = base[size_t(i % kImportClips)];
      o.values[size_t(indexKey)] = qint64(i);
      c.rolls.push_back(std::move(o));
    }
    ShowContext big;
    big.setContents(c);
    if (!big.save(showPath, kStoreVersionX).ok) {
      std::fprintf(stderr, "cannot save the show\n");
      return 1;
    }
  }

  // Reference: the file gate of each clip's file.
  t.restart();
  int gated = 0;
  for (int i = 0; i < kShowClips; ++i) gated += media::checkLocalFile(paths[i % kImportClips]).status == media::ProbeStatus::Ok;
  const double gateMs = msSince(t) / kShowClips;

  ShowContext opened;
  t.restart();
  if (!opened.load(showPath).ok) {
    std::fprintf(stderr, "cannot open the show\n");
    return 1;
  }
  const double loadedMs = msSince(t);
  const auto rolls = opened.rolls();
  for (const auto& r : rolls) r->setupFetchedItem();
  std::printf("open: file loaded after %.1f ms\n", loadedMs);
  const double restoredMs = msSince(t);
  const bool finished = waitForChecks(rolls, 50);
  const double checkedMs = msSince(t);
  int ready = 0;
  for (const auto& r : rolls) ready += r->isValid() && !r->isMissing();
  std::printf("open: %d clips (%d gated), restored after %.1f ms (%.3f ms per clip), every check answered after %.1f ms"
              "%s, %d ready; bare file gate %.3f ms per file\n",
              kShowClips, gated, restoredMs, restoredMs / kShowClips, checkedMs, finished ? "" : " (NOT ALL)", ready,
              gateMs);
  std::printf("open: restored per clip x%.1f the file gate; answered per clip x%.2f the bare probe\n",
              restoredMs / kShowClips / gateMs, checkedMs / kShowClips / probeMs);

  std::printf("RESULT import_ms_per_clip %.3f\n", importMs);
  std::printf("RESULT open_ms_per_clip %.3f\n", checkedMs / kShowClips);
  return finished ? 0 : 1;
}
