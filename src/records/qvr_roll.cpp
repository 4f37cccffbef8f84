/*
 * Works out whether a clip's file can be used and keeps the derived values of a roll in step with
 * its stored ones. A new clip passes through setupNewItem, which probes the file while the caller
 * waits. A clip from a show passes through setupFetchedItem, which restores poster and colour from
 * their byte mirrors, runs a short still test and leaves the rest to a background probe answered
 * in mediaCheckAnswered. Both paths raise checkGeneration_, which makes late answers recognisable.
 * Writes through setValue meet prepareValue before storing and didStore after it, while
 * setPrimitiveValue is used for restoring without those side effects.
 */
#include "records/qvr_roll.h"

#include "records/cdk_track.h"
#include "records/show_context.h"
#include "platform/log/log.h"
#include "platform/media/media_file.h"
#include "platform/media/poster_grabber.h"
#include "platform/media/still_image.h"
#include "platform/ui/resource_registry.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

namespace cdk {

namespace {

// Serves both the key table and resetValue(), so the two cannot disagree about a reset value.
const QHash<QString, QVariant>& resetValues() {
  static const QHash<QString, QVariant> values = {
      {QStringLiteral("inputScale"), 1.0f},      {QStringLiteral("inputAspectRatio"), 1.0f},
      {QStringLiteral("inputHPosition"), 0.0f},  {QStringLiteral("inputVPosition"), 0.0f},
      {QStringLiteral("inputCropTop"), 1.0f},    {QStringLiteral("inputCropBottom"), 0.0f},
      {QStringLiteral("inputCropLeft"), 0.0f},   {QStringLiteral("inputCropRight"), 1.0f},
      {QStringLiteral("inputBrightness"), 0.0f}, {QStringLiteral("inputExposure"), 0.0f},
      {QStringLiteral("inputSaturation"), 1.0f}, {QStringLiteral("inputGamma"), 1.0f},
      {QStringLiteral("inputHue"), 0.0f},        {QStringLiteral("inputAudioGain"), 1.0f},
  };
  return values;
}

// The array also holds the literal's closing zero, which is why decodePoster passes the length 8
// explicitly.
constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
// Largest poster side we decode; posters are 320 wide.
constexpr int kMaxPosterSide = 16384;

bool is(const KeyTable& t, int i, const char* key) { return t.at(i).key == QLatin1String(key); }

// An empty function stands for the real check. There is no lock, so installing a test and
// restoring clips belong on the same thread.
QVRRoll::StillTest& installedStillTest() {
  static QVRRoll::StillTest test;
  return test;
}

// Folders whose still test ran out of time, and until when they are left
// alone (main thread only).
QHash<QString, std::chrono::steady_clock::time_point>& stalledFolders() {
  static QHash<QString, std::chrono::steady_clock::time_point> folders;
  return folders;
}

// The still test of a clip being restored: nothing when its folder stalled
// recently or stalls now.
std::optional<bool> stillTestAtOnce(const QString& path) {
  // The folder is the unit that stalls: after one clip in it timed out, its neighbours skip the
  // test, while a subfolder counts as a folder of its own.
  const QString folder = QFileInfo(path).path();
  const auto now = std::chrono::steady_clock::now();
  auto& stalled = stalledFolders();
  if (auto it = stalled.find(folder); it != stalled.end()) {
    if (now < it.value()) return std::nullopt;
    stalled.erase(it);
  }
  const QVRRoll::StillTest& installed = installedStillTest();
  const std::optional<bool> answer = installed ? installed(path, QVRRoll::kStillTestTimeout)
                                               : media::checkStillImageFile(path, QVRRoll::kStillTestTimeout);
  if (!answer) {
    // The period runs from the time taken before the test. With a 1 second time-out and 30 seconds
    // of memory, the folder is tried again about 29 seconds after the time-out was noticed. Twenty
    // clips in one stalled folder thus cost one wait instead of twenty.
    stalled.insert(folder, now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(QVRRoll::kStalledFolderMemory)));
    log::console(QStringLiteral("The folder %1 does not answer; its clips are checked in the background").arg(folder));
  }
  return answer;
}

}  // namespace

QVRRoll::QVRRoll() : Record(keys()) {}

