// The remote control of a real show document: every two-letter command lands
// on the document's own operation (and through it on the program output and
// its current layers), behind the same guards as the operator's controls.
#include "remote/show_remote_bridge.h"

#include "document/my_document.h"
#include "engine/cdk_layer.h"
#include "engine/cdk_video_view.h"
#include "output/double_slider.h"
#include "output/show_window_controls.h"
#include "platform/document_framework/application.h"
#include "platform/log/log.h"
#include "platform/screens/fake_screens.h"
#include "platform/time/virtual_scheduler.h"
#include "support/show_document_world.h"
#include "support/two_view_fake.h"
#include "platform/ui/sheet_runner.h"

#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <ostream>

// Lives in the global namespace, outside the anonymous one, because GoogleTest finds PrintTo by
// argument-dependent lookup and QString is a global type. With it a failed comparison prints
// quoted text instead of a dump of single characters.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace cdk;

namespace {

// A layer without media that writes down what it is told, as "<view> <call>".
class RecordingLayer : public CDKLayer {
 public:
  // The list is borrowed, not owned: it has to outlive the layer, and sharing one list between
  // layers is what keeps the order of calls across the views.
  RecordingLayer(QString name, QStringList* calls) : name_(std::move(name)), calls_(calls) {}

  // Keeps the rate as well as noting it, so code that reads movieRate() back sees a layer that
  // really plays or stands still. A whole rate is written without decimals: 1.0f on the program
  // gives "program rate 1".
  void setMovieRate(float rate) override {
    rate_ = rate;
    note(QStringLiteral("rate %1").arg(double(rate)));
  }
  float movieRate() const override { return rate_; }
  // The steps only leave a note and do not touch the rate, so a "rate 0" that follows a step in an
  // expected list comes from a separate setMovieRate call.
  void stepMovieForward() override { note("step forward"); }
  void stepMovieBackward() override { note("step backward"); }
  void gotoMarkIn() override { note("goto mark in"); }
  void gotoMarkOut() override { note("goto mark out"); }
  void setMarkIn() override { note("set mark in"); }
  void setMarkOut() override { note("set mark out"); }
  void prerollInPlace() override { note("preroll in place"); }
  double elapsedTimeDouble() const override { return elapsed; }
  double remainingTimeDouble() const override { return remaining; }

  // Seconds, set directly by a test; the time queries read them through the two getters above.
  double elapsed = 0, remaining = 0;

 private:
  void note(const QString& call) { calls_->append(name_ + u' ' + call); }
  QString name_;
  QStringList* calls_;
  float rate_ = 0;
};

// Two headless views whose current layers (A) record; the program control's
// entry points are counted.
class CountingOutputs : public test::TwoViewFake {
 public:
  CountingOutputs()
      : TwoViewFake([](const QString& view, int slot, QStringList* calls) -> CDKLayer* {
          // Only slot 0 gets a recording layer. The other slot stays without a layer, so a call
          // meant for the current layer cannot be noted twice.
          return slot == 0 ? new RecordingLayer(view, calls) : nullptr;
        }) {}
  RecordingLayer* programLayer() const { return programLayerAs<RecordingLayer>(); }
};

class ShowRemoteBridgeTest : public ::testing::Test {
 protected:
  // The order matters: both factories must be in place before the document is opened, because
  // opening it is what fills `outputs` and `remote`.
  void SetUp() override {
    world.enter();
    // The document side receives ownership through the returned unique_ptr; the fixture keeps only
    // a raw pointer for looking at the recorded calls.
    setDocumentOutputControlFactory([this](MyDocument&) {
      auto o = std::make_unique<CountingOutputs>();
      outputs = o.get();
      return o;
    });
    DocumentRemoteControl::setFactory([this](MyDocument& d) -> std::unique_ptr<DocumentRemoteControl> {
      auto r = std::make_unique<ShowRemoteBridge>(d);
      remote = r.get();
      return r;
    });
    doc = static_cast<MyDocument*>(documents.openUntitledDocumentAndDisplay());
    // A fatal failure here keeps the test body from running, so the tests can use the three
    // pointers without checking them again.
    ASSERT_TRUE(doc && outputs && remote);
    QStringList paths;
    for (int i = 0; i < 4; ++i) paths << QStringLiteral("/nonexistent/c%1.mov").arg(i);
    doc->importFilenames(paths, 0);
    // The number 12 is given twice, to clips 1 and 3, so a lookup by number has to show which of
    // two matches it picks. The number 2 on clip 2 also shows that "2" does not match inside "12".
    const char* numbers[] = {"1", "12", "2", "12"};
    for (int i = 0; i < 4; ++i) doc->clipList().at(i)->setNumber(QString::fromLatin1(numbers[i]));
    // Clip 1 on air, clip 0 cued.
    doc->setProgramMode(true);
    doc->rollController().setSelectionIndex(1);
    doc->nextRollController().setSelectionIndex(0);
    // Drops what opening the document and choosing the clips caused, so that a test sees only the
    // calls it provokes itself.
    outputs->calls.clear();
  }
  // The factory is static and its lambda captures this fixture, so it is emptied before the
  // fixture goes away; otherwise a later document would write through a dangling pointer.
  void TearDown() override {
    world.leave();
    DocumentRemoteControl::setFactory({});
  }

