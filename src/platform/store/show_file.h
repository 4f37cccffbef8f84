#pragma once
// Show file I/O: the store version, reading a whole show into plain values and
// writing a whole show safely. The layout is in docs/show-file.md.
//
// Files are outside input: they are opened immutable (nothing is ever written
// to a file that is read), with the defensive settings of Database, and every
// value is checked against its expected type; a value of another type counts
// as absent.

#include "platform/store/show_schema.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace cdk::store {

// One stored record: one QVariant per attribute of its EntitySpec, in the
// spec's order. An invalid QVariant is an absent value (NULL in the file).
// Types: see AttrType.
struct StoredObject {
  std::vector<QVariant> values;
};

struct StoredTrack {
  StoredObject object;
  int rollIndex = -1;  // index into ShowFileContents::rolls; -1: no roll
};

struct ShowFileContents {
  std::vector<StoredObject> shows;  // in row order; the first is the show's record
  std::vector<StoredObject> rolls;  // in row order (the writer writes them in the order given)
  std::vector<StoredTrack> tracks;
  std::vector<StoredObject> logEntries;
};

// StoredObject with every value absent, sized for the entity.
StoredObject emptyObject(Entity e);

struct StoreVersion {
  enum class Status {
    Version,    // versionNumber holds a finite number
    NoVersion,  // a show file without a (numeric) versionNumber
    NotAShow,   // not a show file: no file, not SQLite, another application's database, damaged
  };
  Status status = Status::NotAShow;
  double version = 0;  // the number when status is Version
  QString error;       // why, when status is NotAShow
};

// Reads the versionNumber from the file's metadata without changing the file
// in any way (read-only, immutable: no journal, no locks, no side files).
StoreVersion readStoreVersion(const QString& path);

struct ReadResult {
  bool ok = false;
  QString error;  // when !ok: the file is unreadable
  ShowFileContents contents;
};

// Reads the whole show. Refuses (ok false) anything that is not a show file,
// a file whose length is not the one its database header gives, and a show
// file without a Show record. Never writes to the file.
ReadResult readShowFile(const QString& path);

struct WriteResult {
  bool ok = false;
  QString error;
};

// Writes the show as a fresh database into a temporary file beside path,
// syncs it, renames it over path and syncs the folder. The metadata holds
// only versionNumber. On failure the temporary file is removed and an
// existing file at path is left as it was. A symbolic link at path is
// followed: its target is replaced. A file whose mode bits keep us from
// writing it (no write bit at all, or none for its owner when that is us)
// is refused, also for root. Removes the show's stray temporary files first.
WriteResult writeShowFile(const QString& path, const ShowFileContents& contents, double versionNumber);

// Removes what saves of the show at path that were killed mid-way left
// beside it: files named as its temporary files (and their SQLite journals),
// regular files only, never one a save still holds. Answers how many.
int removeStraySaveFiles(const QString& showPath);

namespace hooks {
enum class SaveStage {
  TempCreated,     // the temporary file exists, nothing written yet
  RecordsWritten,  // all rows written, database not yet closed
  FileSynced,      // the temporary file is complete and synced, not yet renamed
  Renamed,         // the temporary file has replaced the target
};
// Called at each stage of writeShowFile; answering false makes the save fail
// there as if the disk had failed. Empty function: no hook.
using SaveHook = std::function<bool(SaveStage)>;
void setSaveHook(SaveHook hook);
// Limits the temporary database to this many pages (0: no limit), so that a
// large show fails the way a full disk does.
void setSaveMaxPageCount(int pages);
}  // namespace hooks

}  // namespace cdk::store
