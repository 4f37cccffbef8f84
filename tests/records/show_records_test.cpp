/*
 * Checks that show and roll records store values set by typed setter or by key, announce changes,
 * and rebuild colours, posters, times and movie references from stored bytes. The delegate mocks
 * are strict, so a call without an expectation fails the test, and expectations must be set before
 * the setter that triggers them. Mirror tests plant raw bytes with setPrimitiveValue, then call
 * restoreMirrors or restoreLegacyMirrors and read the typed values back. The PNG helpers re-sign
 * an altered header, so a refusal comes from the claimed size and not from a broken checksum.
 */
#include "records/show_context.h"
#include "platform/log/log.h"

#include <QBuffer>
#include <QImageWriter>
#include <QSignalSpy>
#include <QtEndian>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace cdk;
using ::testing::_;
using ::testing::FloatEq;
using ::testing::StrictMock;

namespace {

// Bitwise CRC-32 as PNG chunks use it: the register starts as all ones, takes each byte low bit
// first, and is inverted at the end.
quint32 crc32(const QByteArray& data) {
  quint32 c = 0xffffffffu;
  for (char ch : data) {
    c ^= quint8(ch);
    // The bracket is all ones when the low bit of c is set and zero otherwise, so the polynomial
    // is mixed in without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// A well-formed PNG whose header claims a picture of w x h.
QByteArray pngClaiming(const QByteArray& png, quint32 w, quint32 h) {
  // The input must start with the 8-byte signature and the IHDR chunk. That puts the chunk type at
  // bytes 12 to 15, the width at 16, the height at 20 and the checksum at 29.
  QByteArray out = png;
  qToBigEndian(w, out.data() + 16);
  qToBigEndian(h, out.data() + 20);
  // This has to follow both size writes, because the checksum covers bytes 12 to 28 and so
  // includes them. The chunk's length field at byte 8 is not part of it.
  qToBigEndian(crc32(out.mid(12, 17)), out.data() + 29);  // "IHDR" + 13 bytes of data
  return out;
}

class MockShowDelegate : public ShowDelegate {
 public:
  MOCK_METHOD(void, loopDurationChanged, (float), (override));
  MOCK_METHOD(void, linkDurationChanged, (float), (override));
  MOCK_METHOD(void, takeDurationChanged, (float), (override));
  MOCK_METHOD(void, abortOnTakeDurationChanged, (float), (override));
  MOCK_METHOD(void, abortDurationChanged, (float), (override));
  MOCK_METHOD(void, autotakePreviewChanged, (bool), (override));
};

// Two separate hooks let a test tell which notice a setter chose: a background colour uses the
// first, the text fields use the second.
class MockRollDelegate : public RollDelegate {
 public:
  MOCK_METHOD(void, documentEdited, (QVRRoll*), (override));
  MOCK_METHOD(void, documentEditedLater, (QVRRoll*), (override));
};

}  // namespace

TEST(ShowRecord, SettersTellTheDelegateAfterStoring) {
  Show show;
  StrictMock<MockShowDelegate> d;
  show.setDelegate(&d);
  // The hook sees the value already stored.
  EXPECT_CALL(d, loopDurationChanged(FloatEq(-1.5f))).WillOnce([&](float) { EXPECT_EQ(show.loopDuration(), -1.5f); });
  EXPECT_CALL(d, linkDurationChanged(FloatEq(2.0f)));
  EXPECT_CALL(d, takeDurationChanged(FloatEq(0.5f)));
  EXPECT_CALL(d, abortOnTakeDurationChanged(FloatEq(3.0f)));
  EXPECT_CALL(d, abortDurationChanged(FloatEq(0.0f)));  // cleared by key: absent reads 0
  EXPECT_CALL(d, autotakePreviewChanged(true));
  show.setLoopDuration(-1.5f);
  EXPECT_TRUE(show.setValue(QStringLiteral("linkDuration"), 2));  // by key, boxed integer
  show.setTakeDuration(0.5f);
  // The key and its hook order their words differently: abortDurationOnTake reports through
  // abortOnTakeDurationChanged. The double arrives there as a float.
  show.setValue(QStringLiteral("abortDurationOnTake"), 3.0);
  show.clearValue(QStringLiteral("abortDuration"));
  show.setValue(QStringLiteral("autotakePreview"), true);
  // Keys without hooks tell nobody.
  show.setColorDepth(4);
  show.setAspectRatio(0.5625f);
  show.setIgnoreLinkDuration(true);

  // No delegate: stored, nobody told.
  show.setDelegate(nullptr);
  // The strict mock is still alive here without a matching expectation left, so a call through a
  // kept pointer would fail the test.
  show.setLoopDuration(4.0f);
  EXPECT_EQ(show.loopDuration(), 4.0f);
}

TEST(ShowRecord, ChangeNoticeAndByKeyConversion) {
  Show show;
  QStringList events;
  QObject::connect(&show, &Record::willChange, [&](const QString& k) { events << QStringLiteral("will:") + k; });
  // Reading the value back inside the handler shows that it is already stored when changed is
  // emitted. The integer -2 comes back as a float and prints as "-2".
  QObject::connect(&show, &Record::changed, [&](const QString& k) {
    events << QStringLiteral("did:") + k + QLatin1Char('=') + show.value(k).toString();
  });
  show.setValue(QStringLiteral("takeDuration"), -2);
  EXPECT_EQ(events, (QStringList{QStringLiteral("will:takeDuration"), QStringLiteral("did:takeDuration=-2")}));
  EXPECT_EQ(show.value(QStringLiteral("takeDuration")).metaType(), QMetaType::fromType<float>());

  // Absent reads as nothing by key and as 0 / NO typed.
  EXPECT_FALSE(show.value(QStringLiteral("linkDuration")).isValid());
  EXPECT_EQ(show.linkDuration(), 0.0f);
  EXPECT_FALSE(show.autotakePreview());
  EXPECT_EQ(show.colorDepth(), 0);

  // Text that is no number, an infinity and an unknown key are all refused with false, and the -2
  // stored earlier survives.
  events.clear();
  EXPECT_FALSE(show.setValue(QStringLiteral("takeDuration"), QStringLiteral("abc")));
  EXPECT_FALSE(show.setValue(QStringLiteral("takeDuration"), std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(show.setValue(QStringLiteral("noSuchKey"), 1));
  EXPECT_FALSE(show.value(QStringLiteral("noSuchKey")).isValid());
  EXPECT_TRUE(events.isEmpty()) << "refused values announce nothing";
  EXPECT_EQ(show.takeDuration(), -2.0f);
}

TEST(RollRecord, AbsentValuesAndResetValues) {
  QVRRoll roll;
  struct Case {
    const char* key;
    float expected;
  } resets[] = {{"inputScale", 1}, {"inputAspectRatio", 1}, {"inputHPosition", 0}, {"inputVPosition", 0},
                {"inputCropTop", 1}, {"inputCropBottom", 0}, {"inputCropLeft", 0},  {"inputCropRight", 1},
                {"inputBrightness", 0}, {"inputExposure", 0}, {"inputSaturation", 1}, {"inputGamma", 1},
                {"inputHue", 0},     {"inputAudioGain", 1}};
  // hasValue stays false although floatValue gives a number, so the reset value is a fallback
  // applied on reading and is not stored in the record.
  for (const Case& c : resets) {
    EXPECT_EQ(roll.floatValue(QLatin1String(c.key)), c.expected) << c.key;
    EXPECT_FALSE(roll.hasValue(QLatin1String(c.key))) << c.key;
  }
  EXPECT_EQ(roll.inputCropRight(), 1.0f);
  // inputDetail is not in the table above: by type it reads 0, by key it reads as nothing.
  EXPECT_EQ(roll.inputDetail(), 0.0f);
  EXPECT_FALSE(roll.value(QStringLiteral("inputDetail")).isValid());
  EXPECT_EQ(roll.endEffect(), QString());
  EXPECT_FALSE(roll.markInCMTime().isValid());
  EXPECT_EQ(roll.durationString(), QString());
  EXPECT_EQ(roll.backgroundColor(), QColor(Qt::black));
  EXPECT_TRUE(roll.posterImage().isNull());
  // Fourteen is the number of rows in the table above, so a key added to either list needs a row
  // there too.
  EXPECT_EQ(QVRRoll::geometryKeys().size() + QVRRoll::levelKeys().size(), 14);
}

TEST(RollRecord, MarksKeepTheSelection) {
  QVRRoll roll;
  roll.setMarkInCMTime(MediaTime::make(0, 600));
  roll.setMarkOutCMTime(MediaTime::make(6000, 600));
  EXPECT_TRUE(roll.selectionDurationCMTime().identical(MediaTime::make(6000, 600)));
  EXPECT_EQ(roll.trtString(), QStringLiteral("00:00:10:00"));
  EXPECT_EQ(roll.durationString(), QStringLiteral("00:00:10:00"));
  EXPECT_FALSE(roll.markOutPrecedesMarkIn());

  // The in mark moves to 7200/600 = 12 s while the out mark stays at 6000/600 = 10 s. The
  // selection becomes 10 - 12 = -2 s, and its sign is kept. Setting by key triggers the same
  // update as the typed setter.
  roll.setValue(QStringLiteral("markInCMTime"), QVariant::fromValue(MediaTime::make(7200, 600)));
  EXPECT_TRUE(roll.markOutPrecedesMarkIn());
  EXPECT_EQ(roll.trtString(), QStringLiteral("-00:00:02:00"));

  // Still images keep selection 0 and leave the media-time selection alone.
  roll.setHasImage(true);
  // With the marks at 12 s and 20 s a movie would select 8 s. For a still, the text keeps showing
  // the earlier -2 s.
  roll.setMarkOutCMTime(MediaTime::make(12000, 600));
  // A typed read of 0 could also mean absent, so presence is checked separately.
  EXPECT_TRUE(roll.hasValue(QStringLiteral("selectionDuration")));
  EXPECT_EQ(roll.selectionDuration(), 0.0);
  EXPECT_EQ(roll.trtString(), QStringLiteral("-00:00:02:00"));

  // A time set by key must be a time.
  EXPECT_FALSE(roll.setValue(QStringLiteral("markInCMTime"), 5.0));
}

TEST(RollRecord, SettersReact) {
  ShowContext context;
  context.insertShow();
  StrictMock<MockRollDelegate> d;
  context.setRollDelegate(&d);
  // The roll does not exist until insertRoll returns, so the expectation cannot name it.
  EXPECT_CALL(d, documentEdited(_));  // the insert's black background
  auto roll = context.insertRoll();
  ::testing::Mock::VerifyAndClearExpectations(&d);

  EXPECT_CALL(d, documentEditedLater(roll.get())).Times(4);
  roll->setName(QStringLiteral("a"));
  roll->setNumber(QStringLiteral("1"));
  roll->setValue(QStringLiteral("section"), QStringLiteral("s"));
  roll->setComment(QStringLiteral("c"));
  ::testing::Mock::VerifyAndClearExpectations(&d);
  EXPECT_EQ(roll->nameLongString(), QStringLiteral("1 - a - s -c"));
  EXPECT_EQ(roll->rollNumberAndName(), QStringLiteral("1 - a"));

  EXPECT_CALL(d, documentEdited(roll.get()));
  roll->setBackgroundColor(QColor::fromRgbF(0.25f, 0.5f, 1.0f, 1.0f));
  ::testing::Mock::VerifyAndClearExpectations(&d);
  EXPECT_EQ(roll->backgroundColorData().size(), 16);
  EXPECT_EQ(QVRRoll::decodeColor(roll->backgroundColorData()), QColor::fromRgbF(0.25f, 0.5f, 1.0f, 1.0f));

  // The mock has no expectations from here on, so none of the following changes may reach the
  // delegate. Setting a transition also fills in its time, and clearing the transition removes
  // that time again.
  roll->setTransition(QStringLiteral("Dissolve"));
  EXPECT_EQ(roll->transitionTime(), QStringLiteral("Min"));
  EXPECT_TRUE(roll->canHaveTransitionTime());
  roll->clearValue(QStringLiteral("transition"));
  EXPECT_FALSE(roll->hasValue(QStringLiteral("transitionTime")));
  EXPECT_FALSE(roll->canHaveTransitionTime());
  // A link alone is enough to allow a transition time, even with the transition cleared.
  roll->setLink(true);
  EXPECT_TRUE(roll->canHaveTransitionTime());

  // The spy also catches notices for derived keys, which are announced although no setter was
  // called for them by name.
  QSignalSpy changes(roll.get(), &Record::changed);
  roll->setInProgram(true);
  roll->setFadeInDuration(0.5f);
  QStringList keys;
  for (const auto& args : changes) keys << args.at(0).toString();
  EXPECT_TRUE(keys.contains(QStringLiteral("textColor")));
  EXPECT_TRUE(keys.contains(QStringLiteral("fadeInTextColor")));
  EXPECT_TRUE(roll->fadeInTextIsRed());

  // The description shows the size of the duration without its sign and with two decimals: -1.5
  // becomes "1.50".
  roll->setTransitionDuration(-1.5f);
  roll->updateViewTransitionDescription();
  EXPECT_EQ(roll->viewTransitionDescription(), QStringLiteral("Mix 1.50"));

  // A deleted roll is detached: kept alive by its holder, tells nobody.
  std::shared_ptr<QVRRoll> held = roll;
  context.deleteRoll(roll);
  EXPECT_EQ(held->context(), nullptr);
  held->setName(QStringLiteral("after delete"));
  EXPECT_EQ(held->name(), QStringLiteral("after delete"));
}

TEST(RollRecord, FreezeOfAStillCannotBeCleared) {
  log::Capture capture;
  QVRRoll roll;
  roll.setHasImage(true);
  roll.setFreeze(true);
  // The typed setter has no result to report a refusal, so the value is read back. By key the same
  // refusal returns false.
  roll.setFreeze(false);
  EXPECT_TRUE(roll.freeze());
  EXPECT_FALSE(roll.setValue(QStringLiteral("freeze"), false));
  EXPECT_TRUE(capture.hasConsole(QStringLiteral("skip freeze")));
  roll.setHasImage(false);
  roll.setFreeze(false);
  EXPECT_FALSE(roll.freeze());
}

TEST(RollRecord, PosterIsScaledAndMirroredAsPng) {
  QVRRoll roll;
  QImage source(640, 360, QImage::Format_RGB32);
  source.fill(QColor(10, 200, 30));
  roll.setPosterImage(source);
  EXPECT_EQ(roll.posterImage().size(), QSize(320, 180));
  const QByteArray png = roll.posterImageData();
  ASSERT_TRUE(png.startsWith("\x89PNG"));

  // This imitates a record read from storage: only the bytes are present, and restoreMirrors
  // derives the image and colour from them. It returns false because nothing had to be mended.
  QVRRoll fetched;
  fetched.setPrimitiveValue(QStringLiteral("posterImageData"), png);
  fetched.setPrimitiveValue(QStringLiteral("backgroundColorData"), QVRRoll::encodeColor(Qt::red));
  EXPECT_FALSE(fetched.restoreMirrors());
  EXPECT_EQ(fetched.posterImage().size(), QSize(320, 180));
  // An exact comparison works because PNG is lossless and the source has one flat colour.
  EXPECT_EQ(fetched.posterImage().pixelColor(100, 100), QColor(10, 200, 30));
  EXPECT_EQ(fetched.backgroundColor(), QColor::fromRgbF(1, 0, 0, 1));

  // A null image removes the stored bytes, so no old poster can come back on a later restore.
  roll.setPosterImage(QImage());
  EXPECT_FALSE(roll.hasValue(QStringLiteral("posterImageData")));
}

TEST(RollRecord, MirrorsOfAnyOtherFormAreAbsent) {
  QImage big(2, 2, QImage::Format_RGB32);
  big.fill(Qt::white);
  QByteArray jpeg;
  {
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    QImageWriter(&b, "jpeg").write(big);
  }
  const QByteArray png = QVRRoll::encodePoster(big);
  ASSERT_FALSE(QVRRoll::decodePoster(pngClaiming(png, 2, 2)).isNull()) << "the crafting itself is sound";
  // Headers claiming huge pictures: over the side limit, and over the
  // allocation limit (16000 x 16000 x 4 bytes).
  const QByteArray huge = pngClaiming(png, 65536, 65536);
  // This claims 1,024,000,000 bytes of pixels in a file that really holds a 2 x 2 picture.
  const QByteArray heavy = pngClaiming(png, 16000, 16000);

  for (const QByteArray& poster : {jpeg, huge, heavy, QByteArray("\x89PNG\r\n\x1a\n garbage"), QByteArray()})
    EXPECT_TRUE(QVRRoll::decodePoster(poster).isNull());

  QByteArray nanColour = QVRRoll::encodeColor(Qt::red);
  // These four bytes are a 32-bit float NaN, low byte first, in the first component. The length
  // stays at 16, so only a check of the value can refuse it.
  nanColour[0] = char(0x00); nanColour[1] = char(0x00); nanColour[2] = char(0xc0); nanColour[3] = char(0x7f);
  // Lengths 15 and 17 lie one byte on either side of the 16 that encodeColor produces.
  for (const QByteArray& colour : {QByteArray(15, 0), QByteArray(17, 0), nanColour, QByteArray()})
    EXPECT_FALSE(QVRRoll::decodeColor(colour).isValid());

  StrictMock<MockRollDelegate> d;
  ShowContext context;
  context.setRollDelegate(&d);
  context.insertShow();
  // Planting bytes with setPrimitiveValue causes no notice, and neither does the unusable poster,
  // which just reads as null. Only the colour mend adds the second call.
  EXPECT_CALL(d, documentEdited(_)).Times(2);  // insert, then the mend on fetch
  auto roll = context.insertRoll();
  roll->setPrimitiveValue(QStringLiteral("posterImageData"), jpeg);
  roll->setPrimitiveValue(QStringLiteral("backgroundColorData"), QByteArray(15, 0));
  EXPECT_TRUE(roll->restoreMirrors()) << "a bad colour mirror is mended to black";
  EXPECT_TRUE(roll->posterImage().isNull());
  EXPECT_EQ(roll->backgroundColor(), QColor(Qt::black));
  // The mend rewrites the stored bytes as well as the colour, so they agree again.
  EXPECT_EQ(roll->backgroundColorData(), QVRRoll::encodeColor(Qt::black));
}

TEST(RollRecord, LegacyMirrors) {
  QVRRoll roll;
  roll.setPosterFrameTime(MediaTime::make(300, 600));
  roll.setMovieRef(QStringLiteral("/media/a.mov"));
  EXPECT_EQ(roll.value(QStringLiteral("posterFrameTimeData")).toByteArray().size(), 24);
  QVRRoll restored;
  // The raw bytes are copied past the setters, so the restored values can only come from the
  // mirrors.
  for (const char* k : {"posterFrameTimeData", "movieRefData"})
    restored.setPrimitiveValue(QLatin1String(k), roll.primitiveValue(QLatin1String(k)));
  restored.restoreLegacyMirrors();
  EXPECT_TRUE(restored.posterFrameTime().identical(MediaTime::make(300, 600)));
  EXPECT_EQ(restored.movieRef(), QStringLiteral("/media/a.mov"));
  EXPECT_FALSE(restored.hasValue(QStringLiteral("markOutFromEnd")));
}
