// Cuedeck Plus (the legacy program): the entry point.
#include "legacy/legacy_launch.h"
#include "platform/media/media_init.h"

#include <QApplication>

int main(int argc, char** argv) {
  cdk::media::setAllocatorPolicy();  // before any thread
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  QCoreApplication::setOrganizationName(QStringLiteral("Cuedeck"));
  QCoreApplication::setApplicationName(QStringLiteral("Cuedeck Plus"));
  QCoreApplication::setApplicationVersion(QStringLiteral("3.8.1"));
  return cdk::runLegacyProgram(app, cdk::showFilesFromArguments(QCoreApplication::arguments()));
}
