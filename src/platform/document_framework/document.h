#pragma once
// A document and the document list: what the program's show document builds
// on. The application keeps its documents front to back; the frontmost is the
// first. Documents are created through a factory the program installs, so
// tests can put their own documents in.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace cdk {

class Document;

// The answer to a close question: the document, the decision (true = it may
// close) and the caller's context, unchanged.
using ShouldCloseHandler = std::function<void(Document* document, bool shouldClose, void* contextInfo)>;

enum class ChangeKind { Done, Cleared };

class Document : public QObject {
  Q_OBJECT
 public:
  Document();
  ~Document() override;

  QString filePath() const { return filePath_; }
  void setFilePath(const QString& path) { filePath_ = path; }
  QString fileType() const { return fileType_; }
  void setFileType(const QString& type) { fileType_ = type; }
  // The file name without its folder (and without its extension), or
  // "Untitled" for a show never saved.
  virtual QString displayName() const;

  // Opening: read the file at path. False refuses the open; a non-empty error
  // text is shown to the operator by the document controller, an empty one
  // means the document has reported the refusal itself.
  virtual bool initWithContentsOfPath(const QString& path, QString* error);
  // A new, untitled document.
  virtual bool initUntitled(QString* error);
  // Builds and shows the document's windows.
  virtual void makeWindowControllersAndShow() {}
  virtual QWidget* mainWindow() const { return nullptr; }

  // The close question. The answer is delivered through handler (before the
  // call returns when the question runs as a modal sheet). The default says
  // yes at once.
  virtual void canCloseDocumentWithDelegate(const ShouldCloseHandler& handler, void* contextInfo);
  // Closes the document: it leaves the document list, its windows close and
  // the object is deleted on the next turn of the event loop.
  virtual void close();
  bool isClosed() const { return closed_; }

  // Messages the application sends to its documents; the defaults do nothing.
  // Asks the document's close question with the application's delegate
  // receiving the answer (documentShouldClose), context none.
  virtual void closeShow();
  virtual void cleanUp() {}
  virtual void displaysChangedNotification() {}
  virtual bool respondsToApplicationBecameActive() const { return false; }
  virtual void applicationBecameActive() {}
  // The process is about to exit without closing this document (a quit the
  // document allowed). Stop threads and pipelines; show nothing, ask
  // nothing, save nothing.
  virtual void stopForProcessExit() {}

  // Menu commands the application passes to the frontmost document, named by
  // their action ("saveDocument:", "displayHelp:", ...). handle returns false
  // when the document has no such command.
  virtual bool handleAction(const QString& action) { (void)action; return false; }
  virtual bool validateAction(const QString& action) const { (void)action; return false; }
  // The same for a menu item, which some rules tell apart by its title.
  virtual bool validateMenuItem(const QString& action, const QString& title) const {
    (void)title;
    return validateAction(action);
  }

  // Unsaved-changes state.
  bool isDocumentEdited() const { return changeCount_ != 0; }
  virtual void updateChangeCount(ChangeKind kind);

 signals:
  void editedChanged(bool edited);
  void closing();
  // What the document's commands may do has changed (the menus follow).
  void commandStateChanged();

 private:
  QString filePath_;
  QString fileType_;
  int changeCount_ = 0;
  bool closed_ = false;
};

class DocumentController : public QObject {
  Q_OBJECT
 public:
  using Factory = std::function<std::unique_ptr<Document>()>;

  static DocumentController& shared();
  // Tests: a controller of their own in place of the shared one (null restores).
  static void setShared(DocumentController* controller);

  explicit DocumentController(QObject* parent = nullptr);
  ~DocumentController() override;

  void setDocumentFactory(Factory factory) { factory_ = std::move(factory); }

  // Front to back.
  QList<Document*> documents() const;
  Document* currentDocument() const;
  // The open document whose file is path (compared canonically), or null.
  Document* documentForPath(const QString& path) const;

  // Opens the file at path and, when display is set, shows it. Returns the
  // document, or null when the document refused the file.
  Document* openDocumentWithContentsOfPath(const QString& path, bool display);
  Document* openUntitledDocumentAndDisplay();

  // Recent documents, newest first, kept in the user defaults.
  QStringList recentDocumentPaths() const;
  void noteNewRecentDocumentPath(const QString& path);
  static constexpr int kMaxRecentDocuments = 10;

  // Moves a document to the front (its window became active).
  void bringToFront(Document* document);

 signals:
  void documentAdded(cdk::Document* document);
  // After a document left the list; remaining = documents still open.
  void documentRemoved(int remaining);

 private:
  friend class Document;
  void add(Document* document);
  void remove(Document* document);
  Document* finishOpen(std::unique_ptr<Document> document, bool ok, const QString& error, bool display);

  Factory factory_;
  QList<QPointer<Document>> documents_;
};

// Two paths name the same file: compared after resolving links and "..".
bool samePath(const QString& a, const QString& b);

}  // namespace cdk
