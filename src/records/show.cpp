/*
 * Supplies the show's key table and the limits of its durations, and passes stored changes on to
 * the delegate.
 */
#include "records/show.h"

namespace cdk {

Show::Show() : Record(keys()) {}

const KeyTable& Show::keys() {
  static const KeyTable table(store::Entity::Show, {});
  return table;
}

// Only answers the limits; setValue does not apply them. ShowContext uses them to bound values
// read from a file.
std::optional<DurationRange> Show::durationRange(const QString& key) {
  if (key == QLatin1String("takeDuration") || key == QLatin1String("linkDuration") ||
      key == QLatin1String("loopDuration"))
    return DurationRange{-kMaxShowDuration, kMaxShowDuration};
  if (key == QLatin1String("abortDuration") || key == QLatin1String("abortDurationOnTake"))
    return DurationRange{0, kMaxShowDuration};
  return std::nullopt;
}

// Runs after the store, so the getters already read the new value, and a cleared one is passed on
// as 0 or false. Keys without a branch tell the delegate nothing, and setPrimitiveValue never gets
// here, which keeps loading silent.
void Show::didStore(int keyIndex) {
  if (!delegate_) return;
  const QString& key = keyTable().at(keyIndex).key;
  if (key == QLatin1String("loopDuration"))
    delegate_->loopDurationChanged(loopDuration());
  else if (key == QLatin1String("linkDuration"))
    delegate_->linkDurationChanged(linkDuration());
  else if (key == QLatin1String("takeDuration"))
    delegate_->takeDurationChanged(takeDuration());
  else if (key == QLatin1String("abortDurationOnTake"))
    delegate_->abortOnTakeDurationChanged(abortDurationOnTake());
  else if (key == QLatin1String("abortDuration"))
    delegate_->abortDurationChanged(abortDuration());
  else if (key == QLatin1String("autotakePreview"))
    delegate_->autotakePreviewChanged(autotakePreview());
}

}  // namespace cdk
