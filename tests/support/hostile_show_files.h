#pragma once
// Show files made to hurt the program that opens them: cut short or grown,
// megabytes in a few texts, durations far outside what the show's controls
// allow. Written with the store alone, so that tests of any layer and the
// benchmark script share one table.

#include <QString>

#include <vector>

namespace cdk::test {

struct HostileShowFile {
  QString name;  // file name, also the case's label
  QString path;
  QString what;  // what is hostile about it
  bool opens;    // a show opens from it (else: the "can not read" alert)
};

// Clip texts of the oversized-texts file: name, section and comment this
// long, the clip number kHostileNumberLength.
constexpr int kHostileTextLength = 1 << 20;
constexpr int kHostileNumberLength = 100 * 1000;
// The durations file: take 1000 s (delay), link -1000 s (mix), loop 3.4e38,
// End All -1, fade on take an infinity; its clip's link duration -1000 and
// loop duration 1000.
constexpr double kHostileTakeDuration = 1000;

// Writes every hostile file into dir; answers them in a fixed order.
std::vector<HostileShowFile> writeHostileShowFiles(const QString& dir);

}  // namespace cdk::test