void QVRRoll::setStillTest(StillTest test) {
  installedStillTest() = std::move(test);
  // Verdicts reached by the previous test must not keep the new one from being asked.
  stalledFolders().clear();
}

const KeyTable& QVRRoll::keys() {
  static const KeyTable table(store::Entity::Roll,
                              {
                                  {"posterImage", QMetaType::fromType<QImage>()},
                                  {"backgroundColor", QMetaType::fromType<QColor>()},
                                  {"posterFrameTime", QMetaType::fromType<MediaTime>()},
                                  {"markOutFromEnd", QMetaType::fromType<MediaTime>()},
                                  {"movieRef", QMetaType::fromType<QString>()},
                              },
                              resetValues());
  return table;
}

const QStringList& QVRRoll::geometryKeys() {
  static const QStringList keys = {
      QStringLiteral("inputScale"),      QStringLiteral("inputAspectRatio"), QStringLiteral("inputHPosition"),
      QStringLiteral("inputVPosition"),  QStringLiteral("inputCropTop"),     QStringLiteral("inputCropBottom"),
      QStringLiteral("inputCropLeft"),   QStringLiteral("inputCropRight"),
  };
  return keys;
}

const QStringList& QVRRoll::levelKeys() {
  static const QStringList keys = {
      QStringLiteral("inputAudioGain"), QStringLiteral("inputBrightness"), QStringLiteral("inputExposure"),
      QStringLiteral("inputSaturation"), QStringLiteral("inputGamma"),     QStringLiteral("inputHue"),
  };
  return keys;
}

// A key without an entry gives 0, because an invalid QVariant converts to 0; inputDetail is such a
// key.
float QVRRoll::resetValue(const QString& key) { return resetValues().value(key).toFloat(); }

// Looked up through the context at every call, so callers have to test for null each time.
RollDelegate* QVRRoll::delegate() const { return context() ? context()->rollDelegate() : nullptr; }

// ---- life cycle and media

void QVRRoll::awakeFromInsert() {
  setInUsePgmA(false);
  setInUsePgmB(false);
}

void QVRRoll::awakeFromFetch() {
  setInUsePgmA(false);
  setInUsePgmB(false);
  setupFetchedItem();
}

// The asset is filled in completely before setAsset publishes it atomically, so a reader on
// another thread gets either the old asset or the finished new one.
void QVRRoll::keepAsset(const media::ProbeResult& result) {
  auto a = std::make_shared<RollAsset>();
  a->path = result.path.isEmpty() ? path() : result.path;
  a->uri = result.uri;
  a->info = result;
  setAsset(std::move(a));
}

// Leaves hasVideo alone; callers in setupNewItem clear it themselves. A failed background check
// does not come here, so it keeps the stored hasImage.
void QVRRoll::markMissing() {
  setHasImage(false);
  setIsValid(false);
  setIsMissing(true);
}

