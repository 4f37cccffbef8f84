#include "platform/ui/desktop_opener.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace cdk {
namespace {

class SystemDesktopOpener : public DesktopOpener {
 public:
  bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

DesktopOpener* g_opener = nullptr;

}  // namespace

DesktopOpener& DesktopOpener::current() {
  static SystemDesktopOpener system;
  return g_opener ? *g_opener : system;
}

void DesktopOpener::setCurrent(DesktopOpener* o) { g_opener = o; }

bool openDocumentWithDefaultViewer(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  if (!info.exists()) return false;
  // A file URL of the absolute path: the desktop never sees the text as a
  // command line or as anything but a local file.
  return DesktopOpener::current().openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

}  // namespace cdk
