/*
 * Points clips at files that have moved. The operator picks a file for the cued clip; the clip
 * takes that path, its media is checked again, and the chosen folder is searched for the file
 * names of the show's other clips. Matches are offered in a sheet, and the selected ones are
 * re-pointed to the folder under their old names. The path functions at the top serve both the
 * panel's filter and this search. A clip's path must be set before its media is rechecked or the
 * matches are looked up, as both read it.
 */
#include "document/relocation.h"

#include "document/my_document.h"
#include "platform/log/log.h"
#include "platform/ui/file_panels.h"
#include "platform/ui/sheet_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFormLayout>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QThread>
#include <QVBoxLayout>

namespace cdk {

// Trailing slashes are ignored: "/a/b//" gives "b". The root and an empty path give an empty name,
// which callers treat as having no file name.
QString lastPathComponent(const QString& path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  if (p == QLatin1String("/")) return {};
  const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? p : p.mid(slash + 1);
}

QString nameWithoutExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A dot in first place starts a hidden file's name and isn't an extension, so ".clip" stays
  // whole. Only the last extension goes: "a.tar.gz" becomes "a.tar".
  return dot > 0 ? name.left(dot) : name;
}

QString pathWithoutExtension(const QString& path) {
  const QString name = lastPathComponent(path);
  const QString bare = nameWithoutExtension(name);
  // Without an extension the path comes back exactly as given, trailing slashes included. Dots in
  // folder names don't count: "/v.1/clip" is unchanged.
  if (bare.size() == name.size()) return path;
  // Only the extension of the last component comes off.
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  // Cuts as many characters as the name lost: "/v/a.mov" has the name "a.mov" and the bare name
  // "a", so four come off and "/v/a" is left.
  return p.left(p.size() - (name.size() - bare.size()));
}

bool relocationPanelShows(const QString& entryPath, bool isFolder, const QString& clipPath) {
  // Folders stay visible whatever their name, or the operator couldn't browse to the file.
  if (isFolder) return true;
  if (pathWithoutExtension(entryPath) == clipPath) return false;
  // The extension may differ but the rest of the name must match, including case: for
  // "/old/intro.mov" the panel shows "/new/intro.mp4" but not "/new/intro2.mov".
  return nameWithoutExtension(lastPathComponent(entryPath)) == nameWithoutExtension(lastPathComponent(clipPath));
}

std::optional<QString> relocatedPath(const QString& folder, const QString& oldPath) {
  const QString name = lastPathComponent(oldPath);
  // Without a name there is nothing to look for in the folder, and ".." would lead out of it.
  // Otherwise "/old/a.mov" with folder "/new" gives "/new/a.mov".
  if (name.isEmpty() || name == QLatin1String("..") || folder.isEmpty()) return std::nullopt;
  return QDir::cleanPath(QDir(folder).filePath(name));
}

// Expects relocated to carry its new path already, since its file name is taken from there. The
// result keeps the order of rolls; a missing folder gives an empty list.
std::vector<RollPtr> filenameMatchesAtPath(const QString& folder, const QVRRoll& relocated,
                                           const std::vector<RollPtr>& rolls) {
  std::vector<RollPtr> out;
  const QDir dir(folder);
  if (folder.isEmpty() || !dir.exists()) return out;
  // Reads the folder once and looks names up in a set, instead of asking the file system once per
  // clip. Matching is exact, including case.
  const QStringList entries =
      dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
  const QSet<QString> names(entries.begin(), entries.end());
  const QString relocatedName = lastPathComponent(relocated.path());
  for (const RollPtr& roll : rolls) {
    if (!roll || roll.get() == &relocated) continue;
    const QString name = lastPathComponent(roll->path());
    // Another clip that uses the same file name as the relocated one isn't offered.
    if (name.isEmpty() || name == relocatedName) continue;
    if (names.contains(name)) out.push_back(roll);
  }
  return out;
}

// --- the sheet ---

