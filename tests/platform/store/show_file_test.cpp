/*
 * Checks that shows written to a SQLite file come back unchanged, that reading alters neither the
 * file nor its folder, and that a save which fails or is killed leaves the previous file whole.
 * Tests write a show into a temporary folder through the fixture, often change it with SQL or raw
 * bytes, then read it back with readShowFile and readStoreVersion. Digests and folder listings
 * taken before and after tell whether anything changed. Save hooks, which are state shared outside
 * the fixture, stop or kill a save at a chosen stage, so the fixture clears them after each test.
 */
#include "platform/store/show_file.h"
#include "platform/store/sqlite_db.h"
#include "platform/time/media_time.h"
#include "support/store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cdk;
using namespace cdk::store;

namespace {

// Distinctive value for attribute i of type t; every third absent, every
// third "empty" (0, NO, "", an empty blob, an invalid time).
QVariant sampleValue(AttrType t, size_t i) {
  // Callers pass a position plus a shift, so the same attribute changes kind from one object to
  // the next: attribute 0 is absent at shift 0, empty at shift 1 and filled at shift 2.
  const int kind = int(i % 3);
  if (kind == 0) return QVariant();
  const bool empty = kind == 1;
  switch (t) {
    // For i = 2 this is -9000000002, which does not fit in 32 bits, so narrowing to int anywhere
    // on the way would show.
    case AttrType::Integer: return QVariant(qint64(empty ? 0 : -9'000'000'000LL - qint64(i)));
    case AttrType::Float: return QVariant(empty ? 0.0f : -1.25f * float(i));
    // A third has no exact binary form, so a detour through float would bring back a different
    // number.
    case AttrType::Double: return QVariant(empty ? 0.0 : 1.0 / 3.0 + double(i));
    case AttrType::Boolean: return QVariant(!empty);
    // Quotes, a semicolon and an accented letter: the text comes back whole only if it is bound as
    // a value rather than pasted into the SQL, and if its encoding is kept.
    case AttrType::String:
      return QVariant(empty ? QString(QLatin1String("")) : QStringLiteral("Caf\u00e9 \"%1\"'; DROP TABLE x;--").arg(i));
    // The length 3 is given because the data begins with a zero byte, where a plain C string would
    // end.
    case AttrType::Binary: return QVariant(empty ? QByteArray("") : QByteArray("\0\x01\xff", 3) + QByteArray::number(qulonglong(i)));
    case AttrType::Date:
      // The odd 123 milliseconds would be lost if dates were kept in whole seconds.
      return QVariant(QDateTime::fromMSecsSinceEpoch(empty ? 0 : 1'700'000'000'123LL + qint64(i), Qt::UTC));
    case AttrType::Time:
      // The rounded flag and epoch 7 are not needed to name a moment, but they have to come back
      // along with the value and timescale.
      return QVariant::fromValue(empty ? MediaTime::invalid()
                                       : MediaTime{qint64(i) * 1001, 30000, MediaTime::kValid | MediaTime::kHasBeenRounded, 7});
  }
  return QVariant();
}

// Relies on values[i] belonging to attributes[i], the order by which the tests below also look
// values up.
StoredObject sampleObject(Entity e, size_t shift) {
  StoredObject o = emptyObject(e);
  const auto& attrs = entitySpec(e).attributes;
  for (size_t i = 0; i < attrs.size(); ++i) o.values[i] = sampleValue(attrs[i].type, i + shift);
  return o;
}

// Absent and empty must stay apart, so validity is compared before anything else; two absent
// values are equal and end the check.
void expectSameValue(AttrType t, const QVariant& a, const QVariant& b, const char* name) {
  ASSERT_EQ(a.isValid(), b.isValid()) << name;
  if (!a.isValid()) return;
  if (t == AttrType::Time) {
    EXPECT_TRUE(a.value<MediaTime>().identical(b.value<MediaTime>())) << name;
  } else {
    // QVariant equality converts between number types, so an integer 0 would equal a double 0.0.
    // Comparing the types as well catches a value that came back as another kind.
    EXPECT_EQ(a.metaType(), b.metaType()) << name;
    EXPECT_EQ(a, b) << name;
  }
}

// A failed ASSERT in here leaves only this helper, not the test that called it. The sizes are
// checked first because the loop indexes both lists by attribute.
void expectSameObject(Entity e, const StoredObject& a, const StoredObject& b) {
  const auto& attrs = entitySpec(e).attributes;
  ASSERT_EQ(a.values.size(), attrs.size());
  ASSERT_EQ(b.values.size(), attrs.size());
  for (size_t i = 0; i < attrs.size(); ++i) expectSameValue(attrs[i].type, a.values[i], b.values[i], attrs[i].name);
}

// One Show record and one roll, with attributes as emptyObject leaves them. The Show record is
// needed: a file without one is refused on reading.
ShowFileContents smallShow() {
  ShowFileContents c;
  c.shows.push_back(emptyObject(Entity::Show));
  c.rolls.push_back(emptyObject(Entity::Roll));
  return c;
}

class ShowFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The hook and the page limit outlive the fixture; left set, they would break the saves of
    // whichever test runs next. TearDown also runs after a failed ASSERT in the test body.
    hooks::setSaveHook({});
    hooks::setSaveMaxPageCount(0);
  }
  QString file(const char* name) const { return dir.filePath(QLatin1String(name)); }
  // Returns the path even when the write fails. ASSERT cannot be used in a function that returns a
  // value, so the failure is recorded and the caller goes on.
  QString writeShow(const char* name, double version, const ShowFileContents& c = smallShow()) {
    const QString p = file(name);
    const WriteResult w = writeShowFile(p, c, version);
    EXPECT_TRUE(w.ok) << w.error.toStdString();
    return p;
  }
  // googletest builds a new fixture for each test, so tests can reuse names such as show.cdkrx;
  // the folder is removed together with the fixture.
  QTemporaryDir dir;
};

}  // namespace