void QVRRoll::setupNewItem() {
  // A probe supersedes any background check still running.
  ++checkGeneration_;
  checking_ = false;
  stillAccepted_ = false;
  // Validity is assumed from here on, and markMissing withdraws it on the paths that fail.
  setIsValid(true);
  const QString file = path();
  // Not a local file: nothing can be opened, so the clip is missing (not
  // valid with no flags at all).
  if (!media::isLocalFilePath(file)) {
    setAsset(nullptr);
    setHasVideo(false);
    markMissing();
    return;
  }
  const media::ProbeResult r = media::MediaProbe::shared().probe(file, kMediaTimeout);
  // Kept whatever the status, so a non-null asset() does not by itself mean that the media can be
  // played.
  keepAsset(r);
  if (r.status == media::ProbeStatus::NotLocalFile) {
    setHasVideo(false);
    markMissing();
    return;
  }
  const bool loaded = r.ok() && !r.isStillImage;
  if (!loaded) {
    // The duration could not be had (also a still, which has none): the
    // still test below decides.
    if (r.status != media::ProbeStatus::Ok) setIsMissing(false);
  } else {
    const MediaTime d = r.duration;
    setMarkInCMTime(d.isValid() ? MediaTime::make(0, d.timescale) : MediaTime::invalid());
    setMarkOutCMTime(d);
    setAbsoluteDurationCMTime(d);
    updateTrt();
    if (r.hasVideo) {
      setHasVideo(true);
      setHasImage(false);
      // Integer halving drops an odd tick: a duration of 1001 at timescale 100 gives 500 at 100,
      // which is 5 seconds.
      const MediaTime p = d.isNumeric() ? MediaTime::make(d.value / 2, d.timescale) : MediaTime::invalid();
      // A picture without width, or a grab that fails, leaves no poster.
      QImage frame;
      if (r.width > 0 && r.height > 0 && p.isValid())
        frame = media::PosterGrabber::shared().grabFrame(file, p, kPosterWidth, kMediaTimeout);
      setPosterCMTime(p);
      setPosterImage(frame.width() > 0 ? frame : QImage());
      setIsMissing(false);
      setupPreviewPlayersAndCompositions();
      setupProgramPlayersAndCompositions();
      return;
    }
    // Files with a picture track have returned above. Media with neither picture nor sound falls
    // through to the still image attempt.
    if (r.hasAudio) {
      setHasVideo(false);
      setHasAudio(true);
      setHasImage(false);
      setPosterImage(namedImage(QStringLiteral("AudioOnly")));
      setIsMissing(false);
      setupPreviewPlayersAndCompositions();
      setupProgramPlayersAndCompositions();
      return;
    }
  }
  // Still image.
  setHasVideo(false);
  // After a probe that failed, the file is not opened a second time; the null image leads straight
  // to markMissing.
  const QImage still = r.status == media::ProbeStatus::Ok ? media::loadStillImage(file) : QImage();
  if (!still.isNull()) {
    // Has to come before updateTrt below, which reads hasImage to give a still the selection
    // duration 0.
    setHasImage(true);
    setFreeze(true);
    setIsMissing(false);
    updateTrt();
    setPosterImage(still);
  } else {
    markMissing();
  }
}

void QVRRoll::setupFetchedItem() {
  restoreMirrors();
  announce(QStringLiteral("fadeInTextColor"));
  announce(QStringLiteral("fadeOutTextColor"));

  // The callback keeps this number by value. If a clip is fetched twice, giving checks 1 and 2, a
  // late answer to check 1 finds checkGeneration_ at 2 and is dropped.
  const quint64 generation = ++checkGeneration_;
  checking_ = false;
  stillAccepted_ = false;
  setIsValid(false);
  const QString file = path();
  if (!media::isLocalFilePath(file)) {
    setAsset(nullptr);
    setIsMissing(true);
    return;
  }
  // Set after the local path test, so a clip for which no check is started does not report one as
  // running.
  checking_ = true;
  media::MediaProbe::shared().probeAsync(file, kMediaTimeout, this, [this, generation](media::ProbeResult r) {
    mediaCheckAnswered(generation, r);
  });
  // At once, without waiting for the check: a still is valid now; anything
  // else shows as missing until its check answers.
  if (stillTestAtOnce(file).value_or(false)) {
    stillAccepted_ = true;
    setIsValid(true);
    setIsMissing(false);
    // A still whose background check succeeds as well is reported again from mediaCheckAnswered,
    // so the delegate has to cope with two calls for one fetch.
    if (RollDelegate* d = delegate()) d->rollStatusChanged(this);
  } else {
    setIsMissing(true);
  }
}

// Success settles the clip as valid and present and tells the delegate. Failure keeps the asset as
// it was, leaves isValid at the false set by setupFetchedItem and does not tell the delegate.
void QVRRoll::mediaCheckAnswered(quint64 generation, const media::ProbeResult& r) {
  // A check superseded by a later fetch or probe, or one whose clip was
  // deleted or whose show was closed, is dropped.
  if (generation != checkGeneration_) return;
  // Cleared after the generation test, because a stale answer must not end the newer check, and
  // before the context test, so that a detached roll stops reporting a running check.
  checking_ = false;
  if (!context()) return;
  if (r.ok()) {
    // The asset and both flags are in place before the delegate is told, since it may read them at
    // once.
    keepAsset(r);
    setIsMissing(false);
    setIsValid(true);
    setupPreviewPlayersAndCompositions();
    setupProgramPlayersAndCompositions();
    if (RollDelegate* d = delegate()) d->rollStatusChanged(this);
    return;
  }
  // The still test already found a picture there: it stays valid.
  if (stillAccepted_) return;
  setIsMissing(true);
}