RelocationWindow::RelocationWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("RelocationWindow"));
  setWindowTitle(tr("Locate Other Clips"));
  auto* layout = new QVBoxLayout(this);
  changedRollNameField_ = new QLabel(this);
  changedRollNameField_->setObjectName(QStringLiteral("changedRollNameTextField"));
  // Names and paths are shown literally; a label left to detect the format could take text with
  // angle brackets for markup.
  changedRollNameField_->setTextFormat(Qt::PlainText);
  updatedPath_ = new QLabel(this);
  updatedPath_->setObjectName(QStringLiteral("updatedPathTextField"));
  updatedPath_->setTextFormat(Qt::PlainText);
  updatedPath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* question = new QLabel(tr("These clips were found in the same folder. Point them there too?"), this);
  question->setWordWrap(true);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("relocationList"));
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  auto* fields = new QFormLayout();
  fields->addRow(tr("Located:"), changedRollNameField_);
  fields->addRow(tr("Folder:"), updatedPath_);
  layout->addLayout(fields);
  layout->addWidget(question);
  layout->addWidget(list_, 1);

  auto* row = new QHBoxLayout();
  auto button = [this, row](const QString& title, const char* name) {
    auto* b = new QPushButton(title, this);
    b->setObjectName(QLatin1String(name));
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // then take Enter from Change.
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
  };
  QPushButton* all = button(tr("Select All"), "selectAll");
  QPushButton* none = button(tr("Select None"), "selectNone");
  row->addStretch();
  QPushButton* cancelButton = button(tr("Cancel"), "cancel");
  relocateSelected_ = button(tr("Change"), "relocateSelectedButton");
  relocateSelected_->setDefault(true);
  layout->addLayout(row);
  connect(all, &QPushButton::clicked, this, &RelocationWindow::selectAll);
  connect(none, &QPushButton::clicked, this, &RelocationWindow::selectNone);
  connect(cancelButton, &QPushButton::clicked, this, &RelocationWindow::cancel);
  connect(relocateSelected_, &QPushButton::clicked, this, &RelocationWindow::change);
  connect(list_, &QListWidget::itemSelectionChanged, this, &RelocationWindow::selectionChanged);
  // Starts with Change disabled, as the list is empty. It needs both the list and the button, so
  // it comes last.
  selectionChanged();
}

// Row i of the list stands for offered_[i], which is how selectedRolls finds the clips, so the two
// must be filled together and the list must not be sorted. The entries must not be null;
// filenameMatchesAtPath leaves nulls out.
void RelocationWindow::setOfferedRolls(const std::vector<RollPtr>& rolls) {
  offered_ = rolls;
  list_->clear();
  for (const RollPtr& r : offered_) {
    auto* item = new QListWidgetItem(QStringLiteral("%1 \u2014 %2").arg(r->name(), r->path()), list_);
    item->setToolTip(r->path());
  }
  selectionChanged();
}

void RelocationWindow::setNewPath(const QString& path) {
  newPath_ = path;
  updatedPath_->setText(path);
}

void RelocationWindow::setChangedRollName(const QString& name) {
  changedRollName_ = name;
  changedRollNameField_->setText(name);
}

// Answers in list order, not in the order of clicking. The double bound keeps the index valid
// should the list and offered_ differ in length.
std::vector<RollPtr> RelocationWindow::selectedRolls() const {
  std::vector<RollPtr> out;
  for (int i = 0; i < list_->count() && i < int(offered_.size()); ++i)
    if (list_->item(i)->isSelected()) out.push_back(offered_[size_t(i)]);
  return out;
}

void RelocationWindow::selectionChanged() { relocateSelected_->setEnabled(!selectedRolls().empty()); }

void RelocationWindow::selectAll() { list_->selectAll(); }
void RelocationWindow::selectNone() { list_->clearSelection(); }

// Adds to the current selection. Row numbers outside the list have no item and are ignored.
void RelocationWindow::selectRows(const std::vector<int>& rows) {
  for (int r : rows)
    if (QListWidgetItem* item = list_->item(r)) item->setSelected(true);
}

// The answer is stored before the sheet is ended, because relocateMovieSheetReturn reads
// changeArray as soon as runSheet returns.
void RelocationWindow::finish(std::vector<RollPtr> answer) {
  changeArray_ = std::move(answer);
  hide();
  SheetRunner::endSheet(this, changeArray_.empty() ? 0 : 1);
}

void RelocationWindow::change() { finish(selectedRolls()); }
// An empty answer stands for "change nothing".
void RelocationWindow::cancel() { finish({}); }

// --- the document's side ---

namespace {

// A re-pointed clip has its media checked again. A clip that was added while
// its file was already missing never learnt what its media holds (no
// duration, marks, poster or kind): it is probed as a new import would be,
// so that it plays once its file is there. Any other clip keeps what the
// operator set and is only checked.
void recheckMedia(QVRRoll& roll) {
  // Any one of the three kinds, or a valid duration, shows that the clip was probed before. The
  // file must also be there now; otherwise even an unprobed clip is only checked.
  const bool neverProbed = !roll.hasVideo() && !roll.hasAudio() && !roll.hasImage() &&
                           !roll.absoluteDurationCMTime().isValid();
  if (neverProbed && QFileInfo(roll.path()).isFile())
    roll.setupNewItem();
  else
    roll.setupFetchedItem();
}

}  // namespace

// Null until a relocation has found matches to offer, as the window is created only then.
RelocationWindow* MyDocument::relocationWindow() const { return relocationWindow_.data(); }

