/*
 * Pixels are sorted into a few strong colours by fixed channel thresholds, and areas are judged on
 * a grid of every second pixel of every second row. dominant counts the grid with classify, while
 * sampledShare applies the caller's own test. Both clip the area to the image first, so no pixel
 * outside it is read.
 */
#include "support/window_colours.h"

#include <map>

namespace cdk::test {

void PrintTo(Colour c, std::ostream* os) {
  // Indexed by the enumerator's value, so the order must follow Colour's.
  static const char* const names[] = {"red", "green", "blue", "yellow", "none"};
  *os << names[int(c)];
}

double sampledShare(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& counts) {
  const QRect r = area.intersected(image.rect());
  int counted = 0, all = 0;
  for (int y = r.top(); y <= r.bottom(); y += 2)
    for (int x = r.left(); x <= r.right(); x += 2, ++all) counted += counts(image.pixel(x, y));
  return all ? double(counted) / all : 0;
}

Colour classify(QRgb p) {
  const int r = qRed(p), g = qGreen(p), b = qBlue(p);
  if (r > 180 && g < 80 && b < 80) return Colour::Red;
  if (g > 180 && r < 80 && b < 80) return Colour::Green;
  if (b > 180 && r < 80 && g < 80) return Colour::Blue;
  if (r > 180 && g > 180 && b < 80) return Colour::Yellow;
  return Colour::None;
}

Colour dominant(const QImage& image, const QRect& area) {
  std::map<Colour, int> counts;
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); y += 2)
    for (int x = r.left(); x <= r.right(); x += 2) ++counts[classify(image.pixel(x, y))];
  counts.erase(Colour::None);
  Colour best = Colour::None;
  // A colour must beat 100 grid samples: a solid 20 by 20 area gives 10 * 10 = 100 and so still
  // None.
  int most = 100;
  for (const auto& [c, n] : counts)
    if (n > most) best = c, most = n;
  return best;
}

// The preview takes three fifths of the row and the monitor two, in the
// column left of the running order; a margin keeps each clear of the other.
QRect previewArea(const QImage& window) { return QRect(0, 0, window.width() * 39 / 100, window.height() * 38 / 100); }
QRect monitorArea(const QSize& window) {
  return QRect(window.width() * 41 / 100, 0, window.width() * 25 / 100, window.height() * 38 / 100);
}

}  // namespace cdk::test
