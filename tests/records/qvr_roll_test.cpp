// The clip record with its media: import probe, restore on reopening and the
// background check, on real files made at test time and on stand-in probes.
#include "records/show_context.h"
#include "platform/log/log.h"
#include "platform/media/poster_grabber.h"
#include "platform/ui/resource_registry.h"

#include "support/media_fixtures.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace cdk;
using namespace cdk::test;
using ::testing::_;
using ::testing::NiceMock;

namespace {

// Records what a roll reports to its document; the tests count these calls per roll.
class MockRollDelegate : public RollDelegate {
 public:
  MOCK_METHOD(void, documentEdited, (QVRRoll*), (override));
  MOCK_METHOD(void, documentEditedLater, (QVRRoll*), (override));
  MOCK_METHOD(void, rollStatusChanged, (QVRRoll*), (override));
};

// A probe that answers what the test says; asynchronous answers wait until
// the test delivers them (guarded by their receiver, as the real one is).
class ScriptedProbe : public media::MediaProbe {
 public:
  // Installs itself as the shared probe for as long as it lives. The tests declare it before their
  // ShowContext, so it is destroyed after the rolls that may ask it.
  ScriptedProbe() { media::MediaProbe::setShared(this); }
  ~ScriptedProbe() override { media::MediaProbe::setShared(nullptr); }

  // Gives the same scripted answer for any path, filled in with the path asked for. The time limit
  // is ignored.
  media::ProbeResult probe(const QString& path, double) override {
    media::ProbeResult r = answer;
    r.path = path;
    return r;
  }
  // Only queues the callback, so a roll stays in its checking state until the test calls deliver.
  // The entries keep the order in which the checks were started, which one test below relies on.
  void probeAsync(const QString&, double, const QObject* receiver, Callback callback) override {
    pending.push_back({QPointer<const QObject>(receiver), std::move(callback)});
  }
  // Delivers every waiting answer as r.
  void deliver(const media::ProbeResult& r) {
    // The list is moved out before any callback runs. A callback that starts another check then
    // adds to the emptied list, and does not disturb the loop or receive this answer.
    auto calls = std::move(pending);
    pending.clear();
    for (auto& c : calls)
      if (c.receiver) c.callback(r);
  }

