#pragma once
// The show's running order and the three cursors over it.
//
// ClipList holds the clips (rolls) of one show in their arranged order:
// sorted by `index`, or for the length of a multi-clip move by a temporary
// key. Positions in the arranged order are what every editing operation
// speaks of; while the list is sorted by `index` and the indexes are
// gap-free, a clip's position equals its `index`.
//
// The list carries three selections (ClipListController), as the document
// names them:
//   - nextRollController: the clip table's selection; its last clip is the
//     cue (the clip in the preview);
//   - rollController: its last clip is the clip on air;
//   - indexController: a cursor the editing operations walk;
//   - editMultipleController: the clips picked in the edit-multiple sheet.
// A selection follows its clips through a re-sort and loses a clip that
// leaves the list.

#include "records/qvr_roll.h"

#include <QHash>
#include <QObject>

#include <memory>
#include <vector>

namespace cdk {

class ClipList;
class ShowContext;

using RollPtr = std::shared_ptr<QVRRoll>;

class ClipListController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kNone = -1;

  ClipList& list() const { return *list_; }

  // The selected clips in arranged order.
  std::vector<RollPtr> selectedObjects() const;
  // The last selected clip (the cue of nextRollController, the clip on air
  // of rollController), or null.
  RollPtr lastSelected() const;
  // Positions of the selected clips, ascending.
  std::vector<int> selectionIndexes() const;
  // The first selected position, or kNone.
  int selectionIndex() const;
  bool hasSelection() const { return !selection_.empty(); }
  bool isSelected(const QVRRoll* roll) const;

  // Selects the clip at position (out of range or kNone: nothing).
  void setSelectionIndex(int position);
  void setSelectionIndexes(const std::vector<int>& positions);
  void setSelectedObjects(const std::vector<RollPtr>& rolls);
  void clearSelection() { setSelectedObjects({}); }

  // Whether the position after (before) the first selected one exists.
  bool canSelectNext() const;
  bool canSelectPrevious() const;
  void selectNext();
  void selectPrevious();

  // The clip at the selection index (the cursor's clip), or null.
  RollPtr selectedRoll() const;

 signals:
  // "selectedObjects": sent only when the set of selected clips changed.
  void selectionChanged();

 private:
  friend class ClipList;
  explicit ClipListController(ClipList* list);
  // Drops clips no longer in the list; answers whether any were dropped.
  bool prune();

  ClipList* list_;
  std::vector<RollPtr> selection_;  // any order; reads sort by position
};

class ClipList : public QObject {
  Q_OBJECT
 public:
  explicit ClipList(ShowContext* context, QObject* parent = nullptr);
  ~ClipList() override;

  ShowContext* context() const { return context_; }

  ClipListController& nextRollController() { return *next_; }
  ClipListController& rollController() { return *roll_; }
  ClipListController& indexController() { return *index_; }
  ClipListController& editMultipleController() { return *edit_; }
  const ClipListController& nextRollController() const { return *next_; }
  const ClipListController& rollController() const { return *roll_; }
  const ClipListController& indexController() const { return *index_; }
  const ClipListController& editMultipleController() const { return *edit_; }

  // Arranged order.
  const std::vector<RollPtr>& arrangedObjects() const { return arranged_; }
  int count() const { return int(arranged_.size()); }
  RollPtr at(int position) const;
  // Position of the clip, or ClipListController::kNone.
  int positionOf(const QVRRoll* roll) const;
  bool contains(const QVRRoll* roll) const { return positionOf(roll) >= 0; }

  // Fills the list with the context's clips, sorted by index. Indexes that
  // are not 0..n-1 (a damaged or hand-made file) are renumbered in that
  // order; answers whether any had to change. Every selection is emptied.
  bool reload();

  // Adds a clip at the end of the arranged order (re-sort to place it). The
  // nextRollController selects it, as a list that selects what is inserted.
  void add(const RollPtr& roll);
  // (Inside a batch, the selection of an added clip waits for its end.)
  // The same, placed at position at once (the place a re-sort would give it
  // once its index is position and the clips from there on moved down).
  void insert(const RollPtr& roll, int position);
  // Takes the clip out of the list and deletes it from the show.
  void remove(const RollPtr& roll);

  // Re-sorts by `index` (stable). While automatic rearranging is off a
  // rearrange request does nothing (the deletion of several clips walks the
  // list by positions that must not move under it).
  void rearrange();
  void setAutomaticallyRearranges(bool on) { rearranges_ = on; }
  bool automaticallyRearranges() const { return rearranges_; }
  // Sorts stably by the given keys (one per arranged clip, in arranged
  // order), in double precision. Used by the multi-clip move.
  void sortByKeys(const std::vector<double>& keys);

  // The multi-clip move's sort keys for a list of n: every clip its
  // position, and the moved ones (walked from the highest position down,
  // the k-th met) target - k / (m + 1), so that they end directly before
  // the clip at target in their former order. Positions out of range or
  // repeated are left out; with none left the keys are only the positions.
  static std::vector<double> moveKeys(int n, const std::vector<int>& positions, int target);
  // The order (old positions) those keys give under a stable sort.
  static std::vector<int> orderForKeys(const std::vector<double>& keys);

  // Every clip gets `index` := its position.
  void setIndexesToIntegers();

  // True when every clip's index equals its position.
  bool indexesAreGapFree() const;

  // While a batch lives, the list's content and arrangement notices are
  // held and sent once when the last batch ends (an import of many files
  // redraws the table once, not once per file).
  class Batch {
   public:
    explicit Batch(ClipList& list);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    ClipList& list_;
  };
  bool inBatch() const { return batchDepth_ > 0; }

 signals:
  // "content": clips were added or removed, or the list was reloaded.
  void contentChanged();
  // The arranged order changed (a re-sort).
  void arrangementChanged();

 private:
  friend class ClipListController;
  void rollDeleted(QVRRoll* roll);
  void pruneSelections();
  void noteContentChanged();
  void selectAdded(const RollPtr& roll);
  void noteArrangementChanged();

  void invalidatePositions() { positionsValid_ = false; }

  mutable QHash<const QVRRoll*, int> positions_;
  mutable bool positionsValid_ = false;
  int batchDepth_ = 0;
  RollPtr pendingSelection_;
  bool heldContent_ = false;
  bool heldArrangement_ = false;

  ShowContext* context_;
  std::vector<RollPtr> arranged_;
  bool rearranges_ = true;
  ClipListController* next_;
  ClipListController* roll_;
  ClipListController* index_;
  ClipListController* edit_;
};

}  // namespace cdk
