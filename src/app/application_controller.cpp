/*
 * Runs the program's life as the application's delegate: it applies the display rule, shows the
 * start panel, keeps one show open at a time and answers quit requests. Requests to open a file
 * meet in shouldOpenDocument, which opens at once or leaves the path in nextFilename_ and asks the
 * open show whether it may close. Quitting asks the same question with shouldTerminate_ set, and
 * documentShouldClose reads these two fields to tell what the answer is for. Screen changes run
 * the display rule again and then go on to the open shows.
 */
#include "app/application_controller.h"

#include "app/app_menus.h"
#include "app/start_panel.h"
#include "document/show_file_policy.h"
#include "platform/log/log.h"
#include "platform/screens/display_capture.h"
#include "platform/screens/shield_window.h"
#include "platform/ui/file_panels.h"
#include "platform/ui/sheet_runner.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace cdk {

namespace {
ApplicationController* g_instance = nullptr;

const char* const kDisplayAlertMessage = "More than two outputs detected.";
const char* const kDisplayAlertInfo =
    "Cuedeck is designed for use with two outputs, one for the interface and one for the Program Output Video.  "
    "Please remove (or disable) unused output and restart Cuedeck.";
}  // namespace

ApplicationController* ApplicationController::instance() { return g_instance; }

ApplicationController::ApplicationController() : ApplicationController(Services{}) {}

// The parameter policy is moved from here, so the body reads policy_ instead. The delegate and the
// menus are in place before captureDisplay, which may already ask the application to terminate.
// The panels are left to ensurePanels.
ApplicationController::ApplicationController(Services services, ApplicationPolicy policy)
    : services_(services), policy_(std::move(policy)) {
  // The inherited initialiser's part: fields at their start values.
  appDisplayName_ = policy_.appDisplayName;
  launchedByFile_ = false;
  // (The platform-version check has no meaning here: every system this runs
  // on is new enough.)

  g_instance = this;
  application().setDelegate(this);
  // Taken before the signal is connected, so the first notice has a list to be compared with.
  if (policy_.comparesScreenLists) cachedDisplays_ = screens().screens();
  connect(&screens(), &ScreenProvider::screenParametersChanged, this,
          &ApplicationController::displaysChangedNotification);

  // The entries are matched to the fields of AppCommands by position. The first six share one
  // type, so swapping two would still compile and send commands to the wrong handler.
  menus_ = new AppMenus(
      policy_.programName,
      {
          [this] { newDocument(); },
          [this] { openDocument(); },
          [this] { openLastPath(); },
          [this] { showAboutBox(); },
          [this] { hide(); },
          [this] { application().terminate(); },
          [this] { return lastURL_.has_value(); },
      },
      this, policy_.testOperations);

  captureDisplay();

  if (policy_.registerDefaults) {
    policy_.registerDefaults();
  } else {
    QSettings settings;
    for (const char* key : {"openWithFullscreenInterface", "programLoggingEnabled"}) {
      // Written only when the key is absent, so a value the user has stored survives later starts.
      if (!settings.contains(key)) settings.setValue(key, false);
    }
    settings.sync();
  }

  nextFilename_.reset();
  shouldTerminate_ = false;

  // The last document leaving the list is the last show window closing.
  connect(&documents(), &DocumentController::documentRemoved, this, [this](int remaining) {
    // While the program is ending, the start panel must not come back as the last show goes, so
    // both ways of ending are left out here.
    if (remaining == 0 && !forceTerminating_ && !application().isTerminating()) applicationLastWindowClosed();
  });
}

ApplicationController::~ApplicationController() {
  // The delegate and the instance are cleared only while they still name this object, so a
  // controller registered later keeps its place.
  if (application().delegate() == this) application().setDelegate(nullptr);
  if (g_instance == this) g_instance = nullptr;
  // The panels are given no parent when made, so they are deleted by hand, as is the shield
  // window. The menus are a child of this object and go with it.
  delete panel_;
  delete aboutBox_;
  delete shieldWindow_.data();
}

// Looked up on each call: the service passed in, or the process's own when that is null. The three
// functions below work the same way.
ScreenProvider& ApplicationController::screens() const {
  return services_.screens ? *services_.screens : ScreenProvider::main();
}
DisplayCapture& ApplicationController::capture() const {
  return services_.capture ? *services_.capture : DisplayCapture::main();
}
DocumentController& ApplicationController::documents() const {
  return services_.documents ? *services_.documents : DocumentController::shared();
}
Application& ApplicationController::application() const {
  return services_.application ? *services_.application : Application::shared();
}

