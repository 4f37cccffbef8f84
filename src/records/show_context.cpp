/*
 * Holds the records of one open show, hands out clip ids and turns the records into the stored
 * file form and back. A record points to the context while it is held here and loses that pointer
 * when it is deleted or the contents are replaced. Rolls are kept in the order they were added;
 * their show order comes from the index attribute and is sorted on request. Loading reads the
 * file, bounds the durations and replaces all records without change signals; saving collects the
 * stored values through contents().
 */
#include "records/show_context.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace cdk {

namespace {

// copyRoll sets the keys in the order of these lists. Each set runs the roll's reactions, so
// moving a key can change what the copy ends up with.
const QStringList kCopyStep1 = {QStringLiteral("backgroundColorBlue"), QStringLiteral("backgroundColorGreen"),
                                QStringLiteral("backgroundColorRed"), QStringLiteral("hasAudio"),
                                QStringLiteral("hasVideo")};
// image stands in kCopyStep7 too, so it is set a second time after movieRef, path and rollType.
const QStringList kCopyStep3 = {QStringLiteral("height"), QStringLiteral("image"), QStringLiteral("backgroundColor"),
                                QStringLiteral("comment"), QStringLiteral("number")};
const QStringList kCopyStep5 = {
    QStringLiteral("fadeInEach"),      QStringLiteral("fadeOutEach"),     QStringLiteral("fadeInFirst"),
    QStringLiteral("fadeOutLast"),     QStringLiteral("inputAspectRatio"), QStringLiteral("inputAudioGain"),
    QStringLiteral("inputBrightness"), QStringLiteral("inputCropBottom"), QStringLiteral("inputCropTop"),
    QStringLiteral("inputCropLeft"),   QStringLiteral("inputCropRight"),  QStringLiteral("inputDetail"),
    QStringLiteral("inputExposure"),   QStringLiteral("inputGamma"),      QStringLiteral("inputHPosition"),
    QStringLiteral("inputVPosition"),  QStringLiteral("inputSaturation"), QStringLiteral("inputScale"),
    QStringLiteral("inputHue"),        QStringLiteral("loop")};
// endEffect is deliberately absent: the copy keeps the id its insert drew.
const QStringList kCopyStep7 = {
    QStringLiteral("markIn"),
    QStringLiteral("markOut"),
    QStringLiteral("markOutFromEnd"),
    QStringLiteral("markOutPrecedesMarkIn"),
    QStringLiteral("movieRef"),
    QStringLiteral("posterImage"),
    QStringLiteral("movieData"),
    QStringLiteral("path"),
    QStringLiteral("posterFrameTime"),
    QStringLiteral("rollType"),
    QStringLiteral("section"),
    QStringLiteral("sizeString"),
    QStringLiteral("link"),
    QStringLiteral("width"),
    QStringLiteral("fadeInDuration"),
    QStringLiteral("fadeOutDuration"),
    QStringLiteral("freeze"),
    QStringLiteral("loopDuration"),
    QStringLiteral("movieDisplayName"),
    QStringLiteral("pixelToPixel"),
    QStringLiteral("rate"),
    QStringLiteral("repeat"),
    QStringLiteral("transitionDuration"),
    QStringLiteral("transitionDurationDescription"),
    QStringLiteral("absoluteDuration"),
    QStringLiteral("absoluteDurationCMTime"),
    QStringLiteral("apertureMode"),
    QStringLiteral("canHaveTransitionTime"),
    QStringLiteral("image"),
    QStringLiteral("loopDurationDescription"),
    QStringLiteral("markInCMTime"),
    QStringLiteral("markOutCMTime"),
    QStringLiteral("posterCMTime"),
    QStringLiteral("selectionDuration"),
    QStringLiteral("selectionDurationCMTime"),
    QStringLiteral("transitionType"),
    QStringLiteral("transitionTypeString"),
    QStringLiteral("trt"),
    QStringLiteral("trtString"),
};

// Takes the primitive values, so an absent attribute goes out as absent and not as its reset
// value. Object attributes are left out.
store::StoredObject storedOf(const Record& r) {
  store::StoredObject o;
  const KeyTable& t = r.keyTable();
  o.values.reserve(size_t(t.storedCount()));
  for (int i = 0; i < t.storedCount(); ++i) o.values.push_back(r.primitiveValue(t.at(i).key));
  return o;
}

void setStored(Record& r, const store::StoredObject& o) {
  const KeyTable& t = r.keyTable();
  // Stops at the shorter of the two lists: attributes the file has no value for stay as they are,
  // and surplus values are ignored.
  for (int i = 0; i < t.storedCount() && size_t(i) < o.values.size(); ++i)
    r.setPrimitiveValue(t.at(i).key, o.values[size_t(i)]);
}

// A duration read from a file is brought into the range the show's
// controls allow, so that a damaged or hand-made show can not hold the
// program in a take, an End All or a link for minutes; a value that is not
// a number becomes absent (a cut, no fade). A roll's own link and loop
// durations become the show's link and loop durations on air, so they get
// the show's range. The file keeps its values until the show is saved.
void boundDurations(store::StoredObject& o, store::Entity e) {
  const store::EntitySpec& spec = store::entitySpec(e);
  for (size_t i = 0; i < spec.attributes.size() && i < o.values.size(); ++i) {
    const QString key = QLatin1String(spec.attributes[i].name);
    std::optional<DurationRange> range;
    if (e == store::Entity::Show)
      range = Show::durationRange(key);
    else if (key == QLatin1String("transitionDuration") || key == QLatin1String("loopDuration"))
      range = Show::durationRange(QStringLiteral("linkDuration"));
    QVariant& v = o.values[i];
    // An absent value stays absent; it is not turned into a number.
    if (!range || !v.isValid()) continue;
    const float f = v.toFloat();
    // Must come before the range test: NaN compares false with both limits and would slip through.
    // For finite values, a link duration of 90 becomes 5 and an abort duration of -1 becomes 0.
    if (!std::isfinite(f))
      v = QVariant();
    else if (f < range->lowest || f > range->highest)
      v = QVariant(std::clamp(f, range->lowest, range->highest));
  }
}

}  // namespace

