// The show document's clip list: import, insert, delete, move, drag and
// drop, duplicate, poster, fades and the on-air row, and the cue state the
// clip table and the command field reach.
#include "document/my_document.h"
#include "document/show_window_policy.h"

#include "document/clip_table_model.h"
#include "document/my_preview_table_view.h"
#include "document/path_control.h"
#include "platform/document_framework/application.h"
#include "platform/log/log.h"
#include "platform/ui/desktop_opener.h"
#include "platform/ui/file_panels.h"
#include "platform/ui/sheet_runner.h"

#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace cdk {

namespace {

// The probe of a newly imported file and the restore of a copied clip.
void probeNewRoll(QVRRoll& roll) { roll.setupNewItem(); }
void restoreCopiedRoll(QVRRoll& roll) { roll.setupFetchedItem(); }

QString baseNameOf(const QString& path) { return QFileInfo(path).completeBaseName(); }

}  // namespace

// --- import ---

QStringList MyDocument::importableExtensions() {
  // What the media library plays, then the pictures Qt reads.
  QStringList out = {"mov", "mp4", "m4v", "qt",  "avi",  "mkv",  "webm", "mpg", "mpeg", "m2v", "mts", "m2ts",
                     "ts",  "mxf", "dv",  "3gp", "ogv",  "wmv",  "flv",  "wav", "aif",  "aiff", "aifc", "mp3",
                     "m4a", "aac", "flac", "ogg", "oga", "opus", "caf", "wma", "ac3"};
  for (const QByteArray& f : QImageReader::supportedImageFormats()) {
    const QString e = QString::fromLatin1(f).toLower();
    if (!out.contains(e)) out << e;
  }
  return out;
}

void MyDocument::import() {
  OpenPanelOptions o;
  o.allowsMultiple = true;
  o.prompt = QStringLiteral("Add");
  o.title = QStringLiteral("Add Clips");
  o.allowedExtensions = importableExtensions();
  // A saved show's clips are usually beside it; a new show's panel starts
  // in the user's home.
  if (!filePath().isEmpty()) o.directory = QFileInfo(filePath()).absolutePath();
  const OpenPanelResult r = runOpenPanel(o, previewWindow_);
  importSheetReturn(r.code, r.paths);
}

void MyDocument::importSheetReturn(int returnCode, const QStringList& paths) {
  if (returnCode != PanelOK) return;
  const RollPtr cue = cuedRoll();
  const int position = cue ? clipList_->positionOf(cue.get()) + 1 : clipList_->count();
  importFilenames(paths, position);
}

void MyDocument::importFilenames(const QStringList& paths, int position) {
  position = std::clamp(position, 0, clipList_->count());
  isImporting_ = true;
  {
    ClipList::Batch batch(*clipList_);
    for (int i = 0; i < paths.size(); ++i) {
      const RollPtr roll = context_.insertRoll();
      roll->setIndex(position + i);
      roll->setPath(paths[i]);
      probeNewRoll(*roll);
      roll->setName(baseNameOf(paths[i]));
      insertRoll(roll, position + i);
    }
  }
  isImporting_ = false;
  updateChangeCount(ChangeKind::Done);
  selectionChanged();
  updateProgramInTable();
}

void MyDocument::insertRoll(const RollPtr& roll, int position) {
  if (!roll) return;
  // Out of the list first, so the walk below sees only the others.
  const int n = clipList_->count();
  position = std::clamp(position, 0, n);
  if (position < n) {
    for (int p = n - 1; p >= position; --p) clipList_->at(p)->setIndex(p + 1);
  }
  roll->setIndex(position);
  clipList_->insert(roll, position);
  commandStateChanged();
}

// --- delete ---

void MyDocument::deleteRoll() {
  const RollPtr cue = cuedRoll();
  if (!cue) return;
  if (nextRollController().selectionIndex() == rollController().selectionIndex()) return;
  AlertSpec a;
  a.message = QStringLiteral("Are you sure you want to remove?");
  a.buttons = {QStringLiteral("Okay"), QStringLiteral("Cancel")};
  const int answer = SheetRunner::runAlert(a, previewWindow_);
  if (answer != AlertFirstButton) return;
  // The question may have been open while the show went on: the clip asked
  // about is the one removed, and only if it is still in the list and has
  // not gone on air meanwhile.
  if (!clipList_->contains(cue.get())) return;
  if (rollController().isSelected(cue.get())) return;
  const int p = clipList_->positionOf(cue.get());
  for (int i = p + 1; i < clipList_->count(); ++i) clipList_->at(i)->setIndex(i - 1);
  clipList_->remove(cue);
  if (clipList_->count() > 0) nextRollController().setSelectionIndex(std::min(p, clipList_->count() - 1));
  updateProgramInTable();
  updateChangeCount(ChangeKind::Done);
  commandStateChanged();
}

