#pragma once
// Reading the clip colours of the end-to-end fixtures off a window's
// pixels: which solid colour a pixel is, the colour most of an area shows,
// and where the show window's preview output is.

#include <QImage>
#include <QRect>

#include <functional>
#include <ostream>

namespace cdk::test {

enum class Colour { Red, Green, Blue, Yellow, None };

void PrintTo(Colour c, std::ostream* os);

Colour classify(QRgb p);

// The clip colour most of the coloured pixels of the area show; None when
// fewer than a hundred are coloured.
Colour dominant(const QImage& image, const QRect& area);

// The share of the area's pixels (within the image) that counts holds for,
// sampled at every second pixel of every second row; 0 for an empty area.
double sampledShare(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& counts);

// Where the preview output is: the top left of the show window, above the
// controls (the output boxes make the window's first row).
QRect previewArea(const QImage& window);
// Where the local program monitor is: beside the preview, in the same row.
QRect monitorArea(const QSize& window);

}  // namespace cdk::test
