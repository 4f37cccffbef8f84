#pragma once
// Opening files with the desktop's default application.
//
// Everything goes through one DesktopOpener so that tests can put a recording
// one in its place; the real one hands a file URL to QDesktopServices (never a
// shell command line).

#include <QList>
#include <QUrl>

namespace cdk {

class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // Opens url with the desktop's default application; true when the desktop
  // took it.
  virtual bool openUrl(const QUrl& url) = 0;

  // The process's opener (the desktop's unless a test installed another).
  static DesktopOpener& current();
  // Installs o (not owned); null restores the desktop's.
  static void setCurrent(DesktopOpener* o);
};

// Tests: records every URL and answers `answer`.
class RecordingDesktopOpener : public DesktopOpener {
 public:
  bool openUrl(const QUrl& url) override {
    opened.append(url);
    return answer;
  }
  QList<QUrl> opened;
  bool answer = true;
};

// RAII: installs an opener for the scope's life.
class ScopedDesktopOpener {
 public:
  explicit ScopedDesktopOpener(DesktopOpener* o) { DesktopOpener::setCurrent(o); }
  ~ScopedDesktopOpener() { DesktopOpener::setCurrent(nullptr); }
  ScopedDesktopOpener(const ScopedDesktopOpener&) = delete;
  ScopedDesktopOpener& operator=(const ScopedDesktopOpener&) = delete;
};

// Opens the local file at path with its default viewer. False, without asking
// the desktop, for an empty path or a file that does not exist; otherwise the
// desktop's answer.
bool openDocumentWithDefaultViewer(const QString& path);

}  // namespace cdk