QColor QVRRoll::systemRed() { return QColor(255, 59, 48); }
QColor QVRRoll::missingGrey() { return QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f); }

QColor QVRRoll::textColor() const {
  if (inProgram()) return systemRed();
  if (isMissing()) return missingGrey();
  return namedColor(QStringLiteral("TextColor"));
}

QColor QVRRoll::fadeInTextColor() const {
  return fadeInTextIsRed() ? systemRed() : namedColor(QStringLiteral("TextColor"));
}

QColor QVRRoll::fadeOutTextColor() const {
  return fadeOutTextIsRed() ? systemRed() : namedColor(QStringLiteral("TextColor"));
}

bool QVRRoll::validate(const QVRRoll* other) {
  announce(QStringLiteral("textColor"));
  return isMissing() && other != this;
}

QImage QVRRoll::posterImage() const { return value(QStringLiteral("posterImage")).value<QImage>(); }

// Scaling and the PNG mirror are not done here but in prepareValue and didStore. A null image is
// passed as an invalid variant so that the key counts as absent.
void QVRRoll::setPosterImage(const QImage& image) {
  setValue(QStringLiteral("posterImage"), image.isNull() ? QVariant() : QVariant(image));
}

QColor QVRRoll::backgroundColor() const {
  const QVariant v = value(QStringLiteral("backgroundColor"));
  return v.isValid() ? v.value<QColor>() : QColor(Qt::black);
}

void QVRRoll::setBackgroundColor(const QColor& color) {
  setValue(QStringLiteral("backgroundColor"), color.isValid() ? QVariant(color) : QVariant());
}

QString QVRRoll::nameLongString() const {
  // All four texts go in through a single arg call. With chained calls, a clip named "Take %3"
  // would have its own text replaced by the section.
  return QStringLiteral("%1 - %2 - %3 -%4").arg(number(), name(), section(), comment());
}

QString QVRRoll::rollNumberAndName() const { return QStringLiteral("%1 - %2").arg(number(), name()); }

// Takes mark out minus mark in: marks at 2 s and 5 s give 3 s, and marks at 5 s and 2 s give -3 s
// and set markOutPrecedesMarkIn. None of the keys written here is a mark, so didStore does not
// lead back into this method.
void QVRRoll::updateTrt() {
  if (hasImage()) {
    setSelectionDuration(0.0);
    return;
  }
  const MediaTime s = markOutCMTime() - markInCMTime();
  setSelectionDurationCMTime(s);
  setMarkOutPrecedesMarkIn(s.seconds() < 0);
  setTrtString(counterString(s));
}

// The sign selects the wording: 0.25 gives "Delay 0.25" and -1.5 gives "Mix 1.50". didStore does
// not run this when transitionDuration changes, so the caller has to.
void QVRRoll::updateViewTransitionDescription() {
  const float t = transitionDuration();
  QString text;
  if (t > 0)
    text = QStringLiteral("Delay %1").arg(double(t), 3, 'f', 2);
  else if (t < 0)
    text = QStringLiteral("Mix %1").arg(double(-t), 3, 'f', 2);
  else
    text = QStringLiteral("Cut 0.00");
  setViewTransitionDescription(text);
}

// May replace the value about to be stored, or refuse the store by returning false.
bool QVRRoll::prepareValue(int i, QVariant& v) {
  const KeyTable& t = keyTable();
  if (is(t, i, "freeze")) {
    // A still stays frozen. Clearing the key is refused too, as an invalid variant reads as false,
    // so hasImage must be cleared before freeze can be.
    if (hasImage() && !v.toBool()) {
      log::console(QStringLiteral("skip freeze"));
      return false;
    }
  } else if (is(t, i, "posterImage")) {
    if (v.isValid()) {
      // Done here rather than in setPosterImage so that a write by key is scaled as well. An image
      // that cannot be scaled is stored as absent.
      const QImage scaled = scaledPoster(v.value<QImage>());
      v = scaled.isNull() ? QVariant() : QVariant(scaled);
    }
  } else if (is(t, i, "backgroundColor")) {
    if (v.isValid()) {
      const QColor c = v.value<QColor>();
      // Converted to RGB so that the object in memory has the same form as its mirror, which holds
      // R, G, B and A.
      v = c.isValid() ? QVariant(c.toRgb()) : QVariant();
    }
  }
  return true;
}

