// Test entry point: every test program runs inside a QApplication, with its
// own settings folder so that parallel test processes never share user
// defaults.
#include <QApplication>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// Last: Xlib's macros (None, Bool, Status...) clash with names above.
#include <X11/Xlib.h>

namespace {

// An X server started without -noreset resets each time its last client
// leaves, and refuses connections while it does; Qt then aborts the program
// before any test ran. Test programs started many at a time meet that window
// now and then. The display is opened here, retrying for a few seconds, and
// held until the application has its own connection: while one client stays
// the server cannot reset under it.
Display* holdDisplay() {
  const QByteArray name = qgetenv("DISPLAY");
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (name.isEmpty() || (!platform.isEmpty() && !platform.startsWith("xcb"))) return nullptr;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (Display* d = XOpenDisplay(name.constData())) return d;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;  // Qt says which display it could not reach
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);

  QTemporaryDir settingsDir;
  qputenv("XDG_CONFIG_HOME", settingsDir.path().toLocal8Bit());
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  Display* held = holdDisplay();
  QApplication app(argc, argv);
  if (held) XCloseDisplay(held);
  QCoreApplication::setOrganizationName(QStringLiteral("CuedeckTests"));
  QCoreApplication::setApplicationName(QStringLiteral("tests"));
  return RUN_ALL_TESTS();
}
