// Cuedeck Plus (the legacy program): the entry point.
#include "app/cdk_application.h"
#include "app/launch.h"
#include "platform/document_framework/application.h"
#include "platform/media/media_init.h"

int main(int argc, char** argv) {
  cdk::media::setAllocatorPolicy();  // before any thread
  cdk::CDKApplication app(argc, argv);
  cdk::setApplicationIdentity(QStringLiteral("Cuedeck Plus"), QStringLiteral("3.8.1"));
  return cdk::runLegacyProgram(app, cdk::showFilesFromArguments(QCoreApplication::arguments()));
}
