#include "app/launch.h"

#include "app/application_controller.h"
#include "app/document_factory.h"
#include "platform/document_framework/application.h"
#include "platform/document_framework/document.h"
#include "platform/media/media_init.h"
#include "platform/media/media_probe.h"

#include <QApplication>
#include <QFileInfo>


namespace cdk {

int runProgram(QApplication& app, const QStringList& files) {
  Application& application = Application::shared();
  application.installSignalHandlers();
  installDocumentFactory(DocumentController::shared());

  ApplicationController controller;
  controller.awakeFromNib();
  // Three or more screens end the program during init.
  if (application.isTerminating()) return 0;

  // The media library starts before any show can ask it to probe a clip, so
  // its start-up time never counts against a probe's deadline.
  media::ensureInitialized();
  application.finishLaunching(files);
  if (application.isTerminating()) return 0;
  const int code = app.exec();
  // Probes still running hand their results to nobody; let them finish so no
  // media thread outlives the program's objects.
  media::MediaProbe::waitForAsyncProbes(2.0);
  return code;
}

}  // namespace cdk