ShowContext::ShowContext(QObject* parent) : QObject(parent) {}

// Rolls, tracks and log entries are shared, so others may hold them longer than the context lives.
ShowContext::~ShowContext() { detachAll(); }

void ShowContext::adopt(Record* r) { r->context_ = this; }

// The connection captures the raw pointer: a shared one would make the roll keep itself alive
// through its own signal. The connection must be cut when the roll leaves, which deleteRoll and
// detachAll do.
void ShowContext::adoptRoll(const std::shared_ptr<QVRRoll>& roll) {
  adopt(roll.get());
  sequence_.insert(roll.get(), nextSequence_++);
  QVRRoll* raw = roll.get();
  connect(raw, &Record::changed, this, [this, raw](const QString& key) { emit rollChanged(raw, key); });
  rolls_.push_back(roll);
}

void ShowContext::detachAll() {
  for (auto& r : rolls_) {
    // Without this, a roll still held elsewhere would go on sending rollChanged for a show it no
    // longer belongs to.
    r->disconnect(this);
    r->context_ = nullptr;
  }
  for (auto& t : tracks_) t->context_ = nullptr;
  for (auto& e : logEntries_) e->context_ = nullptr;
  for (auto& s : shows_) s->context_ = nullptr;
}

Show* ShowContext::insertShow() {
  shows_.push_back(std::make_unique<Show>());
  adopt(shows_.back().get());
  return shows_.back().get();
}

// A file may hold more than one show record. The first one counts, but contents() writes them all
// back.
Show* ShowContext::show() const { return shows_.empty() ? nullptr : shows_.front().get(); }

