#pragma once
// The screen list as Qt sees it: one entry per QScreen in
// QGuiApplication::screens() order, with the XRandR output id as display id
// where one matches, else the screen's index.

#include "platform/screens/screen_provider.h"

#include <QPointer>

namespace cdk {

class QtScreenProvider : public ScreenProvider {
  Q_OBJECT
 public:
  explicit QtScreenProvider(QObject* parent = nullptr);
  ~QtScreenProvider() override;

  QList<ScreenInfo> screens() const override;
  QScreen* qscreen(int index) const override;

 private:
  void watch(QScreen* screen);
  void changed();

  bool pending_ = false;
  // The last answer and the screens it was made from: display ids cost X
  // round trips, so they are looked up again only when something differs.
  struct Cached {
    QPointer<QScreen> screen;
    ScreenInfo info;
  };
  mutable QList<Cached> cache_;
};

// The display ids for these screens, in the same order (exposed for tests).
QList<quint32> displayIdsFor(const QList<QScreen*>& screens);

}  // namespace cdk
