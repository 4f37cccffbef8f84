// The video view: its role rule, status images and code, duration copies,
// preview cue and clear and tear-down (without a surface), and, under the X
// server, its render thread drawing fake solid layers, and stop/rebuild while
// swaps are pending.
#include "engine/cdk_video_view.h"

#include "records/show.h"
#include "engine/fake_view_layer.h"
#include "platform/gl/display_link.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include <functional>

namespace cdk {
namespace {

using test::FakeViewLayer;

// Owns the Show that the view copies its durations from, and counts the two calls the view makes
// back, so a test can tell that a call arrived and how often.
class FakeDelegate : public VideoViewDelegate {
 public:
  Show* show() const override { return show_.get(); }
  void layerDidSwap() override { ++swaps; }
  void updateShowControls() override { ++controls; }
  std::unique_ptr<Show> show_ = std::make_unique<Show>();
  int swaps = 0, controls = 0;
};

// Makes three raw layers and deletes none of them. After giveTo the view holds them and destroys
// them in cleanUp, so these pointers may only be used until then, and each view needs a Layers of
// its own.
struct Layers {
  FakeViewLayer* a = new FakeViewLayer;
  FakeViewLayer* b = new FakeViewLayer;
  FakeViewLayer* c = new FakeViewLayer;
  void giveTo(CDKVideoView& v) {
    v.setLayerA(a);
    v.setLayerB(b);
    v.setLayerC(c);
  }
};

// Runs the event loop for about ms milliseconds, so that calls queued for this thread reach their
// target before a test checks the result.
void processEventsFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

// Software GL on a busy machine: only a hung render thread runs into this.
bool waitFor(const std::function<bool()>& done, int ms = 60000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    // The deadline is looked at only after done() has failed, so a condition that already holds
    // returns true without running any events.
    if (t.elapsed() > ms) return false;
    // Events have to run while waiting: the window and calls queued from the render thread need
    // this thread's event loop to get anywhere.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

// A program view without a surface. No render thread runs here, so a test sees just what its own
// calls and the events it processes have done.
class HeadlessView : public ::testing::Test {
 protected:
  HeadlessView() : view(QRect(0, 0, 640, 360), CDKVideoView::Options{.headless = true}) {
    view.setViewName(CDKVideoView::kProgramName);
    layers.giveTo(view);
    view.setDelegate(&delegate);
  }
  // Members are destroyed in reverse order, so the view goes before the delegate it points to.
  // Keep the delegate declared first.
  FakeDelegate delegate;
  CDKVideoView view;
  Layers layers;
};

// Each row brings a fresh view into one state, then compares the fade, auto-take and loop flags
// that setLayers hands to the current (a), next (b) and loop (c) layers. Neighbouring rows often
// differ in a single setting, which shows what that setting decides.
TEST_F(HeadlessView, RoleRuleCases) {
  struct Case {
    const char* name;
    std::function<void(CDKVideoView&, FakeDelegate&, Layers&)> set;
    // current: fade in, fade out, willAutoTake, hardLoop; transition start or
    // none (nan)
    bool curIn, curOut, autoTake, hard;
    // NaN stands for "no start sent", because 0 and negative numbers are real durations. NaN never
    // equals itself, so the check below has to use isnan.
    float transitionStart;
    // next and loop fades (in, out), 1 = YES; a role the case leaves alone
    // keeps NO
    int nextIn, nextOut, loopIn, loopOut;
  };
  const float none = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"A: loop mix armed on air",
       [](CDKVideoView& v, FakeDelegate&, Layers&) {
         // On air with a loop duration of -2, where negative means a mix, the current clip loses
         // its fade out and the loop layer its fade in: the mix joins the two. The start handed
         // over is the duration itself, -2.
         v.setViewProgramMode(true);
         v.setViewLoopDuration(-2);
         v.setIsLooping(true);
       },
       true, false, true, false, -2, 0, 0, 0, 1},
      {"B: loop by cut",
       [](CDKVideoView& v, FakeDelegate&, Layers&) {
         // A duration of 0 is a cut. The clip loops hard, both layers keep both fades and no
         // transition start is sent.
         v.setViewProgramMode(true);
         v.setViewLoopDuration(0);
         v.setIsLooping(true);
       },
       true, true, false, true, none, 0, 0, 1, 1},
      {"B: a loop mix off air is not armed",
       [](CDKVideoView& v, FakeDelegate&, Layers&) {
         // The same loop as in case A but without program mode, which alone is enough to keep the
         // mix from being armed.
         v.setViewLoopDuration(-2);
         v.setIsLooping(true);
       },
       true, true, false, false, none, 0, 0, 1, 1},
      {"C: freeze armed",
       [](CDKVideoView& v, FakeDelegate&, Layers&) { v.setFreezeTemp(true); },
       true, false, false, false, none, 1, 1, 0, 0},
      {"C: the clip is frozen",
       [](CDKVideoView& v, FakeDelegate&, Layers& l) {
         // The flag is set on the fake behind the view's back, so the rule has to be run by hand
         // to notice it.
         l.a->frozen = true;
         v.setLayers();
       },
       true, false, false, false, none, 1, 1, 0, 0},
      {"D: linked mix armed, roll-through off",
       [](CDKVideoView& v, FakeDelegate&, Layers&) {
         v.setViewProgramMode(true);
         // willTransitionNext is written straight into the core state. The link duration is set
         // after it, so that the setter runs the rule with the flag already in place.
         v.core().update([](TransitionState& s, CoreEffects&) { s.willTransitionNext = true; });
         v.setViewLinkDuration(-1);
       },
       true, false, false, false, -1, 0, 1, 0, 0},
      {"D: linked mix armed, roll-through on",
       [](CDKVideoView& v, FakeDelegate& d, Layers&) {
         // Roll-through comes from the show. Compared with the row above, only autoTake changes,
         // from false to true.
         d.show_->setAutotakePreview(true);
         v.setViewProgramMode(true);
         v.core().update([](TransitionState& s, CoreEffects&) { s.willTransitionNext = true; });
         v.setViewLinkDuration(-1);
       },
       true, false, true, false, -1, 0, 1, 0, 0},
      {"E: otherwise",
       [](CDKVideoView& v, FakeDelegate&, Layers&) {
         // The same link duration as in case D, but willTransitionNext stays unset, so the -1
         // leads to no start and both layers keep both fades.
         v.setViewProgramMode(true);
         v.setViewLinkDuration(-1);  // no clip cued
       },
       true, true, false, false, none, 1, 1, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Declared before the view so that it outlives it; the view keeps calling its delegate.
    FakeDelegate d;
    CDKVideoView v(QRect(0, 0, 64, 36), CDKVideoView::Options{.headless = true});
    v.setViewName(CDKVideoView::kProgramName);
    Layers l;
    l.giveTo(v);
    v.setDelegate(&d);
    k.set(v, d, l);
    // The setters above already ran the rule; run it once more from a clean
    // slate so that "unchanged" shows.
    for (FakeViewLayer* x : {l.a, l.b, l.c}) {
      x->fadeIn = x->fadeOut = x->autoTake = x->hard = false;
      x->transitionStarts.clear();
    }
    v.setLayers();
    EXPECT_EQ(l.a->fadeIn, k.curIn);
    EXPECT_EQ(l.a->fadeOut, k.curOut);
    EXPECT_EQ(l.a->autoTake, k.autoTake);
    EXPECT_EQ(l.a->hard, k.hard);
    // The list was cleared just before setLayers, so an empty list proves that this run sent no
    // start, rather than that an earlier one did.
    if (std::isnan(k.transitionStart))
      EXPECT_TRUE(l.a->transitionStarts.empty());
    else
      EXPECT_EQ(l.a->transitionStarts.back(), k.transitionStart);
    EXPECT_EQ(l.b->fadeIn, k.nextIn == 1);
    EXPECT_EQ(l.b->fadeOut, k.nextOut == 1);
    EXPECT_EQ(l.c->fadeIn, k.loopIn == 1);
    EXPECT_EQ(l.c->fadeOut, k.loopOut == 1);
    // Read after setLayers has returned. The count must still grow while events are processed, so
    // the update of the controls is a queued call and not a direct one.
    const int before = d.controls;
    processEventsFor(5);
    EXPECT_GT(d.controls, before) << "the document's controls are updated after the rule";
  }
}

// Each row sets a state, calls updateLinkTempImage once and checks the code, the change notice and
// the four image names. Rows with two things pending show which one wins.
TEST_F(HeadlessView, StatusCodeAndImages) {
  struct Case {
    const char* name;
    std::function<void(CDKVideoView&, Layers&)> set;
    int code;
    const char* linkImage;  // linkDurationImage after it
    const char* loopTemp;
    const char* freezeTemp;
    const char* linkTemp;
  };
  // Layer b is the next layer after giveTo, so a roll in it counts as a cued clip.
  auto cue = [](Layers& l) { l.b->setRoll(std::make_shared<QVRRoll>()); };
  const Case cases[] = {
      {"off air", [](CDKVideoView&, Layers&) {}, 15, "", "", "", ""},
      {"on air, nothing pending", [](CDKVideoView& v, Layers&) { v.setViewProgramMode(true); }, 0, "CutEndImage", "",
       "", ""},
      {"mix armed to start",
       [](CDKVideoView& v, Layers&) {
         // Negative means mix here as well: -2 gives code 7, the same code as a link by mix.
         v.core().update([](TransitionState& s, CoreEffects&) {
           s.shouldStartNextTransition = true;
           s.transitionDuration = -2;
         });
       },
       7, "LinkMixImage", "", "", ""},
      {"next start with a duration of 0",
       [](CDKVideoView& v, Layers&) {
         // With a start already pending, a duration of 0 is shown as a delay, code 4. Only the
         // link further down, which is armed but not yet started, shows 0 as a cut, code 3.
         v.core().update([](TransitionState& s, CoreEffects&) { s.shouldStartNextTransition = true; });
       },
       4, "LinkDelayImage", "", "", ""},
      {"loop by mix",
       [](CDKVideoView& v, Layers&) {
         v.setViewLoopDuration(-2);
         v.setIsLooping(true);
       },
       10, "LoopMixImageYellow", "CDKGreenImage", "", ""},
      {"loop by delay while linking",
       [](CDKVideoView& v, Layers&) {
         // The loop wins over the link: code 9 belongs to the loop by delay, and the link is left
         // with only its yellow temp image.
         v.setViewLoopDuration(3);
         v.setIsLooping(true);
         v.setIsLinking(true);
       },
       9, "LoopDelayImageYellow", "CDKGreenImage", "", "CDKYellowImage"},
      {"loop by cut", [](CDKVideoView& v, Layers&) { v.setIsLooping(true); }, 8, "LoopCutImageYellow",
       "CDKGreenImage", "", ""},
      {"freeze armed, clip playing", [](CDKVideoView& v, Layers&) { v.setFreezeTemp(true); }, 12, "FreezeImage", "",
       "CDKGreenImage", ""},
      {"link by mix",
       [&](CDKVideoView& v, Layers& l) {
         // The three link rows differ in duration alone: -1 is a mix with code 7, 2 is a delay
         // with code 4, and a duration left unset is a cut with code 3.
         cue(l);
         v.setViewLinkDuration(-1);
         v.setIsLinking(true);
       },
       7, "LinkMixImage", "", "", "CDKGreenImage"},
      {"link by delay",
       [&](CDKVideoView& v, Layers& l) {
         cue(l);
         v.setViewLinkDuration(2);
         v.setIsLinking(true);
       },
       4, "LinkDelayImage", "", "", "CDKGreenImage"},
      {"link by cut",
       [&](CDKVideoView& v, Layers& l) {
         cue(l);
         v.setIsLinking(true);
       },
       3, "LinkCutImage", "", "", "CDKGreenImage"},
      {"link while End All runs",
       [&](CDKVideoView& v, Layers& l) {
         // End All overrides the armed link in the code and the main picture, giving 0 and
         // CutEndImage, while the link's own temp image stays green.
         cue(l);
         v.setViewProgramMode(true);
         v.setIsLinking(true);
         v.core().update([](TransitionState& s, CoreEffects&) { s.isAborting = true; });
       },
       0, "CutEndImage", "", "", "CDKGreenImage"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CDKVideoView v(QRect(0, 0, 64, 36), CDKVideoView::Options{.headless = true});
    v.setViewName(CDKVideoView::kProgramName);
    Layers l;
    l.giveTo(v);
    k.set(v, l);
    // Attached after the row's setters, so that only the notice from the single update call below
    // is counted.
    QSignalSpy spy(&v, &CDKVideoView::linkTransitionImageNumberChanged);
    const int old = v.linkTransitionImageNumber();
    v.updateLinkTempImage();
    EXPECT_EQ(v.linkTransitionImageNumber(), k.code);
    // Must be an ASSERT: the next lines read the first recorded notice, which does not exist if
    // none was sent.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), old) << "the notice carries the old value";
    EXPECT_EQ(spy.at(0).at(1).toInt(), k.code);
    EXPECT_EQ(v.linkDurationImage(), QString(k.linkImage));
    EXPECT_EQ(v.loopTempImage(), QString(k.loopTemp));
    EXPECT_EQ(v.freezeTempImage(), QString(k.freezeTemp));
    EXPECT_EQ(v.linkTempImage(), QString(k.linkTemp));
  }
}

TEST_F(HeadlessView, FrozenClipKeepsTheFreezeImage) {
  // Arming the freeze first puts FreezeImage in place, so there is a known picture for the frozen
  // state to leave alone.
  view.setFreezeTemp(true);
  view.updateLinkTempImage();
  EXPECT_EQ(view.linkDurationImage(), "FreezeImage");
  layers.a->frozen = true;
  view.updateLinkTempImage();
  EXPECT_EQ(view.linkTransitionImageNumber(), 16);
  EXPECT_EQ(view.linkDurationImage(), "FreezeImage") << "code 16 leaves the picture as it was";
}

// The take image is empty without a cued clip or during End All, and CutInImage off air. Otherwise
// the sign of the take duration picks mix, delay or cut, and a fade on take selects the Fade
// variant: take 3 with fade 1 gives LinkFadeDelayImage. The end image is empty off air,
// FadeEndImage for a duration of 2 and CutEndImage for 0.
TEST_F(HeadlessView, TakeAndEndImages) {
  struct Case {
    bool cued, onAir, aborting;
    float take, fadeOnTake, endAll;
    const char* takeImage;
    const char* endImage;
  };
  const Case cases[] = {
      {false, true, false, 0, 0, 0, "", "CutEndImage"},
      {true, false, false, 0, 0, 2, "CutInImage", ""},
      {true, true, false, -2, 0, 2, "LinkMixImage", "FadeEndImage"},
      {true, true, false, 3, 1, 0, "LinkFadeDelayImage", "CutEndImage"},
      {true, true, false, 3, 0, 0, "LinkDelayImage", "CutEndImage"},
      {true, true, false, 0, 1, 0, "LinkFadeCutImage", "CutEndImage"},
      {true, true, false, 0, 0, 0, "LinkCutImage", "CutEndImage"},
      {true, true, true, 0, 0, 0, "", "CutEndImage"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.takeImage << " / " << k.endImage);
    CDKVideoView v(QRect(0, 0, 64, 36), CDKVideoView::Options{.headless = true});
    Layers l;
    l.giveTo(v);
    if (k.cued) l.b->setRoll(std::make_shared<QVRRoll>());
    v.setViewProgramMode(k.onAir);
    v.core().update([&](TransitionState& s, CoreEffects&) { s.isAborting = k.aborting; });
    v.setViewFadeOnTakeDuration(k.fadeOnTake);
    v.setViewTakeDuration(k.take);
    v.setViewAbortDuration(k.endAll);
    // No update is asked for before reading: both images have to follow from the setters alone.
    EXPECT_EQ(v.takeDurationImage(), QString(k.takeImage));
    EXPECT_EQ(v.endDurationImage(), QString(k.endImage));
  }
}

TEST_F(HeadlessView, CopiesTheShowDurationsAndDerivesTheLoopKind) {
  FakeDelegate d;
  // Four different values, so that a duration copied into the wrong field fails. All are exact in
  // binary, which allows comparing floats for equality.
  d.show_->setLinkDuration(-1.5f);
  d.show_->setTakeDuration(2);
  d.show_->setAbortDuration(3);
  d.show_->setAbortDurationOnTake(0.5f);
  view.setDelegate(&d);
  EXPECT_EQ(view.viewLinkDuration(), -1.5f);
  EXPECT_EQ(view.viewTakeDuration(), 2.0f);
  EXPECT_EQ(view.viewAbortDuration(), 3.0f);
  EXPECT_EQ(view.viewFadeOnTakeDuration(), 0.5f);
  EXPECT_FALSE(view.viewProgramMode().has_value()) << "program mode is never set until the first take";

  // The sign alone tells the kind: 0 is a cut, below 0 a mix, above 0 a delay. Exactly one of the
  // three is true for each value.
  for (const auto& [d2, cut, mix, delay] :
       {std::tuple{0.0f, true, false, false}, std::tuple{-2.0f, false, true, false}, std::tuple{1.0f, false, false, true}}) {
    view.setViewLoopDuration(d2);
    EXPECT_EQ(view.loopIsCut(), cut);
    EXPECT_EQ(view.loopIsMix(), mix);
    EXPECT_EQ(view.loopIsDelay(), delay);
  }
}

TEST_F(HeadlessView, PreviewCueAndClear) {
  CDKVideoView preview(QRect(0, 0, 64, 36), CDKVideoView::Options{.headless = true});
  preview.setViewName(CDKVideoView::kPreviewName);
  Layers l;
  l.giveTo(preview);
  // Starts from black so that the Composite check below proves that takeAsPreview switched the
  // mode back.
  preview.setDisplayModeToBlack();
  preview.takeAsPreview();
  EXPECT_EQ(l.b->gotoMarkIns, 1);
  EXPECT_EQ(preview.mode(), gl::DisplayMode::Composite);
  EXPECT_TRUE(preview.core().state().shouldSwapNextLayer);

  // Clearing exchanges the roles of a and b: the emptied b becomes current, and a is muted,
  // stopped at rate 0 and put next. The master dissolve ends at 1, so the view itself is not left
  // faded out.
  preview.clearPreview();
  EXPECT_EQ(l.b->emptied, 1) << "the cue is emptied";
  EXPECT_EQ(preview.currentLayer(), l.b) << "the emptied layer becomes current";
  EXPECT_EQ(preview.nextLayer(), l.a);
  EXPECT_TRUE(l.a->muted);
  EXPECT_EQ(l.a->rates.back(), 0.0f);
  EXPECT_FALSE(l.a->frozen);
  EXPECT_EQ(preview.core().state().masterDissolve, 1.0f);
}

TEST_F(HeadlessView, ACutStartsTheIncomingClipsPlayer) {
  // Fetched before the cut, so the pointer stays with the incoming clip whatever role its layer
  // has afterwards.
  FakeViewLayer* next = static_cast<FakeViewLayer*>(view.nextLayer());
  view.startNextTransitionAsCut();
  ASSERT_FALSE(next->rates.empty()) << "a cut must not leave the clip standing at its first picture";
  EXPECT_EQ(next->rates.back(), 1.0f);
  EXPECT_TRUE(view.core().state().shouldSwapNextLayer);
}

TEST(VideoViewCut, TheSwapIsArmedBeforeTheIncomingPlayerStarts) {
  // A refresh that comes while the player is still being started finds the
  // prerolled picture and cuts on time.
  struct Watch : FakeViewLayer {
    CDKVideoView* view = nullptr;
    std::optional<bool> armedWhenStarted;
    // Notes the swap flag at the first call only, since a later call could find it set and hide a
    // wrong order. The optional stays empty if the player is never started, and the call goes on
    // to the base so the fake behaves as usual.
    void setMovieRate(float r) override {
      if (!armedWhenStarted) armedWhenStarted = view->core().state().shouldSwapNextLayer;
      FakeViewLayer::setMovieRate(r);
    }
  };
  CDKVideoView view(QRect(0, 0, 64, 36), CDKVideoView::Options{.headless = true});
  view.setViewName(CDKVideoView::kProgramName);
  auto* next = new Watch;
  // Has to be set before the layer is handed over, because setMovieRate reads the core state
  // through this pointer.
  next->view = &view;
  view.setLayerA(new FakeViewLayer);
  view.setLayerB(next);
  view.setLayerC(new FakeViewLayer);
  view.startNextTransitionAsCut();
  ASSERT_TRUE(next->armedWhenStarted.has_value());
  EXPECT_TRUE(*next->armedWhenStarted);
}

TEST_F(HeadlessView, EndOfTheProgramGoesBlackAndTellsTheDocument) {
  view.setViewProgramMode(true);
  // Linking is on but layer b has no roll, so there is nothing to go on to: the end of a turns the
  // output black and switches linking off.
  view.setIsLinking(true);
  view.movieDidEndInLayer(layers.a);
  // Gives a queued notice time to reach the delegate before its swaps are counted.
  processEventsFor(5);
  const TransitionState s = view.core().state();
  EXPECT_EQ(s.masterDissolve, 0.0f);
  EXPECT_EQ(s.transitionType, TransitionType::None);
  EXPECT_FALSE(view.isLinking());
  EXPECT_TRUE(layers.a->muted);
  EXPECT_EQ(delegate.swaps, 1);
}

TEST_F(HeadlessView, CleanUpLetsTheLayersGoOnce) {
  int cleaned = 0;
  for (FakeViewLayer* l : {layers.a, layers.b, layers.c})
    QObject::connect(l, &QObject::destroyed, [&cleaned] { ++cleaned; });
  // The layers have to be gone when this returns: the count is checked without processing any
  // events in between. From here on the pointers in layers are dangling.
  view.cleanUp();
  EXPECT_EQ(cleaned, 3);
  EXPECT_EQ(view.currentLayer(), nullptr);
  EXPECT_EQ(view.layerA(), nullptr);
  // A second call has no layers left to release and must leave the view cleaned up.
  view.cleanUp();
  EXPECT_TRUE(view.cleanedUp());
}

// ---- with the render thread

bool hasXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Builds a visible program view in the order the render thread needs: screen, context, window,
// layers, and the display link last. Set the layers' colours and flags before calling, as drawing
// may begin before this returns. The caller ends with cleanUp.
std::unique_ptr<CDKVideoView> shownProgramView(Layers& l, QSize size = QSize(160, 90)) {
  auto v = std::make_unique<CDKVideoView>(QRect(QPoint(0, 0), size));
  v->setViewName(CDKVideoView::kProgramName);
  v->setScreen(QGuiApplication::primaryScreen());
  v->createOpenGLContext();
  v->surface()->setGeometry(QRect(QPoint(0, 0), size));
  v->surface()->show();
  l.giveTo(*v);
  v->setSlaveTextureSize(QSize(16, 9));
  // Last on purpose: from here the render thread uses the layers and the surface set up above.
  v->turnOnDisplayLink();
  return v;
}

// Gives an invalid colour while there is no frame yet, which near() rejects, so a wait goes on
// until something has been drawn.
QColor monitorCentre(const CDKVideoView& v) {
  const QImage img = v.monitorFrame();
  return img.isNull() ? QColor() : img.pixelColor(img.width() / 2, img.height() / 2);
}

// Allows 2 steps per channel for rounding: half of 255 is 127.5, which may come out as 127 or 128.
// The isValid check matters for black, because an invalid QColor also reads as 0, 0, 0 and would
// pass for a drawn black frame.
bool near(const QColor& a, const QColor& b) {
  return a.isValid() && std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
         std::abs(a.blue() - b.blue()) <= 2;
}

TEST(VideoViewRendering, DrawsTheCompositeOfItsLayers) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  Layers l;
  l.a->colour = QColor(255, 0, 0);
  l.b->colour = QColor(0, 0, 255);
  l.a->hasNewImage = true;
  auto v = shownProgramView(l);
  ASSERT_TRUE(v->displayLinkRunning());
  EXPECT_FALSE(v->rendererName().isEmpty());
  ASSERT_TRUE(waitFor([&] { return near(monitorCentre(*v), QColor(255, 0, 0)); })) << "the current clip on air";

  // A mix half way: the outgoing clip has half of its remaining time left.
  l.a->remaining = 2;
  l.b->hasNewImage = true;
  // The outgoing clip has 2 left out of the 4 recorded at the start, so the mix stands at 2 / 4 =
  // 0.5, and red and blue each come to about 128.
  v->core().update([](TransitionState& s, CoreEffects&) {
    s.isTransitioningNext = true;
    s.transitionType = TransitionType::Mix;
    s.transitionStartedLayerRemainingTimesRate = 4;
  });
  EXPECT_TRUE(waitFor([&] { return near(monitorCentre(*v), QColor(128, 0, 128)); })) << "half red, half blue";

  // End All at 0: black at once.
  v->core().update([](TransitionState& s, CoreEffects&) {
    // Ends the mix as well, so that the picture coming back after the black is plain red and not
    // the half mix.
    s.isTransitioningNext = false;
    s.shouldAbort = true;
    s.abortingForDuration = 0;
  });
  EXPECT_TRUE(waitFor([&] { return near(monitorCentre(*v), QColor(0, 0, 0)); }));
  v->core().update([](TransitionState& s, CoreEffects&) {
    // End All leaves the view aborting and dissolved to black. Both have to be put back by hand
    // before the layers show again.
    s.isAborting = false;
    s.masterDissolve = 1;
  });
  EXPECT_TRUE(waitFor([&] { return near(monitorCentre(*v), QColor(255, 0, 0)); }));

  // The pointer is hidden over an output that asks for it.
  v->setHidesCursor(true);
  EXPECT_EQ(v->surface()->cursor().shape(), Qt::BlankCursor);
  v->setHidesCursor(false);
  EXPECT_EQ(v->surface()->cursor().shape(), Qt::ArrowCursor);

  // Black mode while the layers go on.
  v->setDisplayModeToBlack();
  EXPECT_TRUE(waitFor([&] { return near(monitorCentre(*v), QColor(0, 0, 0)); }));
  v->cleanUp();
  EXPECT_FALSE(v->displayLinkRunning());
}

// A view whose display link runs before its window is shown (a program
// output rebuilt after a display change): the first draw finds no window to
// draw into, and the view draws once the window is exposed, though its
// layers bring no picture that would make it draw.
TEST(VideoViewRendering, AViewShownAfterItsLinkStartedDrawsOnceExposed) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  std::atomic<int> hiddenRefreshes{0};  // outlives the view's render thread
  Layers l;
  auto v = std::make_unique<CDKVideoView>(QRect(0, 0, 64, 36));
  v->setViewName(CDKVideoView::kProgramName);
  v->setScreen(QGuiApplication::primaryScreen());
  v->createOpenGLContext();
  v->surface()->setGeometry(QRect(0, 0, 64, 36));
  l.giveTo(*v);
  v->setSlaveTextureSize(QSize(16, 9));
  // Set before the link starts so that the first refreshes are counted too. It is called while the
  // render thread runs, hence the atomic counter.
  v->setRefreshObserver([&](const gl::FrameTiming& t, bool) {
    if (!t.exposed) ++hiddenRefreshes;
  });
  v->turnOnDisplayLink();
  // Waits for several refreshes without an exposed window, so that the zero frame count below
  // means drawing was held back and not that the link had yet to run.
  ASSERT_TRUE(waitFor([&] { return hiddenRefreshes.load() >= 3; }));
  EXPECT_EQ(v->framesDrawn(), 0u) << "nothing to draw into yet";
  v->surface()->show();
  EXPECT_TRUE(waitFor([&] { return near(monitorCentre(*v), QColor(0, 0, 0)); })) << "an output starts black";
  EXPECT_GT(v->framesDrawn(), 0u);
  v->cleanUp();
}

// Tears views down at many different moments of a running swap. The number of swaps, the pause
// between them and an extra stop vary with the round: round 13 arms 5 + 6 = 11 swaps, pauses 500
// microseconds after each and stops the link before cleanUp. The pattern repeats after 28 rounds,
// so 40 cover every combination.
TEST(VideoViewRendering, StopAndRebuildWhileSwapsArePending) {
  if (!hasXServer()) GTEST_SKIP() << "needs the X server";
  FakeDelegate delegate;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // New layers each round, because cleanUp destroyed those of the round before. The delegate
    // stays outside the loop and outlives every view.
    Layers l;
    for (FakeViewLayer* x : {l.a, l.b, l.c}) x->hasNewImage = true;
    auto v = shownProgramView(l, QSize(64, 36));
    v->setDelegate(&delegate);
    ASSERT_TRUE(v->displayLinkRunning());
    // Keep arming swaps of both kinds while the render thread runs.
    for (int i = 0; i < 5 + round % 7; ++i) {
      v->core().update([](TransitionState& s, CoreEffects&) {
        s.shouldSwapNextLayer = true;
        s.shouldSwapLoopLayer = true;
      });
      l.b->hasRollFlag = true;
      // Delivers what the render thread has queued so far, so that some calls are handled while it
      // runs and others are still waiting at the tear-down.
      QCoreApplication::processEvents();
      QThread::usleep(500 * (round % 4));
    }
    if (round % 2) v->turnOffDisplayLink();  // a stop before the tear-down too
    v->cleanUp();
    EXPECT_FALSE(v->displayLinkRunning());
    v.reset();
    QCoreApplication::processEvents();  // calls queued for the old view are dropped
  }
}

}  // namespace
}  // namespace cdk
