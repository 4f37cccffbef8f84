// A file damaged while its player plays: the player fails (no end of stream,
// rate 0, the position and picture of the last frame that came). Changes
// that leave the data the pipeline reads intact play on to the end.
#include "platform/log/log.h"
#include "platform/media/media_player.h"
#include "support/media_fixtures.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace cdk::media {
namespace {

using test::MediaFixtures;
using test::MovieSpec;

constexpr int64_t kFrameNs = 40000000;  // 25 fps
constexpr int kDeadlineMs = 30000;      // safety limit only

bool cutTo(const QString& path, qint64 size) {
  return ::truncate(QFile::encodeName(path).constData(), off_t(size)) == 0;
}

bool writeOver(const QString& path, QIODevice::OpenMode mode, const QByteArray& bytes) {
  QFile f(path);
  return f.open(mode) && f.write(bytes) == bytes.size();
}

struct Damage {
  const char* what;
  std::function<bool(const QString&)> apply;
};

class MediaFaultsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qputenv("CDK_AUDIO_SINK", "fake"); }
  void TearDown() override { waitForPlayerTeardowns(); }

  // A player of a new movie, playing, past its first second.
  std::shared_ptr<MediaPlayer> playing(int frames, const QString& name, QString* path) {
    MovieSpec spec;
    spec.frames = frames;
    spec.audioCodec = test::AudioCodec::Pcm;
    *path = fixtures_.movie(spec, name);
    EXPECT_FALSE(path->isEmpty()) << fixtures_.lastError().toStdString();
    PlayerSetup setup;
    setup.path = *path;
    auto p = MediaPlayer::create(setup);
    EXPECT_TRUE(QTest::qWaitFor([&] { return p->status() != MediaPlayer::Status::Loading; }, kDeadlineMs));
    EXPECT_EQ(p->status(), MediaPlayer::Status::Ready);
    p->setRate(1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          (void)p->takeFrame();
          return p->positionNs() > 1000000000;
        },
        kDeadlineMs));
    return p;
  }

  MediaFixtures fixtures_;
};

TEST_F(MediaFaultsTest, DamageWhilePlayingFailsThePlayerWhereItsPictureStopped) {
  const Damage cases[] = {
      {"cut to a quarter", [](const QString& p) { return cutTo(p, QFile(p).size() / 4); }},
      {"written over in place", [](const QString& p) {
         return writeOver(p, QIODevice::ReadWrite, QByteArray(int(QFile(p).size()), 'x'));
       }},
      {"replaced by a few bytes", [](const QString& p) {
         return writeOver(p, QIODevice::WriteOnly | QIODevice::Truncate, QByteArray(1000, 'x'));
       }},
  };
  int n = 0;
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    QString path;
    auto p = playing(250, QStringLiteral("damaged%1").arg(n++), &path);
    QSignalSpy errors(p.get(), &MediaPlayer::errorOccurred);
    QSignalSpy ended(p.get(), &MediaPlayer::endOfStream);
    log::Capture capture;
    // The picture on screen when the file is damaged: on a loaded machine
    // the decoder may be well behind the clock's second.
    (void)p->takeFrame();
    const int before = test::readFrameNumber(p->lastFrame().toImage());
    ASSERT_TRUE(c.apply(path));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          (void)p->takeFrame();
          return p->status() == MediaPlayer::Status::Failed;
        },
        kDeadlineMs))
        << "still playing at " << p->positionNs();
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(p->failure(), QStringLiteral("the file changed while it played"));
    EXPECT_EQ(capture.consoleLines().filter(QStringLiteral(" player error: the file changed while it played")).size(),
              1)
        << capture.consoleLines().join('\n').toStdString();
    // The picture that stands and the position agree, and neither moves.
    // It is the picture shown when the damage came or a later one, never
    // back at the start.
    const int shown = test::readFrameNumber(p->lastFrame().toImage());
    EXPECT_GE(shown, std::max(before, 1)) << "shown when the file was damaged: " << before;
    EXPECT_EQ(p->positionNs(), shown * kFrameNs);
    p->setRate(1);
    QTest::qWait(300);
    EXPECT_EQ(p->rate(), 0);
    EXPECT_EQ(p->positionNs(), shown * kFrameNs);
    EXPECT_FALSE(p->takeFrame());
  }
}

TEST_F(MediaFaultsTest, ChangesThatKeepTheDataPlayOnToTheEnd) {
  const Damage cases[] = {
      {"deleted", [](const QString& p) { return QFile::remove(p); }},
      {"made unreadable", [](const QString& p) { return ::chmod(QFile::encodeName(p).constData(), 0) == 0; }},
      {"grown", [](const QString& p) { return writeOver(p, QIODevice::Append, QByteArray(4096, 0)); }},
  };
  int n = 0;
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    QString path;
    auto p = playing(75, QStringLiteral("kept%1").arg(n++), &path);
    QSignalSpy errors(p.get(), &MediaPlayer::errorOccurred);
    QSignalSpy ended(p.get(), &MediaPlayer::endOfStream);
    ASSERT_TRUE(c.apply(path));
    int last = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          if (auto f = p->takeFrame()) last = test::readFrameNumber(f->toImage());
          return ended.count() > 0 || p->status() == MediaPlayer::Status::Failed;
        },
        kDeadlineMs));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(p->status(), MediaPlayer::Status::Ready);
    EXPECT_GE(last, 70);
  }
}

}  // namespace
}  // namespace cdk::media
