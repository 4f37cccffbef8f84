// The composite shader on software GL under the X server, drawn by the
// display link's render thread into a window and read back, against the CPU
// reference.
#include "platform/gl/composite.h"
#include "platform/media/media_player.h"
#include "support/media_fixtures.h"
#include "support/render_harness.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace cdk::gl {
namespace {

using test::RenderHarness;

// True only when Qt runs on its xcb plugin. On another one, such as offscreen, the tests that need
// a window skip instead of failing.
bool hasXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// An RGBA8 framebuffer of `size` bound for drawing and reading while it
// lives (render thread); the default one is bound again after.
class TargetFramebuffer {
 public:
  // Leaves the new framebuffer bound, which is how draws and glReadPixels find it without being
  // told. The texture has only level 0 and no filter set, which is enough for an attachment that
  // is not sampled.
  TargetFramebuffer(QOpenGLExtraFunctions* gl, QSize size) : gl_(gl) {
    gl->glGenTextures(1, &target_);
    gl->glBindTexture(GL_TEXTURE_2D, target_);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glGenFramebuffers(1, &fbo_);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
  }
  // Needs the context of the constructor to be current still. The default framebuffer is asked of
  // Qt because its id need not be 0, and it is bound before the deletes so that later draws have a
  // valid target.
  ~TargetFramebuffer() {
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, QOpenGLContext::currentContext()->defaultFramebufferObject());
    gl_->glDeleteFramebuffers(1, &fbo_);
    gl_->glDeleteTextures(1, &target_);
  }
  GLuint fbo() const { return fbo_; }

 private:
  QOpenGLExtraFunctions* gl_;
  GLuint fbo_ = 0, target_ = 0;
};

// A 1x1 texture of one colour, left bound to GL_TEXTURE_2D; the caller deletes it. Channels are
// rounded to 8 bits, so 0.5 becomes lround(127.5) = 128, which reads back as about 0.502.
GLuint solidTexture(QOpenGLExtraFunctions* gl, const QVector4D& c) {
  GLuint t = 0;
  const unsigned char px[4] = {static_cast<unsigned char>(std::lround(c.x() * 255)),
                               static_cast<unsigned char>(std::lround(c.y() * 255)),
                               static_cast<unsigned char>(std::lround(c.z() * 255)),
                               static_cast<unsigned char>(std::lround(c.w() * 255))};
  gl->glGenTextures(1, &t);
  gl->glBindTexture(GL_TEXTURE_2D, t);
  // The default minifying filter wants mipmaps. With level 0 alone the texture would then be
  // incomplete and would not sample as its colour.
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  return t;
}

