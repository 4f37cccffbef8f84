/*
 * Keeps a hash from display id to a mode list, a current mode number and a vendor, filled by
 * setDisplay. switchToMode only moves the current number; currentMode and pixelSize look it up
 * afresh on each call, so a switch shows in them at once.
 */
#include "platform/screens/fake_display_modes.h"

#include <QStringList>

namespace cdk {

DisplayModeInfo fakeMode(quint32 mode, int width, int height, double refreshRate, int bitsPerPixel) {
  DisplayModeInfo m;
  m.mode = mode;
  m.name = QStringLiteral("%1x%2").arg(width).arg(height);
  m.width = width;
  m.height = height;
  m.refreshRate = refreshRate;
  m.bitsPerPixel = bitsPerPixel;
  return m;
}

FakeModeSource::~FakeModeSource() { clearMain(this); }

std::optional<DisplayModeInfo> FakeModeSource::currentMode(quint32 displayId) const {
  const Entry e = displays_.value(displayId);
  // A current number that matches no listed mode gives nothing. An unknown display reads as a
  // default Entry with no modes and ends the same way.
  for (const DisplayModeInfo& m : e.modes)
    if (m.mode == e.current) return m;
  return std::nullopt;
}

QSize FakeModeSource::pixelSize(quint32 displayId) const {
  const auto m = currentMode(displayId);
  return m ? QSize(m->width, m->height) : QSize();
}

bool FakeModeSource::switchToMode(quint32 displayId, quint32 mode) {
  // Logged before the checks, so refused and unknown requests are in switches() too.
  switches_.append(QStringLiteral("%1 %2").arg(displayId).arg(mode));
  auto it = displays_.find(displayId);
  if (it == displays_.end() || refused_.contains(displayId)) return false;
  for (const DisplayModeInfo& m : it->modes) {
    if (m.mode == mode) {
      it->current = mode;
      return true;
    }
  }
  return false;
}

void FakeModeSource::setDisplay(quint32 displayId, const QList<DisplayModeInfo>& modes, quint32 current,
                                quint32 vendor) {
  // Replaces the whole entry, but a refusal set earlier stays, as refused_ is separate.
  displays_.insert(displayId, Entry{modes, current, vendor});
}

void FakeModeSource::refuseSwitches(quint32 displayId, bool refuse) {
  if (refuse)
    refused_.insert(displayId);
  else
    refused_.remove(displayId);
}

}  // namespace cdk
