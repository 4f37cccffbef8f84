#include "output/audio_meter_view.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace cdk;

namespace {

QImage grabMeter(const LevelRecord& levels) {
  AudioMeterView view;
  view.resize(200, 21);  // bars of 10 rows: left 0-9, gap 10, right 11-20
  view.setLevels(levels);
  return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

LevelRecord record(float leftAverage, float leftPeak, float rightAverage, float rightPeak, float volume) {
  return {leftPeak, leftAverage, rightPeak, rightAverage, volume};
}

}  // namespace

TEST(AudioMeterView, Scale) {
  struct Case {
    float db, normalized;
  } cases[] = {{0, 1}, {3, 1}, {-6, 0.95f}, {-42, 0.65f}, {-102, 0.15f}, {-120, 0}, {-160, 0}, {-200, 0}, {NAN, 0}};
  for (const Case& c : cases) EXPECT_NEAR(AudioMeterView::normalizedValueFromDecibels(c.db), c.normalized, 1e-6) << c.db;
}

TEST(AudioMeterView, StartsClearedAndClearKeepsTheVolume) {
  AudioMeterView view;
  EXPECT_FLOAT_EQ(view.currentLevels().leftPeak, -160);
  EXPECT_FLOAT_EQ(view.currentLevels().rightAverage, -160);
  EXPECT_FLOAT_EQ(view.currentLevels().volume, 0);
  view.setLevels(record(-3, -1, -3, -1, 0.5f));
  view.clearMeters();
  EXPECT_FLOAT_EQ(view.currentLevels().leftAverage, -160);
  EXPECT_FLOAT_EQ(view.currentLevels().volume, 0.5f);
}

TEST(AudioMeterView, ZonesAndPeakLinesInPixels) {
  // Left: full scale, so green, yellow and red to the end, red peak line.
  // Right: -60 dB average (half way) with a -30 dB peak (0.75, yellow).
  const QImage img = grabMeter(record(0, 0, -60, -30, 1));
  const QRgb background = grabMeter(record(-200, -200, -200, -200, 1)).pixel(100, 5);
  const QRgb green = AudioMeterView::aveGreen().rgb();
  const QRgb yellow = AudioMeterView::aveYellow().rgb();
  const QRgb red = AudioMeterView::aveRed().rgb();
  struct Probe {
    int x, y;
    QRgb colour;
  } probes[] = {
      {2, 5, green},     {128, 5, green},  {132, 5, yellow}, {168, 5, yellow}, {172, 5, red}, {199, 5, red},
      {100, 10, background},  // the gap between the bars
      {2, 15, green},    {98, 15, green},  {105, 15, background}, {120, 15, background},
      {149, 15, yellow}, {151, 19, yellow}, {154, 15, background},  // right peak line at 150, 4 wide
  };
  for (const Probe& p : probes)
    EXPECT_EQ(img.pixel(p.x, p.y), p.colour) << p.x << "," << p.y << " " << std::hex << img.pixel(p.x, p.y);
}

TEST(AudioMeterView, VolumeScalesTheBarsAndZeroDrawsNothing) {
  const QImage empty = grabMeter(record(-200, -200, -200, -200, 1));
  EXPECT_EQ(grabMeter(record(0, 0, 0, 0, 0)), empty);  // no player: empty bars, clear peak line

  // Half volume: a full-scale level fills only the green zone's first 100 points.
  const QImage half = grabMeter(record(0, 0, 0, 0, 0.5f));
  EXPECT_EQ(half.pixel(90, 5), AudioMeterView::aveGreen().rgb());
  EXPECT_EQ(half.pixel(110, 5), empty.pixel(110, 5));
  // -6 dB (0.95) reaches into the red zone.
  const QImage loud = grabMeter(record(-6, -6, -6, -6, 1));
  EXPECT_EQ(loud.pixel(180, 15), AudioMeterView::aveRed().rgb());
  EXPECT_EQ(loud.pixel(195, 15), empty.pixel(195, 15));
}
