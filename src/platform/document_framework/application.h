#pragma once
// The application's launch, activation and quit protocol, in the form the
// program's delegate expects: launch notices, files given at launch, and a
// terminate request the delegate may answer now, refuse, or answer later once
// the open document has replied.

#include <QObject>
#include <QStringList>

#include <functional>

class QSocketNotifier;
class QWidget;

namespace cdk {

class Document;

enum class TerminateReply { Now, Cancel, Later };

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual void applicationWillFinishLaunching() {}
  // Files given at launch (command line), in order.
  virtual void applicationOpenFiles(const QStringList& paths) { (void)paths; }
  virtual void applicationDidFinishLaunching() {}
  virtual TerminateReply applicationShouldTerminate() { return TerminateReply::Now; }
  virtual void applicationWillTerminate() {}
  virtual void applicationDidBecomeActive() {}
  virtual void applicationDidResignActive() {}
  // The last document window closed; the application keeps running.
  virtual void applicationLastWindowClosed() {}
  // A document's answer to a close question the application's delegate
  // asked (or that a document asked on its behalf).
  virtual void documentShouldClose(Document* document, bool shouldClose, void* contextInfo) {
    (void)document, (void)shouldClose, (void)contextInfo;
  }
  // Objects the delegate holds that documents reach by key (menu items).
  virtual QObject* objectForKey(const QString& key) const { (void)key; return nullptr; }
  // Puts the start panel away (a show window has loaded).
  virtual void closePanel() {}
  // Closes every document without asking and ends the program.
  virtual void forceTerminate() {}
  // Gives a document window the application's menus.
  virtual void installMenuBar(QWidget* window) { (void)window; }
};

class Application : public QObject {
  Q_OBJECT
 public:
  using ExitHandler = std::function<void(int code)>;

  static Application& shared();
  static void setShared(Application* app);  // tests

  explicit Application(QObject* parent = nullptr);
  ~Application() override;

  void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
  ApplicationDelegate* delegate() const { return delegate_; }

  // Runs the launch sequence: will-finish, the files given, did-finish.
  void finishLaunching(const QStringList& filesToOpen);

  // A request to quit (the Quit command, closing the start panel, SIGTERM).
  void terminate();
  // The delegate's late answer to a request it deferred.
  void replyToApplicationShouldTerminate(bool shouldTerminate);
  bool isTerminationPending() const { return pending_; }
  bool isTerminating() const { return terminating_; }

  // What ends the process; by default the Qt event loop is left with code 0.
  // Tests replace it.
  void setExitHandler(ExitHandler h) { exit_ = std::move(h); }

  // SIGTERM, SIGINT and SIGHUP become terminate() on the event loop.
  void installSignalHandlers();

 private:
  void doTerminate();

  ApplicationDelegate* delegate_ = nullptr;
  ExitHandler exit_;
  bool pending_ = false;
  bool terminating_ = false;
  // A reply can arrive while the delegate is still deciding (the document's
  // question runs as a modal sheet inside the request).
  bool deciding_ = false;
  int earlyReply_ = -1;
  QSocketNotifier* signalNotifier_ = nullptr;
};

// The show files among a program's arguments: the program name, options and
// the "--" that ends them left out, each made absolute.
QStringList showFilesFromArguments(const QStringList& arguments);

}  // namespace cdk