// Builds both panels on first need. It is const so that the getters can call it, hence the mutable
// members and the cast for the callbacks. Testing panel_ alone is enough, because the two are made
// in the same pass.
void ApplicationController::ensurePanels() const {
  if (panel_) return;
  auto* self = const_cast<ApplicationController*>(this);
  panel_ = new StartPanel(appDisplayName_,
                          {
                              [self] { self->newDocument(); },
                              [self] { self->openDocument(); },
                              [self] { self->openLastPath(); },
                              [self] { self->application().terminate(); },
                          });
  self->installMenuBar(panel_);
  // updateLastPath may have run before there was a panel to tell, so the path is handed over now.
  panel_->setLastURL(lastURL_.value_or(QString()));
  aboutBox_ = new AboutPanel(appDisplayName_);
}

QWidget* ApplicationController::panel() const {
  ensurePanels();
  return panel_;
}
QWidget* ApplicationController::aboutBox() const {
  ensurePanels();
  return aboutBox_;
}
QAction* ApplicationController::fullScreenMenuItem() const { return menus_->action("toggleFullScreen:"); }
QAction* ApplicationController::toggleFadeInMenuItem() const { return menus_->action("toggleFadeIn:"); }
QAction* ApplicationController::toggleFadeOutMenuItem() const { return menus_->action("toggleFadeOut:"); }

// Asking for "panel" or "aboutBox" builds the panels if need be. "shieldWindow" may give null, as
// does an unknown key.
QObject* ApplicationController::objectForKey(const QString& key) const {
  if (key == "fullScreenMenuItem") return fullScreenMenuItem();
  if (key == "toggleFadeInMenuItem") return toggleFadeInMenuItem();
  if (key == "toggleFadeOutMenuItem") return toggleFadeOutMenuItem();
  if (key == "panel") return panel();
  if (key == "aboutBox") return aboutBox();
  if (key == "shieldWindow") return shieldWindow_.data();
  return nullptr;
}

QVariant ApplicationController::valueForKey(const QString& key) const {
  if (key == "lastURL") return lastURL_ ? QVariant(QUrl::fromLocalFile(*lastURL_)) : QVariant();
  if (key == "nextFilename") return nextFilename_ ? QVariant(*nextFilename_) : QVariant();
  if (key == "shouldTerminate") return shouldTerminate_;
  if (key == "launchedByFile") return launchedByFile_;
  if (key == "appDisplayName") return appDisplayName_;
  if (QObject* o = objectForKey(key)) return QVariant::fromValue(o);
  return {};
}

void ApplicationController::setValueForKey(const QString& key, const QVariant& value) {
  auto optionalText = [&]() -> std::optional<QString> {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    if (value.canConvert<QUrl>() && value.typeId() == QMetaType::QUrl) return value.toUrl().toLocalFile();
    return value.toString();
  };
  if (key == "lastURL") lastURL_ = optionalText();
  else if (key == "nextFilename") nextFilename_ = optionalText();
  else if (key == "shouldTerminate") shouldTerminate_ = value.toBool();
  else if (key == "launchedByFile") launchedByFile_ = value.toBool();
  else if (key == "appDisplayName") appDisplayName_ = value.toString();
}

void ApplicationController::installMenuBar(QWidget* window) {
  QMenuBar* bar = menus_->createMenuBar(window);
  // A layout reserves room for its menu bar above the contents. Without one the bar simply becomes
  // a child of the window.
  if (QLayout* l = window->layout())
    l->setMenuBar(bar);
  else
    bar->setParent(window);
}

void ApplicationController::awakeFromNib() { updateLastPath(); }

void ApplicationController::applicationWillFinishLaunching() {
  if (!policy_.willFinishLaunchingLine.isEmpty()) log::console(policy_.willFinishLaunchingLine);
  if (policy_.setsFullScreenMenuDefault) QSettings().setValue("NSFullScreenMenuItemEverywhere", false);
}

void ApplicationController::applicationDidFinishLaunching() {
  ensurePanels();
  panel_->centerOnScreen();
  // Files passed to applicationOpenFiles before this point have set the flag, and their show takes
  // the start panel's place.
  if (!launchedByFile_) showStartPanel();
  if (!policy_.launchedLine.isEmpty()) log::console(policy_.launchedLine);
}