void MyDocument::deleteMultipleItems(const std::vector<RollPtr>& rolls, QWidget* alertParent) {
  RollPtr skipped;
  {
    ClipList::Batch batch(*clipList_);
    clipList_->setAutomaticallyRearranges(false);
    for (const RollPtr& roll : rolls) {
      if (!roll || !clipList_->contains(roll.get())) continue;
      if (programMode_ && rollController().isSelected(roll.get())) {
        log::console(QStringLiteral("Remove skipped: \"%1\" is on air").arg(roll->name()));
        skipped = roll;
        continue;
      }
      deleteItemAtIndex(int(roll->index()));
    }
    clipList_->setAutomaticallyRearranges(true);
    clipList_->rearrange();
  }
  updateChangeCount(ChangeKind::Done);
  commandStateChanged();
  if (skipped) {
    AlertSpec a;
    a.message = QStringLiteral("\u201c%1\u201d is on air and was not removed.").arg(skipped->name());
    a.buttons = {QStringLiteral("Okay")};
    SheetRunner::runAlert(a, alertParent ? alertParent : previewWindow_.data());
  }
}

void MyDocument::deleteItemAtIndex(int p) {
  const int n = clipList_->count();
  if (p < 0 || p >= n) return;
  const RollPtr roll = clipList_->at(p);
  for (int i = p + 1; i < n; ++i) clipList_->at(i)->setIndex(i - 1);
  clipList_->remove(roll);
}

// --- move ---

void MyDocument::moveDown() {
  const RollPtr cue = cuedRoll();
  if (!cue || !nextRollController().canSelectNext()) return;
  const int a = clipList_->positionOf(cue.get());
  skipSelectionChange_ = true;
  if (const RollPtr other = clipList_->at(a + 1)) other->setIndex(a);
  cue->setIndex(a + 1);
  clipList_->rearrange();
  // The cue stays selected, so no selection change came to consume the
  // flag; left armed it would swallow the operator's next cue.
  skipSelectionChange_ = false;
  updateProgramInTable();
  updateChangeCount(ChangeKind::Done);
  commandStateChanged();
}

void MyDocument::moveUp() {
  const RollPtr cue = cuedRoll();
  if (!cue || !nextRollController().canSelectPrevious()) return;
  const int a = clipList_->positionOf(cue.get());
  skipSelectionChange_ = true;
  if (const RollPtr other = clipList_->at(a - 1)) other->setIndex(a);
  cue->setIndex(a - 1);
  clipList_->rearrange();
  skipSelectionChange_ = false;
  updateProgramInTable();
  updateChangeCount(ChangeKind::Done);
  commandStateChanged();
}

void MyDocument::moveItemsAtIndexes(const std::vector<int>& positions, int target) {
  const int n = clipList_->count();
  const std::vector<double> keys = ClipList::moveKeys(n, positions, target);
  if (std::none_of(positions.begin(), positions.end(), [n](int p) { return p >= 0 && p < n; })) {
    for (int i = 0; i < n; ++i) clipList_->at(i)->setIndexFloatTemp(float(i));
    return;
  }
  for (int i = 0; i < n; ++i) clipList_->at(i)->setIndexFloatTemp(float(keys[size_t(i)]));
  clipList_->sortByKeys(keys);
  setIndexesToIntegers();
  if (programMode_) {
    const int onAir = rollController().selectionIndex();
    if (previewTable_) previewTable_->setHighlightRedRow(onAir >= 0 ? std::optional<int>(onAir) : std::nullopt);
  }
  commandStateChanged();
}

void MyDocument::setIndexesToIntegers() {
  clipList_->setAutomaticallyRearranges(false);
  clipList_->setIndexesToIntegers();
  clipList_->setAutomaticallyRearranges(true);
  clipList_->rearrange();
}