// Reads one pixel of the bound read framebuffer, (32, 24) for 64x48, scaled to 0..1. One pixel is
// enough where the sources are solid colours.
QVector4D readCentre(QOpenGLExtraFunctions* gl, const QSize& size) {
  unsigned char px[4] = {};
  gl->glReadPixels(size.width() / 2, size.height() / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  return QVector4D(px[0], px[1], px[2], px[3]) / 255.0f;
}

TEST(CompositeShader, MatchesTheReferenceForEachDissolveAndMode) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  RenderHarness h;
  ASSERT_TRUE(h.start());

  // Premultiplied solid colours: the current clip red, the loop clip green,
  // the next clip blue at half alpha (a fade).
  const QVector4D red(1, 0, 0, 1), green(0, 1, 0, 1), halfBlue(0, 0, 0.5f, 0.5f);
  struct Case {
    const char* name;
    CompositeFrame frame;
    DisplayMode mode;
  };
  auto tex = CompositeSource::layer(1);  // stands for "the case's texture"
  // The leading numbers of a frame are the loop dissolve, the next dissolve and the master. The
  // clamped case {-3, 7, 2} therefore acts as {0, 1, 1}: only the next clip shows, and half blue
  // over black gives (0, 0, 0.5, 1).
  const Case cases[] = {
      {"current alone", {0, 0, 1, tex, CompositeSource::black(), CompositeSource::black(), true}, DisplayMode::Composite},
      {"loop dissolve at 0.25", {0.25f, 0, 1, tex, tex, CompositeSource::black(), true}, DisplayMode::Composite},
      {"next dissolve at 0.6", {0, 0.6f, 1, tex, CompositeSource::black(), tex, true}, DisplayMode::Composite},
      {"next dissolve over a half-faded next", {0, 1, 1, tex, CompositeSource::black(), tex, true}, DisplayMode::Composite},
      {"master at 0.3 (End All fading)", {0, 0, 0.3f, tex, CompositeSource::black(), CompositeSource::black(), true}, DisplayMode::Composite},
      {"End All at 0: master 0 is black", {0, 0, 0, tex, tex, tex, true}, DisplayMode::Composite},
      {"nothing drawn into the next dissolve yet", {0, 0, 1, tex, CompositeSource::black(), CompositeSource::black(), false}, DisplayMode::Composite},
      {"an empty layer is transparent over black", {0, 0.5f, 1, CompositeSource::layer(0), CompositeSource::black(), tex, true}, DisplayMode::Composite},
      {"times outside [0, 1] are clamped", {-3, 7, 2, tex, tex, tex, true}, DisplayMode::Composite},
      {"black mode is black", {0, 0, 1, tex, CompositeSource::black(), CompositeSource::black(), true}, DisplayMode::Black},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVector4D got, expected;
    // A failed ASSERT inside the job leaves only the lambda. The results go to locals out here and
    // are compared once the job is over.
    ASSERT_TRUE(h.runOnRenderThread([&](QOpenGLExtraFunctions* gl) {
      const QSize size(64, 48);
      TargetFramebuffer target(gl, size);
      const GLuint r = solidTexture(gl, red), g = solidTexture(gl, green), b = solidTexture(gl, halfBlue);
      CompositeFrame f = c.frame;
      // Real texture ids exist only once the job runs with the context current, so the case's
      // placeholder is swapped for one here. Sources of another kind are left as they are.
      auto bind = [](CompositeSource& s, GLuint t) {
        if (s.kind == CompositeSource::Texture) s.texture = t;
      };
      bind(f.loopImage, r);
      bind(f.loopTarget, g);
      bind(f.nextTarget, b);
      CompositeRenderer renderer;
      ASSERT_TRUE(renderer.create());
      if (c.mode == DisplayMode::Composite)
        renderer.draw(f, size);
      else
        ASSERT_TRUE(CompositeRenderer::clearForMode(c.mode, size));
      got = readCentre(gl, size);
      expected = c.mode == DisplayMode::Black ? QVector4D(0, 0, 0, 1) : compositeReference(f, red, green, halfBlue);
      // Released inside the job, because GL objects can only be deleted while their context is
      // current, and this thread does not have it.
      renderer.release();
      GLuint ts[] = {r, g, b};
      gl->glDeleteTextures(3, ts);
    }));
    // The tolerance is one and a half 8-bit steps. The half blue uses up part of it: the texture
    // holds 128/255 while the reference is given exactly 0.5, half a step less.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], expected[i], 1.5 / 255) << "channel " << i;
  }
}

// The composite drawn into a framebuffer of `size` and read back (top row
// first, RGBA).
QImage drawAndRead(QOpenGLExtraFunctions* gl, CompositeRenderer& renderer, const CompositeFrame& f, QSize size) {
  TargetFramebuffer target(gl, size);
  renderer.draw(f, size);
  QImage image(size, QImage::Format_RGBA8888);
  // RGBA rows are a multiple of 4 bytes and QImage aligns its scan lines to 4, so the pixels can
  // be read straight into the image with no gap between rows.
  gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
  // GL returns the bottom row first, while a QImage starts at the top.
  return image.mirrored();
}

