#include "legacy/legacy_full_screen.h"

#include "document/my_document.h"
#include "document/show_output_bridge.h"
#include "platform/screens/x11_screens.h"

#include <QEvent>
#include <QTimer>
#include <QPalette>
#include <QWidget>

namespace cdk::legacy {

QColor fullScreenWindowGrey() { return QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f); }

namespace {

class PointerFence : public QObject {
 public:
  explicit PointerFence(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
    // The X server tells a window nothing when the pointer goes over to
    // another X screen, so while the window shows the pointer's place is
    // looked at a few times a second.
    watch_.setInterval(50);
    connect(&watch_, &QTimer::timeout, this, &PointerFence::keepInside);
    if (window->isVisible()) watch_.start();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_) {
      if (event->type() == QEvent::Show) watch_.start();
      if (event->type() == QEvent::Hide) watch_.stop();
      if (event->type() == QEvent::Enter) wasInside_ = true;
      if (event->type() == QEvent::Leave) keepInside();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void keepInside() {
    if (!window_->isVisible()) return;
    if (ownScreen_ < 0) ownScreen_ = x11::xScreenOf(window_->screen());
    const x11::PointerPlace at = x11::pointerPlace();
    if (ownScreen_ < 0 || at.xScreen < 0) return;
    const QRect frame = window_->geometry();
    const int w = frame.width(), h = frame.height();
    QPoint p;  // in the window, y down
    if (at.xScreen == ownScreen_) {
      p = at.pos - frame.topLeft();
      // Inside, or over a window of the show's own (a sheet, a menu) on top
      // of it.
      wasInside_ = QRect(0, 0, w, h).contains(p);
      if (wasInside_) return;
    } else {
      // On another screen: it went over the edge toward that screen (X
      // screens follow one another from left to right).
      p = QPoint(at.xScreen > ownScreen_ ? w : 0, at.pos.y());
    }
    // Only a pointer that leaves is fenced in, not one that was elsewhere
    // when the window showed.
    if (!wasInside_) return;
    QPoint to;
    if (p.x() >= w)
      to = QPoint(w - 10, p.y());
    else if (p.x() <= 0)
      to = QPoint(10, p.y());
    else if (p.y() <= 0)
      to = QPoint(p.x(), 10);
    else
      to = QPoint(p.x(), h - 10);
    to = QPoint(qBound(10, to.x(), qMax(10, w - 10)), qBound(10, to.y(), qMax(10, h - 10)));
    x11::warpPointer(ownScreen_, frame.topLeft() + to);
  }

  QWidget* window_;
  QTimer watch_;
  int ownScreen_ = -1;
  bool wasInside_ = false;
};

}  // namespace

void keepPointerInside(QWidget* window) {
  if (window) new PointerFence(window);
}

void legacyMainWindowReplaced(MyDocument& doc, QWidget* window) {
  if (!window) return;
  QPalette p = window->palette();
  p.setColor(QPalette::Window, fullScreenWindowGrey());
  window->setPalette(p);
  window->setAutoFillBackground(true);
  if (doc.windowFullScreen()) keepPointerInside(window);
  // A new monitor in the new window for an external program, none for an
  // internal one.
  if (auto* outputs = dynamic_cast<ShowOutputBridge*>(doc.outputs())) {
    ProgramDisplays& displays = outputs->displays();
    displays.setLocalProgram(displays.externalDisplayPresent());
  }
}

void addLegacyFullScreen(ShowWindowPolicy& policy) {
  policy.mainWindowReplaced = legacyMainWindowReplaced;
  policy.universalControlsColours = {QColor::fromRgbF(0.101f, 0.317f, 0.678f, 1.0f),
                                     QColor::fromRgbF(0.659f, 0.039f, 0.031f, 1.0f)};
}

}  // namespace cdk::legacy
