// The real program with a show of four generated clips, each with its own
// colour, numbered "1", "120", "12" and "2" in running order: the keys 1 and
// 2 typed on the show window cue clip number 12 once the typed number's wait
// is over (the preview shows its colour), Return takes it (the program output
// shows it), the program's elapsed counter then moves on while the clip
// plays, and Option-3 and Option-1 jump it to 30 and 10 s before its end.
#include "platform/time/media_time.h"
#include "support/media_fixtures.h"
#include "support/program_runner.h"
#include "support/program_show.h"
#include "support/window_colours.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

using namespace cdk;
using cdk::test::MediaFixtures;
using cdk::test::ProgramRunner;
using cdk::test::Colour;
using cdk::test::dominant;
using cdk::test::previewArea;
using cdk::test::classify;

namespace {

constexpr int kSeconds = 40;

// The show window's counters are four white text fields, two a row: the
// preview's row, then the program's, elapsed on the left and remaining on
// the right. The program's elapsed field, found by its look: the white
// areas of a text field's size, paired by row.
std::optional<QRect> programElapsedCounter(const QImage& image) {
  const int w = image.width(), h = image.height();
  std::vector<char> seen(size_t(w) * size_t(h), 0);
  auto white = [&](int x, int y) { return image.pixel(x, y) == qRgb(255, 255, 255); };
  std::vector<QRect> fields;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (seen[size_t(y) * size_t(w) + size_t(x)] || !white(x, y)) continue;
      int count = 0, left = x, right = x, top = y, bottom = y;
      std::vector<QPoint> stack{{x, y}};
      seen[size_t(y) * size_t(w) + size_t(x)] = 1;
      while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        ++count;
        left = std::min(left, p.x()), right = std::max(right, p.x());
        top = std::min(top, p.y()), bottom = std::max(bottom, p.y());
        for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
          const QPoint n = p + d;
          if (n.x() < 0 || n.y() < 0 || n.x() >= w || n.y() >= h) continue;
          char& s = seen[size_t(n.y()) * size_t(w) + size_t(n.x())];
          if (s || !white(n.x(), n.y())) continue;
          s = 1;
          stack.push_back(n);
        }
      }
      const QRect r(QPoint(left, top), QPoint(right, bottom));
      if (r.width() >= 80 && r.width() <= 300 && r.height() >= 14 && r.height() <= 40 &&
          count * 10 >= r.width() * r.height() * 6)
        fields.push_back(r);
    }
  // Rows of exactly two fields far apart.
  std::vector<std::pair<QRect, QRect>> rows;
  for (size_t i = 0; i < fields.size(); ++i) {
    std::vector<QRect> row;
    for (const QRect& f : fields)
      if (std::abs(f.top() - fields[i].top()) <= 3) row.push_back(f);
    std::sort(row.begin(), row.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    if (row.size() == 2 && row[0] == fields[i] && row[1].left() - row[0].right() > w / 3) rows.push_back({row[0], row[1]});
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first.top() < b.first.top(); });
  if (rows.size() != 2) return std::nullopt;
  return rows[1].first;
}

// The clip's picture on the program output: pillarboxed, full height, its
// band along the bottom edge gives its width (the clips are 4:3).
QImage picture(const QImage& output) {
  if (output.isNull()) return {};
  const int y = output.height() - 3;
  int left = -1, right = -1;
  for (int x = 0; x < output.width(); ++x)
    if (classify(output.pixel(x, y)) != Colour::None) {
      if (left < 0) left = x;
      right = x;
    }
  if (left < 0) return {};
  const int w = right - left + 1, h = std::min(output.height(), w * 3 / 4);
  return output.copy(left, output.height() - h, w, h);
}

// Whether a text field shows text: dark glyph pixels inside it.
bool hasText(const QImage& image, const QRect& field) {
  for (int y = field.top(); y <= field.bottom(); ++y)
    for (int x = field.left(); x <= field.right(); ++x)
      if (qGray(image.pixel(x, y)) < 128) return true;
  return false;
}

}  // namespace