// The share of channel values that differ by more than 3, and the mean
// difference.
struct Difference {
  double badShare = 0, mean = 0;
};
Difference difference(const QImage& a, const QImage& b) {
  Difference d;
  // Images that cannot be compared count as entirely different, so an upper bound on either value
  // fails instead of passing on an empty sum. It also keeps n from being 0 in the divisions below.
  if (a.size() != b.size() || a.isNull()) return {1, 255};
  long bad = 0, sum = 0, n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width() * 4; ++x) {
      // x counts bytes, four to a pixel, so both images need a 32-bit format, and alpha is weighed
      // like a colour. If one channel of every pixel is off by 10, badShare is 0.25 and mean is
      // 2.5.
      const int v = std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x]));
      bad += v > 3;
      sum += v;
      ++n;
    }
  d.badShare = double(bad) / n;
  d.mean = double(sum) / n;
  return d;
}

// A picture with edges, flat areas and a gradient.
QImage detailedPicture(QSize size) {
  // The remainders make hard edges inside the gradients: red runs up to 252 at x = 36 and drops to
  // 3 at x = 37. Blue alternates from pixel to pixel, so a sampling position that is slightly off
  // shows at once.
  QImage img(size, QImage::Format_RGBA8888);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      img.setPixelColor(x, y, QColor((x * 7) % 256, (y * 11) % 256, (x + y) % 2 ? 200 : 40));
  QPainter p(&img);
  p.fillRect(4, 4, 20, 12, QColor(250, 30, 30));
  p.fillRect(30, 20, 24, 16, QColor(20, 220, 90));
  return img;
}

// Placement of a source of `src` pixels in `out` as the layer computes it
// for default geometry (fitted, centred), then scaled and moved.
FilterParams placed(QSize src, QSize out, double scale = 1, double dx = 0, double dy = 0) {
  FilterParams p;
  p.cropW = src.width();
  p.cropH = src.height();
  // The smaller ratio wins, so the whole source fits. For 70x46 in 96x48 the ratios are 1.371 and
  // 1.043; s is 1.043, the picture is about 73 wide, and dx is about 11.5, which leaves the black
  // sides. src must not be empty.
  const double s = std::min(double(out.width()) / src.width(), double(out.height()) / src.height()) * scale;
  p.transform.m11 = p.transform.m22 = s;
  p.transform.dx = (out.width() - src.width() * s) / 2 + dx;
  p.transform.dy = (out.height() - src.height() * s) / 2 + dy;
  return p;
}

