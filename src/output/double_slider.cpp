#include "output/double_slider.h"

#include <climits>
#include <cmath>

namespace cdk {

DoubleSlider::DoubleSlider(double resolution, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), resolution_(resolution > 0 && std::isfinite(resolution) ? resolution : 1) {
  connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
    if (action == SliderNoAction) return;
    // actionTriggered comes before the value moves: report the position it goes to.
    emit userMoved(sliderPosition() / resolution_);
  });
}

int DoubleSlider::toSteps(double v) const {
  const double steps = std::round(v * resolution_);
  if (steps >= INT_MAX) return INT_MAX;
  if (steps <= INT_MIN) return INT_MIN;
  return static_cast<int>(steps);
}

void DoubleSlider::setDoubleRange(double minimum, double maximum) {
  if (!std::isfinite(minimum) || !std::isfinite(maximum)) return;
  setRange(toSteps(minimum), toSteps(maximum));
}

void DoubleSlider::setDoubleValue(double v) {
  if (!std::isfinite(v)) return;
  setValue(toSteps(v));  // setValue() sends no actionTriggered, so no userMoved
}

}  // namespace cdk