void ApplicationController::showStartPanel() {
  ensurePanels();
  // lastURL_ can also be changed by key, which does not reach the panel, so it is passed on at
  // each showing.
  panel_->setLastURL(lastURL_.value_or(QString()));
  panel_->redraw();
  panel_->show();
  panel_->raise();
  panel_->activateWindow();
}

void ApplicationController::applicationDidBecomeActive() {
  if (!policy_.forwardsBecomeActive) return;
  if (Document* d = documents().currentDocument(); d && d->respondsToApplicationBecameActive())
    d->applicationBecameActive();
}

void ApplicationController::applicationLastWindowClosed() {
  updateLastPath();
  showStartPanel();
}

// --- displays ---

void ApplicationController::captureDisplay() {
  if (policy_.captureDisplay) {
    policy_.captureDisplay(screens(), capture(), application());
    return;
  }
  const QList<ScreenInfo> list = screens().screens();
  // The second screen is the output: with two screens list[1] is captured under index 1, and with
  // one everything is released. With none the captures stay as they are. Three or more raise the
  // alert and then end the program.
  switch (list.size()) {
    case 0:
      break;
    case 1:
      capture().releaseAll();
      break;
    case 2:
      capture().capture(1, list[1].displayId);
      break;
    default:
    {
      AlertSpec alert;
      alert.message = QString::fromLatin1(kDisplayAlertMessage);
      alert.informativeText = QString::fromLatin1(kDisplayAlertInfo);
      SheetRunner::runAlert(alert);
    }
      application().terminate();
      break;
  }
}

void ApplicationController::displaysChangedNotification() {
  if (policy_.comparesScreenLists) {
    const QList<ScreenInfo> now = screens().screens();
    if (now == cachedDisplays_) return;
    // Stored before the rule runs, so another notice with the same screens stops at the comparison
    // above.
    cachedDisplays_ = now;
  }
  captureDisplay();
  // The display rule may just have ended the program, and then the shows are not told.
  if (application().isTerminating()) return;
  for (Document* d : documents().documents()) d->displaysChangedNotification();
}

void ApplicationController::createShieldWindowForRect(const QRect& rect, int screenIndex) {
  QWidget* previous = shieldWindow_.data();
  // The cdk:: is needed, because inside this class the bare name finds the member function
  // instead. The window held so far is passed along as the previous one, and the result, which may
  // be null, takes its place.
  shieldWindow_ = cdk::createShieldWindowForRect(rect, screens().qscreen(screenIndex), previous);
  if (shieldWindow_) {
    shieldWindow_->setObjectName("shieldWindow");
    shieldWindow_->show();
    shieldWindow_->raise();
  }
}

void ApplicationController::setSheildWindowToSecondMonitor() {
  const QList<ScreenInfo> list = screens().screens();
  // With one screen left the shield is hidden but kept. Any count other than one or two leaves it
  // as it is.
  if (list.size() == 2) {
    // Only an accelerated output gets the shield; the display set-up refuses
    // the others.
    createShieldWindowForRect(list[1].geometry, 1);
  } else if (list.size() == 1 && shieldWindow_) {
    shieldWindow_->hide();
  }
}

// --- opening and creating shows ---

void ApplicationController::updateLastPath() {
  const QStringList recent = documents().recentDocumentPaths();
  if (recent.isEmpty())
    lastURL_.reset();
  else
    lastURL_ = recent.first();
  if (panel_) panel_->setLastURL(lastURL_.value_or(QString()));
  // Whether the last show can be opened depends on lastURL_, so the actions are evaluated again
  // after it changes.
  menus_->validate();
}

void ApplicationController::closePanel() {
  if (panel_) panel_->hide();
}

void ApplicationController::shouldOpenDocument(const QString& path) {
  const QList<Document*> open = documents().documents();
  if (open.isEmpty()) {
    documents().openDocumentWithContentsOfPath(path, true);
    // A refused file leaves no show and, once the panel was put away, no
    // window: bring the panel back so the operator can go on.
    if (documents().documents().isEmpty() && !application().isTerminating()) applicationLastWindowClosed();
    return;
  }
  // The same file, however it is spelled, is already open.
  if (documents().documentForPath(path)) return;
  // Stored before the question is put, because documentShouldClose reads it to learn that an open
  // is waiting.
  nextFilename_ = path;
  open.first()->canCloseDocumentWithDelegate(
      [this](Document* d, bool ok, void* ctx) { documentShouldClose(d, ok, ctx); }, nullptr);
}