// Runs the consequences of a stored value. None of the keys written from here has a branch of its
// own, so the chain ends after one further step; a new branch must keep that true.
void QVRRoll::didStore(int i) {
  const KeyTable& t = keyTable();
  const QString& key = t.at(i).key;
  if (key == QLatin1String("markIn") || key == QLatin1String("markOut") || key == QLatin1String("markInCMTime") ||
      key == QLatin1String("markOutCMTime")) {
    updateTrt();
  } else if (key == QLatin1String("name") || key == QLatin1String("number") || key == QLatin1String("section") ||
             key == QLatin1String("comment")) {
    if (RollDelegate* d = delegate()) d->documentEditedLater(this);
  } else if (key == QLatin1String("posterImage")) {
    // Read back after storing, so the mirror is encoded from the scaled poster and not from the
    // image the caller passed.
    const QImage image = posterImage();
    // An image that can not be encoded leaves no mirror.
    const QByteArray png = image.isNull() ? QByteArray() : encodePoster(image);
    setValue(QStringLiteral("posterImageData"), png.isEmpty() ? QVariant() : QVariant(png));
  } else if (key == QLatin1String("backgroundColor")) {
    const QVariant c = value(QStringLiteral("backgroundColor"));
    setValue(QStringLiteral("backgroundColorData"),
             c.isValid() ? QVariant(encodeColor(c.value<QColor>())) : QVariant());
    if (RollDelegate* d = delegate()) d->documentEdited(this);
  } else if (key == QLatin1String("transition")) {
    // Setting a transition overwrites transitionTime with "Min", so code that writes both keys has
    // to write transition first.
    const bool set = hasValue(QStringLiteral("transition"));
    setValue(QStringLiteral("transitionTime"), set ? QVariant(QStringLiteral("Min")) : QVariant());
    setCanHaveTransitionTime(set);
  } else if (key == QLatin1String("link")) {
    setCanHaveTransitionTime(link());
  } else if (key == QLatin1String("inProgram") || key == QLatin1String("isMissing")) {
    announce(QStringLiteral("textColor"));
  } else if (key == QLatin1String("fadeInDuration")) {
    announce(QStringLiteral("fadeInTextColor"));
  } else if (key == QLatin1String("fadeOutDuration")) {
    announce(QStringLiteral("fadeOutTextColor"));
  } else if (key == QLatin1String("posterFrameTime") || key == QLatin1String("markOutFromEnd")) {
    const QVariant tv = primitiveValue(key);
    // The mirror's key is the attribute's key plus "Data", as in posterFrameTimeData;
    // restoreLegacyMirrors reads the same names.
    const QString mirror = key + QStringLiteral("Data");
    setValue(mirror, tv.isValid() ? QVariant(encodeTime(tv.value<MediaTime>())) : QVariant());
  } else if (key == QLatin1String("movieRef")) {
    setValue(QStringLiteral("movieRefData"), hasValue(key) ? QVariant(movieRef().toUtf8()) : QVariant());
  }
}

void QVRRoll::restorePoster(const QImage* decoded) {
  // Stored directly, not through the setter (no re-scaling, no
  // re-encoding), and decoded again only when its mirror changed since.
  const QByteArray posterData = posterImageData();
  if (posterData.isEmpty()) {
    setPrimitiveValue(QStringLiteral("posterImage"), QVariant());
    // Forgotten together with the poster, so that the same bytes are decoded again if they come
    // back.
    decodedPosterData_.clear();
    return;
  }
  // The hasValue test matters when decoding failed: the bytes are remembered but there is no
  // poster, so the next fetch tries again.
  if (!decoded && posterData == decodedPosterData_ && hasValue(QStringLiteral("posterImage"))) return;
  const QImage poster = decoded ? *decoded : decodePoster(posterData);
  if (poster.isNull()) log::console(QStringLiteral("Error unarchiving image: not a PNG picture within the limits"));
  setPrimitiveValue(QStringLiteral("posterImage"), poster.isNull() ? QVariant() : QVariant(poster));
  decodedPosterData_ = posterData;
}

