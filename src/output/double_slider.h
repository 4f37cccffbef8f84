#pragma once
// A horizontal slider whose value and range are real numbers: the scrubbers
// (seconds) and the shuttles (-3 to 3). The integer slider underneath counts
// 1/resolution steps; values beyond the range are held at its ends and a
// value that is not a finite number is ignored.
//
// userMoved() reports the operator's moves only (drag, click, keys), never
// a value set by the program, so a time task that moves the scrubber does
// not look like a scrub.

#include <QSlider>

namespace cdk {

class DoubleSlider : public QSlider {
  Q_OBJECT
 public:
  explicit DoubleSlider(double resolution = 1000, QWidget* parent = nullptr);

  void setDoubleRange(double minimum, double maximum);
  void setDoubleMaximum(double maximum) { setDoubleRange(doubleMinimum(), maximum); }
  double doubleMinimum() const { return minimum() / resolution_; }
  double doubleMaximum() const { return maximum() / resolution_; }

  void setDoubleValue(double v);
  double doubleValue() const { return value() / resolution_; }
  double resolution() const { return resolution_; }

 signals:
  void userMoved(double value);

 private:
  int toSteps(double v) const;

  double resolution_;
};

}  // namespace cdk
