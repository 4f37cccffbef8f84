#include "platform/gl/letterbox.h"

#include <cmath>

namespace cdk::gl {

std::optional<QRect> letterboxFrame(const QSize& box, float heightFactor) {
  const int W = box.width(), H = box.height();
  if (!(heightFactor > 0) || !std::isfinite(heightFactor) || W <= 0 || H <= 0) return std::nullopt;
  const float r = static_cast<float>(H) / static_cast<float>(W);
  int x, yFromBottom, w, h;
  if (r > heightFactor) {
    // The box is taller than the output: full width, bars above and below.
    w = W;
    h = static_cast<int>(heightFactor * static_cast<float>(W));
    x = 0;
    yFromBottom = (H - h) / 2;
  } else {
    w = static_cast<int>(static_cast<float>(H) / heightFactor);
    h = H;
    x = (W - w) / 2;
    yFromBottom = 0;
  }
  return QRect(x, H - yFromBottom - h, w, h);
}

}  // namespace cdk::gl