bool QVRRoll::restoreMirrorsOf(const std::vector<std::shared_ptr<QVRRoll>>& rolls) {
  // Decoding the posters is most of the work of opening a large show: spread
  // it over a few threads (decoding touches nothing but its own data), then
  // store on this thread.
  const size_t n = rolls.size();
  std::vector<QByteArray> data(n);
  // Taken on the calling thread, so the workers deal with byte arrays and do not touch a roll.
  for (size_t i = 0; i < n; ++i) data[i] = rolls[i]->posterImageData();
  std::vector<QImage> decoded(n);
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The shared counter hands each index to one thread, which alone writes that element of
    // decoded. Threads that meet small posters simply take more of them.
    for (size_t i = next++; i < n; i = next++)
      if (!data[i].isEmpty()) decoded[i] = decodePoster(data[i]);
  };
  // One thread for each 64 rolls begun, up to the core count and at most 8. With 8 cores, 64 rolls
  // use 1 thread, 65 use 2 and 500 use 8. A hardware_concurrency of 0, meaning unknown, counts as
  // 1.
  const size_t threads = std::min<size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u), (n + 63) / 64);
  std::vector<std::thread> workers;
  // Starts at 1 because the calling thread does a share of the work itself.
  for (size_t t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads then; this one does the rest
    }
  }
  work();
  // The workers use data, decoded and next by reference, so they must have ended before the
  // results are read and the locals go away.
  for (auto& w : workers) w.join();
  bool changed = false;
  for (size_t i = 0; i < n; ++i) {
    rolls[i]->restorePoster(&decoded[i]);
    // restoreColour stands on the left of the || so that it still runs for the remaining rolls
    // once changed is true.
    changed = rolls[i]->restoreColour() || changed;
  }
  return changed;
}

bool QVRRoll::restoreMirrors() {
  restorePoster(nullptr);
  return restoreColour();
}

bool QVRRoll::restoreColour() {
  bool changed = false;
  const QColor colour = decodeColor(backgroundColorData());
  if (colour.isValid()) {
    // Stored without the setter, so that opening an intact show does not mark it edited.
    setPrimitiveValue(QStringLiteral("backgroundColor"), colour);
  } else {
    setBackgroundColor(Qt::black);
    changed = true;
  }
  return changed;
}

// Bypasses the setters, so the mirrors are not written again. A time mirror of the wrong length
// leaves its attribute absent, while one of 24 bytes that encodes an invalid time stores an
// invalid time.
void QVRRoll::restoreLegacyMirrors() {
  const auto pft = decodeTime(dataValue(QStringLiteral("posterFrameTimeData")));
  setPrimitiveValue(QStringLiteral("posterFrameTime"), pft ? QVariant::fromValue(*pft) : QVariant());
  const auto mofe = decodeTime(dataValue(QStringLiteral("markOutFromEndData")));
  setPrimitiveValue(QStringLiteral("markOutFromEnd"), mofe ? QVariant::fromValue(*mofe) : QVariant());
  const QByteArray ref = dataValue(QStringLiteral("movieRefData"));
  // An empty mirror and an absent one both read as empty bytes; hasValue keeps an empty reference
  // apart from none.
  setPrimitiveValue(QStringLiteral("movieRef"),
                    hasValue(QStringLiteral("movieRefData")) ? QVariant(QString::fromUtf8(ref)) : QVariant());
}

std::vector<std::shared_ptr<CDKTrack>> QVRRoll::tracks() const {
  return context() ? context()->tracksOf(this) : std::vector<std::shared_ptr<CDKTrack>>{};
}

