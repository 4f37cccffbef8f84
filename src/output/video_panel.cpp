#include "output/video_panel.h"

#include "engine/cdk_video_view.h"
#include "platform/gl/display_link.h"

#include <QCoreApplication>
#include <QCursor>
#include <QScreen>
#include <QWindow>

namespace cdk {

VideoPanel::VideoPanel(const QRect& contentRect, QObject* parent) : QObject(parent), frame_(contentRect) {}

VideoPanel::~VideoPanel() { orderOut(); }

QWindow* VideoPanel::window() const { return view_ ? view_->surface() : nullptr; }

void VideoPanel::setContentView(CDKVideoView* view, QScreen* screen) {
  view_ = view;
  if (!view) return;
  view->createSurface(screen);
  apply();
}

void VideoPanel::setFrame(const QRect& frame) {
  frame_ = frame;
  apply();
}

void VideoPanel::setShieldingLevel() {
  shielding_ = true;
  apply();
}

void VideoPanel::setShouldHideCursor(bool on) {
  const bool was = shouldHideCursor_;
  shouldHideCursor_ = on;
  if (was && !on)
    if (QWindow* w = window()) w->unsetCursor();
  apply();
}

QString VideoPanel::title() { return QCoreApplication::applicationName() + QStringLiteral(" Program"); }

void VideoPanel::apply() {
  QWindow* w = window();
  if (!w) return;
  Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
  // Outside the window manager's control, like the display shield, so that
  // nothing decorates, moves or stacks it under other windows.
  if (shielding_) flags |= Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;
  w->setFlags(flags);
  w->setTitle(title());
  // Each X screen has its own origin: the frame is placed on the window's
  // screen (set before it was first shown).
  if (!frame_.isEmpty()) w->setGeometry(frame_);
  if (shouldHideCursor_) w->setCursor(Qt::BlankCursor);
}

void VideoPanel::orderBack() {
  visible_ = true;
  if (QWindow* w = window()) {
    w->show();
    w->lower();
  }
}

void VideoPanel::orderFront() {
  visible_ = true;
  if (QWindow* w = window()) {
    w->show();
    w->raise();
  }
}

void VideoPanel::orderOut() {
  visible_ = false;
  if (QWindow* w = window()) w->hide();
}

}  // namespace cdk