// --- duplicate, poster, fades ---

void MyDocument::duplicateRoll() {
  const RollPtr cue = cuedRoll();
  if (!cue) return;
  const int p = clipList_->positionOf(cue.get());
  const RollPtr copy = context_.copyRoll(*cue);
  restoreCopiedRoll(*copy);
  insertRoll(copy, p + 1);
  updateProgramInTable();
}

void MyDocument::setPosterFrame() {
  const RollPtr cue = cuedRoll();
  // A poster is a picture of the clip's own video: an audio clip or a still
  // has none to take, and an empty frame would wipe the poster it has.
  if (!cue || !cue->hasVideo()) return;
  const QImage frame = previewFrameSource_ ? previewFrameSource_() : QImage();
  if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0) return;
  cue->setPosterImage(frame);
  updateChangeCount(ChangeKind::Done);
}

// The application's menu item of that key shows the state as a check mark.
static void setMenuItemChecked(const QString& key, bool checked) {
  ApplicationDelegate* app = Application::shared().delegate();
  if (QObject* item = app ? app->objectForKey(key) : nullptr) item->setProperty("checked", checked);
}

void MyDocument::toggleFadeIn() {
  const RollPtr cue = cuedRoll();
  if (programMode_ || !cue) return;
  cue->setFadeInFirst(!cue->fadeInFirst());
  setMenuItemChecked(QStringLiteral("toggleFadeInMenuItem"), cue->fadeInFirst());
  updateChangeCount(ChangeKind::Done);
}

void MyDocument::toggleFadeOut() {
  const RollPtr cue = cuedRoll();
  if (programMode_ || !cue) return;
  cue->setFadeOutLast(!cue->fadeOutLast());
  setMenuItemChecked(QStringLiteral("toggleFadeOutMenuItem"), cue->fadeOutLast());
  updateChangeCount(ChangeKind::Done);
}

void MyDocument::updateProgramInTable() {
  const int onAir = rollController().selectionIndex();
  if (programMode_ && previewTable_)
    previewTable_->setHighlightRedRow(onAir >= 0 ? std::optional<int>(onAir) : std::nullopt);
  if (const RollPtr cue = cuedRoll()) {
    const bool inProgram = nextRollController().selectionIndex() == onAir;
    if (cue->inProgram() != inProgram) cue->setInProgram(inProgram);
  }
}

// --- drag and drop ---

QStringList MyDocument::collectDroppedPaths(const QStringList& paths) {
  namespace fs = std::filesystem;
  QStringList out;
  auto readable = [](const fs::path& p) { return ::access(p.c_str(), R_OK) == 0; };
  // Depth first, each level by name; entries whose status cannot be read
  // and folders that cannot be listed give nothing beneath them.
  std::function<void(const fs::path&, const QString&)> walk = [&](const fs::path& dir, const QString& prefix) {
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return a.path().filename().native() < b.path().filename().native();
    });
    for (const fs::directory_entry& e : entries) {
      std::error_code sec;
      const fs::file_status link = e.symlink_status(sec);
      if (sec || !readable(e.path())) continue;
      const QString rel = prefix + QString::fromStdString(e.path().filename().native());
      out << rel;
      if (fs::is_directory(link)) walk(e.path(), rel + '/');
    }
  };
  for (const QString& p : paths) {
    const fs::path path(p.toStdString());
    // A dropped link to a folder is that folder; inside the walk links are
    // not followed, so a link can never lead the walk round in circles.
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!ec && fs::is_directory(st)) {
      const int before = int(out.size());
      walk(path, QString());
      for (int i = before; i < out.size(); ++i) out[i] = QStringLiteral("%1/%2").arg(p, out[i]);
    } else {
      out << p;
    }
  }
  return out;
}

