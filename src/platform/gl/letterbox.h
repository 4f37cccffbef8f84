#pragma once
// The letterbox rule of an output with a height factor (output height /
// width): in a box of W x H it fills the width, centred vertically, when the
// factor is below H / W, and otherwise fills the height, centred
// horizontally. Sizes are whole points, halves rounded toward zero.

#include <QRect>
#include <QSize>

#include <optional>

namespace cdk::gl {

// The output's frame inside the box, in the box's coordinates with y from
// the top (the centring offset is measured from the bottom edge and then
// flipped). Nothing (draw nothing) for a factor that is not above 0 or a
// box without width or height.
std::optional<QRect> letterboxFrame(const QSize& box, float heightFactor);

}  // namespace cdk::gl
