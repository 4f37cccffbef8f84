// Stills: the cheap test by content and the guarded load.
#include "platform/media/still_image.h"

#include "support/media_fixtures.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

using namespace cdk::media;
using namespace cdk::test;

TEST(StillImage, CheapTestGoesByContentAndRegularFilesOnly) {
  MediaFixtures fx;
  MovieSpec movie;
  movie.frames = 5;
  const QString png = fx.pngStill();
  // The same bytes under a movie's name: the answer must follow the content, just as the text file
  // called text.png must be refused.
  QFile::copy(png, fx.pathOf("png-named.mov"));
  const struct {
    QString path;
    bool still;
  } cases[] = {
      {png, true},
      {fx.jpegStill(), true},
      {fx.pathOf("png-named.mov"), true},
      {fx.hugePng(), true},  // a picture by its header; the load refuses it
      {fx.textFile("text.png", "plain text\n"), false},
      {fx.movie(movie), false},
      {fx.wavTone(), false},
      {fx.emptyFile("empty.png"), false},
      {fx.fifo("fifo.png"), false},
      {fx.directory("folder.png"), false},
      {fx.pathOf("absent.png"), false},
      {QStringLiteral("still.png"), false},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.path.isEmpty()) << fx.lastError().toStdString();
    // The fifo has no writer, so the test must return without waiting for data from it.
    EXPECT_EQ(isStillImageFile(c.path), c.still) << c.path.toStdString();
  }
}

TEST(StillImage, LoadsThePicture) {
  MediaFixtures fx;
  const QImage png = loadStillImage(fx.pngStill({400, 300}, 1234, Qt::blue));
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), QSize(400, 300));
  EXPECT_EQ(readFrameNumber(png), 1234);
  const QImage jpeg = loadStillImage(fx.jpegStill({64, 48}, 9, Qt::green));
  // At 64 x 48, and after JPEG compression, the number must still be readable, so the load must
  // not blur or shrink the picture.
  EXPECT_EQ(readFrameNumber(jpeg), 9);
  EXPECT_TRUE(loadStillImage(fx.fifo()).isNull());
  EXPECT_TRUE(loadStillImage(fx.textFile()).isNull());
}

TEST(StillImage, RefusesPicturesLargerThanTheLimitBeforeDecoding) {
  MediaFixtures fx;
  // Declares 100000 x 100000 RGBA (40 GB) in a file of a hundred bytes.
  EXPECT_TRUE(loadStillImage(fx.hugePng()).isNull());
  EXPECT_TRUE(loadStillImage(fx.hugePng({16000, 16000}, "big.png")).isNull());  // fits, but the data is missing
  const QString still = fx.pngStill({400, 300});
  // Each side is checked on its own: 400 is over 399 although the height is far below its limit,
  // and the next line does the same for the height. A picture of exactly the limit is accepted.
  EXPECT_TRUE(loadStillImage(still, QSize(399, 1000)).isNull());
  EXPECT_TRUE(loadStillImage(still, QSize(1000, 299)).isNull());
  EXPECT_FALSE(loadStillImage(still, QSize(400, 300)).isNull());
}

TEST(StillImage, DataInAFixedFormat) {
  MediaFixtures fx;
  QFile png(fx.pngStill({320, 180}, 42, Qt::red));
  QFile jpeg(fx.jpegStill());
  ASSERT_TRUE(png.open(QIODevice::ReadOnly) && jpeg.open(QIODevice::ReadOnly));
  const QByteArray pngBytes = png.readAll(), jpegBytes = jpeg.readAll();
  EXPECT_EQ(readFrameNumber(loadStillImageData(pngBytes, "png")), 42);
  EXPECT_TRUE(loadStillImageData(jpegBytes, "png").isNull());  // the format is fixed
  EXPECT_FALSE(loadStillImageData(jpegBytes, {}).isNull());     // unless decided by content
  // The PNG signature and header chunk take 33 bytes, so 40 bytes still declare a size but break
  // off in the next chunk. A readable header alone must not yield a picture.
  EXPECT_TRUE(loadStillImageData(pngBytes.left(40), "png").isNull());
  EXPECT_TRUE(loadStillImageData({}, "png").isNull());
  // The size limit holds for data in memory as well: 320 x 180 does not fit into 100 x 100.
  EXPECT_TRUE(loadStillImageData(pngBytes, "png", QSize(100, 100)).isNull());
  QFile huge(fx.hugePng());
  ASSERT_TRUE(huge.open(QIODevice::ReadOnly));
  EXPECT_TRUE(loadStillImageData(huge.readAll(), "png").isNull());
}