bool MyDocument::tableAcceptDrop(const QMimeData* data, int row, bool fromOwnTable) {
  if (!data) return false;
  const int n = clipList_->count();
  const QString type = QString::fromLatin1(ClipTableModel::kRollIndexSetType);
  if (data->hasFormat(type)) {
    // Rows come only from this show's own table, and name rows it has.
    if (!fromOwnTable) return false;
    const auto rows = ClipTableModel::decodeIndexSet(data->data(type));
    if (!rows || rows->empty()) return false;
    const int s = rows->front();
    if (s < 0 || s >= n || row < 0 || row > n) return false;
    const int r = row;
    if (s < r) {
      std::vector<RollPtr> before = clipList_->arrangedObjects();
      for (int i = s + 1; i <= r - 1; ++i) before[size_t(i)]->setIndex(i - 1);
      before[size_t(s)]->setIndex(r - 1);
    } else if (r < s) {
      std::vector<RollPtr> before = clipList_->arrangedObjects();
      for (int i = r; i <= s - 1; ++i) before[size_t(i)]->setIndex(i + 1);
      before[size_t(s)]->setIndex(r);
    }
    if (s != r) {
      clipList_->rearrange();
      updateChangeCount(ChangeKind::Done);
    }
    updateProgramInTable();
    commandStateChanged();
    return true;
  }
  if (!data->hasUrls()) return false;
  QStringList files;
  for (const QUrl& u : data->urls()) {
    // Only files of this machine: anything else is not a clip.
    if (u.isLocalFile()) files << u.toLocalFile();
  }
  if (files.isEmpty()) return false;
  importFilenames(collectDroppedPaths(files), std::clamp(row, 0, n));
  updateProgramInTable();
  return true;
}

// --- cue and program state ---

void MyDocument::setProgramMode(bool on) {
  if (programMode_ == on) return;
  programMode_ = on;
  if (!on && previewTable_) previewTable_->setHighlightRedRow(std::nullopt);
  if (previewWindow_ && showWindowPolicy().zoomFollowsProgramMode) previewWindow_->setZoomEnabled(!on);
  commandStateChanged();
  updateDurationControls();
  emit programModeChanged(on);
}

void MyDocument::selectionChanged() {
  if (skipSelectionChange_) {
    skipSelectionChange_ = false;
    return;
  }
  if (isImporting_) return;
  ++cueChangeCount_;
  showCueInPathControl();
  updateTabView();
  // With nothing cued the table shows the clip on air (a cue scrolls
  // itself into view as the table follows the selection).
  if (previewTable_ && !cuedRoll() && onAirRoll())
    previewTable_->scrollTo(clipTableModel_->index(rollController().selectionIndex(), ClipTableModel::NameColumn));
  commandStateChanged();
  if (outputs_) outputs_->selectionChanged();
}

void MyDocument::updateTabView() {
  if (!tabView_) return;
  const RollPtr cue = cuedRoll();
  if (cue && cue->isMissing()) {
    if (missingPathField_) missingPathField_->setText(cue->path());
    tabView_->setCurrentWidget(tabView_->findChild<QWidget*>(QStringLiteral("File Missing")));
  } else {
    tabView_->setCurrentIndex(std::max(0, mainTabControl_->currentIndex()));
  }
}

void MyDocument::selectFirstTabs() {
  if (!tabView_) return;
  mainTabControl_->setCurrentIndex(0);
  tabView_->setCurrentIndex(0);
}

bool MyDocument::previewTableCanChange() {
  if (outputs_ && !outputs_->cueMayChange()) return false;
  // A click on a clip's flags (the columns after the comment) changes the
  // flag, not the cue.
  if (previewTable_ && previewTable_->clickedColumn() > ClipTableModel::CommentColumn) return false;
  if (isImporting_) return false;
  if (const RollPtr cue = cuedRoll())
    if (cue->inProgram()) cue->setInProgram(false);
  return true;
}

void MyDocument::selectPreviousRoll() {
  const int n = clipList_->count();
  if (n == 0 || !previewTableCanChange()) return;
  const int cue = nextRollController().selectionIndex();
  const int onAir = rollController().selectionIndex();
  int target;
  if (cue >= 0)
    target = cue > 0 ? cue - 1 : n - 1;
  else if (programMode_ && onAir >= 0)
    target = onAir > 0 ? onAir - 1 : n - 1;
  else
    target = n - 1;
  nextRollController().setSelectionIndex(target);
}

void MyDocument::selectNextRoll() {
  const int n = clipList_->count();
  if (n == 0 || !previewTableCanChange()) return;
  const int cue = nextRollController().selectionIndex();
  const int onAir = rollController().selectionIndex();
  int target;
  if (cue >= 0)
    target = cue < n - 1 ? cue + 1 : 0;
  else if (programMode_ && onAir >= 0)
    target = onAir < n - 1 ? onAir + 1 : 0;
  else
    target = 0;
  nextRollController().setSelectionIndex(target);
}