std::shared_ptr<QVRRoll> ShowContext::insertRoll() {
  auto roll = std::make_shared<QVRRoll>();
  // Counted before adoptRoll adds the new roll: with three rolls present the new one gets index 3.
  const qint64 position = qint64(rolls_.size());
  adoptRoll(roll);
  roll->setPrimitiveValue(QStringLiteral("index"), position);
  // Writes the reset values into the slots, so that they count as present and are saved with the
  // roll.
  for (const QString& k : QVRRoll::geometryKeys()) roll->setPrimitiveValue(k, QVRRoll::resetValue(k));
  for (const QString& k : QVRRoll::levelKeys()) roll->setPrimitiveValue(k, QVRRoll::resetValue(k));
  roll->setBackgroundColor(Qt::black);
  roll->setEndEffect(nextClipId());
  roll->awakeFromInsert();
  // Sent last, so that listeners find the defaults and the clip id in place.
  emit rollInserted(roll.get());
  return roll;
}

void ShowContext::deleteRoll(const std::shared_ptr<QVRRoll>& roll) {
  if (!roll) return;
  // A roll that is not held here is left alone, and so are its tracks.
  auto it = std::find(rolls_.begin(), rolls_.end(), roll);
  if (it == rolls_.end()) return;
  // Its tracks go with it.
  tracks_.erase(std::remove_if(tracks_.begin(), tracks_.end(),
                               [&](const std::shared_ptr<CDKTrack>& t) {
                                 if (t->roll() != roll) return false;
                                 t->context_ = nullptr;
                                 return true;
                               }),
                tracks_.end());
  // From here on the context no longer keeps the roll alive. The caller's pointer has to, as the
  // lines below and the listeners of rollDeleted still use it.
  rolls_.erase(it);
  sequence_.remove(roll.get());
  roll->disconnect(this);
  roll->context_ = nullptr;
  // By now the roll has no context and is gone from rolls(), so listeners see the show without it.
  emit rollDeleted(roll.get());
}

std::vector<std::shared_ptr<QVRRoll>> ShowContext::rolls() const {
  std::vector<std::shared_ptr<QVRRoll>> out = rolls_;
  // Sorts a copy and leaves rolls_ as it is. Rolls with equal indexes stay in the order they were
  // added.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->index() < b->index(); });
  return out;
}

// Gets from a bare pointer, such as the signals carry, back to the shared one; null when the roll
// is no longer held.
std::shared_ptr<QVRRoll> ShowContext::sharedRoll(const QVRRoll* roll) const {
  for (const auto& r : rolls_)
    if (r.get() == roll) return r;
  return nullptr;
}

// Same order as the steps of copyRoll. freeze and image occur twice, because kCopyStep7 repeats
// them.
const QStringList& ShowContext::copyKeys() {
  static const QStringList keys = kCopyStep1 + QStringList{QStringLiteral("freeze"), QStringLiteral("hasImage")} +
                                  kCopyStep3 + kCopyStep5 + QStringList{QStringLiteral("name")} + kCopyStep7;
  return keys;
}

std::shared_ptr<QVRRoll> ShowContext::copyRoll(const QVRRoll& source) {
  // The copy gets its own clip id and index here. Neither is among the copied keys, so both
  // survive. rollInserted goes out at this point, before any value has been copied.
  std::shared_ptr<QVRRoll> copy = insertRoll();
  auto take = [&](const QStringList& keys) {
    // value() answers reset values, so what is absent in the source may be written out in the
    // copy. A set that the copy refuses is passed over.
    for (const QString& k : keys) copy->setValue(k, source.value(k));
  };
  take(kCopyStep1);
  // hasImage off first, so freeze is taken whatever it is.
  copy->setHasImage(false);
  take({QStringLiteral("freeze"), QStringLiteral("hasImage")});
  take(kCopyStep3);
  // "Intro" becomes "Intro Copy", and a copy of that "Intro Copy Copy".
  const QString name = source.name() + QStringLiteral(" Copy");
  take(kCopyStep5);
  copy->setName(name);
  take(kCopyStep7);
  return copy;
}

