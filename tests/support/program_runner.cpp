/*
 * Runs the program under test in a throwaway home on a private Xvfb server, drives it with xdotool
 * and reads back its stderr, windows and pixels. start() brings up the display on first use and
 * keeps its number in display_, to which the window methods add a screen number, so they need a
 * started program. Standard error gathers line by line in errLines_, which the waiting methods
 * search. The pixel readers are independent of that state: they take a display name and open their
 * own X connection through a libX11 loaded at run time.
 */
#include "support/program_runner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <csignal>

#include <dlfcn.h>

namespace cdk::test {

// Points HOME and the XDG folders into home_, so that the program neither reads nor changes the
// settings of the user running the tests. The environment is complete here except for DISPLAY,
// which start() adds once the server has picked its number.
ProgramRunner::ProgramRunner(const QString& program) {
  process_.setProgram(program);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home_.path());
  env.insert("XDG_CONFIG_HOME", home_.path() + "/.config");
  QDir(home_.path()).mkpath("runtime");
  // A runtime folder is expected to be open to its owner alone.
  QFile::setPermissions(home_.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  env.insert("XDG_RUNTIME_DIR", home_.path() + "/runtime");
  // A platform chosen by the caller's environment wins over xcb.
  if (!env.contains("QT_QPA_PLATFORM")) env.insert("QT_QPA_PLATFORM", "xcb");
  process_.setProcessEnvironment(env);
  QObject::connect(&process_, &QProcess::readyReadStandardError, [this] { readErr(); });
}

// Stops the program before the server, so it does not lose its display while still running. The
// server first gets a SIGTERM, which lets it remove its lock file and socket; it is killed only if
// it does not end within five seconds.
ProgramRunner::~ProgramRunner() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(5000);
  }
  if (xvfb_.state() != QProcess::NotRunning) {
    xvfb_.terminate();
    if (!xvfb_.waitForFinished(5000)) {
      xvfb_.kill();
      xvfb_.waitForFinished(5000);
    }
  }
}

bool ProgramRunner::startDisplay() {
  // A two-screen X server of the program's own: windows, focus and keys of
  // tests running beside it on the shared display cannot reach it. No key
  // repeat: on a loaded machine xdotool can be held between a key's press
  // and its release for longer than the repeat delay, and the server would
  // then type the key twice.
  xvfb_.setProgram("Xvfb");
  // With -displayfd 1 the server picks a free display itself and writes the number to its standard
  // output once it is ready, so parallel tests need not agree on numbers.
  xvfb_.setArguments({"-r", "-displayfd", "1", "-screen", "0", "1280x720x24", "-screen", "1", "1920x1080x24", "-nolisten",
                      "tcp", "-noreset"});
  xvfb_.setProcessChannelMode(QProcess::SeparateChannels);
  xvfb_.setStandardErrorFile(QProcess::nullDevice());
  xvfb_.start();
  if (!xvfb_.waitForStarted(10000)) return false;
  QByteArray out;
  QDeadlineTimer deadline(kDeadlineSeconds * 1000);
  // The number is complete only with its newline, since a read may return part of it. A server
  // that dies ends the wait early.
  while (!out.contains('\n') && !deadline.hasExpired() && xvfb_.state() == QProcess::Running) {
    xvfb_.waitForReadyRead(100);
    out += xvfb_.readAllStandardOutput();
  }
  bool ok = false;
  // Output "7" and a newline gives ":7"; no output at all fails the conversion and so the start.
  const int number = out.trimmed().toInt(&ok);
  if (!ok) return false;
  display_ = ":" + QString::number(number);
  return true;
}

void ProgramRunner::setDefault(const QString& key, const QVariant& value) {
  QSettings s(home_.path() + "/.config/Cuedeck/" + settingsName_ + ".conf", QSettings::IniFormat);
  s.setValue(key, value);
  // Writes the file out now, so that a program started next finds the value.
  s.sync();
}

