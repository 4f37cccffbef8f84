// The generated media read back as drawn: the other media tests rely on it.
#include "support/media_fixtures.h"

#include <QFileInfo>
#include <QImageReader>

#include <gtest/gtest.h>

using namespace cdk::test;

// Each number is read twice, from the drawn picture and from a copy scaled to 163 x 121. That copy
// has odd sides and is not an exact fraction of the drawn sizes.
TEST(FrameCode, EveryNumberReadsBackAtAnySize) {
  for (const QSize size : {QSize(320, 240), QSize(1920, 1080), QSize(64, 48)}) {
    // 0 and 65535 are the ends of the 16-bit range, and 255 and 256 sit on either side of the
    // carry from the low byte into the next one.
    for (const int n : {0, 1, 2, 25, 49, 255, 256, 1234, 65535}) {
      const QImage frame = drawFrame(size, n, Qt::red);
      EXPECT_EQ(readFrameNumber(frame), n) << size.width() << "x" << size.height();
      EXPECT_EQ(readFrameNumber(frame.scaled(163, 121)), n);  // a poster-sized, odd copy
    }
  }
  // The drawn picture has not been through a lossy codec, so the colour must come back exactly,
  // without a tolerance.
  EXPECT_EQ(readBandColour(drawFrame({320, 240}, 7, QColor(10, 200, 30))), QColor(10, 200, 30));
}

TEST(FrameCode, PicturesThatAreNotFramesReadAsNone) {
  EXPECT_EQ(readFrameNumber(QImage()), -1);
  QImage grey(320, 240, QImage::Format_RGB32);
  grey.fill(QColor(128, 128, 128));
  // The answer is -1 because 0 is a valid frame number.
  EXPECT_EQ(readFrameNumber(grey), -1);
  // A half-way mix of two frames (a dissolve) is not a frame.
  QImage a = drawFrame({320, 240}, 1, Qt::red).convertToFormat(QImage::Format_RGB32);
  // Both pictures are converted to RGB32 so that each pixel is one QRgb and the scan lines can be
  // averaged in place. The numbers 1 and 2 differ in both of their low bits.
  const QImage b = drawFrame({320, 240}, 2, Qt::red).convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < a.height(); ++y) {
    auto* pa = reinterpret_cast<QRgb*>(a.scanLine(y));
    const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      pa[x] = qRgb((qRed(pa[x]) + qRed(pb[x])) / 2, (qGreen(pa[x]) + qGreen(pb[x])) / 2,
                   (qBlue(pa[x]) + qBlue(pb[x])) / 2);
  }
  EXPECT_EQ(readFrameNumber(a), -1);
}

TEST(MediaFixtures, StillsHoldTheirNumber) {
  MediaFixtures fx;
  const QString png = fx.pngStill({320, 240}, 77, Qt::blue);
  const QString jpg = fx.jpegStill({640, 360}, 300, Qt::green);
  // Stops here with the fixture's own error, since an empty path would otherwise show up only as
  // an unreadable picture.
  ASSERT_FALSE(png.isEmpty()) << fx.lastError().toStdString();
  ASSERT_FALSE(jpg.isEmpty()) << fx.lastError().toStdString();
  EXPECT_EQ(readFrameNumber(QImage(png)), 77);
  EXPECT_EQ(readFrameNumber(QImage(jpg)), 300);
  EXPECT_EQ(QImage(jpg).size(), QSize(640, 360));
}

TEST(MediaFixtures, HugePngDeclaresItsSizeInTheHeader) {
  MediaFixtures fx;
  const QString path = fx.hugePng({100000, 90000});
  ASSERT_FALSE(path.isEmpty());
  // 100000 x 90000 is nine billion pixels, so a file below 200 bytes can hold little more than the
  // header. The reader takes the size from there without decoding.
  EXPECT_LT(QFileInfo(path).size(), 200);
  QImageReader reader(path);
  EXPECT_EQ(reader.size(), QSize(100000, 90000));
}

TEST(MediaFixtures, MoviesAreMadeInEveryForm) {
  MediaFixtures fx;
  MovieSpec spec;
  spec.frames = 10;
  EXPECT_FALSE(fx.movie(spec, "aac").isEmpty()) << fx.lastError().toStdString();
  // The same spec is changed step by step, so the Mkv movie further down still has PCM sound.
  spec.audioCodec = AudioCodec::Pcm;
  EXPECT_FALSE(fx.movie(spec, "pcm").isEmpty()) << fx.lastError().toStdString();
  spec.container = Container::Mkv;
  EXPECT_FALSE(fx.movie(spec, "pcm").isEmpty()) << fx.lastError().toStdString();
  EXPECT_TRUE(QFileInfo(fx.pathOf("pcm.mkv")).size() > 0);
  EXPECT_FALSE(fx.wavTone({}).isEmpty()) << fx.lastError().toStdString();
  if (MediaFixtures::canMakeH264()) {
    MovieSpec h264;
    h264.frames = 10;
    h264.videoCodec = VideoCodec::H264;
    EXPECT_FALSE(fx.movie(h264, "h264").isEmpty()) << fx.lastError().toStdString();
  }
}
