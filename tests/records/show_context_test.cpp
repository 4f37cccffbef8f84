/*
 * These tests drive ShowContext through its whole life cycle: records are inserted, edited, copied
 * and deleted in memory, then saved to a file in a temporary folder and loaded into a second
 * context for comparison. The clip id tests follow one counter, the show's colorDepth, which holds
 * the last number handed out, while each roll keeps its number as text in endEffect. The file
 * tests look below the context where needed, using file digests to detect writes, SQL to plant
 * values and the store functions to read what is really on disk. The two helpers keep an absent
 * value distinct from an empty one.
 */
#include "records/show_context.h"
#include "support/store.h"

#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <string>

#include <gtest/gtest.h>

using namespace cdk;

namespace {

QStringList ids(const ShowContext& c) {
  QStringList out;
  for (const auto& r : c.rolls()) out << (r->hasValue(QStringLiteral("endEffect")) ? r->endEffect() : QStringLiteral("<none>"));
  return out;
}

// A test value for each stored key of a roll, by its type; every fifth
// key stays absent and every fifth holds the type's "empty" value.
QVariant testValue(const KeyInfo& k, int i) {
  // An invalid QVariant means the key is absent. Keys 0, 5 and 10 stay absent, keys 1, 6 and 11
  // are empty, and the rest get a value derived from i, so two keys of the same type that were
  // swapped would show up.
  if (i % 5 == 0) return QVariant();
  const bool empty = i % 5 == 1;
  switch (k.type.id()) {
    case QMetaType::LongLong: return qint64(empty ? 0 : 1000 + i);
    // Multiples of 0.25 are exact in binary, so they survive float and double conversions
    // unchanged.
    case QMetaType::Float: return empty ? 0.0f : 0.25f * float(i);
    case QMetaType::Double: return empty ? 0.0 : 0.1 * i;
    case QMetaType::Bool: return !empty;
    case QMetaType::QString: return empty ? QString(QLatin1String("")) : QStringLiteral("text %1").arg(i);
    case QMetaType::QByteArray: return empty ? QByteArray("") : QByteArray("bytes") + QByteArray::number(i);
    default:
      // A custom type gets its id at run time, so it can't be a case label and is compared here
      // instead. Key 7 would give 700/600.
      if (k.type == QMetaType::fromType<MediaTime>())
        return QVariant::fromValue(empty ? MediaTime::invalid() : MediaTime::make(i * 100, 600));
      // A key of a type not handled above is left absent, so a new stored type needs its own case
      // before the round trip really tests it.
      return QVariant();
  }
}

}  // namespace

