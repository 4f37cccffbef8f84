/*
 * Keeps a clip's values by key and derives whatever hangs on them. Incoming values pass through
 * prepareValue, which can rewrite or refuse them, while didStore follows up a stored key by
 * updating durations, texts, flags and notices. The poster, background colour, times and movie
 * reference each have a byte mirror under a key ending in "Data", written by didStore with the
 * encode functions. restoreMirrors and restoreLegacyMirrors go the other way, decoding the mirrors
 * and setting the live values directly. Each encode and decode pair must therefore agree on its
 * byte layout.
 */
#include "document/qvr_roll.h"

#include "document/cdk_track.h"
#include "document/show_context.h"
#include "platform/log/log.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace cdk {

namespace {

// Built once on first use and shared by the key table and resetValue. The crop edges reset to left
// 0, right 1, bottom 0 and top 1, which spans the whole unit square, so top and right are
// positions rather than amounts cut off.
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

// The literal holds the eight signature bytes plus a terminating NUL, so comparisons must pass the
// length 8 explicitly.
constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
// Largest poster side we decode; posters are 320 wide.
constexpr int kMaxPosterSide = 16384;

bool is(const KeyTable& t, int i, const char* key) { return t.at(i).key == QLatin1String(key); }

}  // namespace

QVRRoll::QVRRoll() : Record(keys()) {}

const KeyTable& QVRRoll::keys() {
  // These five keys hold live Qt or media types; didStore writes the byte form of each one beside
  // it.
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

// This list and levelKeys share no key and together cover the fourteen keys of resetValues. A key
// added to one list needs a reset value there too, or resetValue answers 0 for it.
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

// An unknown key answers 0, because an absent entry is an invalid QVariant and converts to 0.
float QVRRoll::resetValue(const QString& key) { return resetValues().value(key).toFloat(); }

// Null while the clip belongs to no context, so callers test it before each notice.
RollDelegate* QVRRoll::delegate() const { return context() ? context()->rollDelegate() : nullptr; }

QImage QVRRoll::posterImage() const { return value(QStringLiteral("posterImage")).value<QImage>(); }

// A null image is stored as an invalid value, which gives "no poster" a single form that didStore
// can turn into an absent mirror.
void QVRRoll::setPosterImage(const QImage& image) {
  setValue(QStringLiteral("posterImage"), image.isNull() ? QVariant() : QVariant(image));
}

// An unset colour reads as opaque black, so a caller can't tell it from a stored black here.
QColor QVRRoll::backgroundColor() const {
  const QVariant v = value(QStringLiteral("backgroundColor"));
  return v.isValid() ? v.value<QColor>() : QColor(Qt::black);
}

void QVRRoll::setBackgroundColor(const QColor& color) {
  setValue(QStringLiteral("backgroundColor"), color.isValid() ? QVariant(color) : QVariant());
}

// One arg call fills all four places in a single pass, so a "%1" typed into a name or comment
// stays as text.
QString QVRRoll::nameLongString() const {
  return QStringLiteral("%1 - %2 - %3 -%4").arg(number(), name(), section(), comment());
}

QString QVRRoll::rollNumberAndName() const { return QStringLiteral("%1 - %2").arg(number(), name()); }

// A still image gets duration zero and leaves the order flag and the counter text as they were.
// For other clips the length is mark out minus mark in: in at 10 s and out at 4 s gives -6 s,
// which is stored as it is and raises the flag.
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

// May replace v in place; false refuses the value. Keys without a branch pass unchanged, and so
// does an invalid v for the poster or colour, which clears them.
bool QVRRoll::prepareValue(int i, QVariant& v) {
  const KeyTable& t = keyTable();
  if (is(t, i, "freeze")) {
    // A still image can't be unfrozen: false is refused, while true goes through.
    if (hasImage() && !v.toBool()) {
      log::console(QStringLiteral("skip freeze"));
      return false;
    }
  } else if (is(t, i, "posterImage")) {
    if (v.isValid()) {
      // Brings the poster to the fixed width before it is kept. If scaling fails, v becomes
      // invalid and the poster is cleared rather than kept at its original size.
      const QImage scaled = scaledPoster(v.value<QImage>());
      v = scaled.isNull() ? QVariant() : QVariant(scaled);
    }
  } else if (is(t, i, "backgroundColor")) {
    if (v.isValid()) {
      const QColor c = v.value<QColor>();
      // Converts colours given in another model, such as HSV, to RGB, the form encodeColor writes.
      v = c.isValid() ? QVariant(c.toRgb()) : QVariant();
    }
  }
  return true;
}

// Runs the consequences of a stored key. The mirror keys and transitionTime set from here match no
// branch of their own, so those writes don't set off a further round.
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
    // Reads the poster back from the record, so the mirror is encoded from the stored image and
    // not from what a caller handed in.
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
    // Storing a transition puts transitionTime back to "Min" whatever it held before; clearing the
    // transition clears the time as well.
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
    // posterFrameTime goes to posterFrameTimeData and markOutFromEnd to markOutFromEndData, the
    // names restoreLegacyMirrors reads.
    const QString mirror = key + QStringLiteral("Data");
    setValue(mirror, tv.isValid() ? QVariant(encodeTime(tv.value<MediaTime>())) : QVariant());
  } else if (key == QLatin1String("movieRef")) {
    setValue(QStringLiteral("movieRefData"), hasValue(key) ? QVariant(movieRef().toUtf8()) : QVariant());
  }
}