// A layer at its reset colour values hands its decoded planes to the
// composite instead of running its own pass: the picture must be the one
// the pass gives, for RGBA and YUV sources, fitted, cropped, moved, faded
// and mixed; a colour value that is set must still take effect.
TEST(CompositeShader, DecodedPlanesDrawTheSamePictureAsTheFilterPass) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  // Set before a player is created, so that it is in place whenever the variable is read.
  qputenv("CDK_AUDIO_SINK", "fake");
  test::MediaFixtures fixtures;
  test::MovieSpec spec;
  spec.size = QSize(70, 46);  // chroma rows of 35: not a whole number of vector steps
  spec.frames = 3;
  spec.band = QColor(40, 90, 220);
  media::PlayerSetup setup;
  setup.path = fixtures.movie(spec);
  setup.yuvFrames = true;
  ASSERT_FALSE(setup.path.isEmpty()) << fixtures.lastError().toStdString();
  auto player = media::MediaPlayer::create(setup);
  std::optional<media::VideoFrame> decoded;
  // No picture may be ready yet, so takeFrame() is asked again until it gives one. The assignment
  // inside the condition keeps that picture for the whole test.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bool(decoded = player->takeFrame()); }, 60000));
  ASSERT_EQ(decoded->format(), media::VideoFrame::Format::I420);
  const media::VideoFrame rgba = media::VideoFrame::fromImage(detailedPicture(spec.size));

  const QSize src = spec.size;
  // The fitted scale of 80/70 times 1.25 is about 1.43, so the picture is 100 wide in an output of
  // 80 and dx is -10 + 5.5 = -4.5. The crop ends at 47.5 and 35.5, inside the source, and its
  // fractional edges make both paths handle partly covered pixels.
  FilterParams cropped = placed(src, QSize(80, 60), 1.25, 5.5, -3.25);
  cropped.cropX = 6.3;
  cropped.cropY = 4.6;
  cropped.cropW = 41.2;
  cropped.cropH = 30.9;
  cropped.alpha = 0.637;
  struct Case {
    const char* what;
    FilterParams p;
    QSize out;
  };
  const Case cases[] = {
      {"one to one", placed(src, src), src},
      {"fitted into a wider output, black at the sides", placed(src, QSize(96, 48)), QSize(96, 48)},
      {"scaled up into a larger output", placed(src, QSize(100, 75)), QSize(100, 75)},
      {"scaled to fill a larger output exactly", placed(src, src * 2), src * 2},
      {"moved by whole pixels", placed(src, src, 1, 2, -1), src},
      {"cropped, scaled, moved and faded", cropped, QSize(80, 60)},
  };
  RenderHarness h;
  ASSERT_TRUE(h.start());
  const media::VideoFrame* sources[] = {&rgba, &*decoded};
  for (const media::VideoFrame* frame : sources) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(frame == &rgba ? "RGBA, " : "YUV, ") + c.what);
      QImage pass, direct;
      ASSERT_TRUE(h.runOnRenderThread([&](QOpenGLExtraFunctions* gl) {
        // A new chain and renderer for each case, so that no storage or state from the case before
        // can hide a difference.
        FilterChain chain;
        CompositeRenderer renderer;
        ASSERT_TRUE(renderer.create());
        ASSERT_TRUE(chain.upload(*frame));
        PlaneSource planes;
        // Both calls work on the picture uploaded above, so the upload has to come first. Planes
        // are on offer here because these parameters leave the colour values at reset.
        ASSERT_TRUE(chain.planes(c.p, c.out, &planes));
        ASSERT_TRUE(chain.render(c.p, c.out));
        CompositeFrame f{0, 0, 1, CompositeSource::layer(chain.texture()), CompositeSource::black(),
                         CompositeSource::black(), true};
        pass = drawAndRead(gl, renderer, f, c.out);
        // Only this source changes between the two draws, so a difference can come only from the
        // way the picture reached the composite.
        f.loopImage = CompositeSource::direct(planes);
        direct = drawAndRead(gl, renderer, f, c.out);
        renderer.release();
        // Released after both draws, since the sources in f refer to the chain's textures.
        chain.release();
      }));
      const Difference d = difference(pass, direct);
      // For the 70x46 output this allows at most 128 of the 12880 channel values to be more than 3
      // apart. The mean catches a small shift spread over the whole picture, which the share would
      // miss.
      EXPECT_LT(d.badShare, 0.01) << "mean difference " << d.mean;
      EXPECT_LT(d.mean, 0.5);
      // And both are the chain's picture (the CPU reference, whose chroma is
      // not interpolated, so a little apart at colour edges), over black.
      QImage cpu = applyFilterChainCpu(frame->toImage(), c.p, c.out);
      // The reference has transparent parts while the composite is opaque, so it is laid over
      // black first. Otherwise the alpha channel alone would make the two differ.
      QImage overBlack(cpu.size(), QImage::Format_RGBA8888);
      overBlack.fill(Qt::black);
      QPainter(&overBlack).drawImage(0, 0, cpu);
      const Difference r = difference(direct, overBlack);
      EXPECT_LT(r.mean, 2.0) << "share over 3 apart " << r.badShare;
    }
  }

  // A mix of the two sources, both drawn from planes, against both through
  // the pass; and a set colour value, which only the pass applies.
  QImage mixPass, mixDirect, plain, brighter;
  const QSize out(80, 60);
  const FilterParams p = placed(src, out);
  ASSERT_TRUE(h.runOnRenderThread([&](QOpenGLExtraFunctions* gl) {
    // Two chains, because both pictures have to be there at once while the mix is drawn.
    FilterChain a, b;
    CompositeRenderer renderer;
    ASSERT_TRUE(renderer.create());
    ASSERT_TRUE(a.upload(rgba));
    ASSERT_TRUE(b.upload(*decoded));
    PlaneSource pa, pb;
    ASSERT_TRUE(a.planes(p, out, &pa));
    ASSERT_TRUE(b.planes(p, out, &pb));
    ASSERT_TRUE(a.render(p, out));
    ASSERT_TRUE(b.render(p, out));
    CompositeFrame f{0, 0.4f, 1, CompositeSource::layer(a.texture()), CompositeSource::black(),
                     CompositeSource::layer(b.texture()), true};
    mixPass = drawAndRead(gl, renderer, f, out);
    f.loopImage = CompositeSource::direct(pa);
    f.nextTarget = CompositeSource::direct(pb);
    mixDirect = drawAndRead(gl, renderer, f, out);
    FilterParams bright = p;
    bright.brightness = 0.2;
    ASSERT_FALSE(colourAtReset(bright));
    // Runs only after mixPass has been read, since a's earlier pass is no longer needed by then.
    // The planes in pa hold the decoded picture, so the plain draw below is not affected by the
    // brightness.
    ASSERT_TRUE(a.render(bright, out));
    const CompositeFrame alone{0, 0, 1, CompositeSource::direct(pa), CompositeSource::black(),
                               CompositeSource::black(), true};
    plain = drawAndRead(gl, renderer, alone, out);
    CompositeFrame lifted = alone;
    lifted.loopImage = CompositeSource::layer(a.texture());
    brighter = drawAndRead(gl, renderer, lifted, out);
    renderer.release();
    a.release();
    b.release();
  }));
  const Difference mixed = difference(mixPass, mixDirect);
  EXPECT_LT(mixed.badShare, 0.01) << "mean difference " << mixed.mean;
  // Brightness adds 0.2 * 255 = 51 to each colour channel. Alpha does not change, so the mean over
  // four channels is at most about 38; the black bars and the clamping at white lower it further,
  // and the bound of 20 leaves room for that.
  EXPECT_GT(difference(plain, brighter).mean, 20) << "brightness 0.2 lifts the picture";
  // The player is dropped and its teardown waited for while the fixtures it plays from still
  // exist.
  player.reset();
  media::waitForPlayerTeardowns();
}

