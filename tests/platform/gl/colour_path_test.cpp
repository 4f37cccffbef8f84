/*
 * Checks where pictures get their colour conversion: on the CPU (Rgbx) or in the shader (Yuv). One
 * test maps renderer texts to a path, and another parses the text that forces one. The choice kept
 * for the process is shared state, so its test needs a process in which nothing has been chosen
 * yet.
 */
#include "platform/gl/colour_path.h"

#include <gtest/gtest.h>

namespace cdk::gl {
namespace {

TEST(ColourPath, SoftwareRenderersConvertOnTheCpuHardwareInTheShader) {
  struct Case {
    const char* renderer;
    ColourPath path;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", ColourPath::Rgbx},
      {"softpipe", ColourPath::Rgbx},
      {"Software Rasterizer", ColourPath::Rgbx},
      {"Mesa Intel(R) UHD Graphics 630 (CFL GT2)", ColourPath::Yuv},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", ColourPath::Yuv},  // LLVM alone is no software GL
      {"NVIDIA GeForce GTX 1060/PCIe/SSE2", ColourPath::Yuv},
      {"", ColourPath::Rgbx},  // unknown: the path that works everywhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.renderer);
    EXPECT_EQ(colourPathForRenderer(QString::fromLatin1(c.renderer)), c.path);
  }
}

TEST(ColourPath, TheEnvironmentForcesEitherPathAndIgnoresOtherTexts) {
  ColourPath p = ColourPath::Rgbx;
  EXPECT_TRUE(forcedColourPath("yuv", &p));
  EXPECT_EQ(p, ColourPath::Yuv);
  EXPECT_TRUE(forcedColourPath(" RGBX\n", &p));
  EXPECT_EQ(p, ColourPath::Rgbx);
  for (const char* other : {"", "i420", "rgb", "1"}) {
    SCOPED_TRACE(other);
    // Set to Yuv beforehand, so that a refused text that still wrote Rgbx would show.
    p = ColourPath::Yuv;
    EXPECT_FALSE(forcedColourPath(other, &p));
    EXPECT_EQ(p, ColourPath::Yuv);
  }
}

TEST(ColourPath, TheFirstChoiceHoldsForTheProcess) {
  qunsetenv("CDK_COLOUR_PATH");
  EXPECT_EQ(chosenColourPath(), ColourPath::Rgbx);  // nothing chosen yet
  EXPECT_EQ(chooseColourPath(QStringLiteral("Mesa Intel(R) Xe Graphics")), ColourPath::Yuv);
  // llvmpipe by itself maps to Rgbx, so Yuv here shows that the first answer was kept.
  EXPECT_EQ(chooseColourPath(QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)")), ColourPath::Yuv);
  EXPECT_EQ(chosenColourPath(), ColourPath::Yuv);
}

}  // namespace
}  // namespace cdk::gl
