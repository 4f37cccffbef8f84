#pragma once
// Starts the real program for end-to-end tests: its own HOME and settings,
// its own two-screen X server (1280x720 and 1920x1080), stderr collected line
// by line.

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

class QTcpSocket;

#include <functional>

namespace cdk::test {

class ProgramRunner {
 public:
  // How long the waits below wait unless told: the program starts, draws
  // and answers slowly on a machine busy with other builds and tests, so
  // only a program that hangs runs into it.
  static constexpr int kDeadlineSeconds = 60;

  explicit ProgramRunner(const QString& program = QStringLiteral(CDK_PROGRAM_X));
  ~ProgramRunner();

  // The private home (settings live under home()/.config).
  QString home() const { return home_.path(); }
  // User defaults written before start (QSettings ini of the program).
  void setDefault(const QString& key, const QVariant& value);
  // The application name the program keeps its settings under ("Cuedeck
  // Plus X" unless told).
  void setSettingsName(const QString& name) { settingsName_ = name; }

  bool start(const QStringList& args = {});
  // Waits until stderr holds the line (exact match), up to seconds.
  bool waitForLine(const QString& line, double seconds = kDeadlineSeconds);
  QStringList stderrLines();
  // Sends SIGTERM and waits for the exit; returns the exit code (-1 if it did
  // not end in time, and then it is killed).
  int terminate(double seconds = kDeadlineSeconds);
  // Quits as the window system asks a program to (SIGTERM) and answers the
  // show's question without saving: Close for a clean show, Don't Save for
  // an edited one. Returns the exit code, or -1 when the program did not
  // end in time (it is killed then).
  int quitWithoutSaving(double seconds = kDeadlineSeconds);
  bool waitForExit(double seconds);
  QProcess& process() { return process_; }

  // The program's top-level windows whose title matches name on X screen (by
  // xdotool).
  QStringList windowsNamed(const QString& name, int screen = 0) const;
  // Waits until a window of that title is shown on the screen; its id or "".
  QString waitForWindow(const QString& name, int screen = 0, double seconds = kDeadlineSeconds) const;
  // Waits until no window of that title is shown (a panel or sheet has
  // ended, so keys go to the window behind it again).
  bool waitForWindowGone(const QString& name, int screen = 0, double seconds = kDeadlineSeconds) const;
  // Gives the window the keyboard, then types keys as xdotool names them
  // ("ctrl+s", "Return") or text; true when xdotool did it.
  bool pressKeys(const QString& window, const QString& keys, int screen = 0) const;
  bool typeText(const QString& window, const QString& text, int screen = 0) const;
  // Adds the files of one folder to the show in window through its Add Clips
  // panel, as one line of quoted full paths and Return; "" when the panel
  // took them and closed, else the step that failed.
  QString addClipsThroughPanel(const QString& window, const QString& folder, const QStringList& names) const;
  // The program's X display (":N"), once started.
  QString display() const { return display_; }
  // Starts the program, waits for its launch line and start panel, and makes
  // a new show with Ctrl+N: the untitled show window's id, or "" (the reason
  // is in stderrLines()).
  QString startWithNewShow();
  // One query through the sqlite3 tool on a show file, read-only: its
  // trimmed output, or "<sqlite3 failed>".
  static QString sqlite(const QString& file, const QString& query);
  // Points of a 1920x1080 window read through the X library, loaded at run
  // time (the tests include no X headers): 0xRRGGBB each, empty when it
  // failed.
  static QList<quint32> windowPixels(const QString& display, unsigned long window, const QList<QPoint>& points);
  // The whole of a window of any size, read the same way; a null image when
  // it failed.
  static QImage windowImage(const QString& display, unsigned long window);
  // Areas of windows (of any screen of the display) read one after the
  // other over one connection, so that they are as close in time as the
  // server allows; a null image for an area that could not be read.
  struct WindowArea {
    unsigned long window = 0;
    QRect area;
  };
  static QList<QImage> windowAreas(const QString& display, const QList<WindowArea>& areas);
  // Connects the client to the loopback port once the program listens
  // there (it opens its remote port some time after launch).
  static bool connectWhenListening(QTcpSocket& client, quint16 port, int timeoutMs = kDeadlineSeconds * 1000);
  // Another program held the remote port when this one tried to open it
  // (the program says "invalid port"): tests of the remote skip then, as
  // the port was never theirs. A connection that goes while the program runs
  // is no such case: it is the program's fault and fails the test.
  bool remotePortTakenAtStart();
  // Runs a command with the test's display; returns stdout.
  static QString run(const QString& program, const QStringList& args, int* exitCode = nullptr);

 private:
  void readErr();
  bool startDisplay();
  QTemporaryDir home_;
  QString settingsName_ = QStringLiteral("Cuedeck Plus X");
  QProcess xvfb_;
  QString display_;
  QProcess process_;
  QString errBuffer_;
  QStringList errLines_;
};

}  // namespace cdk::test
