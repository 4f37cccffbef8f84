/*
 * Reads a movie's facts, has them judged by validate, and writes the outcome onto a roll. Checking
 * an existing roll and importing a new one both end in applyValidation, so they set the missing
 * and video flags alike.
 */
#include "legacy/legacy_clip_media.h"

#include "platform/media/legacy_movie.h"
#include "platform/media/media_file.h"
#include "records/qvr_roll.h"

#include <QFileInfo>

#include <limits>

namespace cdk::legacy {

namespace {
constexpr int32_t kNanosecondScale = 1000000000;
}

MovieFacts readMovieFacts(const QString& path, double timeoutSeconds) {
  MovieFacts f;
  std::shared_ptr<media::LegacyMovie> m = media::LegacyMovie::open(path, timeoutSeconds, /*meter=*/false);
  if (!m) return f;
  // The opening and this wait are each given the whole timeoutSeconds, not a shared remainder.
  if (m->waitForPreroll(timeoutSeconds) != media::LegacyMovie::Status::Ready) return f;
  f.opened = true;
  f.hasVideo = m->hasVideo();
  if (m->durationNs() > 0) f.duration = MovieTime{m->durationNs(), kNanosecondScale};
  return f;
}

void applyValidation(QVRRoll& roll, const Validation& v, const QString& openedPath) {
  if (v.missing) {
    roll.setIsMissing(true);
    return;
  }
  roll.setAbsoluteDuration(v.absoluteDuration);
  roll.setIsMissing(false);
  roll.setPath(QFileInfo(openedPath).absoluteFilePath());
  if (v.hasVideo) {
    roll.setHasVideo(true);
    if (v.stillImage) {
      // The freeze first: a still's freeze does not change once it is one.
      roll.setFreeze(true);
      roll.setHasImage(true);
      roll.setLoop(false);
    } else {
      roll.setHasImage(false);
    }
  } else {
    roll.setHasVideo(false);
  }
}

void validateRoll(QVRRoll& roll, double timeoutSeconds) {
  // The path used here also becomes the roll's path when the check succeeds, while movieRef is
  // left as it was.
  const QString ref = !roll.movieRef().isEmpty() ? roll.movieRef() : roll.path();
  applyValidation(roll, validate(readMovieFacts(ref, timeoutSeconds)), ref);
}

std::shared_ptr<QVRRoll> importRoll(const QString& path, double timeoutSeconds) {
  if (!media::isLocalFilePath(path)) return nullptr;
  const MovieFacts facts = readMovieFacts(path, timeoutSeconds);
  // A movie that does not get ready makes no roll; one that does but fails the check still returns
  // a roll, marked missing.
  if (!facts.opened) return nullptr;
  auto roll = std::make_shared<QVRRoll>();
  const QString absolute = QFileInfo(path).absoluteFilePath();
  roll->setName(QFileInfo(path).completeBaseName());
  // Kept whatever the check says, so that a later relocation finds it.
  roll->setPath(absolute);
  roll->setMovieRef(absolute);
  applyValidation(*roll, validate(facts), absolute);
  // The marks come from the facts, not from the roll, so they are set even after a failed check.
  const MovieTime d = importDuration(facts);
  roll->setMarkOut(d.seconds());
  roll->setMarkIn(0.0);
  return roll;
}

}  // namespace cdk::legacy
