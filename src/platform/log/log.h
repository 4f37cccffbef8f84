#pragma once
// The program's two diagnostic outputs.
//  - console lines: written to stderr exactly as given, one per line;
//  - the "playback" log: the Qt logging category "playback" (printed as
//    "playback: <text>").
// The category "cdkremote" exists for the remote controller and is never
// written.
//
// Both outputs may be written from any thread. A console line goes out in one
// write under a lock, so lines from several threads never interleave. The
// playback category has its info level on by default (Qt's logging rules may
// still turn it off outside a Capture).

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcPlayback)
Q_DECLARE_LOGGING_CATEGORY(lcRemote)

namespace cdk::log {

void console(const QString& line);
void playback(const QString& line);

// A program that keeps no playback log (it writes console lines only) turns
// it off once at start-up; playback() then writes nothing anywhere.
void setPlaybackLogEnabled(bool on);
bool playbackLogEnabled();

// Captures what is written while it lives (tests). Lines still reach their
// outputs unless quiet is set. Captures nest; the innermost one records, and
// its quiet flag decides whether a line still goes out. Lines written from
// other threads are captured too. Playback lines are caught by a message
// handler that hands everything else (and, unless quiet, playback lines) on
// to the handler installed before it; it is restored when the capture ends.
// While a capture lives the playback category is on whatever the logging
// rules say. Playback lines are recorded without the "playback: " prefix.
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