TEST(FilterParamsRule, OnlyTheColourStepsDecideWhetherAPassIsNeeded) {
  FilterParams p;
  EXPECT_TRUE(colourAtReset(p));
  p.transform.m11 = 3;
  p.cropX = 4;
  p.alpha = 0.2;
  EXPECT_TRUE(colourAtReset(p)) << "geometry, crop and fade are done by the composite";
  struct Case {
    const char* what;
    double FilterParams::*field;
    double value;
  };
  const Case set[] = {{"brightness", &FilterParams::brightness, 0.01}, {"saturation", &FilterParams::saturation, 0.9},
                      {"exposure", &FilterParams::exposure, -0.5},     {"gamma", &FilterParams::gamma, 1.1},
                      {"hue", &FilterParams::hue, 0.3}};
  // Each round sets one field on fresh parameters, so a field that the rule forgot cannot hide
  // behind another that is set.
  for (const Case& c : set) {
    FilterParams q;
    q.*c.field = c.value;
    EXPECT_FALSE(colourAtReset(q)) << c.what;
  }
}

TEST(CompositeReference, DissolvesAsDocumented) {
  const QVector4D red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1);
  auto t = CompositeSource::layer(1);
  // The reference takes its colours as arguments, so the texture id 1 is never looked up and the
  // test runs without a GL context.
  CompositeFrame f{0.5f, 0.5f, 0.5f, t, t, t, true};
  // loop: (0.5, 0.5, 0), next: (0.25, 0.25, 0.5), master over black: half.
  const QVector4D out = compositeReference(f, red, green, blue);
  EXPECT_FLOAT_EQ(out.x(), 0.125f);
  EXPECT_FLOAT_EQ(out.y(), 0.125f);
  EXPECT_FLOAT_EQ(out.z(), 0.25f);
  // The master fades towards opaque black: it darkens the colours and leaves the alpha at 1.
  EXPECT_FLOAT_EQ(out.w(), 1.0f);
}

