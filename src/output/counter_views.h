#pragma once
// Counter views that a show window layout may hold besides the plain text
// counters of the time task:
//  - SecondsCounterView: a text counter set in seconds (" 00:00:00:00" /
//    "-00:00:00:00"), drawn in the font and colour its creator gives;
//  - CounterView: a counter of digit pictures (green or red on grey); the
//    digits are set by their owner, this program's counter never computes
//    them from its time;
//  - FixedCounterView: a red text that always reads "-00:00:00:00".

#include "platform/time/media_time.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <array>
#include <optional>

namespace cdk {

class SecondsCounterView : public QWidget {
  Q_OBJECT
 public:
  explicit SecondsCounterView(QWidget* parent = nullptr);
  // Font and colour of the text.
  void setStringAttributes(const QFont& font, const QColor& colour);
  // Seconds -> text (secondsCounterText()); redraws.
  void setCounterTime(double seconds);
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor colour_ = Qt::black;
};

class CounterView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kGreen = 3;
  static constexpr int kRed = 4;

  explicit CounterView(QWidget* parent = nullptr);

  void setTime(const MediaTime& t);
  const std::optional<MediaTime>& time() const { return time_; }
  // 3 green digits, 4 red ones; any other type draws nothing.
  void setType(int type) { counterType_ = type; update(); }
  int counterType() const { return counterType_; }
  void setNegative(bool on) { negative_ = on; update(); }
  bool negative() const { return negative_; }
  // hour1, hour2, min1, min2, sec1, sec2, frame1, frame2 (each 0-9; the
  // sixtieths are kept but not drawn).
  void setDigits(const std::array<int, 8>& digits) { digits_ = digits; update(); }
  const std::array<int, 8>& digits() const { return digits_; }

  QSize sizeHint() const override { return {146, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<MediaTime> time_;
  int counterType_ = 0;
  bool negative_ = true;
  std::array<int, 8> digits_{};
  std::array<QImage, 10> green_, red_;
  QImage greenColon_, greenDash_, redColon_, redDash_;
};

class FixedCounterView : public QLabel {
  Q_OBJECT
 public:
  explicit FixedCounterView(QWidget* parent = nullptr);
  // The time is ignored: the text stays "-00:00:00:00".
  void setTime(const MediaTime&) { setText(QStringLiteral("-00:00:00:00")); }
};

}  // namespace cdk