TEST(ClipIds, NewShowCountsFromOneAndNeverReuses) {
  ShowContext c;
  Show* show = c.insertShow();
  auto a = c.insertRoll();
  EXPECT_EQ(a->endEffect(), QStringLiteral("1"));
  EXPECT_EQ(show->colorDepth(), 1);
  auto b = c.insertRoll();
  EXPECT_EQ(b->endEffect(), QStringLiteral("2"));
  // Deleting the roll does not turn the counter back: it stays at 2, so the next roll gets 3
  // although "2" is free again.
  c.deleteRoll(b);
  EXPECT_EQ(c.insertRoll()->endEffect(), QStringLiteral("3"));
  EXPECT_EQ(show->colorDepth(), 3);
  EXPECT_EQ(ids(c), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
}

TEST(ClipIds, InsertSkipsIdsAlreadyInUse) {
  ShowContext c;
  Show* show = c.insertShow();
  auto a = c.insertRoll();
  // The counter is still 1 here, so the next candidate would be 2.
  a->setEndEffect(QStringLiteral("2"));  // e.g. a roll that kept a higher id
  EXPECT_EQ(c.insertRoll()->endEffect(), QStringLiteral("3"));  // 2 is taken
  show->setColorDepth(-7);  // a damaged counter never gives ids below 1
  // "1" is free by now because the first roll gave it up for "2". The ids in use are "2" and "3".
  EXPECT_EQ(c.insertRoll()->endEffect(), QStringLiteral("1"));
}

TEST(ClipIds, MigrationGivesFreshIdsInIndexOrderAndKeepsOthers) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("old.cdkrx"));
  {
    // An older show: counter 5; rolls (in index order) "Cut", "", nothing,
    // "7", "x", stored out of index order in the file.
    store::ShowFileContents old;
    store::StoredObject show = store::emptyObject(store::Entity::Show);
    // Stored values are addressed by the key's position in the entity's spec, so the slot is
    // looked up by name rather than written as a number.
    show.values[size_t(store::entitySpec(store::Entity::Show).indexOf(QStringLiteral("colorDepth")))] = qint64(5);
    old.shows.push_back(show);
    const auto& roll = store::entitySpec(store::Entity::Roll);
    // The two arrays run in parallel: "7" has index 3, "Cut" 0, the empty value 1, the absent one
    // 2 and "x" 4. File order thus differs from index order, which shows that ids are given by
    // index.
    const QVariant effects[] = {QStringLiteral("7"), QStringLiteral("Cut"), QString(QLatin1String("")), QVariant(),
                                QStringLiteral("x")};
    const qint64 indexes[] = {3, 0, 1, 2, 4};
    for (int i = 0; i < 5; ++i) {
      store::StoredObject r = store::emptyObject(store::Entity::Roll);
      r.values[size_t(roll.indexOf(QStringLiteral("endEffect")))] = effects[i];
      r.values[size_t(roll.indexOf(QStringLiteral("index")))] = indexes[i];
      old.rolls.push_back(r);
    }
    ASSERT_TRUE(store::writeShowFile(path, old, 200.0).ok);
  }
  ShowContext c;
  const LoadOutcome loaded = c.load(path);
  ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
  // Loading sorts the rolls by index but leaves their ids alone; new ids come from the separate
  // migrateClipIds call.
  EXPECT_EQ(ids(c), (QStringList{QStringLiteral("Cut"), QStringLiteral(""), QStringLiteral("<none>"),
                                 QStringLiteral("7"), QStringLiteral("x")}));
  const auto changed = c.migrateClipIds();
  // "Cut", the empty value and the absent one are replaced. "x" is kept although it is no number,
  // so being non-numeric is not enough for a value to be migrated.
  ASSERT_EQ(changed.size(), 3u);  // the document marks the show edited once each
  // 6, then 7 is held by a roll that keeps it, so 8 and 9.
  EXPECT_EQ(ids(c), (QStringList{QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("7"),
                                 QStringLiteral("x")}));
  EXPECT_EQ(c.show()->colorDepth(), 9);
  // A second run finds nothing to change, so migrating an already migrated show is harmless to its
  // ids.
  EXPECT_TRUE(c.migrateClipIds().empty());
  EXPECT_EQ(c.insertRoll()->endEffect(), QStringLiteral("10"));
}

TEST(RollCopy, CopyKeepsItsOwnIdAndTheSourcesSettings) {
  ShowContext c;
  c.insertShow();
  auto src = c.insertRoll();
  src->setName(QStringLiteral("Opening"));
  src->setNumber(QStringLiteral("12"));
  src->setInputScale(1.5f);
  src->setInputGamma(0.8f);
  src->setFadeInDuration(0.5f);
  src->setLoop(true);
  src->setLink(true);
  src->setMarkInCMTime(MediaTime::make(600, 600));
  src->setMarkOutCMTime(MediaTime::make(3000, 600));
  src->setPath(QStringLiteral("/media/opening.mov"));
  src->setBackgroundColor(QColor::fromRgbF(0, 0, 1, 1));
  // These are set to true so that the false values expected of the copy prove a reset rather than
  // a default that was never touched.
  src->setInProgram(true);
  src->setIsMissing(true);
  src->setIndex(0);

  auto copy = c.copyRoll(*src);
  EXPECT_EQ(copy->endEffect(), QStringLiteral("2")) << "not the source's id";
  EXPECT_EQ(c.show()->colorDepth(), 2);
  EXPECT_EQ(copy->name(), QStringLiteral("Opening Copy"));
  EXPECT_EQ(copy->number(), QStringLiteral("12"));
  EXPECT_EQ(copy->inputScale(), 1.5f);
  EXPECT_EQ(copy->inputGamma(), 0.8f);
  // The source never had this set, so the check covers a value the roll got on insertion.
  EXPECT_EQ(copy->inputCropRight(), 1.0f);
  EXPECT_EQ(copy->fadeInDuration(), 0.5f);
  EXPECT_TRUE(copy->loop());
  EXPECT_TRUE(copy->link());
  // The selection length follows from the copied marks: 3000 - 600 = 2400 at a scale of 600, which
  // is 4 seconds.
  EXPECT_TRUE(copy->selectionDurationCMTime().identical(MediaTime::make(2400, 600)));
  EXPECT_EQ(copy->path(), src->path());
  EXPECT_EQ(copy->backgroundColor(), QColor::fromRgbF(0, 0, 1, 1));
  EXPECT_FALSE(copy->inProgram());
  EXPECT_FALSE(copy->isMissing());
  // A copied id would leave two rolls with the same one, and a copied index would put both at the
  // same place in the order.
  EXPECT_FALSE(ShowContext::copyKeys().contains(QStringLiteral("endEffect")));
  EXPECT_FALSE(ShowContext::copyKeys().contains(QStringLiteral("index")));

  // A still image: freeze is copied although the copy is a still.
  auto still = c.insertRoll();
  still->setHasImage(true);
  still->setFreeze(true);
  auto stillCopy = c.copyRoll(*still);
  EXPECT_TRUE(stillCopy->hasImage());
  EXPECT_TRUE(stillCopy->freeze());
}

