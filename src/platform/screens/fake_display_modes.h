#pragma once
// A display-mode source for tests: displays and their modes as the test
// sets them; a switch is recorded and, unless refused, changes the mode.

#include "platform/screens/display_modes.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace cdk {

// A mode of that size; its number, refresh and depth as given.
DisplayModeInfo fakeMode(quint32 mode, int width, int height, double refreshRate = 60, int bitsPerPixel = 32);

class FakeModeSource : public DisplayModeSource {
 public:
  ~FakeModeSource() override;

  QList<DisplayModeInfo> modes(quint32 displayId) const override { return displays_.value(displayId).modes; }
  std::optional<DisplayModeInfo> currentMode(quint32 displayId) const override;
  QSize pixelSize(quint32 displayId) const override;
  quint32 vendorNumber(quint32 displayId) const override { return displays_.value(displayId).vendor; }
  bool switchToMode(quint32 displayId, quint32 mode) override;

  // The display's modes and the number of its current one (0: none).
  void setDisplay(quint32 displayId, const QList<DisplayModeInfo>& modes, quint32 current, quint32 vendor = 0);
  // Switches to this display are answered false and change nothing.
  void refuseSwitches(quint32 displayId, bool refuse = true);
  // Every switch asked for, as "displayId mode".
  const QStringList& switches() const { return switches_; }

  FakeModeSource& install() {
    setMain(this);
    return *this;
  }

 private:
  struct Entry {
    QList<DisplayModeInfo> modes;
    quint32 current = 0;
    quint32 vendor = 0;
  };
  QHash<quint32, Entry> displays_;
  QSet<quint32> refused_;
  QStringList switches_;
};

}  // namespace cdk
