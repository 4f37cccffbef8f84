#include "legacy/legacy_launch.h"

#include "document/my_document.h"
#include "document/show_output_bridge.h"
#include "legacy/legacy_displays.h"
#include "legacy/legacy_layer.h"
#include "legacy/legacy_policies.h"
#include "legacy/legacy_remote_controller.h"
#include "platform/log/log.h"
#include "platform/media/legacy_movie.h"
#include "platform/media/media_init.h"

#include <QFileInfo>

namespace cdk {

LegacyApplicationDelegate::LegacyApplicationDelegate(DocumentController& documents, Application& application)
    : documents_(documents), application_(application) {
  legacy::registerLegacyDefaults();
  displays_ = new legacy::LegacyDisplayRule({nullptr, nullptr, &documents_, &application_}, this);
}

LegacyApplicationDelegate::~LegacyApplicationDelegate() = default;

void LegacyApplicationDelegate::applicationOpenFiles(const QStringList& paths) {
  if (paths.isEmpty()) return;
  openedAtLaunch_ = documents_.openDocumentWithContentsOfPath(paths.last(), true) != nullptr;
}

void LegacyApplicationDelegate::applicationWillFinishLaunching() {
  log::console(QStringLiteral("applicationWillFinishLaunching"));
}

void LegacyApplicationDelegate::applicationDidFinishLaunching() {
  if (!openedAtLaunch_ && documents_.documents().isEmpty()) documents_.openUntitledDocumentAndDisplay();
}

TerminateReply LegacyApplicationDelegate::applicationShouldTerminate() {
  const QList<Document*> open = documents_.documents();
  if (open.isEmpty()) return TerminateReply::Now;
  shouldTerminate_ = true;
  open.first()->canCloseDocumentWithDelegate(
      [this](Document* d, bool ok, void* ctx) { documentShouldClose(d, ok, ctx); }, nullptr);
  return TerminateReply::Later;
}

void LegacyApplicationDelegate::documentShouldClose(Document* document, bool shouldClose, void*) {
  if (shouldTerminate_) {
    shouldTerminate_ = false;
    if (shouldClose && document) {
      document->cleanUp();
      document->close();
    }
    application_.replyToApplicationShouldTerminate(shouldClose);
    return;
  }
  if (shouldClose && document) document->close();
}

void LegacyApplicationDelegate::forceTerminate() {
  for (Document* d : documents_.documents()) {
    d->cleanUp();
    d->close();
  }
  application_.terminate();
}

void installLegacyDocumentFactory(DocumentController& controller) {
  legacy::installLegacyPolicies();
  legacy::installLegacyRemoteControl();
  controller.setDocumentFactory([] { return std::make_unique<MyDocument>(); });
  ProgramDisplays::Options options;
  options.makeLayer = [] { return new LegacyLayer(); };
  options.takeRules = legacy::legacyTakeRules();
  options.transitions.timedMixes = true;
  options.transitions.keepsOutgoingClip = true;
  options.cueRules = {true, 240.0};
  options.filtersDisplayChanges = true;
  options.warnsOfAspectChange = true;
  options.panelHidesCursor = true;
  options.backingScale = false;
  options.previewMeterShadow = false;
  installShowOutputBridge(options);
}

int runLegacyProgram(QApplication& app, const QStringList& files) {
  Application& application = Application::shared();
  application.installSignalHandlers();
  DocumentController& documents = DocumentController::shared();
  installLegacyDocumentFactory(documents);
  LegacyApplicationDelegate delegate(documents, application);
  if (application.isTerminating()) return 0;
  application.setDelegate(&delegate);
  media::ensureInitialized();
  application.finishLaunching(files);
  if (application.isTerminating()) return 0;
  const int code = app.exec();
  application.setDelegate(nullptr);
  // Movies let go stop their pipelines before the program's objects go.
  media::LegacyMovie::waitForTeardowns();
  return code;
}

}  // namespace cdk
