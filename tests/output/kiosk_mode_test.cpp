// The full-screen interface over real windows: the old way rebuilds the main
// window (borderless over the screen, or titled 1280 x 720 and centred),
// moves the box and the old window's sheets into it and deletes the old one;
// the platform way switches the window's own full-screen state, only when it
// is not in the state asked. The button and the menu item show the window's
// real state, also when the window manager changes it.
#include "output/kiosk_mode.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace cdk {
namespace {

class WindowHost : public KioskHost {
 public:
  WindowHost() {
    box = new QWidget();
    box->setObjectName("masterBox");
    menuItem.setCheckable(true);
  }
  ~WindowHost() override {
    delete window.data();
    delete box.data();
  }
  QWidget* mainWindow() const override { return window.data(); }
  QWidget* makeMainWindow(WindowStyle style) override {
    styles.push_back(style);
    auto* w = new QWidget(nullptr, Qt::Window);
    auto* l = new QVBoxLayout(w);
    l->addWidget(box);
    box->show();
    w->setMinimumSize(1020, 700);
    return w;
  }
  void setMainWindow(QWidget* w, bool shown) override {
    window = w;
    lastShown = shown;
  }
  void prepareForNewWindow() override { ++prepared; }
  void outputsMoved() override { ++moved; }
  QAction* fullScreenMenuItem() const override { return const_cast<QAction*>(&menuItem); }

  QPointer<QWidget> window;
  QPointer<QWidget> box;
  QAction menuItem{nullptr};
  std::vector<WindowStyle> styles;
  bool lastShown = false;
  int prepared = 0, moved = 0;
};

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

bool onXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

TEST(KioskMode, OldWayRebuildsTheWindowEachTimeAndDeletesTheOne_ItReplaced) {
  WindowHost host;
  QPushButton button;
  button.setCheckable(true);
  KioskMode kiosk(host);
  kiosk.setFullscreenButton(&button);
  kiosk.setUseOlderFullscreenFunctionality(true);

  // Start-up: no window yet, windowed asked: the titled window is built.
  kiosk.setKioskMode(false);
  ASSERT_NE(host.window, nullptr);
  host.window->show();
  host.window->resize(1100, 710);  // the operator's size is not kept
  QScreen* screen = host.window->screen();
  ASSERT_NE(screen, nullptr);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QPointer<QWidget> before = host.window;
    // A sheet of the old window goes with the show.
    auto* sheet = new QDialog(before);
    sheet->setObjectName("sheet");

    kiosk.setKioskMode(true);
    QPointer<QWidget> full = host.window;
    ASSERT_NE(full, before);
    EXPECT_EQ(host.styles.back(), KioskHost::WindowStyle::Borderless);
    EXPECT_TRUE(kiosk.windowFullScreen());
    EXPECT_TRUE(full->windowFlags() & Qt::FramelessWindowHint) << "no title bar";
    EXPECT_TRUE(full->isVisible());
    EXPECT_TRUE(host.lastShown);
    EXPECT_EQ(full->geometry(), screen->geometry()) << "the window covers the interface screen";
    EXPECT_EQ(kiosk.previewWindowFrame(), before->geometry());
    EXPECT_TRUE(button.isChecked());
    EXPECT_TRUE(host.menuItem.isChecked());
    EXPECT_EQ(sheet->parentWidget(), full.data());
    flushDeletes();
    EXPECT_EQ(before, nullptr) << "the replaced window is deleted";

    // The box: 5 in from the sides, 70 from the bottom, 20 from the top (or
    // under the menu bar when that is taller).
    full->layout()->activate();
    const QRect box = host.box->geometry();
    const QRect r = full->rect();
    EXPECT_EQ(box.left(), 5);
    EXPECT_EQ(r.width() - box.right() - 1, 5);
    EXPECT_EQ(r.height() - box.bottom() - 1, 70);
    EXPECT_EQ(box.top(), 20);
    EXPECT_EQ(host.box->window(), full.data());

    kiosk.setKioskMode(false);
    ASSERT_NE(host.window, full);
    EXPECT_EQ(host.styles.back(), KioskHost::WindowStyle::Titled);
    EXPECT_FALSE(kiosk.windowFullScreen());
    EXPECT_FALSE(host.window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(host.window->size(), QSize(1280, 720));
    EXPECT_EQ(host.window->geometry().center(), screen->availableGeometry().center()) << "centred";
    EXPECT_EQ(kiosk.previewWindowFrame(), QRect(0, 0, 1280, 720));
    EXPECT_FALSE(button.isChecked());
    EXPECT_FALSE(host.menuItem.isChecked());
    EXPECT_EQ(sheet->parentWidget(), host.window.data());
    flushDeletes();
    EXPECT_EQ(full, nullptr);
    delete sheet;
  }
  EXPECT_EQ(host.moved, 5) << "the outputs are told after every switch";

  // Asking for the state the interface is in builds nothing.
  const size_t built = host.styles.size();
  kiosk.setKioskMode(false);
  EXPECT_EQ(host.styles.size(), built);
}

TEST(KioskMode, TheMenuItemAndTheButtonAskForTheOppositeOfWhatTheyShow) {
  WindowHost host;
  QPushButton button;
  button.setCheckable(true);
  KioskMode kiosk(host);
  kiosk.setFullscreenButton(&button);
  kiosk.setUseOlderFullscreenFunctionality(true);
  kiosk.setKioskMode(false);
  kiosk.fullscreenButtonPushed();
  EXPECT_TRUE(kiosk.kioskMode());
  EXPECT_TRUE(kiosk.windowFullScreen());
  kiosk.toggleKiosk();
  EXPECT_FALSE(kiosk.kioskMode());
  EXPECT_FALSE(kiosk.windowFullScreen());
  EXPECT_FALSE(button.isChecked());
  flushDeletes();
}

// Writes the window's _NET_WM_STATE as a window manager does when it puts
// the window in or out of full screen (the test plays the window manager).
void windowManagerSetsFullScreen(QWidget* w, bool on) {
  auto* x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x, nullptr);
  Display* d = x->display();
  const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  XChangeProperty(d, Window(w->winId()), state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&full), on ? 1 : 0);
  XFlush(d);
}