TEST(ShowFile, EveryRecordRoundTripsThroughAFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("show.cdkrx"));
  ShowContext c;
  Show* show = c.insertShow();
  show->setAspectRatio(0.5625f);
  show->setTakeDuration(-1.5f);
  show->setAutotakePreview(true);
  show->setHorzontalResolution(1920);
  auto a = c.insertRoll();
  auto b = c.insertRoll();
  // Every stored key of b, set directly, legacy attributes included.
  const KeyTable& keys = QVRRoll::keys();
  // This also overwrites the id, index and colour that b already had, so the specific values below
  // must be set after the loop.
  for (int i = 0; i < keys.storedCount(); ++i) b->setPrimitiveValue(keys.at(i).key, testValue(keys.at(i), i));
  // Loaded rolls come back in index order, and the comparison below expects b second.
  b->setPrimitiveValue(QStringLiteral("index"), qint64(1));
  // Were this key left absent by the loop, loading would fill in black and report the show as
  // edited, failing the checks below.
  b->setPrimitiveValue(QStringLiteral("backgroundColorData"), QVRRoll::encodeColor(Qt::green));
  // Durations within the range a load keeps (the range has its own test).
  b->setPrimitiveValue(QStringLiteral("transitionDuration"), -2.25f);
  // The loop's 0.25 * i passes 5 once i is above 20: key 22 would get 5.5, which a load brings
  // down to 5, and the comparison would fail.
  b->setPrimitiveValue(QStringLiteral("loopDuration"), 4.75f);
  QImage poster(320, 200, QImage::Format_ARGB32_Premultiplied);
  poster.fill(Qt::blue);
  a->setPosterImage(poster);
  a->setName(QString(QLatin1String("")));
  auto track = c.insertTrack(b);
  track->setId(3);
  track->setName(QStringLiteral("Video"));
  track->setEnabled(true);
  auto entry = c.insertLogEntry();
  entry->setStarted(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));
  entry->setDuration(30.0);
  entry->setTrt(60.0);
  entry->setCompleted(0.5f);

  ASSERT_TRUE(c.save(path, kStoreVersionLegacy).ok);
  // Taken between the save and the load, so a write made while opening would change the digest.
  const QByteArray digest = test::fileDigest(path);
  EXPECT_EQ(readStoreVersion(path).version, kStoreVersionLegacy);

  ShowContext d;
  const LoadOutcome loaded = loadShow(path, d);
  ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
  EXPECT_FALSE(loaded.edited);
  EXPECT_EQ(test::fileDigest(path), digest) << "opening never writes";

  ASSERT_EQ(d.shows().size(), 1u);
  for (int i = 0; i < Show::keys().storedCount(); ++i) {
    const QString& k = Show::keys().at(i).key;
    // Two invalid variants compare equal, so this also covers keys that are absent on both sides.
    EXPECT_EQ(d.show()->primitiveValue(k), show->primitiveValue(k)) << k.toStdString();
  }
  ASSERT_EQ(d.rollCount(), 2);
  const auto rolls = d.rolls();
  for (int r = 0; r < 2; ++r) {
    const QVRRoll& want = r == 0 ? *a : *b;
    for (int i = 0; i < keys.storedCount(); ++i) {
      const QString& k = keys.at(i).key;
      const QVariant got = rolls[size_t(r)]->primitiveValue(k);
      const QVariant exp = want.primitiveValue(k);
      // Presence is compared first, and the test stops on a mismatch, because an absent value and
      // a stored zero must not be confused.
      ASSERT_EQ(got.isValid(), exp.isValid()) << r << " " << k.toStdString();
      if (keys.at(i).type == QMetaType::fromType<MediaTime>())
        EXPECT_TRUE(!exp.isValid() || got.value<MediaTime>().identical(exp.value<MediaTime>())) << k.toStdString();
      else
        EXPECT_EQ(got, exp) << r << " " << k.toStdString();
    }
  }
  // Qt treats a null and an empty string as equal, so the name comparison alone could not show
  // that the key is present.
  EXPECT_TRUE(rolls[0]->hasValue(QStringLiteral("name")));
  EXPECT_EQ(rolls[0]->name(), QString());
  EXPECT_EQ(rolls[0]->posterImage().size(), QSize(320, 200));
  EXPECT_EQ(rolls[1]->backgroundColor(), QColor::fromRgbF(0, 1, 0, 1));
  const auto tracks = rolls[1]->tracks();
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0]->id(), 3);
  EXPECT_EQ(tracks[0]->name(), QStringLiteral("Video"));
  // The relation must point to the roll in the loaded context, not merely to one with equal
  // values.
  EXPECT_EQ(tracks[0]->roll(), rolls[1]);
  ASSERT_EQ(d.logEntries().size(), 1u);
  EXPECT_EQ(d.logEntries()[0]->started(), entry->started());
  EXPECT_EQ(d.logEntries()[0]->completed(), 0.5f);
  EXPECT_FALSE(d.logEntries()[0]->hasValue(QStringLiteral("ended")));

  // Saved again from the loaded records: the same bytes.
  const QString again = dir.filePath(QStringLiteral("again.cdkrx"));
  // This needs saving to be deterministic: a time stamp or a changing row order in the file would
  // break it.
  ASSERT_TRUE(d.save(again, kStoreVersionLegacy).ok);
  EXPECT_EQ(test::fileDigest(again), digest);
}