// Absent, empty and "Cut" mean that the clip has no id yet; migrateClipIds then gives it one.
bool ShowContext::isOldClipId(const QVariant& endEffect) {
  if (!endEffect.isValid()) return true;
  const QString s = endEffect.toString();
  return s.isEmpty() || s == QLatin1String("Cut");
}

// Ids are compared as text. hasValue is needed because an absent value also reads as empty text
// and would match an empty id.
bool ShowContext::idInUse(const QString& id) const {
  for (const auto& r : rolls_)
    if (r->primitiveValue(QStringLiteral("endEffect")).toString() == id && r->hasValue(QStringLiteral("endEffect")))
      return true;
  return false;
}

// Gives the first free id above the counter: with the counter at 7 and id 8 taken, the answer is
// 9. A negative counter is treated as 0, so the lowest id is 1.
qint64 ShowContext::nextIdAfter(qint64 counter) const {
  qint64 n = std::max<qint64>(counter, 0);
  for (;;) {
    // Tested before the increment, which would otherwise overflow.
    if (n == std::numeric_limits<qint64>::max()) break;
    ++n;
    if (!idInUse(QString::number(n))) return n;
  }
  // The counter has run out (only a crafted file gets here): the lowest
  // free id.
  for (n = 1;; ++n)
    if (!idInUse(QString::number(n))) return n;
}

// The counter lives in the show's colorDepth and is saved with it, so the id of a deleted clip is
// not handed out again while the counter can grow. Without a show the search starts from 0 each
// time, and only idInUse keeps the ids apart.
QString ShowContext::nextClipId() {
  Show* s = show();
  const qint64 n = nextIdAfter(s ? s->colorDepth() : 0);
  if (s) s->setColorDepth(n);
  return QString::number(n);
}

std::vector<std::shared_ptr<QVRRoll>> ShowContext::migrateClipIds() {
  std::vector<std::shared_ptr<QVRRoll>> changed;
  // Goes by index, so the ids rise in show order. Each one is set before the next is drawn, and
  // the rolls that got one are returned.
  for (const auto& roll : rolls()) {
    if (!isOldClipId(roll->primitiveValue(QStringLiteral("endEffect")))) continue;
    roll->setEndEffect(nextClipId());
    changed.push_back(roll);
  }
  return changed;
}

// roll may be null: setContents passes that for a track whose roll position is not valid.
std::shared_ptr<CDKTrack> ShowContext::insertTrack(const std::shared_ptr<QVRRoll>& roll) {
  auto t = std::make_shared<CDKTrack>();
  adopt(t.get());
  t->roll_ = roll;
  tracks_.push_back(t);
  return t;
}

void ShowContext::deleteTrack(const std::shared_ptr<CDKTrack>& track) {
  auto it = std::find(tracks_.begin(), tracks_.end(), track);
  // A track not held here is ignored; a null pointer ends here too.
  if (it == tracks_.end()) return;
  (*it)->context_ = nullptr;
  tracks_.erase(it);
}

// A null roll answers the tracks that belong to no roll. Tracks with equal ids keep the order they
// were added in.
std::vector<std::shared_ptr<CDKTrack>> ShowContext::tracksOf(const QVRRoll* roll) const {
  std::vector<std::shared_ptr<CDKTrack>> out;
  for (const auto& t : tracks_)
    if (t->roll().get() == roll) out.push_back(t);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->id() < b->id(); });
  return out;
}

std::shared_ptr<RollLogEntry> ShowContext::insertLogEntry() {
  auto e = std::make_shared<RollLogEntry>();
  adopt(e.get());
  logEntries_.push_back(e);
  return e;
}