void ApplicationController::openDocument() {
  OpenPanelOptions options;
  // The program's own show files only.
  options.allowedExtensions = {showFilePolicy().fileExtension};
  options.allowsMultiple = false;
  // Beside the open show when it has been saved; else the user's home.
  for (Document* d : documents().documents())
    if (!d->filePath().isEmpty()) options.directory = QFileInfo(d->filePath()).absolutePath();
  const OpenPanelResult r = runOpenPanel(options, nullptr);
  // A cancelled panel returns here, before the start panel is closed or the open show is asked
  // anything.
  if (r.code != 1 || r.paths.isEmpty()) return;
  closePanel();
  shouldOpenDocument(r.paths.last());
}

bool ApplicationController::applicationOpenFile(const QString& path) {
  shouldOpenDocument(path);
  return true;
}

void ApplicationController::applicationOpenFiles(const QStringList& paths) {
  launchedByFile_ = true;
  // With one show at a time only the last file counts: of a, b and c, c is opened.
  if (!paths.isEmpty()) shouldOpenDocument(paths.last());
}

void ApplicationController::openLastPath() {
  closePanel();
  // Through the one-show rule like every other open.
  if (lastURL_) shouldOpenDocument(*lastURL_);
}

void ApplicationController::newDocument() {
  // A path left over from an earlier refused open must not be opened by the
  // answer to this close question.
  nextFilename_.reset();
  closePanel();
  if (Document* d = documents().currentDocument()) d->closeShow();
  // A show still listed has not closed, and a new one beside it would break the one-show rule.
  if (!documents().documents().isEmpty()) return;
  documents().openUntitledDocumentAndDisplay();
}

// --- quit and close protocol ---

TerminateReply ApplicationController::applicationShouldTerminate() {
  // Set before the question, so that documentShouldClose takes the answer as one about quitting.
  // With Later, the final word reaches the application through replyToApplicationShouldTerminate.
  shouldTerminate_ = true;
  const QList<Document*> open = documents().documents();
  if (open.isEmpty()) return TerminateReply::Now;
  open.first()->canCloseDocumentWithDelegate(
      [this](Document* d, bool ok, void* ctx) { documentShouldClose(d, ok, ctx); }, nullptr);
  return TerminateReply::Later;
}

// Receives the answer for a quit, for a waiting open and for a plain close, tested in that order.
// With /shows/b waiting and a yes, the open show is closed first and /shows/b opened after it.
void ApplicationController::documentShouldClose(Document* document, bool shouldClose, void* contextInfo) {
  (void)contextInfo;
  if (shouldTerminate_) {
    // Cleared on yes and no alike, or after a refused quit the next close answer would be taken
    // for a quit.
    shouldTerminate_ = false;
    application().replyToApplicationShouldTerminate(shouldClose);
    return;
  }
  if (!shouldClose) {
    // A refused close forgets the show that was waiting to open.
    nextFilename_.reset();
    return;
  }
  Document* front = document ? document : documents().currentDocument();
  if (nextFilename_) {
    // Copied because the field is emptied before the file is opened.
    const QString path = *nextFilename_;
    if (front) front->close();
    nextFilename_.reset();
    documents().openDocumentWithContentsOfPath(path, true);
    if (documents().documents().isEmpty() && !application().isTerminating()) applicationLastWindowClosed();
  } else if (front) {
    front->close();
  }
}

void ApplicationController::forceTerminate() {
  // Closes the shows without asking them. The flag keeps the start panel from appearing when the
  // last one leaves the list.
  forceTerminating_ = true;
  for (Document* d : documents().documents()) {
    d->cleanUp();
    d->close();
  }
  forceTerminating_ = false;
  application().terminate();
}

void ApplicationController::showAboutBox() {
  ensurePanels();
  aboutBox_->centerOnScreen();
  aboutBox_->show();
  aboutBox_->raise();
  aboutBox_->activateWindow();
}

void ApplicationController::hide() {
  hiddenWindows_.clear();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // The shield stays up. Windows already hidden are not recorded, so unhideAllApplications does
    // not bring them up.
    if (w->isVisible() && w != shieldWindow_) {
      hiddenWindows_.append(w);
      w->hide();
    }
  }
}

void ApplicationController::unhideAllApplications() {
  for (QWidget* w : std::as_const(hiddenWindows_)) w->show();
  hiddenWindows_.clear();
}

}  // namespace cdk
