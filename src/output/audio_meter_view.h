#pragma once
// A stereo level meter: two horizontal bars (left channel on top, right
// below, one point apart) filled green, yellow and red by the average level,
// with a 4-point peak line. Levels are scaled by the player's volume, so a
// layer without a player (volume 0) shows empty bars. The view paints no
// background of its own.

#include "platform/media/level_tap.h"

#include <QColor>
#include <QWidget>

namespace cdk {

class AudioMeterView : public QWidget {
  Q_OBJECT
 public:
  static constexpr float kWarningLevel = 0.65f;
  static constexpr float kCriticalLevel = 0.85f;

  explicit AudioMeterView(QWidget* parent = nullptr);

  // The four levels := -160 dB; the volume stays.
  void clearMeters();
  // Stores the record and schedules a redraw.
  void setLevels(const LevelRecord& levels);
  const LevelRecord& currentLevels() const { return currentLevels_; }

  // The meter scale: 0 below -120 dB, 1 above 0 dB, (dB + 120) / 120 between
  // (0 for a value that is not a number).
  static float normalizedValueFromDecibels(float db);

  static QColor aveGreen() { return QColor::fromRgbF(0, 0.8f, 0, 1); }
  static QColor aveYellow() { return QColor::fromRgbF(1, 1, 0, 1); }
  static QColor aveRed() { return QColor::fromRgbF(1, 0, 0, 1); }

  QSize sizeHint() const override { return {200, 21}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void drawIndicator(class QPainter& p, const QRectF& bar, float level, float peak) const;

  LevelRecord currentLevels_;
};

}  // namespace cdk
