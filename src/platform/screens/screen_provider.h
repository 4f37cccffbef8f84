#pragma once
// The list of screens and its change notice. Screen 0 carries the interface,
// screen 1 the program output. Screens are told apart by index and geometry
// (under a two-screen X server both are named "screen" and both sit at 0,0).

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <iosfwd>

class QDebug;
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

QDebug operator<<(QDebug d, const ScreenInfo& s);
// For test failure messages.
void PrintTo(const ScreenInfo& s, std::ostream* os);

class ScreenProvider : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~ScreenProvider() override = default;

  virtual QList<ScreenInfo> screens() const = 0;
  // The Qt screen behind index i, or null (fakes, or gone).
  virtual QScreen* qscreen(int index) const = 0;

  // Whether the screen at that index can run the program output (an OpenGL
  // 3.3 context can be made for it; software GL counts). The renderer name
  // goes to *renderer. The default asks the GL probe about qscreen(index).
  virtual bool openGLAccelerated(int index, QString* renderer = nullptr) const;

  // The process's provider (QtScreenProvider unless a test installed another).
  // Main thread only.
  static ScreenProvider& main();
  // Installs p (not owned); null goes back to the default provider.
  static void setMain(ScreenProvider* p);
  // Goes back to the default provider when p is the installed one (for
  // providers that are going away).
  static void clearMain(ScreenProvider* p);

 signals:
  // Something about the screens may have changed (coalesced: at most one per
  // turn of the event loop). Receivers compare lists themselves.
  void screenParametersChanged();
};

}  // namespace cdk
