#pragma once
// The one record per show: output aspect ratio, the signed take, link and
// loop durations, the End All and fade-on-take durations, the roll-through
// flag, the clip id counter and the output resolution.

#include "records/record.h"

#include <optional>

namespace cdk {

// What the show's setters tell the document. Each hook gets the new value
// (absent reads as 0 / NO). Implemented by the document.
class ShowDelegate {
 public:
  virtual ~ShowDelegate() = default;
  virtual void loopDurationChanged(float seconds) = 0;
  virtual void linkDurationChanged(float seconds) = 0;
  virtual void takeDurationChanged(float seconds) = 0;
  virtual void abortOnTakeDurationChanged(float seconds) = 0;
  virtual void abortDurationChanged(float seconds) = 0;
  virtual void autotakePreviewChanged(bool on) = 0;
};

// The longest take, link, loop, End All and fade-on-take duration the show
// window's controls and steps reach, in seconds; the signed ones reach as
// far below zero (a mix), the End All and fade-on-take ones stop at zero.
constexpr float kMaxShowDuration = 5.0f;

struct DurationRange {
  float lowest;
  float highest;
};

class Show : public Record {
 public:
  Show();
  static const KeyTable& keys();

  // The range of a Show key holding a duration; nothing for other keys.
  static std::optional<DurationRange> durationRange(const QString& key);

  // Not stored. Null: the setters store and tell nobody.
  ShowDelegate* delegate() const { return delegate_; }
  void setDelegate(ShowDelegate* d) { delegate_ = d; }

  float aspectRatio() const { return floatValue(QStringLiteral("aspectRatio")); }
  void setAspectRatio(float v) { setValue(QStringLiteral("aspectRatio"), v); }
  // Signed: below 0 a mix of that many seconds, above 0 a delay, 0 a cut.
  float takeDuration() const { return floatValue(QStringLiteral("takeDuration")); }
  void setTakeDuration(float v) { setValue(QStringLiteral("takeDuration"), v); }
  float linkDuration() const { return floatValue(QStringLiteral("linkDuration")); }
  void setLinkDuration(float v) { setValue(QStringLiteral("linkDuration"), v); }
  float loopDuration() const { return floatValue(QStringLiteral("loopDuration")); }
  void setLoopDuration(float v) { setValue(QStringLiteral("loopDuration"), v); }
  float abortDuration() const { return floatValue(QStringLiteral("abortDuration")); }
  void setAbortDuration(float v) { setValue(QStringLiteral("abortDuration"), v); }
  float abortDurationOnTake() const { return floatValue(QStringLiteral("abortDurationOnTake")); }
  void setAbortDurationOnTake(float v) { setValue(QStringLiteral("abortDurationOnTake"), v); }
  bool ignoreLinkDuration() const { return boolValue(QStringLiteral("ignoreLinkDuration")); }
  void setIgnoreLinkDuration(bool v) { setValue(QStringLiteral("ignoreLinkDuration"), v); }
  bool ignoreLoopDuration() const { return boolValue(QStringLiteral("ignoreLoopDuration")); }
  void setIgnoreLoopDuration(bool v) { setValue(QStringLiteral("ignoreLoopDuration"), v); }
  bool autotakePreview() const { return boolValue(QStringLiteral("autotakePreview")); }
  void setAutotakePreview(bool v) { setValue(QStringLiteral("autotakePreview"), v); }
  // The last clip id handed out (see ShowContext::nextClipId).
  qint64 colorDepth() const { return integerValue(QStringLiteral("colorDepth")); }
  void setColorDepth(qint64 v) { setValue(QStringLiteral("colorDepth"), v); }
  qint64 verticalResolution() const { return integerValue(QStringLiteral("verticalResolution")); }
  void setVerticalResolution(qint64 v) { setValue(QStringLiteral("verticalResolution"), v); }
  qint64 horzontalResolution() const { return integerValue(QStringLiteral("horzontalResolution")); }
  void setHorzontalResolution(qint64 v) { setValue(QStringLiteral("horzontalResolution"), v); }

 protected:
  void didStore(int keyIndex) override;

 private:
  ShowDelegate* delegate_ = nullptr;
};

}  // namespace cdk
