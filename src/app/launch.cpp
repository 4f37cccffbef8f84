#include "app/launch.h"

#include "app/application_controller.h"
#include "app/application_policy.h"
#include "app/document_factory.h"
#include "legacy/legacy_launch.h"
#include "platform/document_framework/application.h"
#include "platform/document_framework/document.h"
#include "platform/media/legacy_movie.h"
#include "platform/media/media_init.h"
#include "platform/media/media_probe.h"

#include <QApplication>

#include <functional>

namespace cdk {

namespace {

int run(QApplication& app, const QStringList& files, ApplicationPolicy policy, const std::function<void()>& afterRun) {
  Application& application = Application::shared();
  ApplicationController controller({}, std::move(policy));
  controller.awakeFromNib();
  // Three or more screens end the program during init.
  if (application.isTerminating()) return 0;

  // The media library starts before any show can ask it to probe a clip, so
  // its start-up time never counts against a probe's deadline.
  media::ensureInitialized();
  application.finishLaunching(files);
  if (application.isTerminating()) return 0;
  const int code = app.exec();
  afterRun();
  return code;
}

}  // namespace

int runProgram(QApplication& app, const QStringList& files) {
  Application::shared().installSignalHandlers();
  installDocumentFactory(DocumentController::shared());
  // Probes still running hand their results to nobody; let them finish so no
  // media thread outlives the program's objects.
  return run(app, files, ApplicationPolicy{}, [] { media::MediaProbe::waitForAsyncProbes(2.0); });
}

int runLegacyProgram(QApplication& app, const QStringList& files) {
  Application::shared().installSignalHandlers();
  installLegacyDocumentFactory(DocumentController::shared());
  return run(app, files, legacyApplicationPolicy(), [] {
    Application::shared().setDelegate(nullptr);
    // Movies let go stop their pipelines before the program's objects go.
    media::LegacyMovie::waitForTeardowns();
  });
}

}  // namespace cdk
