#pragma once
// Pointing clips whose media moved at their files again.
//
// The operator locates the cued clip's file in a panel that lists only files
// of the clip's name (any extension); the clip takes the chosen file, and the
// other clips whose file names are found in that same folder are offered in
// a sheet to be pointed there too. Every re-pointed clip has its media
// checked again. Names are compared as plain strings; nothing here is ever
// turned into a file-name pattern.

#include "records/clip_list.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace cdk {

// The last component of a stored path ("/A/intro.mov" -> "intro.mov"); a
// trailing slash is not a component of its own ("/A/" -> "A").
QString lastPathComponent(const QString& path);
// A file name without its last extension ("intro.mov" -> "intro",
// "a.b.mov" -> "a.b"); a leading dot starts a name, not an extension
// (".mov" stays ".mov").
QString nameWithoutExtension(const QString& name);
// The whole path with its last component's extension taken off.
QString pathWithoutExtension(const QString& path);

// Whether the locate panel lists the entry at entryPath while the clip
// stored at clipPath is being located: folders always (so the operator can
// browse), never the file whose path without extension is clipPath, and
// otherwise a file exactly when its name without extension is the clip's
// file name without extension.
bool relocationPanelShows(const QString& entryPath, bool isFolder, const QString& clipPath);

// Where a clip stored at oldPath points once its media is in folder: the
// folder joined with the clip's file name, cleaned. Nothing when the old path
// has no file name to keep, or when that name is ".." (which would point the
// clip outside the folder).
std::optional<QString> relocatedPath(const QString& folder, const QString& oldPath);

// The clips of rolls (in their order) whose file name is an entry of folder
// (one level), leaving out the relocated clip and every clip whose file
// name is the relocated clip's. Missing or not. An unreadable folder offers
// nothing.
std::vector<RollPtr> filenameMatchesAtPath(const QString& folder, const QVRRoll& relocated,
                                           const std::vector<RollPtr>& rolls);

// The sheet that offers the other clips found in the folder. Change answers
// the selected clips, Cancel none; either ends the sheet's modal run.
class RelocationWindow : public QDialog {
  Q_OBJECT
 public:
  explicit RelocationWindow(QWidget* parent = nullptr);

  // The clips offered (the list's content), all unselected.
  void setOfferedRolls(const std::vector<RollPtr>& rolls);
  const std::vector<RollPtr>& offeredRolls() const { return offered_; }
  void setNewPath(const QString& path);
  QString newPath() const { return newPath_; }
  void setChangedRollName(const QString& name);
  QString changedRollName() const { return changedRollName_; }

  // The answer, read once the run has ended.
  const std::vector<RollPtr>& changeArray() const { return changeArray_; }
  std::vector<RollPtr> selectedRolls() const;

  void change();
  void cancel();
  void selectAll();
  void selectNone();
  // Selects the offered clips at these rows of the list.
  void selectRows(const std::vector<int>& rows);

  QPushButton* relocateSelectedButton() const { return relocateSelected_; }
  QListWidget* list() const { return list_; }
  QLabel* updatedPathTextField() const { return updatedPath_; }
  QLabel* changedRollNameTextField() const { return changedRollNameField_; }

 protected:
  void reject() override { cancel(); }

 private:
  void selectionChanged();
  void finish(std::vector<RollPtr> answer);

  std::vector<RollPtr> offered_;
  std::vector<RollPtr> changeArray_;
  QString newPath_, changedRollName_;
  QListWidget* list_ = nullptr;
  QLabel* updatedPath_ = nullptr;
  QLabel* changedRollNameField_ = nullptr;
  QPushButton* relocateSelected_ = nullptr;
};

}  // namespace cdk
