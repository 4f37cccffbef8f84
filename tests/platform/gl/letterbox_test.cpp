#include "platform/gl/letterbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cdk::gl {
namespace {

TEST(Letterbox, FillsWidthOrHeightCentred) {
  struct Case {
    QSize box;
    float factor;
    QRect frame;  // y from the top
  };
  const Case cases[] = {
      {{1000, 1000}, 0.5625f, {0, 219, 1000, 562}},  // taller box: bars above and below
      {{1000, 1000}, 2.0f, {250, 0, 500, 1000}},     // wider box: bars left and right
      {{1920, 1080}, 0.5625f, {0, 0, 1920, 1080}},   // exact fit
      {{640, 480}, 0.5625f, {0, 60, 640, 360}},
      {{1000, 999}, 0.5625f, {0, 219, 1000, 562}},   // odd remainder: the lower bar gets the smaller half
      {{1280, 720}, 0.75f, {160, 0, 960, 720}},
      {{320, 180}, 1920.0f / 1080.0f, {109, 0, 101, 180}},  // a portrait output is shown whole, centred
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.box.width() << "x" << c.box.height() << " @ " << c.factor);
    const auto f = letterboxFrame(c.box, c.factor);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(*f, c.frame);
  }
}

TEST(Letterbox, NothingForAFactorOrBoxItCannotDivideBy) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const auto& [box, factor] : {std::pair{QSize(1000, 1000), 0.0f}, std::pair{QSize(1000, 1000), -1.0f},
                                    std::pair{QSize(1000, 1000), nan}, std::pair{QSize(1000, 1000), inf},
                                    std::pair{QSize(0, 1000), 0.5625f}, std::pair{QSize(1000, 0), 0.5625f}}) {
    SCOPED_TRACE(testing::Message() << box.width() << "x" << box.height() << " @ " << factor);
    EXPECT_FALSE(letterboxFrame(box, factor).has_value());
  }
}

}  // namespace
}  // namespace cdk::gl