TEST(ShowFile, LoadMendsAbsentColoursAndRefusesNonShows) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("show.cdkrx"));
  {
    ShowContext c;
    c.insertShow();
    c.insertRoll()->clearValue(QStringLiteral("backgroundColorData"));
    ASSERT_TRUE(c.save(path, kStoreVersionX).ok);
  }
  ShowContext d;
  const LoadOutcome out = d.load(path);
  ASSERT_TRUE(out.ok);
  // Filling in a missing colour counts as an edit, unlike bringing a duration into its range,
  // which leaves this flag false.
  EXPECT_TRUE(out.edited);
  EXPECT_EQ(d.rolls()[0]->backgroundColorData(), QVRRoll::encodeColor(Qt::black));

  // A failed load leaves the context as it was.
  const QString junk = dir.filePath(QStringLiteral("junk.cdkrx"));
  QFile f(junk);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a show at all");
  f.close();
  const LoadOutcome bad = d.load(junk);
  EXPECT_FALSE(bad.ok);
  EXPECT_FALSE(bad.error.isEmpty());
  // The one roll is from the earlier successful load, so the failed load neither cleared the
  // context nor added to it.
  EXPECT_EQ(d.rollCount(), 1);
  ASSERT_NE(d.show(), nullptr);
}

TEST(ShowFile, DeletingARollDeletesItsTracks) {
  ShowContext c;
  c.insertShow();
  auto r = c.insertRoll();
  c.insertTrack(r);
  // This track belongs to no roll and must survive, showing that the deletion follows the relation
  // and does not clear all tracks.
  c.insertTrack(nullptr);
  c.deleteRoll(r);
  ASSERT_EQ(c.tracks().size(), 1u);
  EXPECT_EQ(c.tracks()[0]->roll(), nullptr);
}

