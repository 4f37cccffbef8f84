/*
 * Holds the screens, OpenGL answers and capture calls that a test sets or reads back. setScreens
 * emits the change signal before it returns, while setAccelerated changes an answer silently. The
 * capture fake keeps both the ordered calls and the set of screens now held; releaseAll empties
 * only the set.
 */
#include "platform/screens/fake_screens.h"

namespace cdk {

ScreenInfo fakeScreen(int width, int height, quint32 displayId, double refreshRate, int depth) {
  ScreenInfo s;
  s.geometry = QRect(0, 0, width, height);
  s.depth = depth;
  s.refreshRate = refreshRate;
  s.displayId = displayId;
  s.name = QStringLiteral("screen");
  return s;
}

FakeScreenProvider::FakeScreenProvider(QList<ScreenInfo> screens, QObject* parent)
    : ScreenProvider(parent), screens_(std::move(screens)) {}

FakeScreenProvider::~FakeScreenProvider() { clearMain(this); }

bool FakeScreenProvider::openGLAccelerated(int index, QString* renderer) const {
  if (index < 0 || index >= screens_.size()) return false;
  // The range check comes first: an answer stored for index 2 stays hidden while there are two
  // screens and counts once a third is set.
  const Accel a = accel_.value(index, Accel{true, QStringLiteral("fake")});
  if (renderer) *renderer = a.renderer;
  return a.ok;
}

void FakeScreenProvider::setScreens(const QList<ScreenInfo>& screens) {
  // Stored before the signal, so a receiver that calls screens() from its slot gets the new list.
  screens_ = screens;
  emit screenParametersChanged();
}

void FakeScreenProvider::setAccelerated(int index, bool accelerated, const QString& renderer) {
  accel_.insert(index, Accel{accelerated, renderer});
}

FakeDisplayCapture::~FakeDisplayCapture() { clearMain(this); }

void FakeDisplayCapture::capture(int screenIndex, quint32 displayId) {
  calls_.append({Call::Capture, screenIndex, displayId});
  captured_.insert(screenIndex);
}

void FakeDisplayCapture::releaseAll() {
  // -1 and 0 are Call's own defaults, so this equals a Call with only its kind set.
  calls_.append({Call::ReleaseAll, -1, 0});
  captured_.clear();
}

QStringList FakeDisplayCapture::log() const {
  QStringList out;
  for (const Call& c : calls_)
    out << (c.kind == Call::Capture ? QStringLiteral("capture %1 %2").arg(c.screenIndex).arg(c.displayId)
                                    : QStringLiteral("releaseAll"));
  return out;
}

}  // namespace cdk