TEST_F(ShowFileTest, EveryAttributeKindRoundTrips) {
  ShowFileContents c;
  c.shows.push_back(sampleObject(Entity::Show, 0));
  c.shows.push_back(sampleObject(Entity::Show, 1));
  // Shifts 0 to 2 show each roll attribute absent, empty and filled in turn.
  for (size_t r = 0; r < 3; ++r) c.rolls.push_back(sampleObject(Entity::Roll, r));
  // The second member is the track's position in the roll list: 2 is the last of the three rolls,
  // and -1 is a track tied to none. Both have to survive the trip.
  c.tracks.push_back({sampleObject(Entity::Track, 0), 2});
  c.tracks.push_back({sampleObject(Entity::Track, 1), -1});
  c.logEntries.push_back(sampleObject(Entity::LogEntry, 2));

  const QString p = writeShow("all.cdkrx", 201.0, c);
  const ReadResult r = readShowFile(p);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  ASSERT_EQ(r.contents.shows.size(), 2u);
  ASSERT_EQ(r.contents.rolls.size(), 3u);
  ASSERT_EQ(r.contents.tracks.size(), 2u);
  ASSERT_EQ(r.contents.logEntries.size(), 1u);
  for (size_t i = 0; i < 2; ++i) expectSameObject(Entity::Show, c.shows[i], r.contents.shows[i]);
  for (size_t i = 0; i < 3; ++i) expectSameObject(Entity::Roll, c.rolls[i], r.contents.rolls[i]);
  for (size_t i = 0; i < 2; ++i) expectSameObject(Entity::Track, c.tracks[i].object, r.contents.tracks[i].object);
  expectSameObject(Entity::LogEntry, c.logEntries[0], r.contents.logEntries[0]);
  EXPECT_EQ(r.contents.tracks[0].rollIndex, 2);
  EXPECT_EQ(r.contents.tracks[1].rollIndex, -1);

  const StoreVersion v = readStoreVersion(p);
  EXPECT_EQ(v.status, StoreVersion::Status::Version);
  EXPECT_EQ(v.version, 201.0);
}

TEST_F(ShowFileTest, FileHeaderAndMetadataAreOurs) {
  const QString p = writeShow("meta.cdkrx", 201.0);
  Database db;
  ASSERT_TRUE(db.open(p, Database::Mode::ReadOnlyImmutable));
  EXPECT_EQ(db.pragmaInt("PRAGMA application_id;", 0), kApplicationId);
  EXPECT_EQ(db.pragmaInt("PRAGMA user_version;", 0), kSchemaRevision);
  Statement s = db.prepare(QStringLiteral("SELECT key, value FROM metadata;"));
  ASSERT_EQ(s.step(), Statement::Step::Row);
  EXPECT_EQ(s.columnText(0), QStringLiteral("versionNumber"));
  // The stored type is checked apart from the number, since reading it as a double would not tell
  // an integer 201 from 201.0.
  EXPECT_EQ(s.columnType(1), Statement::Type::Float);
  EXPECT_EQ(s.columnDouble(1), 201.0);
  EXPECT_EQ(s.step(), Statement::Step::Done);  // nothing else
}

