// The show document's full-screen interface, its small main-window
// operations, the test window and the stress tests.
#include "document/close_sheets.h"
#include "document/my_document.h"
#include "document/show_window_policy.h"
#include "document/my_preview_table_view.h"
#include "document/qvr_window.h"
#include "engine/cdk_video_view.h"
#include "output/show_window_controls.h"
#include "platform/document_framework/application.h"
#include "platform/screens/window_manager.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace cdk {

namespace {
// The platform's system blue.
const QColor kSystemBlue = QColor::fromRgbF(0.0f, 0.478f, 1.0f);

const QStringList& kioskActions() {
  static const QStringList actions = {"toggleFullScreen:", "openTestWindow"};
  return actions;
}
}  // namespace

// --- the start-up's switch ---

void MyDocument::setUpKioskMode() {
  const bool wanted = QSettings().value("openWithFullscreenInterface").toBool();
  if (!windowManagerCanFullScreen()) {
    // The desktop cannot put a window in full screen: the interface builds
    // its own borderless window for it.
    kiosk_->setUseOlderFullscreenFunctionality(true);
    kiosk_->setKioskMode(wanted);
    return;
  }
  // The titled window is built the old way, then the platform's full screen
  // takes over.
  kiosk_->setUseOlderFullscreenFunctionality(true);
  kiosk_->setKioskMode(false);
  kiosk_->setUseOlderFullscreenFunctionality(false);
  kiosk_->updateControls();
  if (wanted) kiosk_->setKioskMode(true);
}

// --- operations ---

void MyDocument::setKioskMode(bool on) { kiosk_->setKioskMode(on); }

void MyDocument::toggleKiosk() { kiosk_->toggleKiosk(); }

void MyDocument::fullscreenButtonPushed() { kiosk_->fullscreenButtonPushed(); }

void MyDocument::mainWindowDidZoom() {
  // The program view follows too: inside the window when there is one
  // screen; on its own screen otherwise, where its frame does not change.
  if (CDKVideoView* v = previewVideoView()) v->globalFrameDidChange();
  if (CDKVideoView* v = programVideoView()) v->globalFrameDidChange();
}

void MyDocument::universalControlsSelectorChanged(int segment) {
  if (segment != 0 && segment != 1) return;
  const QColor own = showWindowPolicy().universalControlsColours[size_t(segment)];
  programPreviewTextColor_ = own.isValid() ? own : kSystemBlue;
}

void MyDocument::openTestWindow() {
  if (!testWindow_) {
    testWindow_ = new QWidget(nullptr, Qt::Window);
    testWindow_->setObjectName(QStringLiteral("testWindow"));
    testWindow_->setWindowTitle(tr("Test Window"));
    auto* layout = new QVBoxLayout(testWindow_);
    layout->addWidget(new QLabel(tr("%1 test window").arg(QCoreApplication::applicationName()), testWindow_));
    testWindow_->resize(320, 120);
  }
  testWindow_->show();
  testWindow_->raise();
}

void MyDocument::bringWindowToFront() {
  if (!previewWindow_) return;
  previewWindow_->raise();
  previewWindow_->activateWindow();
}

bool MyDocument::isKioskOrTestAction(const QString& action) {
  return kioskActions().contains(action) ||
         StressTests::operationNames(showWindowPolicy().stressRules).contains(action);
}

bool MyDocument::handleKioskOrTestAction(const QString& action) {
  if (action == QLatin1String("toggleFullScreen:")) return toggleKiosk(), true;
  if (action == QLatin1String("openTestWindow")) return openTestWindow(), true;
  if (StressTests::operationNames(showWindowPolicy().stressRules).contains(action)) return stressTests().perform(action);
  return false;
}

// --- KioskHost ---

QWidget* MyDocument::makeMainWindow(WindowStyle style) {
  auto* w = new QVRWindow();
  w->onCloseRequested = [this] {
    canCloseDocumentWithDelegate(
        [](Document* d, bool ok, void*) {
          if (ok) d->close();
        },
        nullptr);
  };
  w->onKey = [this](QKeyEvent* e) {
    keyDown(e);
    return true;
  };
  w->onZoomed = [this] { mainWindowDidZoom(); };
  if (ApplicationDelegate* app = Application::shared().delegate()) app->installMenuBar(w);
  w->setMasterBox(masterBox_);
  w->setZoomEnabled(!programMode_);
  if (style == WindowStyle::Borderless) {
    w->setWindowTitle(showName_);
  } else {
    w->setWindowTitle(displayName());
    if (!filePath().isEmpty()) w->setWindowFilePath(filePath());
  }
  return w;
}

void MyDocument::setMainWindow(QWidget* window, bool shown) {
  previewWindow_ = qobject_cast<QVRWindow*>(window);
  // The close questions are sheets of the main window.
  for (QWidget* sheet : std::initializer_list<QWidget*>{saveChangesWindow_, confirmCloseWindow_, shouldCloseToOpenWindow_})
    if (sheet && window && sheet->parentWidget() != window) sheet->setParent(window, sheet->windowFlags());
  // The keys go to the show's key map from the clip table, as at start.
  if (shown && previewTable_) previewTable_->setFocus(Qt::OtherFocusReason);
  if (window && showWindowPolicy().mainWindowReplaced) showWindowPolicy().mainWindowReplaced(*this, window);
}

void MyDocument::prepareForNewWindow() {
  // An edit still open in the clip table is committed as its editor loses
  // the keyboard.
  if (QWidget* f = QApplication::focusWidget(); f && previewTable_ && previewTable_->viewport()->isAncestorOf(f))
    f->clearFocus();
  if (previewTable_) previewTable_->viewport()->update();
  showName_ = displayName();
}

void MyDocument::outputsMoved() {
  if (CDKVideoView* v = programVideoView()) v->globalFrameDidChange();
  if (CDKVideoView* v = previewVideoView()) v->globalFrameDidChange();
}

QAction* MyDocument::fullScreenMenuItem() const {
  ApplicationDelegate* app = Application::shared().delegate();
  return app ? qobject_cast<QAction*>(app->objectForKey(QStringLiteral("fullScreenMenuItem"))) : nullptr;
}

// --- stress tests ---

StressTests& MyDocument::stressTests() {
  if (!stressTests_) {
    stressTests_ =
        std::make_unique<StressTests>(*this, Scheduler::main(), stressRandom_, showWindowPolicy().stressRules);
    // A show already closed runs none.
    if (cleanUpPerformed_) stressTests_->cancelAll();
  }
  return *stressTests_;
}

void MyDocument::cuePosition(int position) { nextRollController().setSelectionIndex(position); }

void MyDocument::setAbortDuration(float seconds) {
  if (show_) show_->setAbortDuration(seconds);
}

}  // namespace cdk
