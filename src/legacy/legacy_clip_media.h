#pragma once
// The legacy program's clip media: a roll checked against its movie file
// (missing, length, still or movie) and a media file imported as a roll.
// The movie is opened synchronously with a time-out (only a readable local
// regular file is opened), so the length is known when the check returns.

#include "legacy/legacy_rules.h"

#include <QString>

#include <memory>

namespace cdk {

class QVRRoll;

namespace legacy {

// How long a check may wait for a movie to open.
constexpr double kValidateTimeout = 10.0;

// Opens the movie at path and reads what validation needs.
MovieFacts readMovieFacts(const QString& path, double timeoutSeconds = kValidateTimeout);

// Applies a check's outcome to the roll: a movie without a length leaves the
// roll missing and nothing else changed (its marks, name and path stay, so
// relocation can find it); otherwise its length, its path and its video
// flags, and a video of one second or less becomes a still (frozen, not
// looping).
void applyValidation(QVRRoll& roll, const Validation& v, const QString& openedPath);

// validate: for a roll, from its stored reference (else its path).
void validateRoll(QVRRoll& roll, double timeoutSeconds = kValidateTimeout);

// A new roll for a media file: named after the file, referring to it, the
// whole movie selected (a movie without a length: marks 0, never NaN). The
// import path stays in the roll's path when the check fails. Null when the
// path is not a readable local regular file.
std::shared_ptr<QVRRoll> importRoll(const QString& path, double timeoutSeconds = kValidateTimeout);

}  // namespace legacy
}  // namespace cdk
