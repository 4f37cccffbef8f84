#pragma once
// The legacy program's pure rules over its movies: what a movie's length
// makes of a clip (missing, still, movie), the selection, the fades on the
// movie's absolute time line, the gotos, the rate and pre-roll rule and the
// one-band level (the lengths of its timed mixes are the transition core's). No media, no
// widgets: the clip media, the layer and the view apply them.

#include <cstdint>
#include <optional>

namespace cdk::legacy {

// A movie time: value / scale seconds. A scale of 0 or less has no seconds.
struct MovieTime {
  int64_t value = 0;
  int32_t scale = 1;
  // value / scale in double precision; 0 for a scale of 0 or less (never a
  // NaN or an infinity that would end up in a mark).
  double seconds() const;
  // The time of a movie that reports no length: zero at scale 1.
  static MovieTime zero() { return {0, 1}; }
  // Seconds in a given scale, truncated toward zero (a scale of 0 or less
  // counts as 1).
  static MovieTime fromSeconds(double seconds, int32_t scale);
};

// What opening a clip's movie told.
struct MovieFacts {
  bool opened = false;                 // the movie could be opened
  std::optional<MovieTime> duration;   // none: the movie reports no length
  bool hasVideo = false;
};

// What validation makes of it.
struct Validation {
  bool missing = true;     // the movie reports no length (or did not open): nothing else changes
  double absoluteDuration = 0;
  bool hasVideo = false;
  // With video: one second or shorter (the value compared with the scale
  // as signed 64-bit numbers) is a still image.
  bool stillImage = false;
};
Validation validate(const MovieFacts& facts);

// The length an import reads: the movie's, or zero at scale 1 when it
// reports none (so the marks made of it are 0, never NaN).
MovieTime importDuration(const MovieFacts& facts);

// A selection [in, max(in, out)] in seconds, in never below 0.
struct Selection {
  double in = 0, out = 0;
  double length() const { return out - in; }
};
Selection clampSelection(double in, double out);

// The fade levels of one rendered frame. Movie times are absolute: a is the
// movie's time, in and out the marks.
struct FadeFrame {
  bool still = false;
  double time = 0;        // a, or for a still: seconds since its first frame
  double in = 0, out = 0;
  double fadeIn = 0, fadeOut = 0;
  bool allowIn = true, allowOut = true, showFades = true;
};
struct FadeResult {
  double in = 1, out = 1;
  double level() const { return in * out; }
};
FadeResult fadeLevels(const FadeFrame& f);

// Where a goto puts the movie (absolute seconds): for goto10/20/30 the out
// point minus n when the selection is longer than n, else the in point.
double gotoBeforeEnd(int seconds, const Selection& s);

// setMovieRate: what the layer does with a rate asked.
struct RateDecision {
  double movieRate = 0;    // the rate the movie is set to
  bool clearPrerolled = false;
  bool unmute = false;      // a rate not 0 shows the layer
  bool unfreeze = false;    // a rate of 0 lets a frozen clip go
  bool rateBlockEnd = false;
};
// A pre-rolled layer starts at 1.0 whatever positive or negative rate was
// asked; a rate of 0 stops it, pre-rolled or not.
RateDecision rateRule(double asked, bool prerolled);

// The transition start, an absolute movie time: the out point plus the
// signed duration of the armed mix.
double transitionStart(double markOut, double signedDuration);

// The scrubber's share of the movie: a / duration, 0 for no duration.
double scrubberLocation(double time, double absoluteDuration);

// The meter's level: the one-band level (0..1) as (integer part of L x 30)
// x 2, so 0 to 60 in steps of 2.
int meterLevel(double level);

}  // namespace cdk::legacy