  // Takes the path of a received message without a network: the text is stored as the last
  // message, then processed at once. The result is the reply, which is empty for a plain command.
  QString send(const QString& message) {
    remote->controller().setLastMessage(message);
    return remote->controller().processLastMessage();
  }
  // Returns -1 when nothing is cued, as after CL.
  int cue() const { return doc->nextRollController().selectionIndex(); }
  // The identifier that the SI and TI commands are matched against.
  QString clipId(int position) const { return doc->clipList().at(position)->endEffect(); }
  // Starts from a default ShowControls and sets six fields together, so fields not named here go
  // back to their defaults instead of keeping the document's present state.
  void enableProgramControls(bool on) {
    ShowControls c;
    c.take = c.endAll = c.loopTemp = c.linkTemp = c.freezeTemp = c.gotoAndTransport = on;
    doc->applyShowControls(c);
  }

  // Must stay declared before the two references below, which bind to its members while the
  // fixture is being constructed.
  test::ShowDocumentWorld world;
  VirtualScheduler& scheduler = world.scheduler;
  DocumentController& documents = world.documents;
  CountingOutputs* outputs = nullptr;
  ShowRemoteBridge* remote = nullptr;
  MyDocument* doc = nullptr;
};

TEST_F(ShowRemoteBridgeTest, CommandsReachTheDocumentsOperations) {
  struct Case {
    const char* message;
    bool onAir;
    QStringList calls;  // what the outputs and the current layers were told
  };
  // Commands are matched exactly: "SL" with a trailing newline and lower-case "ta" do nothing. A
  // step is followed by rate 0, which leaves the layer standing on the new frame.
  const Case cases[] = {
      {"KL", true, {"end all"}},
      {"10", true, {"goto 10"}},
      {"20", true, {"goto 20"}},
      {"30", true, {"goto 30"}},
      {"SL", true, {"start loop"}},
      {"EL", true, {"end loop"}},
      {"SL\n", true, {}},
      {"PA", true, {"program rate 0"}},
      {"PL", true, {"program rate 1"}},
      {"E+", true, {"preview step forward", "preview rate 0"}},
      {"E-", true, {"preview step backward", "preview rate 0"}},
      {"O+", true, {"program step forward", "program rate 0"}},
      {"O-", true, {"program step backward", "program rate 0"}},
      {"OP", true, {"program rate 1"}},
      {"OF", true, {"program rate 1"}},
      {"OR", true, {"program rate -1"}},
      {"EF", true, {"preview rate 1"}},
      // The preview's marks and play toggle are for off air, as the keys'.
      {"EI", true, {}},
      {"EI", false, {"preview goto mark in"}},
      {"EO", false, {"preview goto mark out"}},
      {"ES", false, {"preview set mark in"}},
      {"EE", false, {"preview set mark out"}},
      {"EP", false, {"preview rate 1"}},
      {"ER", false, {"preview rate -1"}},
      {"OP", false, {}},
      {"XY", true, {}},
      {"ta", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Every row starts from the same state: the mode it asks for, and both views stopped. EF, for
    // example, leaves the preview at rate 1, and without the stop the later toggle EP would not
    // start from standstill. The list is cleared last because the stops themselves may be
    // recorded.
    doc->setProgramMode(c.onAir);
    doc->stopPreview();
    doc->stopProgram();
    outputs->calls.clear();
    EXPECT_EQ(send(QString::fromLatin1(c.message)), QString());
    EXPECT_EQ(outputs->calls, c.calls);
  }
  outputs->calls.clear();
  send(QStringLiteral("TA"));
  EXPECT_TRUE(outputs->calls.isEmpty()) << "the take waits for the next pass of the event loop";
  // Virtual time, so the deferred take runs here without a real wait.
  scheduler.advance(0.001);
  EXPECT_EQ(outputs->calls, QStringList{"take"});
}

// A show-sync server registering stops the re-pre-roll of the cue, one
// leaving starts it again, and the server's reprerollIfApplicable pre-rolls
// now: the remote side's calls reach the program outputs.
TEST_F(ShowRemoteBridgeTest, TheRepreRollCallsOfAShowSyncServerReachTheOutputs) {
  // The three calls below are made on the bridge directly, so they are passed on even with no
  // server registered.
  EXPECT_FALSE(remote->remoteActive()) << "no server registered";
  remote->stopReprerollTimer();
  remote->startReprerollTimer();
  remote->repreroll();
  EXPECT_EQ(outputs->calls, (QStringList{"stop repreroll timer", "start repreroll timer", "repreroll"}));
}

TEST_F(ShowRemoteBridgeTest, CueCommandsUseTheDocumentsMatcherAndGuard) {
  struct Case {
    QString message;
    int cueAfter;
    bool takes;
  };
  // The rows build on each other, since each starts from the cue the previous one left; they
  // cannot be reordered freely. From clip 0, GO12 cues 1 and Go2 cues 2, the next two leave 2
  // alone, SI with the identifier of clip 3 cues 3, and SI* matches the first clip, 0.
  const Case cases[] = {
      {"GO12", 1, false},  // the first 12 in running order
      {"Go2", 2, false},
      {"GO", 2, false},  // no argument: nothing
      {"GO9*", 2, false},  // no match: the cue stays
      {"SI" + clipId(3), 3, false},
      {"SI*", 0, false},
      {"NX", 1, false},
      {"PR", 0, false},
      {"BO", 3, false},
      {"TO", 0, false},
      {"CL", -1, false},
      {"GT2", 2, true},
      {"GT77", 2, false},
      {"TI" + clipId(1), 1, true},
      {"TI", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    outputs->calls.clear();
    EXPECT_EQ(send(c.message), QString());
    EXPECT_EQ(cue(), c.cueAfter);
    // The scheduler is not advanced here: unlike TA, the take of GT and TI is expected before
    // send() returns.
    EXPECT_EQ(outputs->calls.contains("take"), c.takes);
  }

  // While the program may not change the cue, nothing is cued or taken.
  log::Capture console;
  outputs->cueMayChangeNow = false;
  // The cue is 1 when this loop begins, left there by the last two rows of the table, and it must
  // still be 1 after each refused command.
  for (const char* m : {"GO12", "SI*", "GT2", "TI*", "NX", "TO", "BO"}) {
    SCOPED_TRACE(m);
    outputs->calls.clear();
    send(QString::fromLatin1(m));
    EXPECT_EQ(cue(), 1);
    EXPECT_FALSE(outputs->calls.contains("take"));
  }
  // Seven commands are refused but four lines are expected, as many as there are commands with an
  // argument in the list: GO12, SI*, GT2 and TI*.
  EXPECT_EQ(console.consoleLines().count("select overridden"), 4);
}

TEST_F(ShowRemoteBridgeTest, ShowParameterStepsAndTemporaryTogglesFollowTheirControls) {
  Show* s = doc->show();
  struct Case {
    const char* message;
    std::function<float()> read;
    float after;
  };
  // Each pair goes half a second one way and back again, so the second row depends on the first.
  // The T pair starts downwards: from 0, T- gives -0.5 and T+ returns to 0, which shows that the
  // take duration may be negative.
  const Case steps[] = {
      {"I+", [s] { return s->linkDuration(); }, 0.5f},   {"I-", [s] { return s->linkDuration(); }, 0.0f},
      {"T-", [s] { return s->takeDuration(); }, -0.5f},  {"T+", [s] { return s->takeDuration(); }, 0.0f},
      {"L+", [s] { return s->loopDuration(); }, 0.5f},   {"L-", [s] { return s->loopDuration(); }, 0.0f},
      {"K+", [s] { return s->abortDuration(); }, 0.5f},  {"K-", [s] { return s->abortDuration(); }, 0.0f},
      {"F+", [s] { return s->abortDurationOnTake(); }, 0.5f}, {"F-", [s] { return s->abortDurationOnTake(); }, 0.0f},
  };
  // Known starting values, so that the expected numbers do not depend on the defaults of a new
  // show.
  s->setLinkDuration(0);
  s->setTakeDuration(0);
  s->setLoopDuration(0);
  s->setAbortDuration(0);
  s->setAbortDurationOnTake(0);
  for (const Case& c : steps) {
    SCOPED_TRACE(c.message);
    send(QString::fromLatin1(c.message));
    EXPECT_FLOAT_EQ(c.read(), c.after);
  }

  CDKVideoView* pv = outputs->program.get();
  enableProgramControls(false);
  for (const char* m : {"LT", "IT", "FT"}) send(QString::fromLatin1(m));
  EXPECT_FALSE(pv->isLooping() || pv->isLinking() || pv->freezeTempSwitch()) << "disabled buttons: no toggles";
  enableProgramControls(true);
  // The same three messages as before, now with the buttons enabled. Being toggles, they end up on
  // only because the refused round left all three off.
  for (const char* m : {"LT", "IT", "FT"}) send(QString::fromLatin1(m));
  EXPECT_TRUE(pv->isLooping());
  EXPECT_TRUE(pv->isLinking());
  EXPECT_TRUE(pv->freezeTempSwitch());
  EXPECT_EQ(send("LS"), "YES");
}

TEST_F(ShowRemoteBridgeTest, QueriesReadTheRollsAndTheProgramsCurrentLayer) {
  RecordingLayer* layer = outputs->programLayer();
  layer->elapsed = 3.5;
  layer->remaining = 61.25;
  // Starts the program layer, so that PS has a rate of 1 to report instead of the initial 0.
  send("PL");
  struct Case {
    const char* message;
    QString reply;
  };
  // The G queries answer for clip 1, which is on air, and the V queries for clip 0, which is cued.
  // The last field of a time counts sixtieths of a second: 3.5 s gives 03:30, since 0.5 x 60 = 30,
  // and 61.25 s gives 01:01:15, since 0.25 x 60 = 15.
  const Case cases[] = {
      {"SF", doc->showName()},
      {"GN", doc->clipList().at(1)->name()},
      {"GU", "12"},
      {"VN", doc->clipList().at(0)->name()},
      {"VU", "1"},
      {"PS", "1.00"},
      {"TE", "00:00:03:30"},
      {"TR", "00:01:01:15"},
      {"LS", "NO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(send(QString::fromLatin1(c.message)), c.reply);
  }
  // A second reading after a pause shows that PS follows the layer's present rate.
  send("PA");
  EXPECT_EQ(send("PS"), "0.00");
  // Off air the program queries have nothing to report; the cue still has.
  doc->setProgramMode(false);
  for (const char* m : {"GN", "GU", "GD", "TR", "TE", "PS", "LS"}) EXPECT_EQ(send(QString::fromLatin1(m)), "N/A") << m;
  EXPECT_EQ(send("VN"), doc->clipList().at(0)->name());
}

TEST_F(ShowRemoteBridgeTest, GuardedControlsAreTheWindowsOwn) {
  // The loop button and the gotos follow the states the window shows.
  enableProgramControls(false);
  for (auto c : {RemoteGuardedControl::LoopTempButton, RemoteGuardedControl::Goto10Button,
                 RemoteGuardedControl::Goto20Button, RemoteGuardedControl::Goto30Button})
    EXPECT_FALSE(remote->isControlEnabled(c));
  log::Capture console;
  // A refused setter reports it twice: by returning false and by one line in the log.
  EXPECT_FALSE(remote->setLoopTemp(true));
  EXPECT_EQ(console.consoleLines().count("loopTemp overridden"), 1);
  outputs->calls.clear();
  remote->goto20FromRemote();
  EXPECT_TRUE(outputs->calls.isEmpty()) << "a disabled goto does nothing";

  enableProgramControls(true);
  EXPECT_TRUE(doc->windowControls()->loopTempButton()->isEnabled());
  for (auto c : {RemoteGuardedControl::LoopTempButton, RemoteGuardedControl::Goto10Button,
                 RemoteGuardedControl::Goto20Button, RemoteGuardedControl::Goto30Button})
    EXPECT_TRUE(remote->isControlEnabled(c));
  EXPECT_TRUE(remote->setLoopTemp(true));
  EXPECT_TRUE(outputs->program->isLooping());
  // Does more than the text command "20", which in the first test yields the goto alone. The list
  // was last cleared before setLoopTemp(true), so switching the loop on must not have recorded
  // anything either.
  remote->goto20FromRemote();
  // The program stops before its goto and is prerolled where it stands.
  EXPECT_EQ(outputs->calls, (QStringList{"program rate 0", "goto 20", "program preroll in place"}));

  // Nothing in the window disables the duration settings.
  for (auto c : {RemoteGuardedControl::FadeOnTakeDurationSlider, RemoteGuardedControl::EndAllDurationSlider,
                 RemoteGuardedControl::LoopDurationSlider})
    EXPECT_TRUE(remote->isControlEnabled(c));
  // A negative duration is accepted and stored unchanged.
  EXPECT_TRUE(remote->setLoopDuration(-2.5));
  EXPECT_FLOAT_EQ(doc->show()->loopDuration(), -2.5f);

  // The setters follow the window's own sliders, each its own: the state
  // the window shows, not the widget.
  const std::tuple<RemoteGuardedControl, const char*, bool ShowControls::*> sliders[] = {
      {RemoteGuardedControl::FadeOnTakeDurationSlider, "fadeOnTake", &ShowControls::fadeOnTakeDurationSlider},
      {RemoteGuardedControl::EndAllDurationSlider, "endAll", &ShowControls::endAllDurationSlider},
      {RemoteGuardedControl::LoopDurationSlider, "loop", &ShowControls::loopDurationSlider}};
  // Each row ties together the remote control, the name of the window's slider and the
  // ShowControls field that governs both.
  for (const auto& [control, name, field] : sliders) {
    QWidget* slider = doc->windowControls()->durationSlider(QLatin1String(name));
    ASSERT_TRUE(slider) << name;
    // A copy of the present state, so that exactly one field differs when it is applied.
    ShowControls off = doc->showControls();
    off.*field = false;
    doc->applyShowControls(off);
    EXPECT_FALSE(slider->isEnabled()) << name << ": the window shows it";
    // All three controls are asked while one is off: only that one may report disabled, which
    // would expose two controls mapped to the same field.
    for (const auto& [other, otherName, otherField] : sliders)
      EXPECT_EQ(remote->isControlEnabled(other), other != control) << name << " off, asking " << otherName;
    // Switches the slider on again, so that the next round has only its own slider off.
    off.*field = true;
    doc->applyShowControls(off);
  }
}

}  // namespace