// The warm-up draws the variants built ahead (it builds none of its own:
// one that did would mean it draws kinds no frame needs ahead) into a
// corner of the bound framebuffer only, and the next frame is right.
TEST(CompositeShader, WarmUpDrawsThePrebuiltVariantsInACorner) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  RenderHarness h;
  ASSERT_TRUE(h.start());
  int before = 0, after = 0;
  QVector4D centre, next;
  ASSERT_TRUE(h.runOnRenderThread([&](QOpenGLExtraFunctions* gl) {
    const QSize size(64, 48);
    TargetFramebuffer target(gl, size);
    gl->glClearColor(0, 1, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    // Back to GL's initial clear colour. If green stayed set, a stray clear by the renderer would
    // look like an untouched centre.
    gl->glClearColor(0, 0, 0, 0);
    CompositeRenderer renderer;
    ASSERT_TRUE(renderer.create());
    before = renderer.variants();
    renderer.warmUp();
    after = renderer.variants();
    // Read before the next draw, which covers the whole target and would hide anything the warm-up
    // left at the centre.
    centre = readCentre(gl, size);
    const GLuint red = solidTexture(gl, QVector4D(1, 0, 0, 1));
    renderer.draw({0, 0, 1, CompositeSource::layer(red), CompositeSource::black(), CompositeSource::black(), true}, size);
    next = readCentre(gl, size);
    renderer.release();
    gl->glDeleteTextures(1, &red);
  }));
  EXPECT_GT(before, 0);
  EXPECT_EQ(after, before);
  // Exact comparison works here because 0 and 1 are stored as 0 and 255 and come back unchanged.
  EXPECT_EQ(centre, QVector4D(0, 1, 0, 1)) << "the warm-up drew outside its corner";
  EXPECT_EQ(next, QVector4D(1, 0, 0, 1));
}

TEST(FrameReadback, CopiesEachFrameAtTheMonitorSizeMadeOncePerSize) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  RenderHarness h;
  ASSERT_TRUE(h.start());
  FrameReadback copy;
  ASSERT_TRUE(h.runOnRenderThread([&](QOpenGLExtraFunctions* gl) {
    const QSize size(64, 48);
    TargetFramebuffer target(gl, size);
    // Three frames of one size: each has to be counted as a frame, but only the first may
    // allocate.
    for (int i = 0; i < 3; ++i) {
      gl->glClearColor(0, 1, 0, 1);
      gl->glClear(GL_COLOR_BUFFER_BIT);
      // capture() is given only sizes; its source is the framebuffer bound for reading.
      gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, target.fbo());
      copy.capture(size, QSize(32, 24));
      // Bound again for drawing as well, so that the next round's clear hits the target whatever
      // capture() left bound.
      gl->glBindFramebuffer(GL_FRAMEBUFFER, target.fbo());
    }
    copy.release();
  }));
  EXPECT_EQ(copy.frames(), 3u);
  EXPECT_EQ(copy.allocations(), 1);
  // Taken after release() and off the render thread, so the copy must not depend on GL objects
  // that are gone by now.
  const QImage img = copy.latest();
  ASSERT_EQ(img.size(), QSize(32, 24));
  EXPECT_EQ(img.pixelColor(16, 12), QColor(0, 255, 0));
}

}  // namespace
}  // namespace cdk::gl
