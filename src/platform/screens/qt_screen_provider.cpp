#include "platform/screens/qt_screen_provider.h"

#include "platform/screens/x11_screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace cdk {

QtScreenProvider::QtScreenProvider(QObject* parent) : ScreenProvider(parent) {
  if (!qGuiApp) return;
  connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
    watch(s);
    changed();
  });
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, &QtScreenProvider::changed);
  connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &QtScreenProvider::changed);
  const QList<QScreen*> list = QGuiApplication::screens();
  for (QScreen* s : list) watch(s);
}

QtScreenProvider::~QtScreenProvider() = default;

void QtScreenProvider::watch(QScreen* s) {
  connect(s, &QScreen::geometryChanged, this, &QtScreenProvider::changed);
  connect(s, &QScreen::availableGeometryChanged, this, &QtScreenProvider::changed);
  connect(s, &QScreen::virtualGeometryChanged, this, &QtScreenProvider::changed);
  connect(s, &QScreen::refreshRateChanged, this, &QtScreenProvider::changed);
  connect(s, &QScreen::physicalSizeChanged, this, &QtScreenProvider::changed);
  connect(s, &QScreen::physicalDotsPerInchChanged, this, &QtScreenProvider::changed);
  connect(s, &QScreen::logicalDotsPerInchChanged, this, &QtScreenProvider::changed);
  connect(s, &QScreen::orientationChanged, this, &QtScreenProvider::changed);
}

void QtScreenProvider::changed() {
  // Qt reports one reconfiguration as a burst of signals; receivers rebuild
  // outputs on the notice, so they get one per turn of the event loop.
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    emit screenParametersChanged();
  });
}

QList<ScreenInfo> QtScreenProvider::screens() const {
  const QList<QScreen*> list = qGuiApp ? QGuiApplication::screens() : QList<QScreen*>{};
  bool fresh = cache_.size() == list.size();
  for (int i = 0; fresh && i < list.size(); ++i) {
    const QScreen* s = list[i];
    const ScreenInfo& c = cache_[i].info;
    fresh = cache_[i].screen == s && c.geometry == s->geometry() && c.depth == s->depth() &&
            c.refreshRate == s->refreshRate() && c.name == s->name();
  }
  if (!fresh) {
    const QList<quint32> ids = displayIdsFor(list);
    cache_.clear();
    for (int i = 0; i < list.size(); ++i) {
      QScreen* s = list[i];
      ScreenInfo info;
      info.geometry = s->geometry();
      info.depth = s->depth();
      info.refreshRate = s->refreshRate();
      info.displayId = ids[i];
      info.name = s->name();
      cache_.append({s, info});
    }
  }
  QList<ScreenInfo> out;
  out.reserve(cache_.size());
  for (const Cached& c : cache_) out.append(c.info);
  return out;
}

QScreen* QtScreenProvider::qscreen(int index) const {
  return qGuiApp ? QGuiApplication::screens().value(index) : nullptr;
}

QList<quint32> displayIdsFor(const QList<QScreen*>& screens) {
  QList<quint32> ids;
  QList<x11::RandrOutput> outputs = x11::randrOutputs();
  for (int i = 0; i < screens.size(); ++i) {
    QScreen* s = screens[i];
    // Qt keeps a screen's origin and scales its size by the device pixel
    // ratio; XRandR speaks device pixels.
    const QRect g = s->geometry();
    const QRect native(g.topLeft(), (QSizeF(g.size()) * s->devicePixelRatio()).toSize());
    QList<int> candidates;
    for (int k = 0; k < outputs.size(); ++k)
      if (outputs[k].name == s->name() && (outputs[k].geometry == native || outputs[k].geometry == g))
        candidates.append(k);
    if (candidates.size() > 1) {
      // The same name and size on two X screens (two X screens of one
      // server, as under Xvfb): ask which X screen this one is.
      const int xs = x11::xScreenOf(s);
      QList<int> onScreen;
      for (int k : candidates)
        if (outputs[k].xScreen == xs) onScreen.append(k);
      if (!onScreen.isEmpty()) candidates = onScreen;
    } else if (candidates.isEmpty() && !outputs.isEmpty()) {
      // Sizes that do not line up (a scale factor Qt applies its own way):
      // the output of that name on the screen's own X screen, if only one.
      const int xs = x11::xScreenOf(s);
      for (int k = 0; k < outputs.size(); ++k)
        if (outputs[k].name == s->name() && outputs[k].xScreen == xs) candidates.append(k);
      if (candidates.size() > 1) candidates.clear();
    }
    if (candidates.isEmpty()) {
      ids.append(quint32(i));
    } else {
      const int k = candidates.first();
      ids.append(outputs[k].id);
      // One output backs one screen: a second screen of the same shape takes
      // the next match.
      outputs.removeAt(k);
    }
  }
  return ids;
}

}  // namespace cdk
