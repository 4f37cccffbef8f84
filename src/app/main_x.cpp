// Cuedeck Plus X: the entry point.
#include "app/application_controller.h"
#include "app/cdk_application.h"
#include "app/launch.h"
#include "platform/document_framework/application.h"
#include "platform/media/media_init.h"

// Sets up the media allocator and the application object, gives the program its identity, then
// runs it on the command-line files and returns runProgram's result as the exit code.
int main(int argc, char** argv) {
  cdk::media::setAllocatorPolicy();  // before any thread
  cdk::CDKApplication app(argc, argv);
  cdk::setApplicationIdentity(QStringLiteral("Cuedeck Plus X"), QStringLiteral("4.0.9"));
  return cdk::runProgram(app, cdk::showFilesFromArguments(QCoreApplication::arguments()));
}
