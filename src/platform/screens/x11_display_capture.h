#pragma once
// Display capture for X11 (the default DisplayCapture): a ShieldWindow over
// each captured screen, and the screensaver suspended while any screen is
// captured. A shield follows its screen's geometry (mode switches) and goes
// away with its screen, so it can never end up over the interface.

#include "platform/screens/display_capture.h"

#include <QMap>
#include <QObject>
#include <QPointer>

class QScreen;

namespace cdk {

class ScreenProvider;
class ShieldWindow;

class X11DisplayCapture : public QObject, public DisplayCapture {
  Q_OBJECT
 public:
  // screens: where screen indexes are looked up; null = ScreenProvider::main()
  // at each call.
  explicit X11DisplayCapture(ScreenProvider* screens = nullptr, QObject* parent = nullptr);
  ~X11DisplayCapture() override;

  void capture(int screenIndex, quint32 displayId) override;
  void releaseAll() override;
  QSet<int> capturedScreens() const override;
  QWidget* shieldWindow(int screenIndex) const override;

  // The display id given with the capture of that screen (0 when none).
  quint32 capturedDisplayId(int screenIndex) const;
  // Whether this object holds the screensaver suspended.
  bool screenSaverSuspended() const { return saverSuspended_; }

 private:
  struct Shield {
    QPointer<ShieldWindow> window;
    QPointer<QScreen> screen;
    quint32 displayId = 0;
    QMetaObject::Connection follow;  // refits the shield on mode switches
  };

  ScreenProvider& screens() const;
  void screenRemoved(QScreen* screen);
  void screenGeometryChanged(QScreen* screen);
  void drop(int screenIndex);
  void updateScreenSaver();

  ScreenProvider* screens_ = nullptr;
  QMap<int, Shield> shields_;
  bool saverSuspended_ = false;
};

}  // namespace cdk