// Durations come from the file as stored; the program uses them only within
// the range its controls allow, and the file keeps them until a save.
TEST(ShowFile, DurationsOutsideTheirRangeAreBroughtIntoItOnLoad) {
  struct Case {
    // Needed because loopDuration exists on both the show and the roll.
    bool onShow;  // else on the roll
    const char* key;
    const char* stored;            // SQL literal
    // Take, link, loop and transition durations are held to -5 to 5, the two abort durations to 0
    // to 5. So -1 becomes -5 at the lowest for none of them, but 0 for abortDuration. A huge value
    // that still fits a float, such as 3.4e38, is clamped to 5, while 1e999 overflows and is
    // treated as absent.
    std::optional<float> expected;  // nothing: absent
  } cases[] = {
      {true, "takeDuration", "1000", 5.0f},         {true, "takeDuration", "-1000", -5.0f},
      {true, "takeDuration", "3.4e38", 5.0f},       {true, "takeDuration", "-3.4e38", -5.0f},
      {true, "takeDuration", "1e999", std::nullopt}, {true, "takeDuration", "-1e999", std::nullopt},
      {true, "takeDuration", "-4.7", -4.7f},        {true, "takeDuration", "5", 5.0f},
      {true, "takeDuration", "NULL", std::nullopt},  {true, "linkDuration", "5.5", 5.0f},
      {true, "linkDuration", "-60", -5.0f},         {true, "loopDuration", "-5.01", -5.0f},
      {true, "loopDuration", "2.5", 2.5f},          {true, "abortDuration", "-1", 0.0f},
      {true, "abortDuration", "600", 5.0f},         {true, "abortDuration", "0.5", 0.5f},
      {true, "abortDurationOnTake", "-0.5", 0.0f},  {true, "abortDurationOnTake", "1e999", std::nullopt},
      {true, "abortDurationOnTake", "7", 5.0f},     {false, "transitionDuration", "-1000", -5.0f},
      {false, "transitionDuration", "12", 5.0f},    {false, "transitionDuration", "1.5", 1.5f},
      {false, "loopDuration", "1000", 5.0f},        {false, "loopDuration", "-1e999", std::nullopt},
      // Not a duration with a range: kept as stored.
      {true, "aspectRatio", "1000", 1000.0f},       {false, "fadeInDuration", "1000", 1000.0f},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.stored);
    // Each case saves over the same path, so it starts from a fresh show without the previous
    // case's value.
    const QString path = dir.filePath(QStringLiteral("show.cdkrx"));
    {
      ShowContext s;
      s.insertShow();
      s.insertRoll();
      ASSERT_TRUE(s.save(path, kStoreVersionX).ok);
    }
    // The literal goes in unquoted so that NULL and 1e999 are parsed as SQL. Writing by SQL also
    // puts the value in the file without passing through the record's setters.
    const QByteArray sql = QByteArray("UPDATE \"") + (c.onShow ? "Show" : "QVRRoll") + "\" SET \"" + c.key + "\" = " +
                           c.stored + ";";
    ASSERT_TRUE(test::runSql(path, sql.constData()));
    const QByteArray before = test::fileDigest(path);

    ShowContext d;
    const LoadOutcome out = d.load(path);
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    EXPECT_FALSE(out.edited) << "bringing a value into range is no edit of the show";
    // The cast gives both branches the common base type Record, so one reference can serve either
    // kind of record.
    const Record& r = c.onShow ? static_cast<const Record&>(*d.show()) : *d.rolls().at(0);
    const QVariant v = r.primitiveValue(QLatin1String(c.key));
    // toFloat gives 0 for an invalid variant, so without this check an absent abortDuration would
    // look like one clamped to 0.
    EXPECT_EQ(v.isValid(), c.expected.has_value());
    if (c.expected) {
      EXPECT_FLOAT_EQ(v.toFloat(), *c.expected);
    }
    EXPECT_EQ(test::fileDigest(path), before) << "the file keeps its value until the show is saved";

    // Saved, the file holds the value the program used.
    ASSERT_TRUE(d.save(path, kStoreVersionX).ok);
    // Reads the stored values without a context. Loading again would clamp them, and a file still
    // holding 1000 would wrongly pass as 5.
    const store::ReadResult back = store::readShowFile(path);
    ASSERT_TRUE(back.ok);
    const store::Entity e = c.onShow ? store::Entity::Show : store::Entity::Roll;
    const store::StoredObject& o = c.onShow ? back.contents.shows.at(0) : back.contents.rolls.at(0);
    const QVariant saved = o.values[size_t(store::entitySpec(e).indexOf(QLatin1String(c.key)))];
    EXPECT_EQ(saved.isValid(), c.expected.has_value());
    if (c.expected) {
      EXPECT_FLOAT_EQ(saved.toFloat(), *c.expected);
    }
  }
}

TEST(ShowFile, LoadRemovesStrayTemporaryFilesOfTheShow) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("show.cdkrx"));
  {
    ShowContext s;
    s.insertShow();
    ASSERT_TRUE(s.save(path, kStoreVersionX).ok);
  }
  // The first two names are built from this show's file name, one with a journal suffix, and must
  // go. The third belongs to another show in the same folder and must stay.
  for (const char* name : {".show.cdkrx.saving-q1W2e3", ".show.cdkrx.saving-q1W2e3-journal", ".other.cdkrx.saving-q1W2e3"}) {
    QFile f(dir.filePath(QLatin1String(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QByteArray before = test::fileDigest(path);
  ShowContext d;
  ASSERT_TRUE(d.load(path).ok);
  EXPECT_EQ(test::folderEntries(dir.path()), (QStringList{".other.cdkrx.saving-q1W2e3", "show.cdkrx"}));
  EXPECT_EQ(test::fileDigest(path), before);
}
