#pragma once
// The list of screens and its change notice. Screen 0 carries the interface,
// screen 1 the program output. Screens are told apart by index and geometry
// (under a two-screen X server both are named "screen" and both sit at 0,0).

#include <QList>
#include <QObject>
#include <QRect>

class QScreen;

namespace cdk {

struct ScreenInfo {
  QRect geometry;            // in the screen's own coordinates
  int depth = 24;            // bits per pixel
  double refreshRate = 60;   // Hz
  quint32 displayId = 0;     // the "NSScreenNumber": XRandR output id, else the index
  QString name;

  // Two lists are "the same screens" when geometry, depth and refresh agree
  // element by element (a mode switch keeps the QScreen object but changes
  // these; a reconnect changes the object but not these).
  bool operator==(const ScreenInfo& o) const {
    return geometry == o.geometry && depth == o.depth && qFuzzyCompare(refreshRate + 1, o.refreshRate + 1);
  }
  bool operator!=(const ScreenInfo& o) const { return !(*this == o); }
};

class ScreenProvider : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~ScreenProvider() override = default;

  virtual QList<ScreenInfo> screens() const = 0;
  // The Qt screen behind index i, or null (fakes, or gone).
  virtual QScreen* qscreen(int index) const = 0;

  // The process's provider (QtScreenProvider unless a test installed another).
  static ScreenProvider& main();
  static void setMain(ScreenProvider* p);

 signals:
  // Something about the screens may have changed (coalesced: at most one per
  // turn of the event loop). Receivers compare lists themselves.
  void screenParametersChanged();
};

}  // namespace cdk
