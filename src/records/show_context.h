#pragma once
// The show's records: the Show, the rolls, their tracks and the show log.
//
// Owns the records. Rolls are held by shared ownership so that a layer or a
// deferred call can keep a deleted roll alive: a deleted roll is detached
// (context() null, no delegate), never freed under its holders.

#include "records/cdk_track.h"
#include "records/qvr_roll.h"
#include "records/roll_log_entry.h"
#include "records/show.h"
#include "platform/store/show_file.h"

#include <QObject>

#include <memory>
#include <vector>

namespace cdk {

// The versionNumber each program writes.
constexpr double kStoreVersionX = 201.0;
constexpr double kStoreVersionLegacy = 200.0;

struct LoadOutcome {
  bool ok = false;
  QString error;        // when !ok: the file is unreadable (not a show, damaged, no Show record)
  bool edited = false;  // loading mended records (e.g. a roll without colour mirror turned black)
};

class ShowContext : public QObject {
  Q_OBJECT

 public:
  explicit ShowContext(QObject* parent = nullptr);
  ~ShowContext() override;

  // ---- Show
  // Inserts a Show record (a new show inserts exactly one).
  Show* insertShow();
  // The show's record: the first Show record; null when there is none.
  Show* show() const;
  const std::vector<std::unique_ptr<Show>>& shows() const { return shows_; }

  // ---- rolls
  // The delegate every roll of this context reports to.
  RollDelegate* rollDelegate() const { return rollDelegate_; }
  void setRollDelegate(RollDelegate* d) { rollDelegate_ = d; }

  // Inserts a new roll: black background (through its setter, so the show is
  // marked edited), a fresh clip id, the geometry and level reset values,
  // index = the number of rolls before it (the caller sets the real one).
  std::shared_ptr<QVRRoll> insertRoll();
  // Deletes the roll and its tracks; the roll is detached.
  void deleteRoll(const std::shared_ptr<QVRRoll>& roll);
  // All rolls, sorted by index (ties: order of insertion or file order).
  std::vector<std::shared_ptr<QVRRoll>> rolls() const;
  int rollCount() const { return int(rolls_.size()); }
  std::shared_ptr<QVRRoll> sharedRoll(const QVRRoll* roll) const;

  // Duplicate's copy: inserts a new roll (fresh id, counter advanced, black)
  // and copies the source's values by key, in the order of copyKeys(), each
  // through its setter. The copy keeps its own fresh id: endEffect is not
  // copied, so two rolls never answer one id. index is left to the caller.
  std::shared_ptr<QVRRoll> copyRoll(const QVRRoll& source);
  // The keys copyRoll copies, in order ("hasImage" and "freeze" appear more
  // than once on purpose; "name" is the source's name + " Copy").
  static const QStringList& copyKeys();

  // ---- clip ids
  // Hands out the next clip id: the show's colorDepth + 1 (nothing reads as
  // 0, a negative counter as 0), skipping ids that a roll already holds in
  // endEffect; writes it back into colorDepth and answers its text.
  QString nextClipId();
  // True for the older end-effect values that get fresh ids: "Cut", "" and
  // nothing.
  static bool isOldClipId(const QVariant& endEffect);
  // Gives each roll holding an older value (in index order) a fresh id as
  // nextClipId does. Answers the rolls that got one; the document marks the
  // show edited once for each.
  std::vector<std::shared_ptr<QVRRoll>> migrateClipIds();

  // ---- tracks
  std::shared_ptr<CDKTrack> insertTrack(const std::shared_ptr<QVRRoll>& roll);
  void deleteTrack(const std::shared_ptr<CDKTrack>& track);
  // Tracks of one roll, sorted by id.
  std::vector<std::shared_ptr<CDKTrack>> tracksOf(const QVRRoll* roll) const;
  const std::vector<std::shared_ptr<CDKTrack>>& tracks() const { return tracks_; }

  // ---- show log
  std::shared_ptr<RollLogEntry> insertLogEntry();
  void deleteLogEntry(const std::shared_ptr<RollLogEntry>& entry);
  // In insertion (file) order; the log list sorts them by started.
  const std::vector<std::shared_ptr<RollLogEntry>>& logEntries() const { return logEntries_; }

  // ---- file
  // Replaces the context's records by the file's. Rolls restore their
  // mirrors (see QVRRoll::restoreMirrors). Durations outside the range the
  // show's controls allow (see Show::durationRange; a roll's link and loop
  // durations take the show's link range) are brought into it, and
  // non-finite ones made absent, without counting as an edit: the file keeps
  // them until the show is saved. On failure nothing changes. The file is
  // never written; stray temporary files of killed saves beside it are
  // removed (store::removeStraySaveFiles).
  LoadOutcome load(const QString& path);
  // Writes every record (rolls in index order) safely; see
  // store::writeShowFile.
  store::WriteResult save(const QString& path, double versionNumber) const;

  // The records as plain values, and back (no reactions run).
  store::ShowFileContents contents() const;
  void setContents(const store::ShowFileContents& c);

 signals:
  void rollInserted(cdk::QVRRoll* roll);
  void rollDeleted(cdk::QVRRoll* roll);
  // After load or setContents.
  void recordsReset();
  // A change notice of any roll.
  void rollChanged(cdk::QVRRoll* roll, const QString& key);

 private:
  void adopt(Record* r);
  void adoptRoll(const std::shared_ptr<QVRRoll>& roll);
  void detachAll();
  bool idInUse(const QString& id) const;
  qint64 nextIdAfter(qint64 counter) const;

  std::vector<std::unique_ptr<Show>> shows_;
  std::vector<std::shared_ptr<QVRRoll>> rolls_;  // in insertion order
  std::vector<std::shared_ptr<CDKTrack>> tracks_;
  std::vector<std::shared_ptr<RollLogEntry>> logEntries_;
  QHash<const QVRRoll*, quint64> sequence_;
  quint64 nextSequence_ = 0;
  RollDelegate* rollDelegate_ = nullptr;
};

// The show-file operations under the names the document uses.
inline store::StoreVersion readStoreVersion(const QString& path) { return store::readStoreVersion(path); }
inline LoadOutcome loadShow(const QString& path, ShowContext& context) { return context.load(path); }
inline store::WriteResult saveShow(const QString& path, const ShowContext& context, double versionNumber) {
  return context.save(path, versionNumber);
}

}  // namespace cdk