TEST_F(ShowFileTest, VersionReadingLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    double version;  // < 0: no versionNumber
    StoreVersion::Status status;
  } cases[] = {
      {"v1999.cdkrx", 199.9, StoreVersion::Status::Version}, {"v200.cdkrx", 200.0, StoreVersion::Status::Version},
      {"v201.cdkrx", 201.0, StoreVersion::Status::Version},  {"v2015.cdkrx", 201.5, StoreVersion::Status::Version},
      {"none.cdkrx", -1, StoreVersion::Status::NoVersion},
  };
  for (const Case& c : cases) {
    // A negative version means a file without the number: it is written as 201.0 and its metadata
    // row is then deleted. That happens before the digest is taken, so the edit does not count as
    // a change made by reading.
    const QString p = writeShow(c.name, c.version < 0 ? 201.0 : c.version);
    if (c.version < 0) {
      ASSERT_TRUE(test::runSql(p, "DELETE FROM metadata;"));
    }
    const QByteArray before = test::fileDigest(p);
    const QStringList entries = test::folderEntries(dir.path());
    const StoreVersion v = readStoreVersion(p);
    EXPECT_EQ(v.status, c.status) << c.name;
    if (c.status == StoreVersion::Status::Version) {
      // Compared exactly on purpose: 199.9 is stored as a double and has to come back as that same
      // double.
      EXPECT_EQ(v.version, c.version) << c.name;
    }
    // The show itself reads even with no version number; only readStoreVersion reports the lack of
    // one.
    ASSERT_TRUE(readShowFile(p).ok) << c.name;
    EXPECT_EQ(test::fileDigest(p), before) << c.name;
    EXPECT_EQ(test::folderEntries(dir.path()), entries) << c.name << ": no journal or side files";
  }
}

TEST_F(ShowFileTest, FilesThatAreNotShowsAreUnreadableAndUntouched) {
  const QString random = file("random.cdkrx");
  {
    QFile f(random);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray bytes;
    // A fixed pattern, so each run writes the same 8192 bytes. The first is 0, while a SQLite file
    // starts with a letter.
    for (int i = 0; i < 8192; ++i) bytes.append(char((i * 7919) & 0xff));
    f.write(bytes);
  }
  const QString empty = file("empty.cdkrx");
  // Opening for writing is enough to create the file, at zero length.
  QFile(empty).open(QIODevice::WriteOnly);
  const QString other = file("other.db");
  ASSERT_TRUE(test::runSql(other, "CREATE TABLE t (a); INSERT INTO t VALUES (1);"));
  const QString otherApp = file("other-app.cdkrx");
  writeShow("other-app.cdkrx", 201.0);
  // The tables and records stay those of a complete show, so the application id alone has to give
  // this file away.
  ASSERT_TRUE(test::runSql(otherApp, "PRAGMA application_id=1234;"));
  const QString truncated = file("truncated.cdkrx");
  {
    ShowFileContents big = smallShow();
    // 200 names of 500 characters come to about 100000, so the file spans many pages. Cutting it
    // in half drops whole pages but leaves the header in place.
    for (int i = 0; i < 200; ++i) {
      StoredObject roll = emptyObject(Entity::Roll);
      roll.values[size_t(entitySpec(Entity::Roll).indexOf(QStringLiteral("name")))] = QString(500, QLatin1Char('x'));
      big.rolls.push_back(roll);
    }
    writeShow("truncated.cdkrx", 201.0, big);
    QFile f(truncated);
    ASSERT_TRUE(f.resize(f.size() / 2));
  }
  const QString noShowTables = file("tables-missing.cdkrx");
  writeShow("tables-missing.cdkrx", 201.0);
  ASSERT_TRUE(test::runSql(noShowTables, "DROP TABLE \"CDKTrack\";"));

  for (const QString& p : {random, empty, other, otherApp, truncated, noShowTables, file("missing.cdkrx"), dir.path()}) {
    const QByteArray before = test::fileDigest(p);
    const ReadResult r = readShowFile(p);
    EXPECT_FALSE(r.ok) << p.toStdString();
    EXPECT_FALSE(r.error.isEmpty()) << p.toStdString();
    const StoreVersion v = readStoreVersion(p);
    // With just one table dropped, the application id and the metadata row are still there, so the
    // version status is left out for this file. Reading the whole show must still fail.
    if (p != noShowTables) {
      EXPECT_EQ(v.status, StoreVersion::Status::NotAShow) << p.toStdString();
    }
    EXPECT_EQ(test::fileDigest(p), before) << p.toStdString();
  }
}

