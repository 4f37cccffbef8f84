/*
 * Takes documents from the factory to the open list and out again. An open makes a document
 * through factory_, lets it initialise, then releases it from its unique_ptr into the list; from
 * there close() schedules its deletion. documents_ holds guarded pointers, front to back, which
 * may turn null, so lookups go through documents(), which skips null and closed entries. Without a
 * factory an open returns null.
 */
#include "platform/document_framework/document.h"

#include "platform/document_framework/application.h"
#include "platform/ui/sheet_runner.h"

#include <QFileInfo>
#include <QSettings>
#include <QWidget>

namespace cdk {

namespace {
DocumentController* g_shared = nullptr;
DocumentController* g_override = nullptr;
constexpr auto kRecentKey = "recentDocuments";
}  // namespace

bool samePath(const QString& a, const QString& b) {
  // An empty path matches nothing, not even another empty one, so untitled documents are not taken
  // for the same file.
  if (a.isEmpty() || b.isEmpty()) return false;
  const QString ca = QFileInfo(a).canonicalFilePath();
  const QString cb = QFileInfo(b).canonicalFilePath();
  if (!ca.isEmpty() && !cb.isEmpty()) return ca == cb;
  // A file that does not exist (any more) has no canonical path: compare the
  // cleaned absolute paths.
  return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

Document::Document() = default;

Document::~Document() {
  // Covers a document deleted without close(). The list's QPointers are cleared only later, in
  // ~QObject, so remove() still finds the entry.
  if (!closed_) DocumentController::shared().remove(this);
}

QString Document::displayName() const {
  if (filePath_.isEmpty()) return QStringLiteral("Untitled");
  // Only the last extension goes: "gala.v2.show" gives "gala.v2".
  return QFileInfo(filePath_).completeBaseName();
}

bool Document::initWithContentsOfPath(const QString& path, QString* error) {
  (void)error;
  setFilePath(path);
  return true;
}

bool Document::initUntitled(QString* error) {
  (void)error;
  return true;
}

void Document::canCloseDocumentWithDelegate(const ShouldCloseHandler& handler, void* contextInfo) {
  if (handler) handler(this, true, contextInfo);
}

void Document::closeShow() {
  canCloseDocumentWithDelegate(
      [](Document* d, bool ok, void* ctx) {
        // The delegate is looked up when the answer arrives, not when the question is asked.
        if (ApplicationDelegate* del = Application::shared().delegate()) del->documentShouldClose(d, ok, ctx);
      },
      nullptr);
}

void Document::close() {
  if (closed_) return;
  // Set before the signal and the window's close, so a close() that comes back from either returns
  // at once and documents() already leaves this one out.
  closed_ = true;
  emit closing();
  if (QWidget* w = mainWindow()) w->close();
  DocumentController::shared().remove(this);
  // Deferred, because the caller or a slot of closing() may still be using the object.
  deleteLater();
}

void Document::updateChangeCount(ChangeKind kind) {
  const bool was = isDocumentEdited();
  // Cleared goes straight to 0 however many edits were counted. After three Done calls one Cleared
  // is enough, and editedChanged is emitted twice: at the first Done and at the Cleared.
  changeCount_ = kind == ChangeKind::Done ? changeCount_ + 1 : 0;
  if (was != isDocumentEdited()) emit editedChanged(isDocumentEdited());
}

DocumentController& DocumentController::shared() {
  if (g_override) return *g_override;
  if (!g_shared) g_shared = new DocumentController();
  return *g_shared;
}

void DocumentController::setShared(DocumentController* controller) { g_override = controller; }

DocumentController::DocumentController(QObject* parent) : QObject(parent) {}

DocumentController::~DocumentController() {
  if (g_override == this) g_override = nullptr;
}

// Builds a new list, so a caller can close documents while walking it without shifting the entries
// under its loop.
QList<Document*> DocumentController::documents() const {
  QList<Document*> out;
  for (const auto& d : documents_)
    if (d && !d->isClosed()) out.append(d.data());
  return out;
}

Document* DocumentController::currentDocument() const {
  const auto docs = documents();
  return docs.isEmpty() ? nullptr : docs.first();
}

Document* DocumentController::documentForPath(const QString& path) const {
  for (Document* d : documents())
    if (samePath(d->filePath(), path)) return d;
  return nullptr;
}

Document* DocumentController::finishOpen(std::unique_ptr<Document> document, bool ok, const QString& error,
                                         bool display) {
  // On refusal the unique_ptr deletes the document on return. It was not yet in the list, so no
  // documentRemoved follows.
  if (!ok) {
    if (!error.isEmpty()) {
      AlertSpec alert;
      alert.message = error;
      SheetRunner::runAlert(alert);
    }
    return nullptr;
  }
  Document* d = document.release();
  // Listed before it is shown, so code run by the new window already finds it as the current
  // document.
  add(d);
  if (display) d->makeWindowControllersAndShow();
  return d;
}

Document* DocumentController::openDocumentWithContentsOfPath(const QString& path, bool display) {
  if (!factory_) return nullptr;
  auto document = factory_();
  if (!document) return nullptr;
  QString error;
  const bool ok = document->initWithContentsOfPath(path, &error);
  // Refused files do not enter the recent list.
  if (ok) noteNewRecentDocumentPath(path);
  return finishOpen(std::move(document), ok, error, display);
}

Document* DocumentController::openUntitledDocumentAndDisplay() {
  if (!factory_) return nullptr;
  auto document = factory_();
  if (!document) return nullptr;
  QString error;
  const bool ok = document->initUntitled(&error);
  return finishOpen(std::move(document), ok, error, true);
}

QStringList DocumentController::recentDocumentPaths() const {
  return QSettings().value(kRecentKey).toStringList();
}

void DocumentController::noteNewRecentDocumentPath(const QString& path) {
  const QString abs = QFileInfo(path).absoluteFilePath();
  QStringList list = recentDocumentPaths();
  // Drops other spellings of the same file first, so reopening the third entry moves it to the
  // front instead of listing it twice. With ten entries kept, an eleventh file pushes out the
  // oldest.
  list.removeIf([&](const QString& p) { return samePath(p, abs) || p == abs; });
  list.prepend(abs);
  while (list.size() > kMaxRecentDocuments) list.removeLast();
  QSettings s;
  s.setValue(kRecentKey, list);
  s.sync();
}

void DocumentController::bringToFront(Document* document) {
  // A document that is not in the list is ignored.
  for (int i = 0; i < documents_.size(); ++i) {
    if (documents_[i] == document) {
      documents_.move(i, 0);
      return;
    }
  }
}

void DocumentController::add(Document* document) {
  documents_.prepend(document);
  emit documentAdded(document);
}

void DocumentController::remove(Document* document) {
  bool removed = false;
  // Runs backwards so that removeAt() does not make the loop skip an entry. Null entries are
  // pruned on the way but do not count as a removal.
  for (int i = documents_.size() - 1; i >= 0; --i) {
    if (!documents_[i] || documents_[i] == document) {
      removed |= documents_[i] == document;
      documents_.removeAt(i);
    }
  }
  // Removing a document that has already left emits nothing.
  if (removed) emit documentRemoved(int(documents().size()));
}

}  // namespace cdk