// The float bits are copied into integers so that the byte order is the same on every machine.
// Opaque black gives twelve zero bytes followed by 00 00 80 3F, the alpha of 1.0.
QByteArray QVRRoll::encodeColor(const QColor& c) {
  const QColor rgb = c.toRgb();
  const float parts[4] = {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
  QByteArray out(16, '\0');
  for (int i = 0; i < 4; ++i) {
    quint32 bits;
    std::memcpy(&bits, &parts[i], 4);
    qToLittleEndian(bits, out.data() + 4 * i);
  }
  return out;
}

QColor QVRRoll::decodeColor(const QByteArray& data) {
  if (data.size() != 16) return QColor();
  float parts[4];
  for (int i = 0; i < 4; ++i) {
    const quint32 bits = qFromLittleEndian<quint32>(data.constData() + 4 * i);
    std::memcpy(&parts[i], &bits, 4);
    // NaN fails both range comparisons and would get through without the isfinite test. One bad
    // component rejects the whole colour, which restoreColour then treats like a missing mirror.
    if (!std::isfinite(parts[i]) || parts[i] < 0.0f || parts[i] > 1.0f) return QColor();
  }
  return QColor::fromRgbF(parts[0], parts[1], parts[2], parts[3]);
}

QByteArray QVRRoll::encodePoster(const QImage& image) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  // Bytes already written by a failed encoding are discarded; didStore takes the empty array as no
  // mirror.
  if (!writer.write(image)) return QByteArray();
  return out;
}

QImage QVRRoll::decodePoster(const QByteArray& data) {
  if (!data.startsWith(QByteArray(kPngSignature, 8))) return QImage();
  // QBuffer wants a pointer to a non-const array. The copy shares its bytes with data, so this is
  // cheap.
  QByteArray copy = data;
  QBuffer buffer(&copy);
  if (!buffer.open(QIODevice::ReadOnly)) return QImage();
  QImageReader reader(&buffer, "png");
  // With both kinds of detection off, the reader keeps to the PNG format named above.
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  reader.setAllocationLimit(kPosterAllocationLimitMB);
  const QSize size = reader.size();
  // The size is known before the pixels are decoded. This test stops long thin pictures: 20000 x
  // 10 needs under 1 MB but is too wide. The allocation limit stops large areas: 16384 x 16384 at
  // 4 bytes a pixel passes here but would need 1024 MB.
  if (!size.isValid() || size.width() > kMaxPosterSide || size.height() > kMaxPosterSide) return QImage();
  QImage image;
  if (!reader.read(&image)) return QImage();
  return image;
}

// Fields are written one by one at offsets 0, 8, 12 and 16, independent of struct padding and byte
// order. For 5 seconds as 3000 at timescale 600, the value starts B8 0B and the timescale 58 02.
QByteArray QVRRoll::encodeTime(const MediaTime& t) {
  QByteArray out(24, '\0');
  qToLittleEndian(qint64(t.value), out.data());
  qToLittleEndian(qint32(t.timescale), out.data() + 8);
  qToLittleEndian(quint32(t.flags), out.data() + 12);
  qToLittleEndian(qint64(t.epoch), out.data() + 16);
  return out;
}

std::optional<MediaTime> QVRRoll::decodeTime(const QByteArray& data) {
  if (data.size() != 24) return std::nullopt;
  MediaTime t{qFromLittleEndian<qint64>(data.constData()), qFromLittleEndian<qint32>(data.constData() + 8),
              qFromLittleEndian<quint32>(data.constData() + 12), qFromLittleEndian<qint64>(data.constData() + 16)};
  // Stray numbers beside flags that do not mark a valid time are dropped, so such times come back
  // in one uniform form.
  if (!t.isValid()) t = MediaTime::invalid();
  return t;
}

QImage QVRRoll::scaledPoster(const QImage& source) { return imageScaledToSize(source, QSize(kPosterWidth, kPosterWidth)); }

QImage QVRRoll::imageScaledToSize(const QImage& source, const QSize& size) {
  const int width = size.width();
  if (source.isNull() || source.width() <= 0 || width <= 0 || width > kMaxPosterSide) return QImage();
  const float ratio = float(source.height()) / float(source.width());
  // A 1920 x 1080 source at width 320 gives 180. A 10000 x 10 source gives 0.32, which rounds to 0
  // and is raised to 1, as an image needs a row. A very tall source is cut to 16384 and drawn
  // squeezed, which keeps a poster within the side limit of decodePoster.
  const int height = std::clamp(int(std::lround(float(width) * ratio)), 1, kMaxPosterSide);
  QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return QImage();
  // A new QImage has undefined pixels, which would show through wherever the source is
  // transparent.
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawImage(QRect(0, 0, width, height), source);
  p.end();
  return out;
}

}  // namespace cdk
