/*
 * Checks that a slider set and read in doubles clamps, ignores non-finite input and reports only
 * user actions, not values set by code.
 */
#include "output/double_slider.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>

using namespace cdk;

TEST(DoubleSlider, SecondsAndShuttleValues) {
  DoubleSlider scrubber;  // milliseconds underneath
  scrubber.setDoubleMaximum(3725.5);
  EXPECT_DOUBLE_EQ(scrubber.doubleMaximum(), 3725.5);
  scrubber.setDoubleValue(90.25);
  EXPECT_DOUBLE_EQ(scrubber.doubleValue(), 90.25);
  scrubber.setDoubleValue(5000);  // held at the end
  EXPECT_DOUBLE_EQ(scrubber.doubleValue(), 3725.5);
  // Neither NaN nor infinity may change anything: value and maximum both stay at 3725.5.
  scrubber.setDoubleValue(std::nan(""));
  scrubber.setDoubleMaximum(INFINITY);
  EXPECT_DOUBLE_EQ(scrubber.doubleValue(), 3725.5);
  EXPECT_DOUBLE_EQ(scrubber.doubleMaximum(), 3725.5);

  DoubleSlider shuttle(100);
  shuttle.setDoubleRange(-3, 3);
  for (double v : {-3.0, -0.5, 0.05, 0.0, 2.0, 3.0}) {
    shuttle.setDoubleValue(v);
    EXPECT_DOUBLE_EQ(shuttle.doubleValue(), v);
  }
}

TEST(DoubleSlider, OnlyTheOperatorsMovesAreReported) {
  DoubleSlider slider;
  slider.setDoubleRange(0, 10);
  // The step counts the integer units underneath: 500 milliseconds is 0.5, so one step from 2
  // gives 2.5.
  slider.setSingleStep(500);
  QSignalSpy moved(&slider, &DoubleSlider::userMoved);
  slider.setDoubleValue(2);
  EXPECT_EQ(moved.count(), 0);
  slider.triggerAction(QAbstractSlider::SliderSingleStepAdd);  // an arrow key
  // Fatal on failure, since at(0) below needs a recorded signal.
  ASSERT_EQ(moved.count(), 1);
  EXPECT_DOUBLE_EQ(moved.at(0).at(0).toDouble(), 2.5);
  EXPECT_DOUBLE_EQ(slider.doubleValue(), 2.5);
}