TEST_F(ShowFileTest, ShowRecordsFirstByRowOrderAndNoneRefused) {
  ShowFileContents c;
  for (int i = 0; i < 3; ++i) {
    StoredObject s = emptyObject(Entity::Show);
    // Depths 10, 11 and 12 mark the records, so finding 10 in front below proves that the first
    // one written is read first.
    s.values[size_t(entitySpec(Entity::Show).indexOf(QStringLiteral("colorDepth")))] = qint64(10 + i);
    c.shows.push_back(s);
  }
  const QString several = writeShow("several.cdkrx", 201.0, c);
  const ReadResult r = readShowFile(several);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.contents.shows.size(), 3u);
  EXPECT_EQ(r.contents.shows[0].values[size_t(entitySpec(Entity::Show).indexOf(QStringLiteral("colorDepth")))],
            QVariant(qint64(10)));

  const QString none = writeShow("none.cdkrx", 201.0);
  ASSERT_TRUE(test::runSql(none, "DELETE FROM \"Show\";"));
  const ReadResult n = readShowFile(none);
  EXPECT_FALSE(n.ok);
  // The roll is still in the file, but a refused read hands back no part of the show.
  EXPECT_TRUE(n.contents.rolls.empty());
}

TEST_F(ShowFileTest, ValuesOfTheWrongTypeOrRangeReadAsAbsent) {
  const QString p = writeShow("hostile.cdkrx", 201.0);
  ASSERT_TRUE(test::makeTablesLoose(p));
  // Times have two outcomes here. posterCMTime gets a value and a timescale while its flags and
  // epoch stay as emptyObject wrote them, so it reads as absent. The other four have every field
  // but unusable contents: a timescale of 0, the lowest 64-bit value, a timescale of 4294967296
  // (2^32, too big for 32 bits) and a negative timescale. Those read as present but invalid.
  ASSERT_TRUE(test::runSql(p,
                           "UPDATE \"Show\" SET \"loopDuration\" = 'abc', \"colorDepth\" = 2.5, "
                           "\"autotakePreview\" = x'01', \"aspectRatio\" = 1e300;"
                           "UPDATE \"QVRRoll\" SET \"name\" = x'00', \"posterImageData\" = 'text', "
                           "\"markInCMTime_value\" = 10, \"markInCMTime_timescale\" = 0, "
                           "\"markInCMTime_flags\" = 1, \"markInCMTime_epoch\" = 0, "
                           "\"markOutCMTime_value\" = -9223372036854775808, \"markOutCMTime_timescale\" = 600, "
                           "\"markOutCMTime_flags\" = 1, \"markOutCMTime_epoch\" = 0, "
                           "\"posterCMTime_value\" = 10, \"posterCMTime_timescale\" = 600, "
                           "\"absoluteDurationCMTime_value\" = 10, \"absoluteDurationCMTime_timescale\" = 4294967296, "
                           "\"absoluteDurationCMTime_flags\" = 1, \"absoluteDurationCMTime_epoch\" = 0, "
                           "\"selectionDurationCMTime_value\" = 10, \"selectionDurationCMTime_timescale\" = -600, "
                           "\"selectionDurationCMTime_flags\" = 1, \"selectionDurationCMTime_epoch\" = 0;"));
  const ReadResult r = readShowFile(p);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  const EntitySpec& show = entitySpec(Entity::Show);
  const StoredObject& s = r.contents.shows[0];
  for (const char* k : {"loopDuration", "colorDepth", "autotakePreview", "aspectRatio"})
    EXPECT_FALSE(s.values[size_t(show.indexOf(QLatin1String(k)))].isValid()) << k;

  const EntitySpec& roll = entitySpec(Entity::Roll);
  const StoredObject& o = r.contents.rolls[0];
  // Looks a roll value up by name. The result of indexOf is used as an index straight away, so k
  // has to be an attribute the roll has.
  auto v = [&](const char* k) { return o.values[size_t(roll.indexOf(QLatin1String(k)))]; };
  EXPECT_FALSE(v("name").isValid());
  EXPECT_FALSE(v("posterImageData").isValid());
  EXPECT_FALSE(v("posterCMTime").isValid()) << "only some fields present: absent";
  for (const char* k : {"markInCMTime", "markOutCMTime", "absoluteDurationCMTime", "selectionDurationCMTime"}) {
    // Checked first because value() on an invalid QVariant gives a default MediaTime, which could
    // hide an absent value behind an invalid time.
    ASSERT_TRUE(v(k).isValid()) << k;
    EXPECT_TRUE(v(k).value<MediaTime>().identical(MediaTime::invalid())) << k;
  }
}