  // Used by the synchronous probe alone; waiting checks get whatever is passed to deliver.
  media::ProbeResult answer;
  struct Pending {
    // Turns null when the receiver is destroyed, and deliver then skips the entry.
    QPointer<const QObject> receiver;
    Callback callback;
  };
  std::vector<Pending> pending;
};

class ScriptedGrabber : public media::PosterGrabber {
 public:
  ScriptedGrabber() { media::PosterGrabber::setShared(this); }
  ~ScriptedGrabber() override { media::PosterGrabber::setShared(nullptr); }
  using media::PosterGrabber::grabFrame;
  // Notes the time before looking at the frame, so a grab that yields nothing is counted too.
  QImage grabFrame(const QString&, const MediaTime& at, int width, double) override {
    asked.push_back(at);
    if (frame.isNull()) return QImage();
    return frame.scaledToWidth(width);
  }
  QImage frame;
  std::vector<MediaTime> asked;
};

// A successful answer with picture and sound. A width of 0 describes a movie that has video but no
// usable picture size.
media::ProbeResult movieAnswer(MediaTime duration, int width = 640, int height = 360) {
  media::ProbeResult r;
  r.status = media::ProbeStatus::Ok;
  r.duration = duration;
  r.hasVideo = true;
  r.hasAudio = true;
  r.width = width;
  r.height = height;
  return r;
}

media::ProbeResult failedAnswer() {
  media::ProbeResult r;
  r.status = media::ProbeStatus::NotMedia;
  r.error = QStringLiteral("not media");
  return r;
}

struct Fixture {
  const char* name;
  // Makes the file when the test runs, not when the static table is built, and returns its path.
  // An empty path means that making it failed.
  std::function<QString(MediaFixtures&)> make;
  bool hasVideo, hasAudio, hasImage, isMissing, isValid, freeze;
  int posterWidth;    // 0: no poster
  bool timedSelection;  // the selection is the media's length (else: none, or 0 for stills)
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

// Short enough to probe quickly, yet long enough to have a clear middle frame.
MovieSpec shortMovie() {
  MovieSpec s;
  s.frames = 25;  // 1 s
  s.audioCodec = AudioCodec::Aac;
  return s;
}

// The wave file has no video but still expects a 320-wide poster, because sound-only clips get the
// AudioOnly picture. The 200 by 100 JPEG is scaled up to the same width. Everything that is not
// readable media, from a plain text file to a path that does not exist, must end up missing and
// invalid with no poster.
const Fixture kFixtures[] = {
    {"MovWithSound", [](MediaFixtures& f) { return f.movie(shortMovie(), QStringLiteral("clip")); },
     true, false, false, false, true, false, 320, true},
    {"Wav", [](MediaFixtures& f) { ToneSpec t; t.seconds = 1; return f.wavTone(t); },
     false, true, false, false, true, false, 320, true},
    {"Png", [](MediaFixtures& f) { return f.pngStill({640, 480}); },
     false, false, true, false, true, true, 320, false},
    {"Jpeg", [](MediaFixtures& f) { return f.jpegStill({200, 100}); },
     false, false, true, false, true, true, 320, false},
    {"Text", [](MediaFixtures& f) { return f.textFile(); }, false, false, false, true, false, false, 0, false},
    {"Fifo", [](MediaFixtures& f) { return f.fifo(); }, false, false, false, true, false, false, 0, false},
    {"Empty", [](MediaFixtures& f) { return f.emptyFile(); }, false, false, false, true, false, false, 0, false},
    {"NotAPath", [](MediaFixtures&) { return QStringLiteral("clip.mov"); },
     false, false, false, true, false, false, 0, false},
    {"Gone", [](MediaFixtures& f) { return f.pathOf(QStringLiteral("gone.mov")); },
     false, false, false, true, false, false, 0, false},
};

class ImportTable : public ::testing::TestWithParam<Fixture> {};

// Waits (with a generous safety limit) until no roll awaits its check.
bool checksFinished(const std::vector<std::shared_ptr<QVRRoll>>& rolls) {
  // Runs the event loop while waiting, which the checks need in order to deliver their answers.
  // Gives false if some roll is still checking after 60 seconds.
  return QTest::qWaitFor(
      [&] {
        for (const auto& r : rolls)
          if (r->isCheckingMedia()) return false;
        return true;
      },
      60000);
}

}  // namespace

TEST_P(ImportTable, ProbeSetsTheFlagsPosterAndSelection) {
  const Fixture& c = GetParam();
  MediaFixtures fx;
  const QString path = c.make(fx);
  ASSERT_FALSE(path.isEmpty()) << fx.lastError().toStdString();

  ShowContext context;
  context.insertShow();
  auto roll = context.insertRoll();
  roll->setPath(path);
  // Probes the path synchronously, so it must follow setPath and the results can be read straight
  // after it.
  roll->setupNewItem();

  EXPECT_EQ(roll->hasVideo(), c.hasVideo);
  EXPECT_EQ(roll->hasAudio(), c.hasAudio);
  EXPECT_EQ(roll->hasImage(), c.hasImage);
  EXPECT_EQ(roll->isMissing(), c.isMissing);
  EXPECT_EQ(roll->isValid(), c.isValid);
  EXPECT_EQ(roll->freeze(), c.freeze);
  // A null image has width 0, so the 0 in the table stands for no poster.
  EXPECT_EQ(roll->posterImage().width(), c.posterWidth);
  EXPECT_EQ(roll->hasValue(QStringLiteral("posterImageData")), c.posterWidth > 0);
  if (c.timedSelection) {
    const MediaTime d = roll->absoluteDurationCMTime();
    ASSERT_TRUE(d.isNumeric());
    EXPECT_NEAR(d.seconds(), 1.0, 0.1);
    // The in mark is a zero in the media's own timescale, not a plain zero, and the out mark
    // equals the full duration, so a new clip plays whole.
    EXPECT_TRUE(roll->markInCMTime().identical(MediaTime::make(0, d.timescale)));
    EXPECT_TRUE(roll->markOutCMTime().identical(d));
    EXPECT_TRUE(roll->selectionDurationCMTime() == d);
    EXPECT_EQ(roll->trtString(), counterString(d));
    EXPECT_EQ(roll->durationString(), counterString(d));
  } else {
    EXPECT_FALSE(roll->selectionDurationCMTime().isValid());
    EXPECT_EQ(roll->trtString(), QString());
    // Both groups read as 0.0, but a still has the value stored while missing media has none. The
    // key tells the two apart.
    EXPECT_EQ(roll->hasValue(QStringLiteral("selectionDuration")), c.hasImage) << "stills: selection 0";
    EXPECT_EQ(roll->selectionDuration(), 0.0);
  }
  if (c.hasVideo) {
    const MediaTime d = roll->absoluteDurationCMTime();
    // Half the duration by integer division, in the same timescale. With 25 frames in one second
    // that is about 0.5 s, which lands on frame 12 give or take one.
    EXPECT_TRUE(roll->posterCMTime().identical(MediaTime::make(d.value / 2, d.timescale)));
    // The frame at half the duration of a frame-numbered movie.
    EXPECT_NEAR(readFrameNumber(roll->posterImage()), 12, 1);
  } else {
    EXPECT_FALSE(roll->posterCMTime().isValid());
  }
  if (c.hasAudio) {
    EXPECT_EQ(roll->posterImage(), QVRRoll::scaledPoster(namedImage(QStringLiteral("AudioOnly"))));
  }
  if (c.hasImage) {
    // A still cannot lose its freeze.
    log::Capture capture;
    // The setter refuses the change and writes a console line, which the capture picks up.
    roll->setFreeze(false);
    EXPECT_TRUE(roll->freeze());
    EXPECT_TRUE(capture.hasConsole(QStringLiteral("skip freeze")));
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ImportTable, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RollMedia, ReopenedShowShowsMovieClipsMissingUntilTheirCheckAnswers) {
  MediaFixtures fx;
  // The order matters: index 0 is the movie, 1 the sound, 2 the still and 3 the text file, and the
  // tables below are read by these numbers.
  const QStringList paths = {fx.movie(shortMovie(), QStringLiteral("clip")), fx.wavTone(), fx.pngStill(),
                             fx.textFile()};
  for (const QString& p : paths) ASSERT_FALSE(p.isEmpty()) << fx.lastError().toStdString();
  QTemporaryDir dir;
  const QString showPath = dir.filePath(QStringLiteral("show.cdkrx"));
  {
    // This first context imports and saves the clips and is gone before the show is loaded again,
    // so what the second one knows comes from the saved file and from new checks.
    ShowContext context;
    context.insertShow();
    for (const QString& p : paths) {
      auto roll = context.insertRoll();
      roll->setPath(p);
      roll->setupNewItem();
    }
    ASSERT_TRUE(context.save(showPath, kStoreVersionX).ok);
  }

  ShowContext context;
  NiceMock<MockRollDelegate> d;
  context.setRollDelegate(&d);
  ASSERT_TRUE(context.load(showPath).ok);
  const auto rolls = context.rolls();
  ASSERT_EQ(rolls.size(), 4u);
  // The still is ready at once; the document hears of the others when their
  // checks answer, never of the text file.
  EXPECT_CALL(d, rollStatusChanged(rolls[2].get())).Times(::testing::AtLeast(1));
  // Without Times, gmock expects exactly one call, so the movie and the sound must each report
  // once, when their check succeeds.
  EXPECT_CALL(d, rollStatusChanged(rolls[0].get()));
  EXPECT_CALL(d, rollStatusChanged(rolls[1].get()));
  EXPECT_CALL(d, rollStatusChanged(rolls[3].get())).Times(0);
  for (const auto& r : rolls) r->setupFetchedItem();

  struct State {
    bool missing, valid;
  };
  // Before any answer only the still is valid. The movie and the sound count as missing until
  // their check proves otherwise.
  const State atOnce[] = {{true, false}, {true, false}, {false, true}, {true, false}};
  for (size_t i = 0; i < rolls.size(); ++i) {
    EXPECT_EQ(rolls[i]->isMissing(), atOnce[i].missing) << i;
    EXPECT_EQ(rolls[i]->isValid(), atOnce[i].valid) << i;
    // A clip can be missing and still show its poster, since the picture comes from the saved show
    // and not from the media. The text file never had one.
    EXPECT_EQ(rolls[i]->posterImage().width(), i < 3 ? 320 : 0) << "poster restored from its mirror, " << i;
  }
  EXPECT_EQ(rolls[0]->textColor(), QVRRoll::missingGrey());

  ASSERT_TRUE(checksFinished(rolls));
  // Only the first two entries change: the still was settled already, and the text file stays
  // missing because its check finds no media.
  const State answered[] = {{false, true}, {false, true}, {false, true}, {true, false}};
  for (size_t i = 0; i < rolls.size(); ++i) {
    EXPECT_EQ(rolls[i]->isMissing(), answered[i].missing) << i;
    EXPECT_EQ(rolls[i]->isValid(), answered[i].valid) << i;
  }
  ASSERT_TRUE(rolls[0]->asset());
  EXPECT_TRUE(rolls[0]->asset()->info.hasVideo);
  EXPECT_FALSE(rolls[0]->asset()->uri.isEmpty());
  EXPECT_EQ(rolls[0]->textColor(), namedColor(QStringLiteral("TextColor")));
}

TEST(RollMedia, PathThatIsNoLocalFileLeavesTheClipMissingAndInvalid) {
  // The probe would call any path a good movie. A clip that ends up missing was therefore turned
  // down for its path, before the probe had a say.
  ScriptedProbe probe;
  probe.answer = movieAnswer(MediaTime::make(6000, 600));
  // An empty path, a relative one, and an absolute one with a null character inside.
  // QStringLiteral takes its length from the literal, so the part after the null is kept.
  for (const QString& path : {QString(), QStringLiteral("relative/clip.mov"), QStringLiteral("/a\0b.mov")}) {
    ShowContext context;
    context.insertShow();
    auto roll = context.insertRoll();
    roll->setPath(path);
    roll->setupNewItem();
    EXPECT_TRUE(roll->isMissing());
    EXPECT_FALSE(roll->isValid());
    EXPECT_FALSE(roll->hasVideo());
    // Clears the flag first, so the true expected below must have been set again by
    // setupFetchedItem.
    roll->setIsMissing(false);
    roll->setupFetchedItem();
    EXPECT_TRUE(roll->isMissing());
    EXPECT_FALSE(roll->isValid());
    EXPECT_FALSE(roll->isCheckingMedia());
  }
  EXPECT_TRUE(probe.pending.empty()) << "nothing was handed to the media framework";
}

// Runs three durations through the import. 6000/600 is 10 s with its poster at 3000. 6001/600 has
// an odd value, so halving rounds down to 3000 and the counter still shows ten seconds.
// 90090/30000 is 3.003 s, with its poster at 45045 and the counter at three seconds.
TEST(RollMedia, MovieTimesPosterTimeAndCounterText) {
  ScriptedProbe probe;
  ScriptedGrabber grabber;
  grabber.frame = QImage(640, 360, QImage::Format_RGB32);
  grabber.frame.fill(Qt::darkCyan);
  struct Case {
    MediaTime duration;
    MediaTime poster;
    const char* trt;
  } cases[] = {
      {MediaTime::make(6000, 600), MediaTime::make(3000, 600), "00:00:10:00"},
      {MediaTime::make(6001, 600), MediaTime::make(3000, 600), "00:00:10:00"},
      {MediaTime::make(90090, 30000), MediaTime::make(45045, 30000), "00:00:03:00"},
  };
  ShowContext context;
  context.insertShow();
  for (const Case& c : cases) {
    probe.answer = movieAnswer(c.duration);
    // The grabber serves all the cases, so its list is emptied to count the grabs of this clip
    // alone.
    grabber.asked.clear();
    auto roll = context.insertRoll();
    roll->setPath(QStringLiteral("/media/clip.mov"));
    roll->setupNewItem();
    EXPECT_TRUE(roll->markInCMTime().identical(MediaTime::make(0, c.duration.timescale)));
    EXPECT_TRUE(roll->markOutCMTime().identical(c.duration));
    EXPECT_TRUE(roll->absoluteDurationCMTime().identical(c.duration));
    EXPECT_TRUE(roll->selectionDurationCMTime() == c.duration);
    EXPECT_TRUE(roll->posterCMTime().identical(c.poster)) << debugString(roll->posterCMTime()).toStdString();
    ASSERT_EQ(grabber.asked.size(), 1u);
    EXPECT_TRUE(grabber.asked[0].identical(c.poster));
    EXPECT_EQ(roll->trtString(), QLatin1String(c.trt));
    EXPECT_EQ(roll->durationString(), QLatin1String(c.trt));
    // The 640 by 360 frame becomes 320 wide and keeps its shape, which gives a height of 180.
    EXPECT_EQ(roll->posterImage().size(), QSize(320, 180));
  }
}

TEST(RollMedia, NoPosterWhenTheGrabFailsOrThePictureHasNoWidth) {
  ScriptedProbe probe;
  ScriptedGrabber grabber;  // grabs nothing
  ShowContext context;
  context.insertShow();
  // With a width of 640 the grab is tried once and fails. With a width of 0 there is nothing to
  // scale, so no grab is asked for at all.
  struct Case {
    int width;
    size_t grabs;
  } cases[] = {{640, 1}, {0, 0}};
  for (const Case& c : cases) {
    probe.answer = movieAnswer(MediaTime::make(6000, 600), c.width, c.width ? 360 : 0);
    grabber.asked.clear();
    auto roll = context.insertRoll();
    roll->setPosterImage(namedImage(QStringLiteral("AudioOnly")));  // an older poster goes too
    roll->setPath(QStringLiteral("/media/clip.mov"));
    roll->setupNewItem();
    EXPECT_EQ(grabber.asked.size(), c.grabs);
    // A failed poster does not make the clip bad: it stays a valid movie and merely has no
    // picture.
    EXPECT_TRUE(roll->hasVideo());
    EXPECT_TRUE(roll->isValid());
    EXPECT_FALSE(roll->isMissing());
    EXPECT_TRUE(roll->posterImage().isNull());
    // The stored copy must go together with the image, or the old poster would come back when the
    // show is reopened.
    EXPECT_FALSE(roll->hasValue(QStringLiteral("posterImageData")));
  }
  // Scaling a picture without width gives nothing either.
  EXPECT_TRUE(QVRRoll::imageScaledToSize(QImage(0, 10, QImage::Format_RGB32), {320, 320}).isNull());
  // The picture keeps its shape inside the box, so the tighter side decides: 200/400 is 0.5, and
  // 100 * 0.5 gives a height of 50.
  EXPECT_EQ(QVRRoll::imageScaledToSize(QImage(400, 100, QImage::Format_RGB32), {200, 999}).size(), QSize(200, 50));
}

TEST(RollMedia, StillAcceptedAtOnceStaysValidWhenTheMediaCheckFails) {
  MediaFixtures fx;
  const QString still = fx.pngStill();
  // Only a path; no file is made there.
  const QString movie = fx.pathOf(QStringLiteral("clip.mov"));
  ScriptedProbe probe;
  ShowContext context;
  context.insertShow();
  NiceMock<MockRollDelegate> d;
  context.setRollDelegate(&d);
  auto a = context.insertRoll();
  a->setPath(still);
  auto b = context.insertRoll();
  b->setPath(movie);
  // One report, when the still is accepted. The failing answer that follows must neither add a
  // second nor take back the first.
  EXPECT_CALL(d, rollStatusChanged(a.get())).Times(1);
  EXPECT_CALL(d, rollStatusChanged(b.get())).Times(0);
  a->setupFetchedItem();
  b->setupFetchedItem();
  EXPECT_TRUE(a->isValid());
  EXPECT_TRUE(b->isMissing());
  // Sends the same failure to every waiting check. The still keeps the verdict of its own test,
  // while the movie has nothing else to rely on and stays missing.
  probe.deliver(failedAnswer());
  EXPECT_TRUE(a->isValid());
  EXPECT_FALSE(a->isMissing());
  EXPECT_FALSE(a->isCheckingMedia());
  EXPECT_TRUE(b->isMissing());
  EXPECT_FALSE(b->isValid());
}

TEST(RollMedia, AnswerForAGoneClipOrShowOrAnOlderCheckIsDropped) {
  ScriptedProbe probe;
  NiceMock<MockRollDelegate> d;
  // Four checks are started before the clips go away and one more later, but one report alone is
  // allowed.
  EXPECT_CALL(d, rollStatusChanged(_)).Times(1);  // only the current check of the kept clip
  auto context = std::make_unique<ShowContext>();
  context->setRollDelegate(&d);
  context->insertShow();
  auto deleted = context->insertRoll();
  auto kept = context->insertRoll();
  auto freed = context->insertRoll();
  for (const auto& r : {deleted, kept, freed}) {
    r->setPath(QStringLiteral("/media/clip.mov"));
    r->setupFetchedItem();
  }
  // Relocated: a second check supersedes the first.
  kept->setupFetchedItem();
  // The queue now holds the deleted clip at 0, the first check of kept at 1, the freed clip at 2
  // and the second check of kept at 3.
  ASSERT_EQ(probe.pending.size(), 4u);
  // The two removed clips differ on purpose. The test still holds the deleted one, so its receiver
  // is alive and the roll itself has to ignore the answer. The freed one loses the test's
  // reference below, so its answer has nobody to go to.
  context->deleteRoll(deleted);
  context->deleteRoll(freed);
  freed.reset();
  // The first (superseded) answer of kept is dropped, its second delivered.
  auto first = std::move(probe.pending[1]);
  probe.pending.erase(probe.pending.begin() + 1);
  // Called directly, without the receiver test in deliver. The receiver is alive anyway, so the
  // roll has to recognise by itself that this answer belongs to an older check.
  first.callback(movieAnswer(MediaTime::make(600, 600)));
  EXPECT_TRUE(kept->isMissing());
  EXPECT_TRUE(kept->isCheckingMedia());
  // Answers the remaining three checks at once; only the second check of kept may change anything.
  probe.deliver(movieAnswer(MediaTime::make(600, 600)));
  EXPECT_FALSE(kept->isMissing());
  EXPECT_TRUE(kept->isValid());
  EXPECT_TRUE(deleted->isMissing()) << "a deleted clip takes no answer";
  EXPECT_FALSE(deleted->isValid());

  // The show closes while a check runs: its answer goes nowhere.
  kept->setupFetchedItem();
  // The shared pointer keeps this roll alive after its show is destroyed, so the answer does reach
  // a living object and must still be dropped.
  context.reset();
  probe.deliver(movieAnswer(MediaTime::make(600, 600)));
  // The restarted check had put the clip back to missing, and the dropped answer leaves it so.
  EXPECT_TRUE(kept->isMissing());
  EXPECT_FALSE(kept->isValid());
}

TEST(RollMedia, AnswerOfTheRealCheckForAFreedClipIsDropped) {
  MediaFixtures fx;
  const QString path = fx.movie(shortMovie(), QStringLiteral("clip"));
  ASSERT_FALSE(path.isEmpty());
  {
    // The block starts four real checks and then destroys the context and its clips while probes
    // may still be running. There is no result to compare afterwards; the test passes if the late
    // answers touch nothing that has been freed.
    ShowContext context;
    context.insertShow();
    for (int i = 0; i < 4; ++i) {
      auto roll = context.insertRoll();
      roll->setPath(path);
      roll->setupFetchedItem();
    }
  }
  // The clips and their show are gone before the answers come.
  EXPECT_TRUE(media::MediaProbe::waitForAsyncProbes(60));
  // Answers that were queued for the main thread are delivered here, after their receivers have
  // gone, which is the moment under test.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
}

// Runs each setter reaction on a fresh roll in a fresh show, so no case sees the effects of
// another. A case applies a change, checks what followed from it, and states how many immediate
// and deferred edit reports the document should get.
TEST(RollSetters, Reactions) {
  struct Case {
    const char* name;
    std::function<void(QVRRoll&)> act;
    std::function<void(const QVRRoll&)> check;
    int editedNow;
    int editedLater;
  };
  const QColor red = QVRRoll::systemRed();
  const QColor text = namedColor(QStringLiteral("TextColor"));
  ASSERT_TRUE(text.isValid());
  const Case cases[] = {
      {"fade in on", [](QVRRoll& r) { r.setFadeInDuration(0.5f); },
       [&](const QVRRoll& r) { EXPECT_EQ(r.fadeInTextColor(), red); EXPECT_EQ(r.fadeOutTextColor(), text); }, 0, 0},
      {"fade in off", [](QVRRoll& r) { r.setFadeInDuration(0.5f); r.setFadeInDuration(0); },
       [&](const QVRRoll& r) { EXPECT_EQ(r.fadeInTextColor(), text); }, 0, 0},
      {"fade out on", [](QVRRoll& r) { r.setValue(QStringLiteral("fadeOutDuration"), 2); },
       [&](const QVRRoll& r) { EXPECT_EQ(r.fadeOutTextColor(), red); EXPECT_EQ(r.fadeInTextColor(), text); }, 0, 0},
      {"transition set", [](QVRRoll& r) { r.setTransition(QStringLiteral("Dissolve")); },
       [](const QVRRoll& r) {
         // Choosing a transition fills in a time by itself, so the clip does not end up with an
         // effect and no length.
         EXPECT_EQ(r.transitionTime(), QStringLiteral("Min"));
         EXPECT_TRUE(r.canHaveTransitionTime());
       }, 0, 0},
      {"transition none", [](QVRRoll& r) { r.setTransition(QStringLiteral("Dissolve")); r.clearValue(QStringLiteral("transition")); },
       [](const QVRRoll& r) {
         // Removing the transition takes its time away as well, instead of leaving a stale value.
         EXPECT_FALSE(r.hasValue(QStringLiteral("transitionTime")));
         EXPECT_FALSE(r.canHaveTransitionTime());
       }, 0, 0},
      {"link on", [](QVRRoll& r) { r.setLink(true); }, [](const QVRRoll& r) { EXPECT_TRUE(r.canHaveTransitionTime()); }, 0, 0},
      {"link off", [](QVRRoll& r) { r.setLink(true); r.setLink(false); },
       [](const QVRRoll& r) { EXPECT_FALSE(r.canHaveTransitionTime()); }, 0, 0},
      {"freeze of a still", [](QVRRoll& r) { r.setHasImage(true); r.setFreeze(true); r.setFreeze(false); },
       [](const QVRRoll& r) { EXPECT_TRUE(r.freeze()); }, 0, 0},
      {"freeze of a movie", [](QVRRoll& r) { r.setFreeze(true); r.setFreeze(false); },
       [](const QVRRoll& r) { EXPECT_FALSE(r.freeze()); }, 0, 0},
      {"on air", [](QVRRoll& r) { r.setInProgram(true); }, [&](const QVRRoll& r) { EXPECT_EQ(r.textColor(), red); }, 0, 0},
      {"missing", [](QVRRoll& r) { r.setIsMissing(true); },
       [](const QVRRoll& r) { EXPECT_EQ(r.textColor(), QVRRoll::missingGrey()); }, 0, 0},
      {"missing on air", [](QVRRoll& r) { r.setIsMissing(true); r.setInProgram(true); },
       [&](const QVRRoll& r) { EXPECT_EQ(r.textColor(), red); }, 0, 0},
      {"name", [](QVRRoll& r) { r.setName(QStringLiteral("Opening")); },
       [](const QVRRoll& r) { EXPECT_EQ(r.description(), QStringLiteral("Opening")); }, 0, 1},
      {"number, section, comment by key",
       [](QVRRoll& r) {
         // Set by key and not by method, yet each of the three must still report a later edit,
         // which gives the count of 3.
         r.setValue(QStringLiteral("number"), QStringLiteral("7"));
         r.setValue(QStringLiteral("section"), QStringLiteral("Act 1"));
         r.setValue(QStringLiteral("comment"), QStringLiteral("loud"));
       },
       [](const QVRRoll& r) {
         // The name is empty, which leaves the double gap: "7", " - ", the empty name, " - ", "Act
         // 1", " -" and "loud".
         EXPECT_EQ(r.nameLongString(), QStringLiteral("7 -  - Act 1 -loud"));
         EXPECT_EQ(r.rollNumberAndName(), QStringLiteral("7 - "));
       }, 0, 3},
      {"background colour", [](QVRRoll& r) { r.setBackgroundColor(Qt::blue); },
       [](const QVRRoll& r) { EXPECT_EQ(QVRRoll::decodeColor(r.backgroundColorData()), QColor(Qt::blue)); }, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log::Capture capture;
    ShowContext context;
    context.insertShow();
    ::testing::StrictMock<MockRollDelegate> d;
    // Inserting the roll already reports one edit. It is expected here and then verified and
    // cleared, so the counts below cover the case's own action alone.
    EXPECT_CALL(d, documentEdited(_));  // the insert's black background
    context.setRollDelegate(&d);
    auto roll = context.insertRoll();
    ::testing::Mock::VerifyAndClearExpectations(&d);
    // The mock is strict, so a call with no matching expectation, such as a status change, fails
    // the case too.
    EXPECT_CALL(d, documentEdited(roll.get())).Times(c.editedNow);
    EXPECT_CALL(d, documentEditedLater(roll.get())).Times(c.editedLater);
    c.act(*roll);
    c.check(*roll);
    ::testing::Mock::VerifyAndClearExpectations(&d);
  }
}

TEST(RollSetters, ColourChangesAreAnnounced) {
  QVRRoll roll;
  // The first argument of the signal is the key that changed; the counts below are taken over all
  // five calls together.
  QSignalSpy changes(&roll, &Record::changed);
  roll.setInProgram(true);
  roll.setIsMissing(true);
  roll.setFadeInDuration(1);
  roll.setFadeOutDuration(1);
  roll.createMovies();
  QStringList keys;
  for (const auto& args : changes) keys << args.at(0).toString();
  EXPECT_EQ(keys.count(QStringLiteral("textColor")), 3);
  EXPECT_EQ(keys.count(QStringLiteral("fadeInTextColor")), 1);
  EXPECT_EQ(keys.count(QStringLiteral("fadeOutTextColor")), 1);
  // Null is accepted as the value to validate, while a reference to the roll itself is refused.
  EXPECT_TRUE(roll.validate(nullptr));
  EXPECT_FALSE(roll.validate(&roll));
}

TEST(RollMedia, LargeShowGetsEveryPosterBackFromItsOwnMirror) {
  QTemporaryDir dir;
  const QString showPath = dir.filePath(QStringLiteral("big.cdkrx"));
  constexpr int kRolls = 300;
  {
    ShowContext context;
    context.insertShow();
    for (int i = 0; i < kRolls; ++i) {
      auto roll = context.insertRoll();
      // The frame number is drawn into the picture, so that after loading each poster can be
      // traced to the roll it belongs to.
      roll->setPosterImage(drawFrame({160, 90}, i, Qt::red));
      // Every seventh roll gets stored data that starts like a PNG and then breaks off. Writing
      // the primitive value goes round the setter, so the image set above does not overwrite it.
      if (i % 7 == 0) roll->setPrimitiveValue(QStringLiteral("posterImageData"), QByteArray("\x89PNG\r\n\x1a\n bad"));
    }
    ASSERT_TRUE(context.save(showPath, kStoreVersionX).ok);
  }
  log::Capture capture;
  ShowContext context;
  ASSERT_TRUE(context.load(showPath).ok);
  const auto rolls = context.rolls();
  ASSERT_EQ(rolls.size(), size_t(kRolls));
  for (int i = 0; i < kRolls; ++i) {
    if (i % 7 == 0) {
      EXPECT_TRUE(rolls[size_t(i)]->posterImage().isNull()) << i;
    } else {
      // The posters were set at 160 by 90, so a size of 320 by 180 shows that they are scaled up
      // to the common width.
      EXPECT_EQ(rolls[size_t(i)]->posterImage().size(), QSize(320, 180)) << i;
      // Reading the number back catches posters that were swapped between rolls, which the size
      // alone would not show.
      EXPECT_EQ(readFrameNumber(rolls[size_t(i)]->posterImage()), i) << i;
    }
  }
  // The broken ones are 0, 7, 14 and so on up to 294, which makes 43; integer division gives (300
  // + 6) / 7 = 43 as well.
  EXPECT_EQ(capture.consoleLines().size(), (kRolls + 6) / 7) << "one line for each poster that does not decode";
}

TEST(RollMedia, AStalledFolderHoldsUpTheOpeningOnlyOnce) {
  ScriptedProbe probe;
  std::vector<QString> tested;
  // Replaces the test that decides whether a path is a still. An empty optional means that no
  // answer came, as from a folder that does not respond; true means that the file is a still.
  QVRRoll::setStillTest([&](const QString& path, double) -> std::optional<bool> {
    tested.push_back(path);
    if (path.startsWith(QLatin1String("/stalled/"))) return std::nullopt;
    return true;
  });
  log::Capture capture;
  ShowContext context;
  context.insertShow();
  std::vector<std::shared_ptr<QVRRoll>> rolls;
  // The first path stalls, the second lies in the same folder, the third lies elsewhere, and the
  // last is a movie in the stalled folder.
  for (const char* p : {"/stalled/a.png", "/stalled/b.png", "/elsewhere/c.png", "/stalled/d.mov"}) {
    auto roll = context.insertRoll();
    roll->setPath(QLatin1String(p));
    roll->awakeFromFetch();
    rolls.push_back(roll);
  }
  // The replaced test is shared by all rolls and captures a local vector by reference, so it is
  // taken out as soon as the clips are awake.
  QVRRoll::setStillTest(nullptr);
  // One attempt for the stalled folder, then none: b.png and d.mov were not tried, so the wait is
  // not repeated for each clip. The other folder is still tested as usual.
  EXPECT_EQ(tested, (std::vector<QString>{QStringLiteral("/stalled/a.png"), QStringLiteral("/elsewhere/c.png")}));
  for (size_t i : {0u, 1u, 3u}) {
    EXPECT_TRUE(rolls[i]->isMissing()) << i;
    EXPECT_FALSE(rolls[i]->isValid()) << i;
    EXPECT_TRUE(rolls[i]->isCheckingMedia()) << "the background check still runs, " << i;
  }
  EXPECT_TRUE(rolls[2]->isValid());
  // A single console line covers the folder, however many clips lie in it.
  EXPECT_EQ(capture.consoleLines().size(), 1);
  // The background check decides for the stalled clips.
  probe.deliver(movieAnswer(MediaTime::make(600, 600)));
  for (const auto& r : rolls) EXPECT_TRUE(r->isValid());
}

TEST(RollCopy, EveryKeyIsSetThroughItsSetterInOrderAndTheInUseFlagsStartClear) {
  ShowContext context;
  context.insertShow();
  auto src = context.insertRoll();
  src->setName(QStringLiteral("Opening"));
  src->setPath(QStringLiteral("/media/opening.mov"));
  src->setMarkInCMTime(MediaTime::make(0, 600));
  src->setMarkOutCMTime(MediaTime::make(600, 600));
  src->setPosterImage(drawFrame({320, 180}, 5, Qt::red));
  src->setFreeze(true);
  // Set on the source so that a false in the copy proves that the flag was not carried over.
  src->setInUsePgmA(true);

  QStringList order;
  // Records the keys in the order in which they are announced. The source is left out, so that its
  // own changes do not mix with those of the new roll.
  QObject::connect(&context, &ShowContext::rollChanged, [&](QVRRoll* r, const QString& key) {
    if (r != src.get()) order << key;
  });
  auto copy = context.copyRoll(*src);
  // Each key of the copy list, in its order (setter reactions may come between).
  qsizetype at = 0;
  for (const QString& key : ShowContext::copyKeys()) {
    // Searches from just behind the previous hit, so the copy keys must appear in their order
    // while other keys may lie between them. With A and B on the list, the sequence A, x, B passes
    // and B, A does not.
    const qsizetype found = order.indexOf(key, at);
    ASSERT_GE(found, 0) << key.toStdString() << " missing or out of order";
    at = found + 1;
  }
  EXPECT_FALSE(copy->inUsePgmA());
  EXPECT_FALSE(copy->inUsePgmB());
  EXPECT_EQ(copy->posterImage().size(), QSize(320, 180));
  EXPECT_EQ(QVRRoll::decodePoster(copy->posterImageData()).size(), QSize(320, 180)) << "re-archived by its setter";
  EXPECT_NE(copy->endEffect(), src->endEffect());
  // Waking from a fetch clears the flag in the source as well, so it does not survive the
  // reopening of a show.
  src->awakeFromFetch();
  EXPECT_FALSE(src->inUsePgmA());
}