void MyDocument::selectNoRoll() {
  if (!outputs_ || !programMode_ || !outputs_->cueMayBeClearedOnAir()) return;
  nextRollController().clearSelection();
  if (previewTable_) previewTable_->viewport()->update();
}

void MyDocument::tableTakeButtonClicked(int row) {
  if (outputs_) outputs_->tableTakeButtonClicked(row);
}

void MyDocument::clearPreview() {
  // Never under a take on its way: the program would wait for a clip that
  // is gone.
  if (outputs_ && !outputs_->cueMayBeCleared()) return;
  nextRollController().clearSelection();
}

// Take and End All belong to the program outputs; until they exist there is
// nothing to take or end.
void MyDocument::programStartKeyAtDate(double wallSeconds) {
  if (outputs_) outputs_->programStartKeyAtDate(wallSeconds);
}

void MyDocument::programStartKey() {
  if (outputs_) outputs_->programStartKey();
}
void MyDocument::programAbort() {
  if (outputs_) outputs_->programAbort();
}
void MyDocument::startLoop() {
  if (outputs_) outputs_->startLoop();
}
void MyDocument::endLoop() {
  if (outputs_) outputs_->endLoop();
}

void MyDocument::rollStatusChanged(QVRRoll* roll) {
  if (roll) selectionChanged();
  if (previewTable_) previewTable_->viewport()->update();
}

void MyDocument::previewSlateVideoPopChanged(int index) {
  if (const RollPtr cue = cuedRoll()) cue->setPreviewDisplaysPoster(index);
}

void MyDocument::pathControllClicked(const QString& componentPath) {
  const QUrl folder = PathControl::folderUrlForComponent(componentPath);
  if (folder.isEmpty()) return;
  DesktopOpener::current().openUrl(folder);
}

void MyDocument::applicationBecameActive() {
  if (!previewWindow_) return;
  previewWindow_->raise();
  previewWindow_->activateWindow();
}

void MyDocument::fetchRolls() {
  for (const RollPtr& roll : clipList_->arrangedObjects()) roll->awakeFromFetch();
}

void MyDocument::showCueInPathControl() {
  if (!pathControl_) return;
  const RollPtr cue = cuedRoll();
  pathControl_->setPath(cue ? cue->path() : QString());
}

// --- menus ---

MenuState MyDocument::menuState() const {
  MenuState s;
  const RollPtr cue = cuedRoll();
  s.hasCue = cue != nullptr;
  s.canSelectPrevious = clipList_->nextRollController().canSelectPrevious();
  s.canSelectNext = clipList_->nextRollController().canSelectNext();
  s.programMode = programMode_;
  s.cueHasVideo = cue && cue->hasVideo();
  s.documentDirty = documentDirty_;
  s.externalDisplayPresent = false;
  return s;
}

void MyDocument::commandStateChanged() { emit Document::commandStateChanged(); }

// --- the clip table ---

void MyDocument::syncTableSelectionFromController() {
  // Inside a batch the table still shows the old rows; it follows when the
  // batch ends.
  if (!previewTable_ || !previewTable_->selectionModel() || clipList_->inBatch()) return;
  syncingTableSelection_ = true;
  QItemSelection selection;
  for (int p : nextRollController().selectionIndexes())
    selection.select(clipTableModel_->index(p, 0), clipTableModel_->index(p, ClipTableModel::ColumnCount - 1));
  previewTable_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  const int cue = nextRollController().selectionIndexes().empty() ? -1 : nextRollController().selectionIndexes().back();
  if (cue >= 0) {
    previewTable_->selectionModel()->setCurrentIndex(clipTableModel_->index(cue, ClipTableModel::NameColumn),
                                                     QItemSelectionModel::NoUpdate);
    previewTable_->scrollTo(clipTableModel_->index(cue, ClipTableModel::NameColumn));
  }
  syncingTableSelection_ = false;
}

void MyDocument::tableSelectionChanged() {
  if (syncingTableSelection_ || !previewTable_) return;
  std::vector<int> rows;
  for (const QModelIndex& i : previewTable_->selectionModel()->selectedRows()) rows.push_back(i.row());
  nextRollController().setSelectionIndexes(rows);
}

}  // namespace cdk
