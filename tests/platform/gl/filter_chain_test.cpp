/*
 * Holds the GL filter pass to a CPU reference. The same picture and parameters go through
 * FilterChain, by upload, render and then readBack, and through applyFilterChainCpu, and the two
 * images are compared channel by channel. The reference has tests of its own against fixed
 * numbers, which need no GL. Tests of the GL side share a fixture that gives each one a fresh
 * context and chain; they also cover storage reserved ahead and pictures decoded by a player.
 */
#include "platform/gl/filter_chain.h"
#include "platform/media/media_player.h"
#include "support/media_fixtures.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace cdk::gl {
namespace {

// A small source with edges, flat areas and a gradient.
QImage sourcePicture() {
  // At this size the gradients end at 230 and 225, so they stay within a colour's range without
  // wrapping. A larger picture would need other factors.
  QImage img(24, 16, QImage::Format_RGBA8888);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      img.setPixelColor(x, y, QColor(x * 10, y * 15, (x + y) % 2 ? 200 : 40));
  QPainter p(&img);
  p.fillRect(2, 2, 8, 6, QColor(250, 30, 30));
  p.fillRect(14, 8, 8, 6, QColor(20, 220, 90));
  return img;
}

// Stretches the whole source over the whole output, each axis by its own factor: 24x16 into 40x30
// gives 1.667 across and 1.875 down. The source's sides are divisors, so it must not be empty.
FilterParams identityFor(QSize src, QSize out) {
  FilterParams p;
  p.cropW = src.width();
  p.cropH = src.height();
  p.transform.m11 = double(out.width()) / src.width();
  p.transform.m22 = double(out.height()) / src.height();
  return p;
}

// An offscreen surface with a 3.3 core context, so no window is needed. chain_ is declared first
// and so destroyed last, when the context is already gone; that is why TearDown releases its GL
// objects explicitly.
class FilterChainGl : public ::testing::Test {
 protected:
  void SetUp() override {
    surface_ = std::make_unique<QOffscreenSurface>();
    QSurfaceFormat f;
    f.setVersion(3, 3);
    f.setProfile(QSurfaceFormat::CoreProfile);
    surface_->setFormat(f);
    surface_->create();
    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(f);
    if (!context_->create() || !context_->makeCurrent(surface_.get())) GTEST_SKIP() << "no GL 3.3 context";
  }
  void TearDown() override {
    // TearDown runs even when SetUp has skipped the test, and then there may be no current context
    // to release anything in.
    if (context_ && QOpenGLContext::currentContext() == context_.get()) {
      chain_.release();
      context_->doneCurrent();
    }
  }
  FilterChain chain_;
  std::unique_ptr<QOffscreenSurface> surface_;
  std::unique_ptr<QOpenGLContext> context_;
};

// Largest channel difference and the share of pixels differing by more than 3.
void compare(const QImage& a, const QImage& b, int* maxDiff, double* badShare) {
  // On a size mismatch this fails the test and returns with both outputs as the caller set them.
  ASSERT_EQ(a.size(), b.size());
  int worst = 0, bad = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width() * 4; ++x) {
      // x runs over bytes, so the share counts channel values: one bad channel in a 40x30 picture
      // is 1/4800.
      const int d = std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x]));
      worst = std::max(worst, d);
      if (d > 3) ++bad;
    }
  *maxDiff = worst;
  *badShare = double(bad) / (a.width() * a.height() * 4);
}

TEST(FilterChainCpu, ColourStepsFollowTheirFormulas) {
  struct Case {
    const char* what;
    FilterParams p;
    double in[3], out[3];
  };
  FilterParams bright;
  bright.brightness = 0.1;
  FilterParams grey;
  grey.saturation = 0;
  FilterParams ev;
  ev.exposure = 1;
  FilterParams gamma;
  gamma.gamma = 2;
  FilterParams hue;
  hue.hue = 2 * M_PI / 3;  // a third of a turn: red becomes green
  // Each case sets one value, so its step is seen alone. The brightness case also covers the
  // clamp: 0.95 + 0.1 would be 1.05 and must come out as 1.
  const Case cases[] = {
      {"brightness adds", bright, {0.2, 0.5, 0.95}, {0.3, 0.6, 1.0}},
      {"saturation 0 gives luma", grey, {1, 0, 0}, {0.2126, 0.2126, 0.2126}},
      {"exposure doubles per EV", ev, {0.1, 0.2, 0.4}, {0.2, 0.4, 0.8}},
      {"gamma is a power", gamma, {0.5, 0.25, 1}, {0.25, 0.0625, 1}},
      {"hue turns about grey", hue, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    // applyColour changes the array in place, so it works on a copy of the constant input.
    double rgb[3] = {c.in[0], c.in[1], c.in[2]};
    applyColour(c.p, rgb);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.out[i], 1e-6) << c.what << " channel " << i;
  }
}

