#pragma once
// What the real program's program window (1920x1080 on screen 1) shows when
// it plays generated clips whose pictures carry their frame number (a 4 x 4
// grid of black and white blocks) over a band of the clip's colour: the
// band, read from its pixels, and the frame number.

#include <QColor>
#include <QString>

#include <functional>

namespace cdk::test {

class MediaFixtures;
class ProgramRunner;

enum class Band {
  Red,
  Blue,
  Green,
  Blend,  // red and blue at once: a mix between the two
  Dim,    // red on its way to black
  Black,
  Other,
};

const char* nameOf(Band b);

struct Output {
  Band band = Band::Other;
  int number = -1;  // -1 when the blocks are neither clearly black nor white, as in a mix
};

Output readOutput(const ProgramRunner& program, const QString& window);

// Reads the output until want() holds, each reading handed to seen() first;
// false when the safety deadline passes.
bool watchOutput(const ProgramRunner& program, const QString& window, const std::function<bool(const Output&)>& want,
                 const std::function<void(const Output&)>& seen = {}, double seconds = 30);

// A clip of that many frames at 25 frames a second with its band in the
// colour given and no sound (the pictures tell), in the fixtures' folder
// under name; empty when it could not be made.
QString makeBandMovie(MediaFixtures& media, const QString& name, QColor band, int frames);

}  // namespace cdk::test
