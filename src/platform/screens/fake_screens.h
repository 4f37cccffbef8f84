#pragma once
// Stand-ins for tests of code that reacts to screens and captures displays.
// Both leave ScreenProvider::main() / DisplayCapture::main() when they are
// destroyed while installed.

#include "platform/screens/display_capture.h"
#include "platform/screens/screen_provider.h"

#include <QHash>
#include <QStringList>

namespace cdk {

// A screen of that size at 0,0 (the way two X screens look).
ScreenInfo fakeScreen(int width, int height, quint32 displayId, double refreshRate = 60, int depth = 24);

class FakeScreenProvider : public ScreenProvider {
  Q_OBJECT
 public:
  explicit FakeScreenProvider(QList<ScreenInfo> screens = {}, QObject* parent = nullptr);
  ~FakeScreenProvider() override;

  QList<ScreenInfo> screens() const override { return screens_; }
  // Null unless setQScreens gave one for that index.
  QScreen* qscreen(int index) const override { return qscreens_.value(index); }
  // True (renderer "fake") unless setAccelerated said otherwise; false for an
  // index with no screen.
  bool openGLAccelerated(int index, QString* renderer = nullptr) const override;

  // Replaces the list and sends the notice at once.
  void setScreens(const QList<ScreenInfo>& screens);
  // Sends the notice with the list unchanged.
  void notify() { emit screenParametersChanged(); }
  void setQScreens(const QList<QScreen*>& screens) { qscreens_ = screens; }
  void setAccelerated(int index, bool accelerated, const QString& renderer = QStringLiteral("fake"));

  // Installs this one as ScreenProvider::main() until it is destroyed.
  FakeScreenProvider& install() {
    setMain(this);
    return *this;
  }

 private:
  QList<ScreenInfo> screens_;
  QList<QScreen*> qscreens_;
  struct Accel {
    bool ok = true;
    QString renderer;
  };
  QHash<int, Accel> accel_;
};

class FakeDisplayCapture : public DisplayCapture {
 public:
  struct Call {
    enum Kind { Capture, ReleaseAll } kind = Capture;
    int screenIndex = -1;     // Capture only
    quint32 displayId = 0;    // Capture only
    bool operator==(const Call& o) const {
      return kind == o.kind && screenIndex == o.screenIndex && displayId == o.displayId;
    }
  };

  ~FakeDisplayCapture() override;

  // Recorded in order; a capture of a captured screen is recorded too.
  void capture(int screenIndex, quint32 displayId) override;
  void releaseAll() override;
  QSet<int> capturedScreens() const override { return captured_; }

  const QList<Call>& calls() const { return calls_; }
  // The calls as text: "capture <index> <id>", "releaseAll".
  QStringList log() const;
  void clearCalls() { calls_.clear(); }

  FakeDisplayCapture& install() {
    setMain(this);
    return *this;
  }

 private:
  QList<Call> calls_;
  QSet<int> captured_;
};

}  // namespace cdk