// The entry itself lives on for as long as someone else holds it, but without a context.
void ShowContext::deleteLogEntry(const std::shared_ptr<RollLogEntry>& entry) {
  auto it = std::find(logEntries_.begin(), logEntries_.end(), entry);
  if (it == logEntries_.end()) return;
  (*it)->context_ = nullptr;
  logEntries_.erase(it);
}

store::ShowFileContents ShowContext::contents() const {
  store::ShowFileContents c;
  for (const auto& s : shows_) c.shows.push_back(storedOf(*s));
  const auto ordered = rolls();
  // Tracks refer to a roll by its place in the written list, not by its index attribute: rolls
  // with indexes 0, 3 and 7 are written as 0, 1 and 2.
  QHash<const QVRRoll*, int> position;
  for (size_t i = 0; i < ordered.size(); ++i) {
    c.rolls.push_back(storedOf(*ordered[i]));
    position.insert(ordered[i].get(), int(i));
  }
  for (const auto& t : tracks_) {
    store::StoredTrack st;
    st.object = storedOf(*t);
    const auto roll = t->roll();
    // -1 stands for a track without a roll, or whose roll is not held here.
    st.rollIndex = roll ? position.value(roll.get(), -1) : -1;
    c.tracks.push_back(std::move(st));
  }
  for (const auto& e : logEntries_) c.logEntries.push_back(storedOf(*e));
  return c;
}

void ShowContext::setContents(const store::ShowFileContents& c) {
  // Has to come before the lists are cleared, while the records can still be reached to drop their
  // context and connections.
  detachAll();
  shows_.clear();
  rolls_.clear();
  tracks_.clear();
  logEntries_.clear();
  sequence_.clear();
  for (const auto& o : c.shows) setStored(*insertShow(), o);
  std::vector<std::shared_ptr<QVRRoll>> byFilePosition;
  for (const auto& o : c.rolls) {
    // Made directly and not through insertRoll, which would fill in defaults, draw a new clip id
    // and send rollInserted for each roll.
    auto roll = std::make_shared<QVRRoll>();
    setStored(*roll, o);
    adoptRoll(roll);
    byFilePosition.push_back(roll);
  }
  for (const auto& st : c.tracks) {
    std::shared_ptr<QVRRoll> roll;
    // Undoes the numbering of contents(). A position of -1 or past the end leaves the track
    // without a roll.
    if (st.rollIndex >= 0 && size_t(st.rollIndex) < byFilePosition.size()) roll = byFilePosition[size_t(st.rollIndex)];
    auto t = insertTrack(roll);
    setStored(*t, st.object);
  }
  for (const auto& o : c.logEntries) setStored(*insertLogEntry(), o);
  // One signal for the whole exchange; the values were set without any change signals.
  emit recordsReset();
}

LoadOutcome ShowContext::load(const QString& path) {
  LoadOutcome out;
  store::ReadResult r = store::readShowFile(path);
  // Returns before anything is replaced, so after a failed read the present records are still
  // there.
  if (!r.ok) {
    out.error = r.error;
    return out;
  }
  // Done on the values just read, before any record is made from them, so no record ever holds a
  // duration out of range.
  for (auto& o : r.contents.shows) boundDurations(o, store::Entity::Show);
  for (auto& o : r.contents.rolls) boundDurations(o, store::Entity::Roll);
  setContents(r.contents);
  // Needs the finished rolls, so it can only follow setContents.
  out.edited = QVRRoll::restoreMirrorsOf(rolls());
  // What killed saves of this show left beside it.
  store::removeStraySaveFiles(path);
  out.ok = true;
  return out;
}

// Leaves the records untouched and hands the result of the write straight to the caller.
store::WriteResult ShowContext::save(const QString& path, double versionNumber) const {
  return store::writeShowFile(path, contents(), versionNumber);
}

}  // namespace cdk
