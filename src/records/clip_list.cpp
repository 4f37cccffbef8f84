/*
 * Holds the rolls of a show in display order, together with four independent selections over them.
 * Selections store rolls rather than positions, and positions are looked up through a hash that is
 * rebuilt on demand after the order changes. The array order and each roll's stored index are
 * separate: rearrange() sorts the array by the indexes, while setIndexesToIntegers() writes array
 * positions back into them. Changes to content or arrangement are announced through two note
 * functions, which a Batch makes wait until the outermost one ends.
 */
#include "records/clip_list.h"

#include "records/show_context.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace cdk {

// --- ClipListController ---

ClipListController::ClipListController(ClipList* list) : QObject(list), list_(list) {}

// Answers in list order, not in the order of selecting, because selectionIndexes() sorts.
std::vector<RollPtr> ClipListController::selectedObjects() const {
  std::vector<RollPtr> out;
  for (int p : selectionIndexes()) out.push_back(list_->at(p));
  return out;
}

RollPtr ClipListController::lastSelected() const {
  const std::vector<int> positions = selectionIndexes();
  return positions.empty() ? nullptr : list_->at(positions.back());
}

// Computed afresh on each call, so a selection needs no update when the list is reordered. Rolls
// no longer in the list are skipped, so the result can be shorter than selection_.
std::vector<int> ClipListController::selectionIndexes() const {
  std::vector<int> out;
  out.reserve(selection_.size());
  for (const RollPtr& r : selection_) {
    const int p = list_->positionOf(r.get());
    if (p >= 0) out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  return out;
}

int ClipListController::selectionIndex() const {
  const std::vector<int> positions = selectionIndexes();
  return positions.empty() ? kNone : positions.front();
}

bool ClipListController::isSelected(const QVRRoll* roll) const {
  return std::any_of(selection_.begin(), selection_.end(), [&](const RollPtr& r) { return r.get() == roll; });
}

// A position outside the list, kNone included, clears the selection.
void ClipListController::setSelectionIndex(int position) {
  if (position < 0 || position >= list_->count()) {
    setSelectedObjects({});
    return;
  }
  setSelectedObjects({list_->at(position)});
}

void ClipListController::setSelectionIndexes(const std::vector<int>& positions) {
  std::vector<RollPtr> rolls;
  for (int p : positions)
    if (p >= 0 && p < list_->count()) rolls.push_back(list_->at(p));
  setSelectedObjects(rolls);
}

// Nulls, rolls not in the list and repeats are dropped first, so selection_ never holds a roll
// twice.
void ClipListController::setSelectedObjects(const std::vector<RollPtr>& rolls) {
  std::vector<RollPtr> next;
  for (const RollPtr& r : rolls) {
    if (!r || !list_->contains(r.get())) continue;
    if (std::find(next.begin(), next.end(), r) == next.end()) next.push_back(r);
  }
  // With no repeats on either side, equal sizes and one-way containment prove the sets equal.
  // Selecting {B, A} over {A, B} therefore emits nothing and keeps the old order.
  auto sameSet = [&] {
    if (next.size() != selection_.size()) return false;
    for (const RollPtr& r : next)
      if (std::find(selection_.begin(), selection_.end(), r) == selection_.end()) return false;
    return true;
  };
  if (sameSet()) return;
  selection_ = std::move(next);
  emit selectionChanged();
}

bool ClipListController::canSelectNext() const {
  const int i = selectionIndex();
  return i != kNone && i + 1 < list_->count();
}

bool ClipListController::canSelectPrevious() const {
  const int i = selectionIndex();
  return i != kNone && i > 0;
}

// Steps from the first selected position and leaves a single selection: with 1 and 3 selected out
// of five, the result is 2 alone.
void ClipListController::selectNext() {
  if (canSelectNext()) setSelectionIndex(selectionIndex() + 1);
}

void ClipListController::selectPrevious() {
  if (canSelectPrevious()) setSelectionIndex(selectionIndex() - 1);
}

RollPtr ClipListController::selectedRoll() const {
  const int i = selectionIndex();
  return i == kNone ? nullptr : list_->at(i);
}

// Emits nothing itself; the result tells pruneSelections() whether to signal.
bool ClipListController::prune() {
  const size_t before = selection_.size();
  selection_.erase(std::remove_if(selection_.begin(), selection_.end(),
                                  [&](const RollPtr& r) { return !list_->contains(r.get()); }),
                   selection_.end());
  return selection_.size() != before;
}

// --- ClipList ---

ClipList::ClipList(ShowContext* context, QObject* parent)
    : QObject(parent),
      context_(context),
      next_(new ClipListController(this)),
      roll_(new ClipListController(this)),
      index_(new ClipListController(this)),
      edit_(new ClipListController(this)) {
  if (context_) {
    // A clip deleted by anyone leaves the list and every selection.
    connect(context_, &ShowContext::rollDeleted, this, [this](QVRRoll* r) { rollDeleted(r); });
  }
}

ClipList::~ClipList() = default;

RollPtr ClipList::at(int position) const {
  if (position < 0 || position >= count()) return nullptr;
  return arranged_[size_t(position)];
}

// The first lookup after a change rebuilds the whole hash and later ones reuse it. Code that
// alters arranged_ must call invalidatePositions() before the next lookup, or stale positions are
// answered.
int ClipList::positionOf(const QVRRoll* roll) const {
  if (!roll) return ClipListController::kNone;
  if (!positionsValid_) {
    positions_.clear();
    positions_.reserve(qsizetype(arranged_.size()));
    for (size_t i = 0; i < arranged_.size(); ++i) positions_.insert(arranged_[i].get(), int(i));
    positionsValid_ = true;
  }
  return positions_.value(roll, ClipListController::kNone);
}

// Takes the context's order as it stands and makes the stored indexes match it: 0, 2, 3 become 0,
// 1, 2. Only differing indexes are written, so true means that at least one roll was changed.
bool ClipList::reload() {
  arranged_ = context_ ? context_->rolls() : std::vector<RollPtr>{};
  invalidatePositions();
  bool renumbered = false;
  for (size_t i = 0; i < arranged_.size(); ++i) {
    if (arranged_[i]->index() != qint64(i)) {
      arranged_[i]->setIndex(qint64(i));
      renumbered = true;
    }
  }
  for (ClipListController* c : {next_, roll_, index_, edit_}) c->clearSelection();
  noteContentChanged();
  noteArrangementChanged();
  return renumbered;
}

// The roll's stored index is left alone here. Content is announced before the selection, so
// listeners know of the roll by the time it is selected.
void ClipList::add(const RollPtr& roll) {
  if (!roll || contains(roll.get())) return;
  arranged_.push_back(roll);
  invalidatePositions();
  noteContentChanged();
  selectAdded(roll);
}

void ClipList::insert(const RollPtr& roll, int position) {
  if (!roll || contains(roll.get())) return;
  // Negative positions insert at the front and those past the end append, which keeps the iterator
  // arithmetic in range.
  position = std::clamp(position, 0, count());
  arranged_.insert(arranged_.begin() + position, roll);
  invalidatePositions();
  noteContentChanged();
  selectAdded(roll);
}

void ClipList::remove(const RollPtr& roll) {
  if (!roll) return;
  const int p = positionOf(roll.get());
  if (p < 0) return;
  arranged_.erase(arranged_.begin() + p);
  invalidatePositions();
  // Out of the list before it leaves the show, so the deletion notice finds
  // nothing more to do.
  if (context_) context_->deleteRoll(roll);
  // rollDeleted() returns early for a roll already taken out, so pruning and the notice have to
  // happen here.
  pruneSelections();
  noteContentChanged();
}

// Handles deletions begun elsewhere. The pointer serves only as a lookup key and is not
// dereferenced.
void ClipList::rollDeleted(QVRRoll* roll) {
  const int p = positionOf(roll);
  if (p < 0) return;
  arranged_.erase(arranged_.begin() + p);
  invalidatePositions();
  pruneSelections();
  noteContentChanged();
}

// Selection signals go out at once, even inside a batch, and only from controllers that lost a
// roll.
void ClipList::pruneSelections() {
  for (ClipListController* c : {next_, roll_, index_, edit_})
    if (c->prune()) emit c->selectionChanged();
}

void ClipList::rearrange() {
  if (!rearranges_) return;
  std::vector<qint64> keys;
  keys.reserve(arranged_.size());
  bool sorted = true;
  // Indexes are read once into keys, and comparing neighbours on the way lets a list already in
  // order skip the sort.
  for (const RollPtr& r : arranged_) {
    keys.push_back(r->index());
    if (keys.size() > 1 && keys[keys.size() - 2] > keys.back()) sorted = false;
  }
  if (!sorted) {
    std::vector<size_t> order(arranged_.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Stable, so rolls with equal indexes keep their present order. Indexes 2, 0, 1 give the order
    // 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<RollPtr> out;
    out.reserve(order.size());
    for (size_t i : order) out.push_back(arranged_[i]);
    arranged_ = std::move(out);
  invalidatePositions();
  }
  noteArrangementChanged();
}

// Gives each position a sort key that places the moved clips, in their existing order, just before
// target, which counts positions before the move; n means the end. Moving 0 and 1 of five clips to
// target 4 gives keys 3.33, 3.67, 2, 3, 4, hence the order 2, 3, 0, 1, 4.
std::vector<double> ClipList::moveKeys(int n, const std::vector<int>& positions, int target) {
  std::vector<double> keys(static_cast<size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) keys[size_t(i)] = double(i);
  std::vector<int> moved;
  for (int p : positions)
    if (p >= 0 && p < n) moved.push_back(p);
  std::sort(moved.begin(), moved.end());
  moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
  if (moved.empty()) return keys;
  target = std::clamp(target, 0, n);
  // Double precision: in single precision the steps of a long move fall
  // below the spacing of floats near the target and clips swap places.
  const double step = 1.0 / (double(moved.size()) + 1.0);
  // Walks backwards so the last moved clip lands nearest target. The largest offset, m / (m + 1)
  // for m clips, stays below 1, so no moved key reaches the whole-number key of an unmoved clip.
  int k = 1;
  for (auto it = moved.rbegin(); it != moved.rend(); ++it, ++k) keys[size_t(*it)] = double(target) - k * step;
  return keys;
}

// Entry i of the result is the old position of the clip that goes to position i.
std::vector<int> ClipList::orderForKeys(const std::vector<double>& keys) {
  std::vector<int> order(keys.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
  return order;
}

// Changes only the array. Until setIndexesToIntegers() stores the new order, rearrange() would
// sort by the old indexes again.
void ClipList::sortByKeys(const std::vector<double>& keys) {
  if (keys.size() != arranged_.size()) return;
  const std::vector<int> order = orderForKeys(keys);
  std::vector<RollPtr> sorted;
  sorted.reserve(order.size());
  for (int i : order) sorted.push_back(arranged_[size_t(i)]);
  arranged_ = std::move(sorted);
  invalidatePositions();
  noteArrangementChanged();
}

void ClipList::setIndexesToIntegers() {
  for (size_t i = 0; i < arranged_.size(); ++i)
    if (arranged_[i]->index() != qint64(i)) arranged_[i]->setIndex(qint64(i));
}

// In a batch the latest added roll replaces earlier ones, so only that one ends up selected.
void ClipList::selectAdded(const RollPtr& roll) {
  if (batchDepth_ > 0)
    pendingSelection_ = roll;
  else
    next_->setSelectedObjects({roll});
}

// The hash is invalidated even while the notice is held, so lookups inside a batch stay correct.
void ClipList::noteContentChanged() {
  invalidatePositions();
  if (batchDepth_ > 0)
    heldContent_ = true;
  else
    emit contentChanged();
}

void ClipList::noteArrangementChanged() {
  invalidatePositions();
  if (batchDepth_ > 0)
    heldArrangement_ = true;
  else
    emit arrangementChanged();
}

ClipList::Batch::Batch(ClipList& list) : list_(list) { ++list_.batchDepth_; }

// The held state is cleared before anything is emitted, so a listener that opens its own batch
// starts clean. Selection comes last, after listeners have heard of the new content, and is
// skipped if the roll was removed meanwhile.
ClipList::Batch::~Batch() {
  if (--list_.batchDepth_ > 0) return;
  const bool content = std::exchange(list_.heldContent_, false);
  const bool arrangement = std::exchange(list_.heldArrangement_, false);
  const RollPtr select = std::exchange(list_.pendingSelection_, nullptr);
  if (content) emit list_.contentChanged();
  if (arrangement) emit list_.arrangementChanged();
  if (select && list_.contains(select.get())) list_.next_->setSelectedObjects({select});
}

// True for an empty list as well.
bool ClipList::indexesAreGapFree() const {
  for (size_t i = 0; i < arranged_.size(); ++i)
    if (arranged_[i]->index() != qint64(i)) return false;
  return true;
}

}  // namespace cdk