TEST(FilterChainCpu, OutputIsPremultipliedAndCroppedAndEmptyWhenInvisible) {
  const QImage src = sourcePicture();
  FilterParams p = identityFor(src.size(), src.size());
  p.alpha = 0.5;
  p.cropX = 12;  // right half only (bottom-left origin)
  p.cropW = 12;
  const QImage out = applyFilterChainCpu(src, p, src.size());
  // The source is opaque red at this point, so the zero alpha can only come from the crop.
  EXPECT_EQ(out.pixelColor(2, 2).alpha(), 0);  // left half cropped away
  // Pixel (16, 10) lies in the green rectangle, (20, 220, 90). The stored bytes are read to see
  // the premultiplied values: alpha 0.5 gives 128, red 10 and green 110.
  const uchar* inside = out.constScanLine(10) + 16 * 4;  // R, G, B, A
  EXPECT_EQ(inside[3], 128);
  EXPECT_NEAR(inside[0], 20 / 2, 1);
  EXPECT_NEAR(inside[1], 220 / 2, 1);
  p.visible = false;
  const QImage none = applyFilterChainCpu(src, p, src.size());
  EXPECT_EQ(none.pixelColor(16, 10).alpha(), 0);
}

TEST_F(FilterChainGl, ShaderMatchesTheCpuReference) {
  const QImage src = sourcePicture();
  const QSize out(40, 30);
  struct Case {
    const char* what;
    FilterParams p;
  };
  FilterParams plain = identityFor(src.size(), out);
  // All the colour steps are set at once, so the shader must also apply them in the same order as
  // the reference.
  FilterParams colour = plain;
  colour.brightness = 0.05;
  colour.saturation = 1.6;
  colour.exposure = -0.4;
  colour.gamma = 1.3;
  colour.hue = 0.7;
  colour.alpha = 0.637;
  FilterParams moved = plain;
  // Fractional edges, from 3.3 to 18.4 and from 2.2 to 11.9, put the crop border inside pixels,
  // where the two ways of computing coverage could part.
  moved.cropX = 3.3;
  moved.cropY = 2.2;
  moved.cropW = 15.1;
  moved.cropH = 9.7;
  moved.transform = Affine{1.3, 0, 0, 0.9, 6.25, 4.75};
  FilterParams rotated = plain;
  rotated.transform = Affine{1.2, 0.35, -0.3, 1.1, 9.5, 1.5};
  const Case cases[] = {{"identity scaled", plain}, {"colour steps", colour}, {"crop and move", moved},
                        {"rotation", rotated}};
  // One upload serves all the cases, since render() leaves the uploaded picture in place.
  ASSERT_TRUE(chain_.upload(src));
  for (const Case& c : cases) {
    ASSERT_TRUE(chain_.render(c.p, out)) << c.what;
    EXPECT_NE(chain_.texture(), 0u);
    const QImage gpu = chain_.readBack();
    const QImage cpu = applyFilterChainCpu(src, c.p, out);
    int maxDiff = 0;
    double badShare = 0;
    compare(gpu, cpu, &maxDiff, &badShare);
    // Fewer than 96 of the 4800 channel values may be off by more than 3, which leaves room for
    // rounding at edges but not for a shifted picture.
    EXPECT_LT(badShare, 0.02) << c.what << " (worst difference " << maxDiff << ")";
  }
}

