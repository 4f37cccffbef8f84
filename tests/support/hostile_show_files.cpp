/*
 * Writes show files that are cut, grown or filled with extreme values, and returns a table saying
 * for each whether a show should still open from it. Each case is entered in the table, then
 * written as a show built by plainShow. The length changes and the SQL come after the write, since
 * they work on the finished file, while the oversized texts are put into the records before it.
 */
#include "support/hostile_show_files.h"

#include "platform/store/show_file.h"
#include "support/store.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstring>

namespace cdk::test {

namespace {

// 16 bytes, float32 little-endian R, G, B, A: opaque black, so that opening
// mends nothing and marks nothing edited.
QByteArray blackColourData() {
  QByteArray b(16, '\0');
  const float one = 1.0f;
  // Alpha is the fourth float, at byte 12; the zero bytes before it already read as 0.0 for red,
  // green and blue.
  std::memcpy(b.data() + 12, &one, 4);
  return b;
}

store::StoredObject clip(qint64 index, const QString& name, const QString& number) {
  return storedRecord(store::Entity::Roll, {{"index", index},
                                            {"name", name},
                                            {"number", number},
                                            {"endEffect", QString::number(index + 1)},
                                            {"path", QStringLiteral("/nonexistent/%1.mov").arg(index)},
                                            {"backgroundColorData", blackColourData()}});
}

// The clip count also goes into colorDepth, so plainShow(60) stores 60 there. Indexes run from 0
// and numbers from 1: the third clip has index 2, number 3 and end effect 3.
store::ShowFileContents plainShow(int clips) {
  store::ShowFileContents c;
  c.shows.push_back(storedRecord(store::Entity::Show, {{"aspectRatio", 0.5625f}, {"colorDepth", qint64(clips)}}));
  for (int i = 0; i < clips; ++i) c.rolls.push_back(clip(i, QStringLiteral("Clip %1").arg(i), QString::number(i + 1)));
  return c;
}

bool resizeBy(const QString& path, qint64 delta) {
  // The file is not opened here: size and resize work through the path, so the store must have
  // finished writing it.
  QFile f(path);
  return f.resize(f.size() + delta);
}

}  // namespace

std::vector<HostileShowFile> writeHostileShowFiles(const QString& dir) {
  std::vector<HostileShowFile> out;
  auto add = [&](const char* name, const QString& what, bool opens) -> QString {
    const QString path = QDir(dir).filePath(QLatin1String(name));
    out.push_back({QLatin1String(name), path, what, opens});
    return path;
  };

  // Many clips, so that the file has pages to lose.
  const QString shortByte = add("one-byte-short.cdkrx", "a show of 60 clips cut short by one byte", false);
  store::writeShowFile(shortByte, plainShow(60), 201.0);
  resizeBy(shortByte, -1);
  const QString shortPage = add("one-page-short.cdkrx", "a show of 60 clips without its last page", false);
  store::writeShowFile(shortPage, plainShow(60), 201.0);
  resizeBy(shortPage, -4096);
  const QString longByte = add("one-byte-long.cdkrx", "a show of 60 clips with one byte added", false);
  store::writeShowFile(longByte, plainShow(60), 201.0);
  resizeBy(longByte, 1);

  const QString texts = add("oversized-texts.cdkrx",
                            QStringLiteral("3 clips with names, sections and comments of %1 characters and numbers of %2")
                                .arg(kHostileTextLength)
                                .arg(kHostileNumberLength),
                            true);
  store::ShowFileContents big = plainShow(3);
  // Record values are held by position, so each column's place is looked up by name.
  const int name = store::entitySpec(store::Entity::Roll).indexOf(QStringLiteral("name"));
  const int number = store::entitySpec(store::Entity::Roll).indexOf(QStringLiteral("number"));
  const int section = store::entitySpec(store::Entity::Roll).indexOf(QStringLiteral("section"));
  const int comment = store::entitySpec(store::Entity::Roll).indexOf(QStringLiteral("comment"));
  for (size_t i = 0; i < big.rolls.size(); ++i) {
    // Each clip repeats its own letter, a, b or c, so a text shows which clip it came from.
    const QChar c(u'a' + int(i));
    big.rolls[i].values[size_t(name)] = QString(kHostileTextLength, c);
    big.rolls[i].values[size_t(section)] = QString(kHostileTextLength, c);
    big.rolls[i].values[size_t(comment)] = QString(kHostileTextLength, c);
    big.rolls[i].values[size_t(number)] = QString(kHostileNumberLength, u'7');
  }
  store::writeShowFile(texts, big, 201.0);

  const QString durations = add("durations-out-of-range.cdkrx",
                                "take 1000 s, link -1000 s, loop 3.4e38 s, End All -1 s, fade on take infinite, "
                                "its clip's link -1000 s and loop 1000 s",
                                true);
  store::writeShowFile(durations, plainShow(2), 201.0);
  // SQLite reads 1e999 as infinity, being beyond a double, while 3.4e38 still fits a float. Only
  // the clip with index 0 is changed.
  runSql(durations,
         "UPDATE \"Show\" SET \"takeDuration\" = 1000, \"linkDuration\" = -1000, \"loopDuration\" = 3.4e38, "
         "\"abortDuration\" = -1, \"abortDurationOnTake\" = 1e999;"
         "UPDATE \"QVRRoll\" SET \"transitionDuration\" = -1000, \"loopDuration\" = 1000 WHERE \"index\" = 0;");
  return out;
}

}  // namespace cdk::test
