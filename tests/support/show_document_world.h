#pragma once
// What a show document test runs in: two fake screens (1280x720 and
// 1920x1080), virtual time, a document controller that makes show
// documents, and alerts answered with their first button. Header only, so
// the shared test support still links no document code.

#include "document/document_output_control.h"
#include "document/my_document.h"
#include "platform/document_framework/application.h"
#include "platform/screens/fake_screens.h"
#include "platform/time/virtual_scheduler.h"
#include "platform/ui/file_panels.h"
#include "platform/ui/sheet_runner.h"

#include <QAction>

#include <memory>

namespace cdk::test {

// An application delegate with only the full-screen menu item, which the
// show follows as it enters and leaves full screen.
class MenuDelegate : public ApplicationDelegate {
 public:
  MenuDelegate() { item.setCheckable(true); }
  QObject* objectForKey(const QString& key) const override {
    return key == QLatin1String("fullScreenMenuItem") ? const_cast<QAction*>(&item) : nullptr;
  }
  QAction item{nullptr};
};

struct ShowDocumentWorld {
  FakeScreenProvider screens;
  VirtualScheduler scheduler;
  DocumentController documents;

  // Before the test sets its outputs factory and opens its document. Sheets
  // and alerts go to the responder given (by default every alert answers
  // with its first button).
  void enter(SheetRunner::Responder responder = {{}, [](const AlertSpec&) { return int(AlertFirstButton); }}) {
    screens.setScreens({fakeScreen(1280, 720, 1), fakeScreen(1920, 1080, 2)});
    screens.install();
    Scheduler::setMain(&scheduler);
    DocumentController::setShared(&documents);
    documents.setDocumentFactory([] { return std::make_unique<MyDocument>(); });
    SheetRunner::setResponder(std::move(responder));
  }

  // Closes every document first, then takes down what enter set up, the
  // outputs factory and any panel responder the test set.
  void leave() {
    for (Document* d : documents.documents()) d->close();
    setDocumentOutputControlFactory({});
    clearPanelResponder();
    SheetRunner::clearResponder();
    DocumentController::setShared(nullptr);
    Scheduler::setMain(nullptr);
  }
};

}  // namespace cdk::test
