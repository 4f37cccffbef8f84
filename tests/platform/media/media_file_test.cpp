// The gate before GStreamer: which paths become URIs, and the deadline guard.
#include "platform/media/media_file.h"

#include "support/media_fixtures.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace cdk::media;
using cdk::test::MediaFixtures;

TEST(LocalFileCheck, PathsThatAreNotLocalFilesNeverBecomeUris) {
  // A QString can hold a NUL, but a C path ends there: the system would see "/tmp/a", a different
  // file.
  const QString withNul = QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b.mov");
  // Even a file: URL is refused, because the check takes plain absolute paths.
  for (const QString& path : {QString(), QStringLiteral("clip.mov"), QStringLiteral("./clip.mov"),
                              QStringLiteral("http://example.com/clip.mov"),
                              QStringLiteral("file:///tmp/clip.mov"), withNul}) {
    const LocalFile f = checkLocalFile(path);
    EXPECT_EQ(f.status, ProbeStatus::NotLocalFile) << path.toStdString();
    EXPECT_TRUE(f.uri.isEmpty());
  }
}

TEST(LocalFileCheck, KindsOfPath) {
  MediaFixtures fx;
  const QString text = fx.textFile();
  // The check looks at the kind of file, not its content, so an empty file is Ok. A path that goes
  // on below a regular file counts as not found.
  struct Case {
    QString path;
    ProbeStatus status;
  } cases[] = {
      {text, ProbeStatus::Ok},
      {fx.emptyFile(), ProbeStatus::Ok},
      {fx.fifo(), ProbeStatus::NotRegularFile},
      {fx.directory(), ProbeStatus::NotRegularFile},
      {QStringLiteral("/dev/null"), ProbeStatus::NotRegularFile},
      {fx.pathOf("absent.mov"), ProbeStatus::NotFound},
      {text + QStringLiteral("/below-a-file.mov"), ProbeStatus::NotFound},
  };
  for (const Case& c : cases) {
    // Stops on a fixture that could not be made; its empty path would otherwise show up as a
    // misleading NotLocalFile.
    ASSERT_FALSE(c.path.isEmpty()) << fx.lastError().toStdString();
    EXPECT_EQ(checkLocalFile(c.path).status, c.status) << c.path.toStdString();
  }
}

TEST(LocalFileCheck, UnreadableFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  MediaFixtures fx;
  const QString path = fx.textFile();
  // Empty permissions take away every read bit, the owner's too.
  QFile::setPermissions(path, QFileDevice::Permissions());
  EXPECT_EQ(checkLocalFile(path).status, ProbeStatus::Unreadable);
}

TEST(LocalFileCheck, UriEscapesEveryByteThatWouldNameAnotherFile) {
  MediaFixtures fx;
  // Unescaped, '#' would start a fragment, '?' a query and '%' an escape; the last two letters
  // take several bytes in UTF-8.
  const QString name = QStringLiteral("a b#c?d%e;f \u00e9\u4e2d.mov");
  const QString path = fx.textFile(name);
  ASSERT_FALSE(path.isEmpty());
  const LocalFile f = checkLocalFile(path);
  ASSERT_EQ(f.status, ProbeStatus::Ok);
  EXPECT_TRUE(f.uri.startsWith("file:///"));
  EXPECT_FALSE(f.uri.contains('#'));
  EXPECT_FALSE(f.uri.contains('?'));
  EXPECT_FALSE(f.uri.contains(' '));
  // The round trip shows that the escapes, '%' included, decode to the very same path.
  EXPECT_EQ(QUrl::fromEncoded(f.uri, QUrl::StrictMode).toLocalFile(), path);
  // Dots fold the same way for the check and the URI.
  const LocalFile dotted = checkLocalFile(fx.dir() + QStringLiteral("/./sub/../") + name);
  EXPECT_EQ(dotted.status, ProbeStatus::Ok);
  EXPECT_EQ(dotted.uri, f.uri);
}

TEST(RunWithDeadline, ReturnsTheResultOrGivesUpOnAStuckWorker) {
  EXPECT_EQ(runWithDeadline<int>(30, [] { return 42; }), std::optional<int>(42));

  // A worker stuck (as on a dead mount) until released after the caller gave up.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> finished{false};
  };
  // Shared, and captured by value, because the worker may still be using the gate after this test
  // has returned.
  auto gate = std::make_shared<Gate>();
  const std::optional<int> r = runWithDeadline<int>(0.05, [gate] {
    std::unique_lock<std::mutex> lock(gate->m);
    // The predicate copes with spurious wakeups and with a gate opened before the wait began.
    gate->cv.wait(lock, [&] { return gate->open; });
    gate->finished = true;
    return 1;
  });
  EXPECT_FALSE(r.has_value());
  // Still false, so the call gave up at its deadline and did not wait for the worker.
  EXPECT_FALSE(gate->finished.load());
  // The stuck worker holds up nobody else; quick tasks reuse idle workers.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(runWithDeadline<int>(30, [i] { return i; }), std::optional<int>(i));
  {
    // Set under the lock, so the change cannot fall between the worker's test of the flag and its
    // sleep, where the notification would be lost.
    std::lock_guard<std::mutex> lock(gate->m);
    gate->open = true;
  }
  gate->cv.notify_all();
}

TEST(PictureContent, PicturesAreToldFromMoviesByTheirHead) {
  MediaFixtures fx;
  cdk::test::MovieSpec movie;
  movie.frames = 5;
  // The length is given because the literal contains NULs; without it the array would end after
  // "II*".
  const QByteArray tiffHead = QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(200, '\0');
  // The JPEG called named.mov must still count as a picture: the content decides, not the
  // extension.
  const struct {
    QString path;
    bool picture;
  } cases[] = {
      {fx.pngStill(), true},
      {fx.jpegStill({64, 48}, 0, Qt::red, "named.mov"), true},
      {fx.hugePng(), true},
      {fx.textFile("head.tif", tiffHead), true},  // GStreamer's type finder knows it, Qt here does not
      {fx.movie(movie), false},
      {fx.wavTone(), false},
      {fx.textFile(), false},
      {fx.emptyFile(), false},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.path.isEmpty()) << fx.lastError().toStdString();
    EXPECT_EQ(hasPictureContent(checkLocalFile(c.path)), c.picture) << c.path.toStdString();
  }
  // A FIFO fails the file check, and a LocalFile that is not Ok has no picture content. Opening
  // one to look inside could block until a writer came.
  EXPECT_FALSE(hasPictureContent(checkLocalFile(fx.fifo())));
}