bool ProgramRunner::start(const QStringList& args) {
  // The server outlives the program, so a later start() reuses the same display.
  if (display_.isEmpty() && !startDisplay()) return false;
  QProcessEnvironment env = process_.processEnvironment();
  env.insert("DISPLAY", display_);
  process_.setProcessEnvironment(env);
  process_.setArguments(args);
  process_.start();
  // True means only that the process was launched; use waitForLine() or waitForWindow() to know
  // that it is ready.
  return process_.waitForStarted(10000);
}

// Moves whatever has arrived into errBuffer_ and cuts off finished lines only: after "ab\ncd" the
// line "ab" is stored and "cd" waits for its newline. It runs both from the signal and by direct
// call; reading empties the pipe's buffer, so no text is taken twice.
void ProgramRunner::readErr() {
  errBuffer_ += QString::fromUtf8(process_.readAllStandardError());
  int nl;
  while ((nl = errBuffer_.indexOf('\n')) >= 0) {
    errLines_ << errBuffer_.left(nl);
    errBuffer_.remove(0, nl + 1);
  }
}

QStringList ProgramRunner::stderrLines() {
  // Lets QProcess fetch pending output without blocking, as no event loop may have run since the
  // last call.
  process_.waitForReadyRead(0);
  readErr();
  return errLines_;
}

// Matches a whole line exactly, not a part of one, and succeeds at once if the line came earlier.
bool ProgramRunner::waitForLine(const QString& line, double seconds) {
  QDeadlineTimer deadline(qint64(seconds * 1000));
  while (!deadline.hasExpired()) {
    readErr();
    if (errLines_.contains(line)) return true;
    if (process_.state() == QProcess::NotRunning) break;
    process_.waitForReadyRead(100);
  }
  // Output written just before the exit or the deadline is still to be collected, hence one last
  // look.
  readErr();
  return errLines_.contains(line);
}

bool ProgramRunner::waitForExit(double seconds) { return process_.waitForFinished(int(seconds * 1000)); }

// Asks with SIGTERM and answers the exit code, or -1 when the program crashed or had to be killed.
// If it has already ended, no signal is sent and the code of that run is returned.
int ProgramRunner::terminate(double seconds) {
  if (process_.state() == QProcess::NotRunning) return process_.exitCode();
  ::kill(pid_t(process_.processId()), SIGTERM);
  if (!process_.waitForFinished(int(seconds * 1000))) {
    process_.kill();
    process_.waitForFinished(5000);
    return -1;
  }
  readErr();
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

int ProgramRunner::quitWithoutSaving(double seconds) {
  QDeadlineTimer deadline(qint64(seconds * 1000));
  // The question opens with its default button focused, Cancel while a clip
  // is on air and Close or Save otherwise, and keeps the focus it had when
  // it comes again. Shift+Tab from Cancel reaches Close (Close Show: Cancel,
  // Close) or Don't Save (Save Changes: Don't Save, Cancel, Save); from
  // Close or Save it reaches Cancel, which leaves the focus there for the
  // second try. So nothing is ever saved.
  for (int attempt = 0; attempt < 2 && process_.state() != QProcess::NotRunning; ++attempt) {
    ::kill(pid_t(process_.processId()), SIGTERM);
    QString sheet;
    while (sheet.isEmpty() && !deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
      // Either question may come, depending on the state of the show, so both titles are looked
      // for in each round.
      for (const char* title : {"Save Changes", "Close Show"}) {
        const QStringList ids = windowsNamed(QLatin1String(title));
        if (!ids.isEmpty()) sheet = ids.last();
      }
      if (sheet.isEmpty()) process_.waitForFinished(100);
    }
    // No question came: the program has ended by itself or time has run out, and terminate() below
    // settles both.
    if (sheet.isEmpty()) break;
    // Space presses the button that Shift+Tab has just focused.
    if (!pressKeys(sheet, QStringLiteral("shift+Tab")) || !pressKeys(sheet, QStringLiteral("space"))) break;
    // The old question must be gone before the next SIGTERM, or the second attempt would take it
    // for a new one.
    while (!windowsNamed(QStringLiteral("Save Changes")).isEmpty() || !windowsNamed(QStringLiteral("Close Show")).isEmpty()) {
      if (deadline.hasExpired()) break;
      QThread::msleep(100);
    }
    // After Close or Don't Save the program needs a moment to exit; after Cancel it stays, and the
    // loop asks again.
    process_.waitForFinished(2000);
  }
  // Spends only what is left of the caller's time. With none left, a program still running is
  // killed and the answer is -1.
  return terminate(std::max<qint64>(deadline.remainingTime(), 0) / 1000.0);
}

// Looks only at what has been printed so far, so call it once the program has had time to report
// the port.
bool ProgramRunner::remotePortTakenAtStart() { return stderrLines().contains(QStringLiteral("invalid port")); }

// Waits for the command to finish, up to the common deadline, and returns its standard output
// alone.
QString ProgramRunner::run(const QString& program, const QStringList& args, int* exitCode) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(kDeadlineSeconds * 1000);
  if (exitCode) *exitCode = p.exitCode();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Returns the ids of the visible windows, one text each, or an empty list. The name is escaped and
// anchored, so "Add Clips" does not match a longer title containing it. --all requires process id
// and title together. Display ":7" with screen 1 is addressed as ":7.1".
QStringList ProgramRunner::windowsNamed(const QString& name, int screen) const {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display_ + "." + QString::number(screen));
  p.setProcessEnvironment(env);
  // Only this program's windows: other tests may show windows of the same
  // title on the same display at the same time.
  p.start("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(process_.processId()), "--name",
                      "^" + QRegularExpression::escape(name) + "$"});
  p.waitForFinished(ProgramRunner::kDeadlineSeconds * 1000);
  return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

