#pragma once
// The black window that stands for a captured display: frameless, above
// other windows, outside the window manager's control, never focused or
// activated, with a blank pointer. It does not count as an open window for
// "last window closed".

#include <QWidget>

class QScreen;

namespace cdk {

class ShieldWindow : public QWidget {
  Q_OBJECT
 public:
  // Placed over rect on screen (null: the screen that holds rect's centre);
  // not shown yet.
  ShieldWindow(QScreen* screen, const QRect& rect);

  // Moves it over rect on screen. Under X11 without a window manager
  // showFullScreen() leaves the geometry alone, so the shield always gets an
  // explicit geometry, on its screen set before it is shown.
  void cover(QScreen* screen, const QRect& rect);

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// Orders previous out (hides it and deletes it once control returns to the
// event loop), then makes a new shield over rect on screen, shows it and
// brings it to the front. The caller owns the result.
ShieldWindow* createShieldWindowForRect(const QRect& rect, QScreen* screen = nullptr, QWidget* previous = nullptr);

}  // namespace cdk