void MyDocument::relocateMovie() {
  const RollPtr cue = cuedRoll();
  if (!cue) return;
  // The panel can stay open while the show goes on and the cue moves: what
  // is located is the clip cued now, filtered by the path it has now.
  const QString clipPath = cue->path();
  OpenPanelOptions o;
  o.prompt = QStringLiteral("Choose");
  o.title = QStringLiteral("Locate Clip");
  o.allowedExtensions = importableExtensions();
  // The filter holds its own copy of the path, so a change to the clip while the panel is open
  // doesn't alter what is listed.
  o.shouldShow = [clipPath](const QString& entry) {
    return relocationPanelShows(entry, QFileInfo(entry).isDir(), clipPath);
  };
  const OpenPanelResult r = runOpenPanel(o, previewWindow_);
  // value(0) gives an empty string when no path came back, which the next method refuses. The clip
  // is passed along because the cue may have moved by now.
  relocateMovieSheetReturn(r.code, r.paths.value(0), cue);
}

void MyDocument::relocateMovieSheetReturn(int returnCode, const QString& chosenFile, const RollPtr& roll) {
  // The clip may have been deleted from the list while the panel was open; it is then left alone.
  if (returnCode != PanelOK || chosenFile.isEmpty() || !roll || !clipList_->contains(roll.get())) return;
  const QString file = QDir::cleanPath(QFileInfo(chosenFile).absoluteFilePath());
  const QString folder = QFileInfo(file).absolutePath();
  // The clip takes the file chosen for it (its name may differ from the old
  // one in its extension); the others keep their names.
  log::console(QStringLiteral("changeRolls - thread = %1")
                   .arg(QThread::currentThread() == QCoreApplication::instance()->thread() ? QStringLiteral("main")
                                                                                           : QStringLiteral("other")));
  // The path goes in first: recheckMedia looks at the file under it, and filenameMatchesAtPath
  // leaves out clips that share its file name.
  roll->setPath(file);
  recheckMedia(*roll);
  updateChangeCount(ChangeKind::Done);
  relocatedRollShown(roll);

  matchedRollsForRelocation_ = filenameMatchesAtPath(folder, *roll, clipList_->arrangedObjects());
  if (matchedRollsForRelocation_.empty()) return;
  if (!relocationWindow_) {
    relocationWindow_ = new RelocationWindow();
    // The flags are passed on because setParent with a parent alone clears them, which would turn
    // the dialog into an embedded child widget.
    if (previewWindow_) relocationWindow_->setParent(previewWindow_, relocationWindow_->windowFlags());
  }
  relocationWindow_->setChangedRollName(roll->name());
  relocationWindow_->setNewPath(folder);
  relocationWindow_->setOfferedRolls(matchedRollsForRelocation_);
  SheetRunner::runSheet(relocationWindow_, previewWindow_);
  // Takes a copy, so the answer doesn't depend on the window while the clips are being changed.
  const std::vector<RollPtr> chosen = relocationWindow_->changeArray();
  // The window is kept for the next relocation, so its rows are emptied here.
  relocationWindow_->setOfferedRolls({});
  matchedRollsForRelocation_.clear();
  if (!chosen.empty()) changeRolls(chosen, folder);
}

void MyDocument::changeRolls(const std::vector<RollPtr>& rolls, const QString& folder) {
  log::console(QStringLiteral("changeRolls - thread = %1")
                   .arg(QThread::currentThread() == QCoreApplication::instance()->thread() ? QStringLiteral("main")
                                                                                           : QStringLiteral("other")));
  for (const RollPtr& roll : rolls) {
    // A clip deleted while the sheet was open is gone from the show.
    if (!roll || !clipList_->contains(roll.get())) continue;
    // Worked out from the clip's old path, so it must come before setPath. A clip without a usable
    // file name is logged and skipped, and the rest go on.
    const std::optional<QString> path = relocatedPath(folder, roll->path());
    if (!path) {
      log::console(QStringLiteral("changeRolls - %1 has no file name to keep; not changed").arg(roll->path()));
      continue;
    }
    roll->setPath(*path);
    recheckMedia(*roll);
    relocatedRollShown(roll);
  }
  // Marks one change for the whole batch rather than one per clip.
  updateChangeCount(ChangeKind::Done);
}

// Called after recheckMedia for each re-pointed clip, so the outputs receive the cue with its new
// path and its media already checked.
void MyDocument::relocatedRollShown(const RollPtr& roll) {
  // The cue is handed to the outputs again with its new file (a probed clip
  // sends no status of its own), and its path and missing page follow; the
  // table's row follows the clip's own notices.
  if (roll != cuedRoll()) return;
  selectionChanged();
}

}  // namespace cdk
