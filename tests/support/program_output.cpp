/*
 * Judges what the program shows by sampling 26 pixels of its output window in a single grab.
 * readOutput() turns them into a band and a frame number, and watchOutput() repeats that until a
 * caller's condition holds. The sample points match only clips of the shape makeBandMovie() makes.
 */
#include "support/program_output.h"

#include "support/media_fixtures.h"
#include "support/program_runner.h"

#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QThread>

namespace cdk::test {
namespace {

// The band movies are 4:3; on the 1920 x 1080 output their picture is full
// height and pillarboxed: 1440 wide from x = 240.
constexpr int kHeight = 1080, kPictureWidth = kHeight * 4 / 3, kPictureLeft = (1920 - kPictureWidth) / 2;

// The centres of the 16 blocks of the number grid (the top three quarters
// of the picture), then 10 points across the band below it, all inside the
// picture: a point on its edge reads the pillar beside it.
QList<QPoint> samplePoints() {
  // The order matters: indexes 0 to 15 are the bits, the rest the band. Bit 5 (row 1, column 1)
  // lands on (780, 303), and the band points run from x = 312 to 1608 at y = 945.
  QList<QPoint> points;
  const int grid = kHeight * 3 / 4;
  for (int bit = 0; bit < 16; ++bit) {
    const int row = bit / 4, col = bit % 4;
    points << QPoint(kPictureLeft + (2 * col + 1) * kPictureWidth / 8, (2 * row + 1) * grid / 8);
  }
  for (int k = 0; k < 10; ++k)
    points << QPoint(kPictureLeft + (2 * k + 1) * kPictureWidth / 20, grid + (kHeight - grid) / 2);
  return points;
}

void channels(quint32 p, int& r, int& g, int& b) {
  r = (p >> 16) & 0xff;
  g = (p >> 8) & 0xff;
  b = p & 0xff;
}

}  // namespace

const char* nameOf(Band b) {
  switch (b) {
    case Band::Red: return "red";
    case Band::Blue: return "blue";
    case Band::Green: return "green";
    case Band::Blend: return "blend";
    case Band::Dim: return "dim";
    case Band::Black: return "black";
    case Band::Other: return "other";
  }
  return "?";
}

Output readOutput(const ProgramRunner& program, const QString& window) {
  static const QList<QPoint> points = samplePoints();
  const QList<quint32> px = ProgramRunner::windowPixels(program.display() + ".1", window.toULong(), points);
  Output out;
  // A failed grab comes back empty and reads as Other with number -1.
  if (px.size() != points.size()) return out;
  double r = 0, g = 0, b = 0;
  for (int i = 16; i < px.size(); ++i) {
    int pr, pg, pb;
    channels(px[i], pr, pg, pb);
    r += pr;
    g += pg;
    b += pb;
  }
  const double n = px.size() - 16;
  r /= n;
  g /= n;
  b /= n;
  // The first match wins: means of red 200 and blue 60 are Red, while red 100 and blue 60 are
  // Blend.
  if (r < 12 && g < 12 && b < 12)
    out.band = Band::Black;
  else if (r > 180 && g < 70 && b < 70)
    out.band = Band::Red;
  else if (b > 180 && r < 70 && g < 70)
    out.band = Band::Blue;
  else if (g > 180 && r < 70 && b < 70)
    out.band = Band::Green;
  else if (r > 50 && b > 50 && g < 70)
    out.band = Band::Blend;
  else if (r >= 12 && r <= 180 && g < 40 && b < 40)
    out.band = Band::Dim;
  int number = 0;
  for (int bit = 0; bit < 16; ++bit) {
    int pr, pg, pb;
    channels(px[bit], pr, pg, pb);
    const double luma = 0.299 * pr + 0.587 * pg + 0.114 * pb;
    // Luma from 96 to 160 is too grey to call and voids the whole number. Darker blocks leave
    // their bit 0, so a black window reads as number 0; the band tells it from a real first frame.
    if (luma > 160)
      number |= 1 << bit;
    else if (luma >= 96)
      number = -1;
    if (number < 0) break;
  }
  out.number = number;
  return out;
}

bool watchOutput(const ProgramRunner& program, const QString& window, const std::function<bool(const Output&)>& want,
                 const std::function<void(const Output&)>& seen, double seconds) {
  QElapsedTimer t;
  t.start();
  // The deadline is checked only between readings, so zero seconds takes no reading.
  while (t.elapsed() < seconds * 1000) {
    const Output o = readOutput(program, window);
    if (seen) seen(o);
    if (want(o)) return true;
    QThread::msleep(20);
  }
  return false;
}

QString makeBandMovie(MediaFixtures& media, const QString& name, QColor band, int frames) {
  MovieSpec spec;
  spec.frames = frames;
  spec.band = band;
  spec.audioCodec = AudioCodec::None;
  return media.movie(spec, name);
}

}  // namespace cdk::test
