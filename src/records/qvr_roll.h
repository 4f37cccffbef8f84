#pragma once
// One clip ("roll") of a show.
//
// Stored attributes are those of store::entitySpec(Entity::Roll); the object
// attributes posterImage (QImage), backgroundColor (QColor), and the legacy
// posterFrameTime, markOutFromEnd (MediaTime) and movieRef (QString) are kept
// by the object and mirrored by their setters into posterImageData,
// backgroundColorData, posterFrameTimeData, markOutFromEndData and
// movieRefData. A show reopens from the mirrors alone (restoreMirrors).

#include "records/record.h"
#include "records/roll_media.h"

#include <QColor>
#include <QImage>

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cdk {

class CDKTrack;
class QVRRoll;

// What a roll's setters tell the show's document. Implemented by the
// document; a roll without one (before it is set, or once the roll is
// deleted) tells nobody.
class RollDelegate {
 public:
  virtual ~RollDelegate() = default;
  // The show changed (background colour): mark it edited now.
  virtual void documentEdited(QVRRoll* roll) = 0;
  // Name, number, section or comment changed: the document runs its
  // documentEdited 0.01 s later.
  virtual void documentEditedLater(QVRRoll* roll) = 0;
  // The clip's media check found it ready to play (it is valid and not
  // missing): the document re-runs its cue selection when it needs to.
  // Always on the main thread.
  virtual void rollStatusChanged(QVRRoll* roll) { (void)roll; }
};

#define CDK_ROLL_KEY(Type, getter, setter, key, read)                   \
  Type getter() const { return read(QStringLiteral(key)); }            \
  void setter(Type v) { setValue(QStringLiteral(key), QVariant::fromValue(v)); }

class QVRRoll : public Record, public std::enable_shared_from_this<QVRRoll> {
 public:
  QVRRoll();
  static const KeyTable& keys();

  // Poster images are scaled to this width (points = pixels here).
  static constexpr int kPosterWidth = 320;
  // Decoding limit for a poster mirror, in megabytes.
  static constexpr int kPosterAllocationLimitMB = 64;

  // Geometry and level keys in the order the copy / paste / reset sets use,
  // and their reset values.
  static const QStringList& geometryKeys();
  static const QStringList& levelKeys();
  static float resetValue(const QString& key);

  // The delegate of the context that holds the roll; null when detached.
  RollDelegate* delegate() const;

  // ---- life cycle and media
  // A new record (import, drop, copy): clears the in-use flags. The
  // context's insert gives it its black background and clip id first.
  void awakeFromInsert();
  // A record that came from a show file: clears the in-use flags, then
  // setupFetchedItem().
  void awakeFromFetch();
  // Probes a newly imported file (path set before), synchronously: duration
  // and marks, then a movie (poster frame at half the duration), a sound
  // only (the "AudioOnly" poster), a still (freeze on) or missing, in that
  // order. A path that is not a local file leaves the clip missing and not
  // valid.
  void setupNewItem();
  // Restores a clip from its stored values (poster and colour mirrors, fade
  // text colours), tests at once whether it is a still (then valid), and
  // starts the background media check, which marks it valid and tells the
  // delegate rollStatusChanged, or marks it missing. Also after a relocation
  // and for a fresh copy. A later call supersedes a check still running.
  void setupFetchedItem();
  // A background media check started by setupFetchedItem has not answered.
  bool isCheckingMedia() const { return checking_; }
  // How long the background check and the import probe wait for a file.
  static constexpr double kMediaTimeout = 10.0;   // seconds
  static constexpr double kStillTestTimeout = 1.0;  // seconds
  // A folder whose still test ran out of time is not tested again for this
  // long: clips on a stalled mount show as missing until their background
  // check answers, rather than each holding up the opening.
  static constexpr double kStalledFolderMemory = 30.0;  // seconds
  // The still test (tests install their own; null restores the real one):
  // true for a still, false for anything else, nothing when the file system
  // did not answer within the time-out.
  using StillTest = std::function<std::optional<bool>(const QString& path, double timeoutSeconds)>;
  static void setStillTest(StillTest test);

  // What the clip's media holds, as its last probe or check found it (null
  // before either, and after clearPreviewPlayers). Any thread.
  std::shared_ptr<const RollAsset> asset() const { return std::atomic_load(&asset_); }
  void setAsset(std::shared_ptr<const RollAsset> a) { std::atomic_store(&asset_, std::move(a)); }
  // Per-output in-use flags (nothing here plays through them). Any thread.
  bool inUsePgmA() const { return inUsePgmA_.load(); }
  void setInUsePgmA(bool on) { inUsePgmA_.store(on); }
  bool inUsePgmB() const { return inUsePgmB_.load(); }
  void setInUsePgmB(bool on) { inUsePgmB_.store(on); }
  // Drop what the clip holds of its media (the layers keep their own).
  void clearPreviewPlayers() { setAsset(nullptr); }
  void clearProgramPlayers() {}

  // Identity and order
  CDK_ROLL_KEY(qint64, index, setIndex, "index", integerValue)
  CDK_ROLL_KEY(float, indexFloatTemp, setIndexFloatTemp, "indexFloatTemp", floatValue)
  // The clip id as decimal text (older shows: an end-effect name).
  CDK_ROLL_KEY(QString, endEffect, setEndEffect, "endEffect", stringValue)
  CDK_ROLL_KEY(QString, name, setName, "name", stringValue)
  CDK_ROLL_KEY(QString, number, setNumber, "number", stringValue)
  CDK_ROLL_KEY(QString, section, setSection, "section", stringValue)
  CDK_ROLL_KEY(QString, comment, setComment, "comment", stringValue)
  // Media and probe state
  CDK_ROLL_KEY(QString, path, setPath, "path", stringValue)
  CDK_ROLL_KEY(bool, isValid, setIsValid, "isValid", boolValue)
  CDK_ROLL_KEY(bool, isMissing, setIsMissing, "isMissing", boolValue)
  CDK_ROLL_KEY(bool, hasVideo, setHasVideo, "hasVideo", boolValue)
  CDK_ROLL_KEY(bool, hasAudio, setHasAudio, "hasAudio", boolValue)
  CDK_ROLL_KEY(bool, hasImage, setHasImage, "hasImage", boolValue)
  // Times (absent: invalid)
  CDK_ROLL_KEY(MediaTime, markInCMTime, setMarkInCMTime, "markInCMTime", timeValue)
  CDK_ROLL_KEY(MediaTime, markOutCMTime, setMarkOutCMTime, "markOutCMTime", timeValue)
  CDK_ROLL_KEY(MediaTime, absoluteDurationCMTime, setAbsoluteDurationCMTime, "absoluteDurationCMTime", timeValue)
  CDK_ROLL_KEY(MediaTime, selectionDurationCMTime, setSelectionDurationCMTime, "selectionDurationCMTime", timeValue)
  CDK_ROLL_KEY(MediaTime, posterCMTime, setPosterCMTime, "posterCMTime", timeValue)
  CDK_ROLL_KEY(QString, trtString, setTrtString, "trtString", stringValue)
  CDK_ROLL_KEY(bool, markOutPrecedesMarkIn, setMarkOutPrecedesMarkIn, "markOutPrecedesMarkIn", boolValue)
  CDK_ROLL_KEY(double, selectionDuration, setSelectionDuration, "selectionDuration", doubleValue)
  // Mirrors
  CDK_ROLL_KEY(QByteArray, posterImageData, setPosterImageData, "posterImageData", dataValue)
  CDK_ROLL_KEY(QByteArray, backgroundColorData, setBackgroundColorData, "backgroundColorData", dataValue)
  // Playback flags
  CDK_ROLL_KEY(bool, freeze, setFreeze, "freeze", boolValue)
  CDK_ROLL_KEY(bool, loop, setLoop, "loop", boolValue)
  CDK_ROLL_KEY(bool, link, setLink, "link", boolValue)
  CDK_ROLL_KEY(bool, inProgram, setInProgram, "inProgram", boolValue)
  CDK_ROLL_KEY(qint64, previewDisplaysPoster, setPreviewDisplaysPoster, "previewDisplaysPoster", integerValue)
  CDK_ROLL_KEY(bool, fadeInFirst, setFadeInFirst, "fadeInFirst", boolValue)
  CDK_ROLL_KEY(bool, fadeOutLast, setFadeOutLast, "fadeOutLast", boolValue)
  CDK_ROLL_KEY(bool, fadeInEach, setFadeInEach, "fadeInEach", boolValue)
  CDK_ROLL_KEY(bool, fadeOutEach, setFadeOutEach, "fadeOutEach", boolValue)
  // Transitions and fades
  CDK_ROLL_KEY(float, transitionDuration, setTransitionDuration, "transitionDuration", floatValue)
  CDK_ROLL_KEY(float, loopDuration, setLoopDuration, "loopDuration", floatValue)
  CDK_ROLL_KEY(float, fadeInDuration, setFadeInDuration, "fadeInDuration", floatValue)
  CDK_ROLL_KEY(float, fadeOutDuration, setFadeOutDuration, "fadeOutDuration", floatValue)
  // Absent: no transition.
  CDK_ROLL_KEY(QString, transition, setTransition, "transition", stringValue)
  CDK_ROLL_KEY(QString, transitionTime, setTransitionTime, "transitionTime", stringValue)
  CDK_ROLL_KEY(bool, canHaveTransitionTime, setCanHaveTransitionTime, "canHaveTransitionTime", boolValue)
  CDK_ROLL_KEY(QString, viewTransitionDescription, setViewTransitionDescription, "viewTransitionDescription", stringValue)
  // Geometry and levels (absent: the reset value)
  CDK_ROLL_KEY(float, inputScale, setInputScale, "inputScale", floatValue)
  CDK_ROLL_KEY(float, inputAspectRatio, setInputAspectRatio, "inputAspectRatio", floatValue)
  CDK_ROLL_KEY(float, inputHPosition, setInputHPosition, "inputHPosition", floatValue)
  CDK_ROLL_KEY(float, inputVPosition, setInputVPosition, "inputVPosition", floatValue)
  CDK_ROLL_KEY(float, inputCropTop, setInputCropTop, "inputCropTop", floatValue)
  CDK_ROLL_KEY(float, inputCropBottom, setInputCropBottom, "inputCropBottom", floatValue)
  CDK_ROLL_KEY(float, inputCropLeft, setInputCropLeft, "inputCropLeft", floatValue)
  CDK_ROLL_KEY(float, inputCropRight, setInputCropRight, "inputCropRight", floatValue)
  CDK_ROLL_KEY(float, inputBrightness, setInputBrightness, "inputBrightness", floatValue)
  CDK_ROLL_KEY(float, inputExposure, setInputExposure, "inputExposure", floatValue)
  CDK_ROLL_KEY(float, inputSaturation, setInputSaturation, "inputSaturation", floatValue)
  CDK_ROLL_KEY(float, inputGamma, setInputGamma, "inputGamma", floatValue)
  CDK_ROLL_KEY(float, inputHue, setInputHue, "inputHue", floatValue)
  CDK_ROLL_KEY(float, inputAudioGain, setInputAudioGain, "inputAudioGain", floatValue)
  CDK_ROLL_KEY(float, inputDetail, setInputDetail, "inputDetail", floatValue)
  // Legacy attributes (kept, copied, never interpreted here)
  CDK_ROLL_KEY(double, markIn, setMarkIn, "markIn", doubleValue)
  CDK_ROLL_KEY(double, markOut, setMarkOut, "markOut", doubleValue)
  CDK_ROLL_KEY(double, absoluteDuration, setAbsoluteDuration, "absoluteDuration", doubleValue)
  CDK_ROLL_KEY(QByteArray, movieData, setMovieData, "movieData", dataValue)
  CDK_ROLL_KEY(qint64, width, setWidth, "width", integerValue)
  CDK_ROLL_KEY(qint64, height, setHeight, "height", integerValue)
  CDK_ROLL_KEY(QString, sizeString, setSizeString, "sizeString", stringValue)
  CDK_ROLL_KEY(MediaTime, posterFrameTime, setPosterFrameTime, "posterFrameTime", timeValue)
  CDK_ROLL_KEY(MediaTime, markOutFromEnd, setMarkOutFromEnd, "markOutFromEnd", timeValue)
  CDK_ROLL_KEY(QString, movieRef, setMovieRef, "movieRef", stringValue)

  // Object attributes with mirrors.
  QImage posterImage() const;
  // Scales to kPosterWidth wide (height by the image's aspect ratio), stores
  // it with notice and writes its PNG into posterImageData. A null image
  // clears both.
  void setPosterImage(const QImage& image);
  // Black when absent.
  QColor backgroundColor() const;
  // Stores the colour as RGB with notice, writes backgroundColorData and
  // tells the delegate documentEdited at once. An invalid colour clears both.
  void setBackgroundColor(const QColor& color);

  // Computed texts.
  QString nameLongString() const;     // "%@ - %@ - %@ -%@" of number, name, section, comment
  QString rollNumberAndName() const;  // "%@ - %@" of number, name
  QString description() const { return name(); }
  QString durationString() const { return counterString(selectionDurationCMTime()); }
  static QString counterStringFromCMTime(const MediaTime& t) { return counterString(t); }
  // Fades above 0 show their text in red.
  bool fadeInTextIsRed() const { return fadeInDuration() > 0; }
  bool fadeOutTextIsRed() const { return fadeOutDuration() > 0; }

  // Row text colours: missing clips grey, the clip on air red (also when
  // missing), others the named colour "TextColor"; a fade's text red while
  // its duration is above 0.
  QColor textColor() const;
  QColor fadeInTextColor() const;
  QColor fadeOutTextColor() const;
  static QColor systemRed();
  static QColor missingGrey();
  // Announces a change of textColor (the row recolours); nothing else.
  void createMovies() { announce(QStringLiteral("textColor")); }
  // Announces textColor; true exactly when the clip is missing and other is
  // not the clip itself.
  bool validate(const QVRRoll* other);

  // Recomputes the selection from the marks (run by the mark setters).
  void updateTrt();
  // "Delay %3.2f", "Mix %3.2f" or "Cut 0.00" of transitionDuration into
  // viewTransitionDescription.
  void updateViewTransitionDescription();

  // Restores posterImage and backgroundColor from their mirrors (the part of
  // a fetch that needs no media). A mirror that does not decode as exactly
  // its form counts as absent; an absent colour becomes black through its
  // setter, which marks the show edited. Answers true when it changed the
  // stored record (the show must be saved to keep that).
  bool restoreMirrors();
  // restoreMirrors of many rolls, their posters decoded on several threads.
  // True when any of them changed its stored record.
  static bool restoreMirrorsOf(const std::vector<std::shared_ptr<QVRRoll>>& rolls);
  // The legacy program also restores posterFrameTime, markOutFromEnd and
  // movieRef from their mirrors.
  void restoreLegacyMirrors();

  // The tracks of the roll, sorted by id (empty when detached).
  std::vector<std::shared_ptr<CDKTrack>> tracks() const;

  // Mirror forms. Colour: 16 bytes, float32 little-endian R, G, B, A, each
  // 0..1. Poster: PNG. Time: 24 bytes little-endian int64 value, int32
  // timescale, uint32 flags, int64 epoch.
  static QByteArray encodeColor(const QColor& c);
  static QColor decodeColor(const QByteArray& data);  // invalid QColor when not exactly that form
  static QByteArray encodePoster(const QImage& image);
  static QImage decodePoster(const QByteArray& data);  // null when not a PNG within the limits
  static QByteArray encodeTime(const MediaTime& t);
  static std::optional<MediaTime> decodeTime(const QByteArray& data);
  // The poster scaling: kPosterWidth wide, height = width x (source height /
  // source width) in single precision, the whole source drawn over
  // transparent.
  static QImage scaledPoster(const QImage& source);
  // The same scaling to size.width() wide (the height follows the source's
  // aspect ratio, not size.height()). Null for a source without width.
  static QImage imageScaledToSize(const QImage& source, const QSize& size);

 protected:
  bool prepareValue(int keyIndex, QVariant& value) override;
  void didStore(int keyIndex) override;

 private:
  // The (empty) player set-up hooks: the layers build their own players.
  void setupPreviewPlayersAndCompositions() {}
  void setupProgramPlayersAndCompositions() {}
  // The probe or check answered: what the clip holds of its media.
  void keepAsset(const media::ProbeResult& result);
  void markMissing();
  // The poster from its mirror (decoded: already decoded from the current
  // mirror, possibly null).
  void restorePoster(const QImage* decoded);
  bool restoreColour();
  void mediaCheckAnswered(quint64 generation, const media::ProbeResult& result);

  bool updating_ = false;
  std::shared_ptr<const RollAsset> asset_;
  std::atomic<bool> inUsePgmA_{false};
  std::atomic<bool> inUsePgmB_{false};
  // Each fetch starts a new check; answers of older ones are dropped.
  quint64 checkGeneration_ = 0;
  bool checking_ = false;
  // The check's still test accepted the file: a failing media check does
  // not turn it missing.
  bool stillAccepted_ = false;
  // The poster mirror the poster was last decoded from (a fetch after the
  // load does not decode it again).
  QByteArray decodedPosterData_;
};

#undef CDK_ROLL_KEY

}  // namespace cdk
