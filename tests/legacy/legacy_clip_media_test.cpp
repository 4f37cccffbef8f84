// The legacy clip media on generated files: still or movie by the length
// of a real file, sound only, a file that went away keeping its marks and
// path until it is found again, and what an import makes.
#include "legacy/legacy_clip_media.h"

#include "platform/media/legacy_movie.h"
#include "records/qvr_roll.h"
#include "support/media_fixtures.h"

#include <QFile>

#include <gtest/gtest.h>

namespace cdk::legacy {
namespace {

using test::MediaFixtures;
using test::MovieSpec;

class LegacyClipMediaTest : public ::testing::Test {
 protected:
  // Runs once, ahead of the first test, so the setting is in place before a movie is opened.
  static void SetUpTestSuite() { qputenv("CDK_AUDIO_SINK", "fake"); }
  // TearDown comes before the fixture's destructor, so the teardowns are over while fixtures_
  // still exists.
  void TearDown() override { media::LegacyMovie::waitForTeardowns(); }

  QString movie(int frames, const QString& name) {
    MovieSpec spec;
    spec.frames = frames;
    spec.audioCodec = test::AudioCodec::None;  // the pictures alone make the length
    const QString path = fixtures_.movie(spec, name);
    // A fatal assertion cannot be used in a function that returns a value. After a failure the
    // empty path goes on to importRoll, which gives no roll for it, and the caller's ASSERT_TRUE
    // ends the test.
    EXPECT_FALSE(path.isEmpty()) << fixtures_.lastError().toStdString();
    return path;
  }

  MediaFixtures fixtures_;
};

TEST_F(LegacyClipMediaTest, OneSecondOfVideoIsAStillAndOneFrameMoreAMovie) {
  struct Case {
    int frames;
    bool still;
  };
  // At 25 frames a second, 25 frames last 1.0 s and still count as a still, while 26 last 1.04 s
  // and make a movie.
  for (const Case c : {Case{25, true}, Case{26, false}, Case{10, true}, Case{50, false}}) {
    SCOPED_TRACE(c.frames);
    auto roll = importRoll(movie(c.frames, QStringLiteral("clip%1").arg(c.frames)));
    ASSERT_TRUE(roll);
    EXPECT_FALSE(roll->isMissing());
    EXPECT_TRUE(roll->hasVideo());
    EXPECT_EQ(roll->hasImage(), c.still);
    EXPECT_EQ(roll->freeze(), c.still);
    EXPECT_NEAR(roll->absoluteDuration(), c.frames / 25.0, 1e-6);
    EXPECT_NEAR(roll->markOut(), c.frames / 25.0, 1e-6);
    EXPECT_EQ(roll->markIn(), 0.0);
    EXPECT_EQ(roll->name(), QStringLiteral("clip%1").arg(c.frames));
  }
}

TEST_F(LegacyClipMediaTest, ASoundOnlyFileHasNoVideoAndIsMarkedWhole) {
  test::ToneSpec tone;
  tone.seconds = 1.5;
  auto roll = importRoll(fixtures_.wavTone(tone));
  ASSERT_TRUE(roll);
  EXPECT_FALSE(roll->hasVideo());
  EXPECT_FALSE(roll->hasImage());
  EXPECT_NEAR(roll->markOut(), 1.5, 0.01);
}

TEST_F(LegacyClipMediaTest, AFileThatWentAwayKeepsMarksAndPathUntilFoundAgain) {
  const QString path = movie(50, QStringLiteral("moving"));
  auto roll = importRoll(path);
  ASSERT_TRUE(roll);
  roll->setMarkIn(0.4);
  roll->setMarkOut(1.2);
  const QString moved = fixtures_.pathOf(QStringLiteral("moved.mov"));
  // The rename comes after the import, so the roll keeps the old path and the length read from it,
  // 50 / 25 = 2.0 s.
  ASSERT_TRUE(QFile::rename(path, moved));
  validateRoll(*roll);
  EXPECT_TRUE(roll->isMissing());
  EXPECT_EQ(roll->path(), path) << "the path stays for relocation";
  EXPECT_EQ(roll->markIn(), 0.4);
  EXPECT_EQ(roll->markOut(), 1.2);
  EXPECT_NEAR(roll->absoluteDuration(), 2.0, 1e-6);

  roll->setMovieRef(moved);  // relocated
  // The mark out set at 1.2 has to outlive this second validation too, rather than go back to the
  // 2.0 s end of the file.
  validateRoll(*roll);
  EXPECT_FALSE(roll->isMissing());
  EXPECT_EQ(roll->path(), moved);
  EXPECT_EQ(roll->markOut(), 1.2);
}

TEST_F(LegacyClipMediaTest, OnlyReadableLocalRegularFilesAreImported) {
  EXPECT_FALSE(importRoll(QString()));
  EXPECT_FALSE(importRoll(QStringLiteral("relative.mov")));
  EXPECT_FALSE(importRoll(fixtures_.pathOf(QStringLiteral("absent.mov"))));
  // The directory does exist, so existence alone is not enough for an import.
  EXPECT_FALSE(importRoll(fixtures_.dir()));
  // The same directory goes through the two steps by hand: the facts report that nothing was
  // opened, and validate turns that into missing.
  const MovieFacts none = readMovieFacts(fixtures_.dir());
  EXPECT_FALSE(none.opened);
  EXPECT_TRUE(validate(none).missing);
}

}  // namespace
}  // namespace cdk::legacy