TEST(TypedNumber, TypedTwelveIsCuedThenTakenAndItsElapsedCounterMovesOn) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the two-screen X server of scripts/test";
  MediaFixtures media;
  struct Clip {
    const char* number;
    QColor colour;
  } clips[] = {{"1", QColor(255, 0, 0)}, {"120", QColor(0, 255, 0)}, {"12", QColor(0, 0, 255)},
               {"2", QColor(255, 255, 0)}};
  ProgramRunner program;
  std::vector<store::StoredObject> rolls;
  const MediaTime length = MediaTime::make(kSeconds * 600, 600);
  for (int i = 0; i < 4; ++i) {
    const QString path =
        test::smallSilentMovie(media, QStringLiteral("clip%1").arg(i), clips[i].colour, kSeconds * 10);
    ASSERT_FALSE(path.isEmpty()) << media.lastError().toStdString();
    rolls.push_back(test::storedCheckedRoll(i, QStringLiteral("Clip %1").arg(clips[i].number),
                                            QString::fromLatin1(clips[i].number), path, length,
                                            {{"endEffect", QString::number(i + 1)}}));
  }
  const QString file =
      test::writeProgramShow(program.home(), "Keys", rolls, {{"colorDepth", qint64(4)}, {"aspectRatio", 0.5625}});
  ASSERT_FALSE(file.isEmpty());

  const QString window = test::startOnShow(program, file);
  ASSERT_FALSE(window.isEmpty()) << program.stderrLines().join('\n').toStdString();
  const QString output = program.waitForWindow("Cuedeck Plus X Program", 1);
  ASSERT_FALSE(output.isEmpty());
  auto grab = [&] { return ProgramRunner::windowImage(program.display() + ".0", window.toULong()); };
  auto previewColour = [&] {
    const QImage shot = grab();
    return dominant(shot, previewArea(shot));
  };
  auto outputColour = [&] {
    const QImage shot = ProgramRunner::windowImage(program.display() + ".1", output.toULong());
    return dominant(shot, shot.rect());
  };

  // Nothing is cued as the show opens; the program's counters are empty.
  QImage before;
  std::optional<QRect> counter;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        before = grab();
        counter = before.isNull() ? std::nullopt : programElapsedCounter(before);
        return counter.has_value();
      },
      20000))
      << "the four counter fields of the show window were not found";
  EXPECT_FALSE(hasText(before, *counter)) << "the program's elapsed counter is empty off air";
  EXPECT_EQ(previewColour(), Colour::None);

  // 1 and 2: the clip numbered 12 is cued once the typed number has waited
  // its 1.5 s; not at once, and not 1 or 120 on the way.
  ASSERT_TRUE(program.typeText(window, "12"));
  QElapsedTimer sinceTyped;
  sinceTyped.start();
  const Colour early = previewColour();
  if (sinceTyped.elapsed() < 1000) {
    EXPECT_EQ(early, Colour::None) << "cued before the typed number's wait was over";
  }
  Colour cued = Colour::None;
  while (cued == Colour::None && sinceTyped.elapsed() < 15000) {
    cued = previewColour();
    if (cued == Colour::None) QThread::msleep(100);
  }
  EXPECT_EQ(cued, Colour::Blue) << "clip 12 (blue) cued; red is 1, green 120, yellow 2";
  EXPECT_EQ(outputColour(), Colour::None) << "nothing on air yet";

  // Return takes it to the program output.
  ASSERT_TRUE(program.pressKeys(window, "Return"));
  Colour onAir = Colour::None;
  while (onAir == Colour::None && sinceTyped.elapsed() < 30000) {
    onAir = outputColour();
    if (onAir == Colour::None) QThread::msleep(100);
  }
  EXPECT_EQ(onAir, Colour::Blue) << program.stderrLines().join('\n').toStdString();

  // The program's elapsed counter fills and keeps moving while the clip
  // plays: three reads half a second apart all differ.
  QImage last;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        last = grab();
        return hasText(last, *counter);
      },
      10000))
      << "the program's elapsed counter stayed empty on air";
  for (int i = 0; i < 3; ++i) {
    QThread::msleep(500);
    const QImage next = grab();
    EXPECT_NE(next.copy(*counter), last.copy(*counter)) << "the elapsed counter stood still (read " << i << ")";
    last = next;
  }

  // Option-3 and Option-1 jump the clip on air to 30 and then 10 s before
  // its end, 10 and 30 s into its 40: the frame numbers of the program
  // output say where it plays (10 a second).
  auto frameOnAir = [&] {
    return cdk::test::readFrameNumber(picture(ProgramRunner::windowImage(program.display() + ".1", output.toULong())));
  };
  // The frame once it reaches atLeast, or the last one read in 10 s.
  auto waitForFrame = [&](int atLeast) {
    QElapsedTimer t;
    t.start();
    int frame = frameOnAir();
    while (frame < atLeast && t.elapsed() < 10000) {
      QThread::msleep(50);
      frame = frameOnAir();
    }
    return frame;
  };
  const int playing = frameOnAir();
  EXPECT_GE(playing, 0);
  EXPECT_LT(playing, 100) << "the clip plays from its start";
  ASSERT_TRUE(program.pressKeys(window, "alt+3"));
  const int after30 = waitForFrame(100);
  EXPECT_GE(after30, 100);
  EXPECT_LT(after30, 200);
  ASSERT_TRUE(program.pressKeys(window, "alt+1"));
  EXPECT_GE(waitForFrame(300), 300);
  EXPECT_EQ(program.quitWithoutSaving(), 0) << program.stderrLines().join('\n').toStdString();
}
