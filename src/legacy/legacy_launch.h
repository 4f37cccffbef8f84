#pragma once
// Start-up of the legacy program "Cuedeck Plus": the same show document,
// engine, outputs and remote as Cuedeck Plus X, with the legacy layers
// (LegacyLayer on LegacyMovie) and timed mixes in its video views.

#include "platform/document_framework/application.h"
#include "platform/document_framework/document.h"

#include <QApplication>
#include <QObject>
#include <QStringList>

namespace cdk {

class DocumentController;
namespace legacy {
class LegacyDisplayRule;
}

// The legacy program's application delegate: opens the show given at
// launch (or a new one), keeps one show at a time, and asks the show
// before the program quits.
class LegacyApplicationDelegate : public QObject, public ApplicationDelegate {
  Q_OBJECT
 public:
  // init: the user defaults of a first start, then the display rule
  // (three or more screens end the program here).
  explicit LegacyApplicationDelegate(DocumentController& documents, Application& application);
  ~LegacyApplicationDelegate() override;

  void applicationOpenFiles(const QStringList& paths) override;
  // Says so on the console; the full-screen menu default is left alone.
  void applicationWillFinishLaunching() override;
  void applicationDidFinishLaunching() override;
  TerminateReply applicationShouldTerminate() override;
  void documentShouldClose(Document* document, bool shouldClose, void* contextInfo) override;
  void forceTerminate() override;

 private:
  DocumentController& documents_;
  Application& application_;
  bool openedAtLaunch_ = false;
  bool shouldTerminate_ = false;
  legacy::LegacyDisplayRule* displays_ = nullptr;
};

// Installs the legacy program's documents: a show document with its remote
// control and outputs whose views play legacy layers with timed mixes.
void installLegacyDocumentFactory(DocumentController& controller);

// Runs the legacy program on app with the show files given.
int runLegacyProgram(QApplication& app, const QStringList& files);

}  // namespace cdk