namespace {

// True only if xdotool ended in time, normally and with code 0, which lets callers chain steps
// with && and stop at the first failure.
bool xdotool(const QString& display, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  p.setProcessEnvironment(env);
  p.start("xdotool", args);
  return p.waitForFinished(ProgramRunner::kDeadlineSeconds * 1000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

QString ProgramRunner::waitForWindow(const QString& name, int screen, double seconds) const {
  QElapsedTimer t;
  t.start();
  // Looks before checking the clock, so even a zero timeout gets one search.
  do {
    const QStringList ids = windowsNamed(name, screen);
    if (!ids.isEmpty()) return ids.last();
    QThread::msleep(100);
  } while (t.elapsed() < seconds * 1000);
  return {};
}

bool ProgramRunner::waitForWindowGone(const QString& name, int screen, double seconds) const {
  QElapsedTimer t;
  t.start();
  do {
    if (windowsNamed(name, screen).isEmpty()) return true;
    QThread::msleep(100);
  } while (t.elapsed() < seconds * 1000);
  return false;
}

// Focus comes first because the keys go to whichever window has it; --sync waits until the change
// has happened. --clearmodifiers keeps a modifier that is already down from altering the keys.
bool ProgramRunner::pressKeys(const QString& window, const QString& keys, int screen) const {
  const QString display = display_ + "." + QString::number(screen);
  // Without a window manager the focus is set directly; the keys then go
  // through XTEST like a person's.
  return xdotool(display, {"windowfocus", "--sync", window}) && xdotool(display, {"key", "--clearmodifiers", keys});
}

bool ProgramRunner::typeText(const QString& window, const QString& text, int screen) const {
  const QString display = display_ + "." + QString::number(screen);
  // The 20 ms between keys gives the program time to take in each one.
  return xdotool(display, {"windowfocus", "--sync", window}) &&
         xdotool(display, {"type", "--delay", "20", "--clearmodifiers", text});
}

// Answers an empty text on success, otherwise a short description of the step that failed, ready
// for a test message.
QString ProgramRunner::addClipsThroughPanel(const QString& window, const QString& folder,
                                           const QStringList& names) const {
  if (!pressKeys(window, QStringLiteral("ctrl+i"))) return QStringLiteral("ctrl+i");
  const QString panel = waitForWindow(QStringLiteral("Add Clips"));
  if (panel.isEmpty()) return QStringLiteral("no Add Clips panel");
  QStringList quoted;
  // Quotes keep a path with spaces together: the panel is given "/tmp/a b.mov" "/tmp/c.mov" on one
  // line.
  for (const QString& n : names) quoted << '"' + QDir(folder).filePath(n) + '"';
  if (!typeText(panel, quoted.join(' ')) || !pressKeys(panel, QStringLiteral("Return")))
    return QStringLiteral("typing into the panel");
  if (waitForWindowGone(QStringLiteral("Add Clips"))) return {};
  // A file the panel cannot find leaves it up under an alert of its title.
  return QStringLiteral("the panel stayed up (%1 windows named Add Clips)")
      .arg(windowsNamed(QStringLiteral("Add Clips")).size());
}

// Each step depends on the one before: the launch line, then the first window, which takes Ctrl+N,
// then the new show's window. Returns that window's id, or an empty text if a step fails.
QString ProgramRunner::startWithNewShow() {
  if (!start() || !waitForLine("Cuedeck Plus X has launched.")) return {};
  const QString panel = waitForWindow("Cuedeck Plus X 4.0.9");
  if (panel.isEmpty() || !pressKeys(panel, "ctrl+n")) return {};
  return waitForWindow("Untitled");
}

// Opens the file read-only, so looking into a show cannot change it. A nonzero exit code gives a
// marker text that a test cannot mistake for an empty result.
QString ProgramRunner::sqlite(const QString& file, const QString& query) {
  int code = -1;
  const QString out = run("sqlite3", {"-readonly", file, query}, &code);
  return code == 0 ? out.trimmed() : QStringLiteral("<sqlite3 failed>");
}

// Grabs the window once and picks every point from that image, so all values belong to the same
// moment. The result has the order of the points, as 0xRRGGBB, or is empty on failure. The window
// must cover 1920 x 1080 and the points must lie within it.
QList<quint32> ProgramRunner::windowPixels(const QString& display, unsigned long window, const QList<QPoint>& points) {
  QList<quint32> out;
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return out;
  using OpenDisplay = void* (*)(const char*);
  using GetImage = void* (*)(void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int);
  using GetPixel = unsigned long (*)(void*, int, int);
  using DestroyImage = int (*)(void*);
  using CloseDisplay = int (*)(void*);
  auto open = reinterpret_cast<OpenDisplay>(dlsym(lib, "XOpenDisplay"));
  auto getImage = reinterpret_cast<GetImage>(dlsym(lib, "XGetImage"));
  auto getPixel = reinterpret_cast<GetPixel>(dlsym(lib, "XGetPixel"));
  auto destroy = reinterpret_cast<DestroyImage>(dlsym(lib, "XDestroyImage"));
  auto close = reinterpret_cast<CloseDisplay>(dlsym(lib, "XCloseDisplay"));
  // Only XDestroyImage may be absent, as it is checked again where it is used.
  if (open && getImage && getPixel && close) {
    if (void* d = open(display.toLocal8Bit().constData())) {
      const int zPixmap = 2;
      if (void* img = getImage(d, window, 0, 0, 1920, 1080, ~0ul, zPixmap)) {
        for (const QPoint& p : points) out << static_cast<quint32>(getPixel(img, p.x(), p.y()) & 0xffffff);
        if (destroy) destroy(img);
      }
      close(d);
    }
  }
  dlclose(lib);
  return out;
}

// Copies a whole window of whatever size the server reports; a null image means that something
// failed.
QImage ProgramRunner::windowImage(const QString& display, unsigned long window) {
  QImage out;
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return out;
  using OpenDisplay = void* (*)(const char*);
  using GetGeometry = int (*)(void*, unsigned long, unsigned long*, int*, int*, unsigned*, unsigned*, unsigned*,
                              unsigned*);
  using GetImage = void* (*)(void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int);
  using GetPixel = unsigned long (*)(void*, int, int);
  using DestroyImage = int (*)(void*);
  using CloseDisplay = int (*)(void*);
  auto open = reinterpret_cast<OpenDisplay>(dlsym(lib, "XOpenDisplay"));
  auto geometry = reinterpret_cast<GetGeometry>(dlsym(lib, "XGetGeometry"));
  auto getImage = reinterpret_cast<GetImage>(dlsym(lib, "XGetImage"));
  auto getPixel = reinterpret_cast<GetPixel>(dlsym(lib, "XGetPixel"));
  auto destroy = reinterpret_cast<DestroyImage>(dlsym(lib, "XDestroyImage"));
  auto close = reinterpret_cast<CloseDisplay>(dlsym(lib, "XCloseDisplay"));
  if (open && geometry && getImage && getPixel && close) {
    if (void* d = open(display.toLocal8Bit().constData())) {
      unsigned long root = 0;
      int x = 0, y = 0;
      unsigned w = 0, h = 0, border = 0, depth = 0;
      const int zPixmap = 2;
      if (geometry(d, window, &root, &x, &y, &w, &h, &border, &depth) && w > 0 && h > 0) {
        if (void* img = getImage(d, window, 0, 0, w, h, ~0ul, zPixmap)) {
          out = QImage(int(w), int(h), QImage::Format_RGB32);
          for (int py = 0; py < int(h); ++py) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(py));
            // The mask drops whatever the server holds above the 24 colour bits, and the top byte
            // is set to opaque as Format_RGB32 expects.
            for (int px = 0; px < int(w); ++px) line[px] = 0xff000000u | (getPixel(img, px, py) & 0xffffff);
          }
          if (destroy) destroy(img);
        }
      }
      close(d);
    }
  }
  dlclose(lib);
  return out;
}

// Answers exactly one image per area, in the same order, so callers can match them by index; an
// area that is empty or could not be read gives a null image. Areas are in window coordinates and
// must lie inside their window.
QList<QImage> ProgramRunner::windowAreas(const QString& display, const QList<WindowArea>& areas) {
  QList<QImage> out;
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  // Keeps the one-per-area rule even without the library.
  if (!lib) return QList<QImage>(areas.size());
  using OpenDisplay = void* (*)(const char*);
  using GetImage = void* (*)(void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int);
  using GetPixel = unsigned long (*)(void*, int, int);
  using DestroyImage = int (*)(void*);
  using CloseDisplay = int (*)(void*);
  auto open = reinterpret_cast<OpenDisplay>(dlsym(lib, "XOpenDisplay"));
  auto getImage = reinterpret_cast<GetImage>(dlsym(lib, "XGetImage"));
  auto getPixel = reinterpret_cast<GetPixel>(dlsym(lib, "XGetPixel"));
  auto destroy = reinterpret_cast<DestroyImage>(dlsym(lib, "XDestroyImage"));
  auto close = reinterpret_cast<CloseDisplay>(dlsym(lib, "XCloseDisplay"));
  // When a function is missing or the display does not open, d stays null and each area below
  // becomes a null image.
  void* d = open && getImage && getPixel && close ? open(display.toLocal8Bit().constData()) : nullptr;
  QList<void*> images;
  const int zPixmap = 2;
  // All read first, then converted: the reads stay close together.
  for (const WindowArea& a : areas)
    images << (d && !a.area.isEmpty() ? getImage(d, a.window, a.area.x(), a.area.y(), unsigned(a.area.width()),
                                                 unsigned(a.area.height()), ~0ul, zPixmap)
                                      : nullptr);
  for (int i = 0; i < areas.size(); ++i) {
    QImage image;
    if (void* img = images[i]) {
      const QSize size = areas[i].area.size();
      image = QImage(size, QImage::Format_RGB32);
      for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) line[x] = 0xff000000u | (getPixel(img, x, y) & 0xffffff);
      }
      if (destroy) destroy(img);
    }
    out << image;
  }
  if (d) close(d);
  dlclose(lib);
  return out;
}

// Retries until a server on this machine accepts the connection, for use while the program is
// still opening its port.
bool ProgramRunner::connectWhenListening(QTcpSocket& client, quint16 port, int timeoutMs) {
  return QTest::qWaitFor(
      [&] {
        if (client.state() == QAbstractSocket::ConnectedState) return true;
        // Clears the failed attempt, since connectToHost() needs an unconnected socket.
        client.abort();
        client.connectToHost(QHostAddress::LocalHost, port);
        return client.waitForConnected(500);
      },
      timeoutMs);
}

}  // namespace cdk::test