// Storage made ahead takes the pictures uploaded later, and the set holding
// the picture on show is never touched: a picture of a new size gets its
// storage in the other set first, the old set once it no longer shows.
TEST_F(FilterChainGl, ReservedStorageTakesLaterPicturesAndSparesThePictureOnShow) {
  const QImage first = sourcePicture();
  // Mirrored as well as resized, so that drawing the first picture by mistake could not pass for
  // this one.
  QImage second = sourcePicture().scaled(30, 20).mirrored(true, false);
  const QSize out(40, 30);
  auto drawsAsReference = [&](const QImage& src) {
    const FilterParams p = identityFor(src.size(), out);
    if (!chain_.render(p, out)) return false;
    int maxDiff = 0;
    double badShare = 0;
    compare(chain_.readBack(), applyFilterChainCpu(src, p, out), &maxDiff, &badShare);
    return badShare < 0.02;
  };
  // reserve() returns how many textures it made in this call, and its last argument limits that
  // number. A result of 0 means that nothing was left to make.
  EXPECT_EQ(chain_.reserve(first.size(), false, 8), 2) << "one RGBA texture in each set";
  EXPECT_EQ(chain_.reserve(first.size(), false, 8), 0);
  ASSERT_TRUE(chain_.upload(first));
  EXPECT_TRUE(drawsAsReference(first));

  EXPECT_EQ(chain_.reserve(second.size(), false, 8), 1) << "only the set that is not on show";
  EXPECT_TRUE(drawsAsReference(first)) << "the picture on show is intact";
  ASSERT_TRUE(chain_.upload(second));
  EXPECT_TRUE(drawsAsReference(second));
  EXPECT_EQ(chain_.reserve(second.size(), false, 8), 1) << "the old picture's set, now free";
  EXPECT_EQ(chain_.reserve(second.size(), false, 8), 0);
  ASSERT_TRUE(chain_.upload(first.scaled(30, 20)));
  EXPECT_TRUE(drawsAsReference(first.scaled(30, 20)));

  // YUV pictures have two planes a set; the budget holds.
  EXPECT_EQ(chain_.reserve(QSize(64, 48), true, 1), 1);
  // The budget of 1 stopped the call before after one plane, and this call makes the other. The
  // second set holds the picture on show, so it adds nothing to the count.
  EXPECT_EQ(chain_.reserve(QSize(64, 48), true, 8), 1);
  EXPECT_EQ(chain_.reserve(QSize(64, 48), true, 8), 0);
  EXPECT_EQ(chain_.reserve(QSize(), false, 8), 0);
}

// A player's pictures come converted to RGBx by default, or as the
// decoder's I420 planes (converted in the shader) when asked: the same
// picture either way.
TEST_F(FilterChainGl, DecodedPicturesDrawAsRgbxAndAsYuvPlanes) {
  qputenv("CDK_AUDIO_SINK", "fake");
  test::MediaFixtures fixtures;
  test::MovieSpec spec;
  spec.size = QSize(64, 48);
  spec.frames = 5;
  spec.band = QColor(40, 90, 220);
  spec.firstFrameNumber = 9;
  const QString path = fixtures.movie(spec);
  ASSERT_FALSE(path.isEmpty()) << fixtures.lastError().toStdString();
  // Both rounds use the same chain_, so it also has to change from RGBA to plane storage between
  // them.
  for (const bool yuv : {false, true}) {
    SCOPED_TRACE(yuv ? "I420 planes" : "RGBx");
    media::PlayerSetup setup;
    setup.path = path;
    setup.yuvFrames = yuv;
    auto player = media::MediaPlayer::create(setup);
    // The player knows its pictures' size and format before one is taken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->pictureFormat().size.isEmpty(); }, 20000));
    EXPECT_EQ(player->pictureFormat().size, spec.size);
    EXPECT_EQ(player->pictureFormat().yuv, yuv);
    std::optional<media::VideoFrame> frame;
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(frame = player->takeFrame()); }, 20000));
    ASSERT_EQ(frame->format(), yuv ? media::VideoFrame::Format::I420 : media::VideoFrame::Format::Rgba);
    ASSERT_TRUE(chain_.upload(*frame));
    const FilterParams p = identityFor(spec.size, spec.size);
    ASSERT_TRUE(chain_.render(p, spec.size));
    const QImage gpu = chain_.readBack();
    EXPECT_EQ(test::readFrameNumber(gpu), 9);
    const QColor band = test::readBandColour(gpu);
    EXPECT_NEAR(band.red(), 40, 20);  // JPEG colour error included
    EXPECT_NEAR(band.green(), 90, 20);
    EXPECT_NEAR(band.blue(), 220, 20);
    // The shader is held to within 2 of the reference on the same decoded frame. The 20 allowed
    // above is for what encoding did to the movie's colour.
    const QColor cpu = test::readBandColour(applyFilterChainCpu(frame->toImage(), p, spec.size));
    EXPECT_NEAR(cpu.red(), band.red(), 2);
    EXPECT_NEAR(cpu.green(), band.green(), 2);
    EXPECT_NEAR(cpu.blue(), band.blue(), 2);
    // The frame goes before its player, and the wait keeps this teardown from overlapping the next
    // round's player.
    frame.reset();
    player.reset();
    media::waitForPlayerTeardowns();
  }
}

}  // namespace
}  // namespace cdk::gl
