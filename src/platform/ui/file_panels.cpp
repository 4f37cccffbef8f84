/*
 * Asks for files to open or a path to save to, either through Qt's own file dialog or through a
 * scripted responder. Both run functions open a modal scope first, then take the responder's
 * answer if one is set, else build, run and read a dialog. Open choices from the dialog are
 * checked again after it closes, while save answers from both sources pass through one shared tail
 * that adds the extension and makes the path absolute. The responder and the recorded options are
 * plain globals without a lock.
 */
#include "platform/ui/file_panels.h"

#include "platform/time/scheduler.h"
#include "platform/ui/sheet_runner.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QWidget>

#include <optional>

namespace cdk {
namespace {

std::optional<PanelResponder> g_responder;
// Filled only while a responder is set; real dialogs are not recorded.
QList<OpenPanelOptions> g_openPanels;
QList<SavePanelOptions> g_savePanels;

// Lists what the caller's filter allows; folders always, so the person can
// still browse.
class EntryFilter : public QSortFilterProxyModel {
 public:
  explicit EntryFilter(std::function<bool(const QString&)> accept, QObject* parent)
      : QSortFilterProxyModel(parent), accept_(std::move(accept)) {}

 protected:
  // Any source model other than a QFileSystemModel passes unfiltered, since rows could not be
  // turned into paths.
  bool filterAcceptsRow(int row, const QModelIndex& parentIndex) const override {
    auto* fs = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!fs) return true;
    const QModelIndex index = fs->index(row, 0, parentIndex);
    if (fs->isDir(index)) return true;
    return accept_(fs->filePath(index));
  }

 private:
  // Must hold a callable: runOpenPanel() creates the filter only when shouldShow is set.
  std::function<bool(const QString&)> accept_;
};

// {"mov"} gives "Files (*.mov *.MOV)"; an extension without letters, such as "264", gives a single
// pattern.
QString nameFilter(const QStringList& extensions) {
  QStringList patterns;
  // File names on this system are case-sensitive; offer "clip.MOV" too.
  for (const QString& e : extensions) {
    patterns << QStringLiteral("*.") + e.toLower();
    if (e.toUpper() != e.toLower()) patterns << QStringLiteral("*.") + e.toUpper();
  }
  // {"mov", "MOV"} would otherwise list both patterns twice.
  patterns.removeDuplicates();
  return QStringLiteral("Files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// Where a panel starts: the folder asked for, else (none given, or it is
// gone) the user's home; never the working folder the program was started
// in, which is no place of the user's.
QString startFolder(const QString& directory) {
  if (!directory.isEmpty() && QFileInfo(directory).isDir()) return directory;
  return QDir::homePath();
}

void placeOn(QFileDialog& dialog, QWidget* parent) {
  if (parent) {
    // The flags are passed on because setParent() without them would turn the dialog into a child
    // widget embedded in the window.
    dialog.setParent(parent->window(), dialog.windowFlags());
    dialog.setWindowModality(Qt::WindowModal);
  } else {
    dialog.setWindowModality(Qt::ApplicationModal);
  }
}

}  // namespace

QString pathWithExtension(const QString& path, const QString& extension) {
  if (extension.isEmpty() || path.isEmpty()) return path;
  const QString suffix = QStringLiteral(".") + extension;
  // The size test keeps a bare ".cdkrx" from counting as a name with its extension; it becomes
  // ".cdkrx.cdkrx".
  if (path.endsWith(suffix, Qt::CaseInsensitive) && path.size() > suffix.size()) return path;
  QString base = path;
  // "show." should become "show.cdkrx", not "show..cdkrx".
  while (base.endsWith(QLatin1Char('.'))) base.chop(1);
  return base + suffix;
}

bool hasAllowedExtension(const QString& path, const QStringList& extensions) {
  if (extensions.isEmpty()) return true;
  // suffix() is the text after the last dot, so "a.tar.gz" is tested as "gz" and an entry "tar.gz"
  // would not match.
  const QString suffix = QFileInfo(path).suffix();
  for (const QString& e : extensions)
    if (suffix.compare(e, Qt::CaseInsensitive) == 0) return true;
  return false;
}

OpenPanelResult runOpenPanel(const OpenPanelOptions& options, QWidget* parent) {
  // Opened before the responder branch, so scripted answers also run inside a modal run.
  ModalScope modal;
  if (g_responder) {
    g_openPanels.append(options);
    // The options are already recorded here, so a test can see the panel even when a missing
    // onOpen answers Cancel.
    if (!g_responder->onOpen) return {};
    OpenPanelResult r = g_responder->onOpen(options);
    // Drops any paths that came with a code other than OK, keeping the rule that Cancel has none.
    if (r.code != PanelOK) return {};
    return r;
  }

  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  placeOn(dialog, parent);
  SheetRunner::applyTint(&dialog, options.tint);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!options.title.isEmpty()) dialog.setWindowTitle(options.title);
  dialog.setLabelText(QFileDialog::Accept,
                      options.prompt.isEmpty() ? QStringLiteral("Open") : options.prompt);
  if (options.canChooseDirectories && !options.canChooseFiles) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
  } else {
    dialog.setFileMode(options.allowsMultiple ? QFileDialog::ExistingFiles
                                              : QFileDialog::ExistingFile);
    if (!options.allowedExtensions.isEmpty())
      dialog.setNameFilter(nameFilter(options.allowedExtensions));
  }
  // The dialog is the filter's parent and deletes it; setProxyModel() works only on Qt's own
  // dialog, not a native one.
  if (options.shouldShow)
    dialog.setProxyModel(new EntryFilter(options.shouldShow, &dialog));
  dialog.setDirectory(startFolder(options.directory));

