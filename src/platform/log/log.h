#pragma once
// The program's two diagnostic outputs.
//  - console lines: written to stderr exactly as given, one per line;
//  - the "playback" log: the Qt logging category "playback" (printed as
//    "playback: <text>").
// The category "cdkremote" exists for the remote controller and is never
// written.

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcPlayback)
Q_DECLARE_LOGGING_CATEGORY(lcRemote)

namespace cdk::log {

void console(const QString& line);
void playback(const QString& line);

// Captures what is written while it lives (tests). Lines still reach their
// outputs unless quiet is set. Captures nest; the innermost one records.
class Capture {
 public:
  explicit Capture(bool quiet = true);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  QStringList consoleLines() const;
  QStringList playbackLines() const;
  bool hasConsole(const QString& line) const { return consoleLines().contains(line); }
  bool hasPlayback(const QString& line) const { return playbackLines().contains(line); }
  void clear();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace cdk::log
