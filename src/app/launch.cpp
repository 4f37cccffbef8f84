#include "app/launch.h"

#include "app/application_controller.h"
#include "app/document_factory.h"
#include "platform/document_framework/application.h"
#include "platform/document_framework/document.h"
#include "platform/media/media_init.h"
#include "platform/media/media_probe.h"

#include <QApplication>
#include <QFileInfo>

#include <malloc.h>

namespace cdk {

QStringList showFilesFromArguments(const QStringList& arguments) {
  QStringList files;
  bool optionsEnded = false;
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (!optionsEnded && a == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && a.startsWith('-')) continue;
    files.append(QFileInfo(a).absoluteFilePath());
  }
  return files;
}

void setAllocatorPolicy() {
  // Pictures are blocks of megabytes made and freed by the streaming
  // threads. With its adaptive threshold the allocator serves them from the
  // threads' arenas after the first one is freed, and a pipeline's arenas
  // keep that memory after the pipeline goes (a show with a 1080p clip
  // looping grew by hundreds of MB). A fixed threshold keeps every large block a
  // mapping of its own, given back when freed.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // The rest is small blocks of short-lived streaming threads: two arenas
  // keep them from spreading over one arena per thread (measured flat over
  // 60 s of a loop and 16 cue/take/End All cycles, against +36 MB without).
  mallopt(M_ARENA_MAX, 2);
}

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
