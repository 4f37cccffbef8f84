/*
 * Gives the platform's Application one object to drive through launching, opening files, closing
 * windows and quitting. The overrides are the calls that come in from the framework, while most
 * other operations serve the menus, the start panel and the launch code. Questions to a show are
 * answered later through documentShouldClose, so what is pending is kept in nextFilename_ and
 * shouldTerminate_ meanwhile. The launch code calls awakeFromNib before launching finishes, so the
 * last path is known when the start panel first appears.
 */
#pragma once
// The application's delegate: the display rule, the start panel, one show at
// a time, and the quit and close protocol.

#include "app/application_policy.h"
#include "platform/document_framework/application.h"
#include "platform/document_framework/document.h"
#include "platform/screens/screen_provider.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

class QAction;

namespace cdk {

class DisplayCapture;
class AppMenus;
class StartPanel;
class AboutPanel;

class ApplicationController : public QObject, public ApplicationDelegate {
  Q_OBJECT
 public:
  // What the delegate works with; null members mean the process's own.
  struct Services {
    // These are borrowed, not owned, and must outlive the controller, whose destructor still uses
    // the application.
    ScreenProvider* screens = nullptr;
    DisplayCapture* capture = nullptr;
    DocumentController* documents = nullptr;
    Application* application = nullptr;
  };

  // init: the start-up checks and defaults.
  ApplicationController();
  explicit ApplicationController(Services services, ApplicationPolicy policy = {});
  ~ApplicationController() override;

  // --- fields (also by key, see valueForKey) ---
  QWidget* panel() const;
  QWidget* shieldWindow() const { return shieldWindow_; }
  QAction* fullScreenMenuItem() const;
  QAction* toggleFadeInMenuItem() const;
  QAction* toggleFadeOutMenuItem() const;
  QWidget* aboutBox() const;
  std::optional<QString> lastURL() const { return lastURL_; }
  std::optional<QString> nextFilename() const { return nextFilename_; }
  bool shouldTerminate() const { return shouldTerminate_; }
  bool launchedByFile() const { return launchedByFile_; }
  QString appDisplayName() const { return appDisplayName_; }
  QList<ScreenInfo> cachedDisplays() const { return cachedDisplays_; }

  QVariant valueForKey(const QString& key) const;
  void setValueForKey(const QString& key, const QVariant& value);

  // --- operations ---
  void awakeFromNib();
  void applicationWillFinishLaunching() override;
  void applicationDidFinishLaunching() override;
  // The start panel takes the place of an untitled show at launch.
  bool applicationShouldOpenUntitledFile() const { return false; }
  void applicationDidBecomeActive() override;
  void applicationDidResignActive() override {}
  void applicationLastWindowClosed() override;  // applicationShouldTerminateAfterLastWindowClosed:
  TerminateReply applicationShouldTerminate() override;
  void applicationWillTerminate() override {}
  void documentShouldClose(Document* document, bool shouldClose, void* contextInfo) override;
  void applicationOpenFiles(const QStringList& paths) override;  // application:openFiles:
  bool applicationOpenFile(const QString& path);                 // application:openFile:
  QObject* objectForKey(const QString& key) const override;
  void installMenuBar(QWidget* window) override;

  void forceTerminate() override;
  void openDocument();
  void newDocument();
  void openLastPath();
  void updateLastPath();
  void shouldOpenDocument(const QString& path);
  void closePanel() override;
  void displaysChangedNotification();
  void captureDisplay();
  void showAboutBox();
  void hide();
  void hideOtherApplications() {}
  void unhideAllApplications();
  void setSheildWindowToSecondMonitor();
  void createShieldWindowForRect(const QRect& rect, int screenIndex);

  AppMenus& menus() const { return *menus_; }
  const ApplicationPolicy& policy() const { return policy_; }
  // The process's delegate (set by init), or null.
  static ApplicationController* instance();

 private:
  ScreenProvider& screens() const;
  DisplayCapture& capture() const;
  DocumentController& documents() const;
  Application& application() const;
  void ensurePanels() const;
  void showStartPanel();

  Services services_;
  ApplicationPolicy policy_;
  // Null until ensurePanels runs, and mutable so that the const getters can trigger it.
  mutable StartPanel* panel_ = nullptr;
  mutable AboutPanel* aboutBox_ = nullptr;
  // Becomes null by itself if the window is destroyed elsewhere, so test it before use.
  QPointer<QWidget> shieldWindow_;
  // Owned through the QObject parent, so the destructor does not delete it.
  AppMenus* menus_ = nullptr;
  std::optional<QString> lastURL_;
  // The path waiting for the open show to close; a refusal or a new show clears it.
  std::optional<QString> nextFilename_;
  // Tells documentShouldClose that the answer belongs to a quit request.
  bool shouldTerminate_ = false;
  bool launchedByFile_ = false;
  // True only while forceTerminate closes the shows.
  bool forceTerminating_ = false;
  QString appDisplayName_;
  // The screens at the last notice acted on; stays empty when the policy does not compare lists.
  QList<ScreenInfo> cachedDisplays_;
  // What hide() put away, kept so that exactly these windows are shown again.
  QList<QWidget*> hiddenWindows_;
};

}  // namespace cdk