TEST_F(ShowFileTest, FailedWritesLeaveThePreviousFile) {
  const QString p = writeShow("show.cdkrx", 200.0);
  const QByteArray before = test::fileDigest(p);
  const QStringList entries = test::folderEntries(dir.path());

  for (auto stage : {hooks::SaveStage::TempCreated, hooks::SaveStage::RecordsWritten,
                     hooks::SaveStage::FileSynced}) {
    // Returning false stops the save at that stage. The other stages answer true, so the save gets
    // as far as the chosen one before it fails.
    hooks::setSaveHook([stage](hooks::SaveStage s) { return s != stage; });
    const WriteResult w = writeShowFile(p, smallShow(), 201.0);
    EXPECT_FALSE(w.ok) << int(stage);
    EXPECT_FALSE(w.error.isEmpty());
    EXPECT_EQ(test::fileDigest(p), before) << int(stage);
    EXPECT_EQ(test::folderEntries(dir.path()), entries) << "temporary file removed";
  }
  // The last hook would otherwise still stop saves, and the failure below could not be put down to
  // the page limit.
  hooks::setSaveHook({});

  // A show larger than the space left: SQLite itself reports the disk full.
  hooks::setSaveMaxPageCount(8);
  ShowFileContents big = smallShow();
  StoredObject roll = emptyObject(Entity::Roll);
  // One value of 200000 bytes against a limit of 8 pages: with 4096-byte pages that is room for
  // 32768.
  roll.values[size_t(entitySpec(Entity::Roll).indexOf(QStringLiteral("movieData")))] = QByteArray(200000, 'm');
  big.rolls.push_back(roll);
  const WriteResult full = writeShowFile(p, big, 201.0);
  EXPECT_FALSE(full.ok);
  EXPECT_TRUE(full.error.contains(QStringLiteral("full"))) << full.error.toStdString();
  EXPECT_EQ(test::fileDigest(p), before);
  EXPECT_EQ(test::folderEntries(dir.path()), entries);
  EXPECT_EQ(readStoreVersion(p).version, 200.0);
}

TEST_F(ShowFileTest, SaveKilledMidwayLeavesTheOldFile) {
  const QString p = writeShow("show.cdkrx", 200.0);
  const QByteArray before = test::fileDigest(p);
  for (auto stage : {hooks::SaveStage::RecordsWritten, hooks::SaveStage::FileSynced}) {
    // The kill has to hit a process of its own, so the save runs in a child that works on the same
    // folder as the test.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      hooks::setSaveHook([stage](hooks::SaveStage s) {
        // SIGKILL cannot be caught, so no destructor or clean-up of the save gets to run, just as
        // in a crash.
        if (s == stage) ::raise(SIGKILL);
        return true;
      });
      // If this returns, the stage was never reached. The child then leaves by _exit, which skips
      // the fixture's destructor and so keeps the folder for the parent, and the parent's check
      // for SIGKILL fails because the child ended normally.
      writeShowFile(p, smallShow(), 201.0);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(test::fileDigest(p), before);
    EXPECT_TRUE(readShowFile(p).ok);
    EXPECT_EQ(readStoreVersion(p).version, 200.0);
  }
  // The killed save left its temporary file (the second save removed the
  // first one's), and no journal.
  const QStringList left = test::folderEntries(dir.path());
  // That is the show and one temporary file. The length of 25 checked below is 19 characters for
  // .show.cdkrx.saving- plus a suffix of six.
  EXPECT_EQ(left.size(), 2) << left.join(' ').toStdString();
  for (const QString& name : left)
    EXPECT_TRUE(name == "show.cdkrx" || (name.startsWith(".show.cdkrx.saving-") && name.size() == 25)) << name.toStdString();
  // The save after a crash still works, and clears what the crash left.
  ASSERT_TRUE(writeShowFile(p, smallShow(), 201.0).ok);
  EXPECT_EQ(readStoreVersion(p).version, 201.0);
  EXPECT_EQ(test::folderEntries(dir.path()), QStringList{"show.cdkrx"});
}

TEST_F(ShowFileTest, SaveReplacesAtomicallyKeepsModeAndFollowsLinks) {
  const QString p = writeShow("show.cdkrx", 200.0);
  // 0640 is neither the 0600 that mkstemp gives a temporary file nor the common 0644, so finding
  // it after the save means the old mode was carried over.
  ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0640), 0);
  ASSERT_TRUE(writeShowFile(p, smallShow(), 201.0).ok);
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(test::folderEntries(dir.path()), QStringList{QStringLiteral("show.cdkrx")});

  const QString link = file("link.cdkrx");
  ASSERT_TRUE(QFile::link(p, link));
  // The file holds 201.0 at this point, so reading 200.0 through p proves that the link's target
  // was replaced. Replacing the link itself would have left p at 201.0.
  ASSERT_TRUE(writeShowFile(link, smallShow(), 200.0).ok);
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(readStoreVersion(p).version, 200.0);

  // Saving does not create missing folders; it fails with a message.
  const WriteResult noFolder = writeShowFile(file("no/such/folder/x.cdkrx"), smallShow(), 201.0);
  EXPECT_FALSE(noFolder.ok);
  EXPECT_FALSE(noFolder.error.isEmpty());
}