TEST(KioskMode, PlatformWaySwitchesOnlyWhenTheWindowDiffersAndFollowsItsStateNotices) {
  if (!onXServer()) GTEST_SKIP() << "needs the X server";
  WindowHost host;
  QPushButton button;
  button.setCheckable(true);
  KioskMode kiosk(host);
  kiosk.setFullscreenButton(&button);
  // The titled window is built the old way, then the platform's way runs.
  kiosk.setUseOlderFullscreenFunctionality(true);
  kiosk.setKioskMode(false);
  kiosk.setUseOlderFullscreenFunctionality(false);
  QWidget* w = host.window;
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 20000));

  kiosk.setKioskMode(true);
  EXPECT_EQ(host.window, w) << "the platform way keeps its window";
  EXPECT_TRUE(w->windowState() & Qt::WindowFullScreen);
  EXPECT_TRUE(button.isChecked());
  EXPECT_TRUE(host.menuItem.isChecked());

  // The window manager takes it out of full screen: the controls follow,
  // the wish stays.
  windowManagerSetsFullScreen(w, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !(w->windowState() & Qt::WindowFullScreen); }, 20000));
  EXPECT_FALSE(button.isChecked());
  EXPECT_FALSE(host.menuItem.isChecked());
  EXPECT_TRUE(kiosk.kioskMode());

  // ...and back in: asking for full screen now switches nothing (a toggle
  // would take the window out again).
  windowManagerSetsFullScreen(w, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bool(w->windowState() & Qt::WindowFullScreen); }, 20000));
  EXPECT_TRUE(button.isChecked());
  kiosk.setKioskMode(true);
  EXPECT_TRUE(w->windowState() & Qt::WindowFullScreen);
  EXPECT_TRUE(button.isChecked());

  // The window manager took it out while the wish was still YES: the button
  // shows windowed and one press goes to full screen.
  windowManagerSetsFullScreen(w, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !(w->windowState() & Qt::WindowFullScreen); }, 20000));
  kiosk.fullscreenButtonPushed();
  EXPECT_TRUE(w->windowState() & Qt::WindowFullScreen);
  EXPECT_TRUE(kiosk.kioskMode());
  kiosk.toggleKiosk();
  EXPECT_FALSE(w->windowState() & Qt::WindowFullScreen);
  EXPECT_FALSE(kiosk.kioskMode());
  EXPECT_FALSE(host.menuItem.isChecked());
  EXPECT_EQ(host.styles.size(), 1u) << "no window was built after the first";
}

TEST(KioskMode, PlatformWayBeforeTheWindowShowsKeepsTheStateForIt) {
  WindowHost host;
  KioskMode kiosk(host);
  kiosk.setKioskMode(true);  // no window yet: the titled one, in full screen
  ASSERT_NE(host.window, nullptr);
  EXPECT_FALSE(host.window->isVisible());
  EXPECT_TRUE(host.window->windowState() & Qt::WindowFullScreen);
  EXPECT_TRUE(host.menuItem.isChecked());
  EXPECT_FALSE(kiosk.windowFullScreen()) << "the old way's flag stays down";
}

}  // namespace
}  // namespace cdk