  if (dialog.exec() != QDialog::Accepted) return {};
  OpenPanelResult result;
  for (const QString& path : dialog.selectedFiles()) {
    const QFileInfo info(path);
    // A typed name can get past the list's filter: keep only what the panel
    // allows.
    if (!info.exists()) continue;
    if (info.isDir()) {
      if (!options.canChooseDirectories) continue;
    } else {
      if (!options.canChooseFiles) continue;
      if (!hasAllowedExtension(path, options.allowedExtensions)) continue;
      // The caller's test gets the absolute path, and folders never reach it, as in the list.
      if (options.shouldShow && !options.shouldShow(info.absoluteFilePath())) continue;
    }
    result.paths.append(info.absoluteFilePath());
    // Stops after the first path that passed, not the first selected: if the first no longer
    // exists, the second is taken.
    if (!options.allowsMultiple) break;
  }
  // When every choice was dropped the caller sees a Cancel, so PanelOK from the dialog comes with
  // at least one path.
  if (result.paths.isEmpty()) return {};
  result.code = PanelOK;
  return result;
}

SavePanelResult runSavePanel(const SavePanelOptions& options, QWidget* parent) {
  ModalScope modal;
  SavePanelResult chosen;
  if (g_responder) {
    g_savePanels.append(options);
    if (!g_responder->onSave) return {};
    chosen = g_responder->onSave(options);
  } else {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    placeOn(dialog, parent);
    SheetRunner::applyTint(&dialog, options.tint);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!options.title.isEmpty()) dialog.setWindowTitle(options.title);
    dialog.setLabelText(QFileDialog::Accept,
                        options.prompt.isEmpty() ? QStringLiteral("Save") : options.prompt);
    if (!options.allowedExtension.isEmpty()) {
      dialog.setNameFilter(nameFilter({options.allowedExtension}));
      // The dialog adds this only to a name typed without a suffix; pathWithExtension() below
      // handles the rest, turning "show.txt" into "show.txt.cdkrx".
      dialog.setDefaultSuffix(options.allowedExtension);
    }
    dialog.setDirectory(startFolder(options.directory));
    if (!options.name.isEmpty()) dialog.selectFile(options.name);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      chosen.code = PanelOK;
      chosen.path = dialog.selectedFiles().constFirst();
    }
  }
  if (chosen.code != PanelOK || chosen.path.isEmpty()) return {};
  QString path = pathWithExtension(chosen.path, options.allowedExtension);
  QFileInfo info(path);
  // Resolves a relative answer against the panel's folder: "show" with "/media/shows" gives
  // "/media/shows/show.cdkrx". With no folder given, absoluteFilePath() uses the process's working
  // folder.
  if (info.isRelative() && !options.directory.isEmpty())
    info = QFileInfo(QDir(options.directory), path);
  SavePanelResult result;
  result.code = PanelOK;
  result.path = info.absoluteFilePath();
  return result;
}

void setPanelResponder(PanelResponder r) {
  // Even a responder with neither callback counts as set, and each panel then answers Cancel.
  g_responder = std::move(r);
  g_openPanels.clear();
  g_savePanels.clear();
}

// The recorded panels stay readable until the next setPanelResponder().
void clearPanelResponder() { g_responder.reset(); }

QList<OpenPanelOptions> recordedOpenPanels() { return g_openPanels; }
QList<SavePanelOptions> recordedSavePanels() { return g_savePanels; }

}  // namespace cdk