namespace {

// A show of several pages, so that whole pages can be cut off or added.
ShowFileContents pagesOfShow() {
  ShowFileContents c = smallShow();
  // 40 names of 300 characters make 12000, enough to fill several pages. With the roll from
  // smallShow the total is 41, which the test of file lengths counts on.
  for (int i = 0; i < 40; ++i) {
    StoredObject roll = emptyObject(Entity::Roll);
    roll.values[size_t(entitySpec(Entity::Roll).indexOf(QStringLiteral("name")))] = QString(300, QLatin1Char('n'));
    c.rolls.push_back(roll);
  }
  return c;
}

quint32 headerField(const QByteArray& bytes, int offset, int size) {
  quint32 v = 0;
  // SQLite stores header numbers high byte first: the bytes 0x10 0x00 give (0x10 << 8) | 0x00 =
  // 4096. Without the quint8 cast a byte from 0x80 up could widen to a negative number and set all
  // the bits above it.
  for (int i = 0; i < size; ++i) v = (v << 8) | quint8(bytes[offset + i]);
  return v;
}

void setHeaderField(QByteArray& bytes, int offset, int size, quint32 v) {
  // Fills from the last byte back, so 1000 in two bytes becomes 0x03 0xE8. Bits that do not fit in
  // size bytes are dropped: 65536 in two bytes would be written as 0.
  for (int i = size - 1; i >= 0; --i, v >>= 8) bytes[offset + i] = char(v & 0xff);
}

// VACUUM needs what the show file's own connection forbids (an attached
// database), so the fixture uses a plain one.
bool vacuumWithPageSize(const QString& path, int pageSize) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK;
  const QByteArray sql = "PRAGMA page_size=" + QByteArray::number(pageSize) + "; VACUUM;";
  ok = ok && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
  // Runs after a failed open as well, since sqlite3_open usually hands back a handle even then;
  // closing a null one does nothing.
  sqlite3_close(db);
  return ok;
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

// SQLite reads a file cut short without an error as long as the pages a
// query visits are there; the header's page size and page count decide.
TEST_F(ShowFileTest, FilesNotAsLongAsTheirHeaderSaysAreRefused) {
  const QString base = writeShow("base.cdkrx", 201.0, pagesOfShow());
  QFile f(base);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray whole = f.readAll();
  f.close();
  // Offset 16 holds the page size and 28 the page count. Offset 24 is the change counter, and 92
  // is what that counter was when the count was last written, so the count can be relied on while
  // the two agree.
  const int pageSize = int(headerField(whole, 16, 2));
  ASSERT_EQ(headerField(whole, 28, 4) * quint32(pageSize), quint32(whole.size()));
  // With at least four pages, a file one page short still has its header and several whole pages,
  // so its length has to give it away.
  ASSERT_GE(whole.size() / pageSize, 4);
  ASSERT_EQ(headerField(whole, 24, 4), headerField(whole, 92, 4)) << "the page count of a written file is current";

  const QString big = writeShow("big-pages.cdkrx", 201.0, pagesOfShow());
  ASSERT_TRUE(vacuumWithPageSize(big, 65536));

  // Each change works on its own copy, so whole stays intact. Page sizes are powers of two from
  // 512 up, which rules out 1000 and 256. A doubled size, say 8192 for 4096, is legal but makes
  // count times size twice the real length. A count of 0 is taken as no count, and the length
  // decides. The header is 100 bytes: 99 is not even a header, and 100 lacks the pages it counts.
  struct Case {
    const char* name;
    std::function<QByteArray(QByteArray)> change;
    bool reads;
  } cases[] = {
      {"whole.cdkrx", [](QByteArray b) { return b; }, true},
      {"one-byte-short.cdkrx", [](QByteArray b) { return b.left(b.size() - 1); }, false},
      {"one-page-short.cdkrx", [&](QByteArray b) { return b.left(b.size() - pageSize); }, false},
      {"one-byte-long.cdkrx", [](QByteArray b) { return b + QByteArray(1, '\0'); }, false},
      {"one-page-long.cdkrx", [&](QByteArray b) { return b + QByteArray(pageSize, '\0'); }, false},
      {"header-only.cdkrx", [](QByteArray b) { return b.left(100); }, false},
      {"header-cut.cdkrx", [](QByteArray b) { return b.left(99); }, false},
      {"not-sqlite-string.cdkrx", [](QByteArray b) { return b.replace(0, 6, "SQLITE"); }, false},
      {"page-size-1000.cdkrx", [](QByteArray b) { setHeaderField(b, 16, 2, 1000); return b; }, false},
      {"page-size-256.cdkrx", [](QByteArray b) { setHeaderField(b, 16, 2, 256); return b; }, false},
      {"page-size-doubled.cdkrx", [&](QByteArray b) { setHeaderField(b, 16, 2, quint32(pageSize * 2)); return b; }, false},
      {"page-count-zero.cdkrx", [](QByteArray b) { setHeaderField(b, 28, 4, 0); return b; }, true},
      // A count left by an older writer (the counters differ) is not used:
      // the file's own length then counts, in whole pages.
      {"stale-count.cdkrx", [](QByteArray b) { setHeaderField(b, 92, 4, headerField(b, 24, 4) + 1); return b; }, true},
      {"stale-count-one-byte-short.cdkrx",
       [](QByteArray b) {
         setHeaderField(b, 92, 4, headerField(b, 24, 4) + 1);
         // With the count set aside, the length must still be a whole number of pages; at 4096
         // bytes a page, one byte less leaves a remainder of 4095.
         return b.left(b.size() - 1);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString p = file(c.name);
    ASSERT_TRUE(writeBytes(p, c.change(whole)));
    const QByteArray before = test::fileDigest(p);
    const ReadResult r = readShowFile(p);
    EXPECT_EQ(r.ok, c.reads) << r.error.toStdString();
    // Both readers have to agree: a file that readShowFile refuses must not get a version from
    // readStoreVersion.
    EXPECT_EQ(readStoreVersion(p).status, c.reads ? StoreVersion::Status::Version : StoreVersion::Status::NotAShow);
    if (c.reads) {
      EXPECT_EQ(r.contents.rolls.size(), 41u);
    }
    EXPECT_EQ(test::fileDigest(p), before);
  }

  // 65536-byte pages are written as 1 in the header.
  QFile b(big);
  ASSERT_TRUE(b.open(QIODevice::ReadOnly));
  const QByteArray bigBytes = b.readAll();
  // The field has two bytes and tops out at 65535, so a reader that took the 1 literally would
  // refuse this show.
  ASSERT_EQ(headerField(bigBytes, 16, 2), 1u);
  EXPECT_TRUE(readShowFile(big).ok);
  ASSERT_TRUE(writeBytes(big, bigBytes.left(bigBytes.size() - 1)));
  EXPECT_FALSE(readShowFile(big).ok);
}

// Saves killed mid-way leave their temporary file; the next save of that
// show removes it, and only files of its own name and pattern.
TEST_F(ShowFileTest, StrayTemporaryFilesOfTheShowAreRemovedBySaving) {
  const QString p = writeShow("show.cdkrx", 201.0);
  // In these cases a name goes when it is a dot, the show's full file name, .saving- and exactly
  // six letters or digits, alone or followed by -journal. The names that stay each miss that
  // pattern in some way.
  struct Case {
    const char* name;
    bool removed;
  } cases[] = {
      {".show.cdkrx.saving-Ab3dE9", true},
      {".show.cdkrx.saving-Ab3dE9-journal", true},
      {".show.cdkrx.saving-zzzzzz-journal", true},  // a journal whose file is gone
      {".show.cdkrx.saving-Ab3dE", false},           // not six
      {".show.cdkrx.saving-Ab3dE9x", false},
      {".show.cdkrx.saving-Ab3d.9", false},
      {".show.cdkrx.saving-Ab3dE9.bak", false},
      {"show.cdkrx.saving-Ab3dE9", false},
      {".show.cdkrx.saving-Ab3dE9-wal", false},
      {".other.cdkrx.saving-Ab3dE9", false},        // another show's
      {".show.cdkrx.bak.saving-Ab3dE9", false},
      {".show.cdkr.saving-Ab3dE9", false},
  };
  for (const Case& c : cases) ASSERT_TRUE(writeBytes(file(c.name), "stray"));
  // A folder and a link named like ours are not ours.
  ASSERT_TRUE(QDir(dir.path()).mkdir(".show.cdkrx.saving-Dir123"));
  // The link points at the show itself, so a clean-up that followed it would hit the very file
  // being saved.
  ASSERT_TRUE(QFile::link(file("show.cdkrx"), file(".show.cdkrx.saving-Lnk123")));
  // A save in progress (another instance) holds its file locked.
  const QString busy = file(".show.cdkrx.saving-Busy12");
  ASSERT_TRUE(writeBytes(busy, "busy"));
  // The journal carries no lock of its own; the lock on the file it belongs to has to protect it
  // too.
  ASSERT_TRUE(writeBytes(busy + "-journal", "busy"));
  // flock belongs to the open file description, not to the process, so a lock held here also
  // blocks an attempt through another open of the file within this same process.
  const int busyFd = ::open(QFile::encodeName(busy).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busyFd, 0);
  ASSERT_EQ(::flock(busyFd, LOCK_EX), 0);

  ASSERT_TRUE(writeShowFile(p, smallShow(), 201.0).ok);
  const QStringList after = test::folderEntries(dir.path());
  for (const Case& c : cases) EXPECT_EQ(!after.contains(c.name), c.removed) << c.name;
  for (const char* kept : {".show.cdkrx.saving-Dir123", ".show.cdkrx.saving-Lnk123", ".show.cdkrx.saving-Busy12",
                           ".show.cdkrx.saving-Busy12-journal", "show.cdkrx"})
    EXPECT_TRUE(after.contains(kept)) << kept;
  ::close(busyFd);
  // Closing the descriptor dropped the lock. The two removed are the temporary file and its
  // journal; the folder and the link still do not count.
  EXPECT_EQ(removeStraySaveFiles(p), 2) << "once the save is over, its files are strays";
  EXPECT_TRUE(readShowFile(p).ok);
}

TEST_F(ShowFileTest, SavingWritesNoJournalBesideTheShow) {
  const QString p = writeShow("show.cdkrx", 200.0);
  QStringList during;
  // Lists the folder from inside the save, once the records are in and while the temporary file
  // still stands beside the show, which is when a journal would be seen. Returning true lets the
  // save finish.
  hooks::setSaveHook([&](hooks::SaveStage s) {
    if (s == hooks::SaveStage::RecordsWritten) during = test::folderEntries(dir.path());
    return true;
  });
  ASSERT_TRUE(writeShowFile(p, pagesOfShow(), 201.0).ok);
  // The list stays empty if the stage is never reached, so the indexing below depends on this
  // check.
  ASSERT_EQ(during.size(), 2) << during.join(' ').toStdString();
  // Taking the last six characters from the name itself leaves them free but fixes the rest, and
  // the length at 1 + 18 + 6 = 25.
  EXPECT_EQ(during[0], "." + QStringLiteral("show.cdkrx.saving-") + during[0].right(6));
  EXPECT_EQ(during[1], "show.cdkrx");
  EXPECT_EQ(test::folderEntries(dir.path()), QStringList{"show.cdkrx"});
}

// The rename of a save would replace a file whatever its mode; a file made
// read-only is refused by its mode bits, which hold for root too.
TEST_F(ShowFileTest, ReadOnlyFilesAreNotReplaced) {
  // The owner's write bit decides: 0066 lets group and others write and is still refused, while
  // 0200 saves although the owner may not read the file.
  struct Case {
    mode_t mode;
    bool saves;
  } cases[] = {
      {0444, false}, {0400, false}, {0000, false}, {0044, false}, {0066, false},
      {0600, true},  {0644, true},  {0200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const QString p = writeShow("show.cdkrx", 200.0);
    ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), c.mode), 0);
    const QByteArray before = test::fileDigest(p);
    const WriteResult w = writeShowFile(p, smallShow(), 201.0);
    EXPECT_EQ(w.ok, c.saves) << w.error.toStdString();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
    // The mask 07777 takes in the set-id and sticky bits too, so a replaced file may not gain
    // those either.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << "the mode is kept either way";
    if (!c.saves) {
      EXPECT_TRUE(w.error.contains("read-only")) << w.error.toStdString();
      EXPECT_EQ(test::fileDigest(p), before);
      // Saving under another name still works.
      const QString other = file("other.cdkrx");
      EXPECT_TRUE(writeShowFile(other, smallShow(), 201.0).ok);
      // Has to go, or the listing at the end of the loop would find two files.
      QFile::remove(other);
    }
    EXPECT_EQ(test::folderEntries(dir.path()), QStringList{"show.cdkrx"});
    ::chmod(QFile::encodeName(p).constData(), 0600);
    // The next case writes the same name again through writeShow, which would be refused if a
    // read-only file were still there.
    QFile::remove(p);
  }
}