// Answers true when a colour had to be supplied, meaning the record now differs from what was
// loaded. A poster that can't be decoded is left unset without counting as a change, and its bytes
// stay untouched.
bool QVRRoll::restoreMirrors() {
  bool changed = false;
  // Poster: stored directly, not through the setter (no re-scaling, no
  // re-encoding).
  const QImage poster = decodePoster(posterImageData());
  setPrimitiveValue(QStringLiteral("posterImage"), poster.isNull() ? QVariant() : QVariant(poster));
  const QColor colour = decodeColor(backgroundColorData());
  if (colour.isValid()) {
    setPrimitiveValue(QStringLiteral("backgroundColor"), colour);
  } else {
    // Uses the setter, unlike the branch above, so that the default black also gets its byte
    // mirror.
    setBackgroundColor(Qt::black);
    changed = true;
  }
  return changed;
}

// Two failures stay distinct for the times: bytes of the wrong length leave the value unset, while
// 24 bytes holding an invalid time restore an invalid MediaTime.
void QVRRoll::restoreLegacyMirrors() {
  const auto pft = decodeTime(dataValue(QStringLiteral("posterFrameTimeData")));
  setPrimitiveValue(QStringLiteral("posterFrameTime"), pft ? QVariant::fromValue(*pft) : QVariant());
  const auto mofe = decodeTime(dataValue(QStringLiteral("markOutFromEndData")));
  setPrimitiveValue(QStringLiteral("markOutFromEnd"), mofe ? QVariant::fromValue(*mofe) : QVariant());
  const QByteArray ref = dataValue(QStringLiteral("movieRefData"));
  setPrimitiveValue(QStringLiteral("movieRef"),
                    hasValue(QStringLiteral("movieRefData")) ? QVariant(QString::fromUtf8(ref)) : QVariant());
}

std::vector<std::shared_ptr<CDKTrack>> QVRRoll::tracks() const {
  return context() ? context()->tracksOf(this) : std::vector<std::shared_ptr<CDKTrack>>{};
}

// Writes red, green, blue and alpha as four little-endian 32-bit floats, 16 bytes in all. An alpha
// of 1.0 is 0x3F800000, so opaque colours end in 00 00 80 3F.
QByteArray QVRRoll::encodeColor(const QColor& c) {
  const QColor rgb = c.toRgb();
  const float parts[4] = {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
  QByteArray out(16, '\0');
  for (int i = 0; i < 4; ++i) {
    quint32 bits;
    // memcpy takes the float's bit pattern without breaking the aliasing rules; a cast to quint32
    // would convert the number instead.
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
    // The finite test must stay beside the range tests, since NaN compares false with both bounds
    // and would pass them.
    if (!std::isfinite(parts[i]) || parts[i] < 0.0f || parts[i] > 1.0f) return QColor();
  }
  return QColor::fromRgbF(parts[0], parts[1], parts[2], parts[3]);
}

QByteArray QVRRoll::encodePoster(const QImage& image) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  // An empty array signals failure, and didStore then leaves the poster without a mirror.
  if (!writer.write(image)) return QByteArray();
  return out;
}

QImage QVRRoll::decodePoster(const QByteArray& data) {
  // Refuses other data before any image reader sees it. With both detection settings off below,
  // only the PNG format is tried.
  if (!data.startsWith(QByteArray(kPngSignature, 8))) return QImage();
  QByteArray copy = data;
  QBuffer buffer(&copy);
  if (!buffer.open(QIODevice::ReadOnly)) return QImage();
  QImageReader reader(&buffer, "png");
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  reader.setAllocationLimit(kPosterAllocationLimitMB);
  // Takes the size from the header, before the pixels are decoded, so an oversized picture is
  // refused without allocating it. A side of 16384 passes, 16385 doesn't.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxPosterSide || size.height() > kMaxPosterSide) return QImage();
  QImage image;
  if (!reader.read(&image)) return QImage();
  return image;
}

// Layout, little-endian: value in bytes 0 to 7, timescale 8 to 11, flags 12 to 15, epoch 16 to 23.
// decodeTime reads the same offsets.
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
  // Folds every invalid combination into the one standard invalid time, dropping leftover numbers.
  if (!t.isValid()) t = MediaTime::invalid();
  return t;
}

QImage QVRRoll::scaledPoster(const QImage& source) {
  if (source.isNull() || source.width() <= 0) return QImage();
  const float ratio = float(source.height()) / float(source.width());
  // 1920 x 1080 gives 320 x 0.5625 = 180 lines. A very flat image would round to 0 and is held at
  // 1; a very tall one stops at the largest side decodePoster accepts, so its mirror can be read
  // back.
  const int height = std::clamp(int(std::lround(float(kPosterWidth) * ratio)), 1, kMaxPosterSide);
  QImage out(kPosterWidth, height, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return QImage();
  // A new QImage holds uninitialised memory, and blending a translucent source over it would show
  // that.
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawImage(QRect(0, 0, kPosterWidth, height), source);
  // The painter has to let go of the image before it is returned.
  p.end();
  return out;
}

}  // namespace cdk
