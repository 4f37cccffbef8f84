// The application delegate: one show at a time, the quit and close protocol,
// the launch and the display rule, driven with scripted documents, screens
// and alerts.
#include "app/application_controller.h"
#include "app/application_policy.h"
#include "document/show_file_policy.h"
#include "legacy/legacy_policies.h"
#include "legacy/legacy_tint.h"
#include "platform/document_framework/application.h"
#include "platform/document_framework/document.h"
#include "platform/log/log.h"
#include "platform/screens/display_capture.h"
#include "platform/ui/file_panels.h"
#include "platform/ui/sheet_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <deque>

using namespace cdk;

namespace {

// An ordered record of what the fake documents, the alert responder and the exit handler do, so
// that a test can compare a whole sequence and not just its result. A typical test builds the
// delegate with make(), launches it, discards the launch events with take(), acts and compares
// what take() returns next. The journal also carries two scripts the other way: close answers,
// used up from the front, and file names to refuse. The real application, document controller and
// delegate run between these fakes.
struct Journal {
  QStringList events;
  std::deque<bool> closeAnswers;  // scripted answers to close questions (default yes)
  // Compared with the bare file name, so "a.cdkrx" refuses that name in whatever folder it lies.
  QSet<QString> refusedPaths;     // files the document refuses to open
};
// The document factory passes no arguments, so the fakes reach the fixture's journal through this
// pointer. It is null outside SetUp and TearDown, and an overridden method called then would
// crash.
Journal* g_journal = nullptr;

class FakeDocument : public Document {
 public:
  bool initWithContentsOfPath(const QString& path, QString* error) override {
    (void)error;
    // Written before the refusal is decided, so a refused open leaves a journal entry too.
    g_journal->events << "open " + QFileInfo(path).fileName();
    if (g_journal->refusedPaths.contains(QFileInfo(path).fileName())) return false;
    setFilePath(path);
    return true;
  }
  bool initUntitled(QString*) override {
    g_journal->events << "new";
    return true;
  }
  // Answers inside the call, one scripted answer for each question. With {false, true} the first
  // question gets no, the second yes, and later ones yes again because the script is empty.
  void canCloseDocumentWithDelegate(const ShouldCloseHandler& handler, void* ctx) override {
    bool answer = true;
    if (!g_journal->closeAnswers.empty()) {
      answer = g_journal->closeAnswers.front();
      g_journal->closeAnswers.pop_front();
    }
    // Must come before the handler runs: the handler may close this show and open another, and the
    // tests expect "asked a -> yes" ahead of "close a".
    g_journal->events << QString("asked %1 -> %2").arg(displayName(), answer ? "yes" : "no");
    handler(this, answer, ctx);
  }
  void cleanUp() override { g_journal->events << "cleanUp " + displayName(); }
  void close() override {
    g_journal->events << "close " + displayName();
    // The base class still has to close the show, or it would stay in the controller's list that
    // openNames() reads.
    Document::close();
  }
  void displaysChangedNotification() override { g_journal->events << "displaysChanged " + displayName(); }
  void stopForProcessExit() override { g_journal->events << "stop " + displayName(); }
  // Without this yes, a missing "active" event could come from the document and not from the
  // program's policy.
  bool respondsToApplicationBecameActive() const override { return true; }
  void applicationBecameActive() override { g_journal->events << "active " + displayName(); }
};

// Assigning list changes the screens silently, as needed before the delegate exists; set() changes
// them and gives notice.
class TestScreens : public ScreenProvider {
 public:
  QList<ScreenInfo> list;
  QList<ScreenInfo> screens() const override { return list; }
  QScreen* qscreen(int) const override { return nullptr; }
  void set(QList<ScreenInfo> l) {
    list = std::move(l);
    // Emitted after the new list is in place, so a listener that calls screens() sees the change.
    emit screenParametersChanged();
  }
};

// Keeps its own list of calls, apart from the journal, so the order between captures and document
// events is not checked. Neither take() nor resetApp() empties it; the table tests clear it
// themselves.
class TestCapture : public DisplayCapture {
 public:
  QStringList calls;
  // Screen index first, then display id: "capture 1 12" is the second screen, with id 12.
  void capture(int index, quint32 id) override { calls << QString("capture %1 %2").arg(index).arg(id); }
  void releaseAll() override { calls << "releaseAll"; }
  QSet<int> capturedScreens() const override { return {}; }
};

// Both the size and the rate count as part of a screen here: screen(1920, 1080, 2, 50) differs
// from screen(1920, 1080, 2) in the refresh rate alone.
ScreenInfo screen(int w, int h, quint32 id, double hz = 60) {
  ScreenInfo s;
  s.geometry = QRect(0, 0, w, h);
  s.displayId = id;
  s.refreshRate = hz;
  return s;
}

// Holds one application at a time. SetUp prepares everything except the delegate, so a test can
// still change settings, screens or policies before it calls make(). Table tests call resetApp()
// after each case to start the next one from nothing.
class Delegate : public ::testing::Test {
 protected:
  void SetUp() override {
    g_journal = &journal;
    DocumentController::setShared(&documents);
    resetApp();
    documents.setDocumentFactory([] { return std::make_unique<FakeDocument>(); });
    // Answers at once with the first button, so no sheet waits for a user, and puts the message in
    // the journal among the document events.
    SheetRunner::setResponder({{}, [this](const AlertSpec& a) {
                                 journal.events << "alert " + a.message;
                                 return int(AlertFirstButton);
                               }});
    // Two screens raise no alert at launch; tests of the display rule replace this list.
    screens.list = {screen(1280, 720, 1), screen(1920, 1080, 2)};
    ASSERT_TRUE(dir.isValid());
    // Empty files are enough because FakeDocument reads no contents, but they have to exist for
    // the link test, which reaches one file by several paths.
    for (const char* name : {"a.cdkrx", "b.cdkrx", "c.cdkrx"}) {
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
  }
  // The controller goes first because it was given raw pointers to the application, screens,
  // capture and documents. The shared application pointer is cleared before its object is
  // destroyed, so it never points at a dead one.
  void TearDown() override {
    controller.reset();
    SheetRunner::clearResponder();
    Application::setShared(nullptr);
    appPtr.reset();
    DocumentController::setShared(nullptr);
    g_journal = nullptr;
  }
  // Takes whatever application appPtr holds now, so it must follow resetApp(), not precede it. The
  // display rule already runs in here: with three screens the journal holds "exit 0" before any
  // launch.
  void make(ApplicationPolicy policy = {}) {
    controller = std::make_unique<ApplicationController>(
        ApplicationController::Services{&screens, &capture, &documents, appPtr.get()}, std::move(policy));
    controller->awakeFromNib();
  }
  // A fresh application object (and no delegate, no show) for the next case.
  void resetApp() {
    // The qualified call goes round FakeDocument's override, so this clearing up writes no "close"
    // event.
    for (Document* d : documents.documents()) d->Document::close();
    controller.reset();
    Application::setShared(nullptr);
    appPtr = std::make_unique<Application>();
    // Only records the code. The process lives on after terminate(), which lets a test look at the
    // state left behind and run further cases.
    appPtr->setExitHandler([this](int code) { journal.events << QString("exit %1").arg(code); });
    Application::setShared(appPtr.get());
    // Drops what the finished case left, so the next one starts with an empty journal.
    take();
  }
  QString path(const char* name) const { return dir.filePath(name); }
  // Empties the journal as it reads it, so each expectation covers just the events since the
  // previous call.
  QStringList take() {
    QStringList e = journal.events;
    journal.events.clear();
    return e;
  }
  QStringList openNames() const {
    QStringList names;
    for (Document* d : documents.documents()) names << d->displayName();
    return names;
  }

  Journal journal;
  QTemporaryDir dir;
  DocumentController documents;
  std::unique_ptr<Application> appPtr;
  Application& app() { return *appPtr; }
  TestScreens screens;
  TestCapture capture;
  // Declared last and therefore destroyed first, ahead of the screens, capture, application and
  // documents it points to.
  std::unique_ptr<ApplicationController> controller;
};

TEST_F(Delegate, LaunchWithTwoFilesOpensOnlyTheLastAndNoStartPanel) {
  make();
  // Has to exist before the launch, since it is the launch line that is looked for.
  log::Capture logs;
  app().finishLaunching({path("a.cdkrx"), path("b.cdkrx")});
  // A single event: a.cdkrx is never opened, not opened and then replaced.
  EXPECT_EQ(take(), QStringList{"open b.cdkrx"});
  EXPECT_EQ(openNames(), QStringList{"b"});
  EXPECT_TRUE(controller->launchedByFile());
  EXPECT_FALSE(controller->panel()->isVisible());
  EXPECT_TRUE(logs.hasConsole("Cuedeck Plus X has launched."));
  // A missing key also reads as false, so the contains() check that follows is what proves a value
  // was stored.
  EXPECT_EQ(QSettings().value("NSFullScreenMenuItemEverywhere").toBool(), false);
  EXPECT_TRUE(QSettings().contains("NSFullScreenMenuItemEverywhere"));
}

TEST_F(Delegate, LaunchWithoutFilesShowsStartPanelAndStoresDefaults) {
  // Stored before the delegate is made, so that a default written over it would show as false
  // below.
  QSettings().setValue("programLoggingEnabled", true);
  make();
  app().finishLaunching({});
  EXPECT_TRUE(controller->panel()->isVisible());
  EXPECT_FALSE(controller->launchedByFile());
  EXPECT_EQ(controller->appDisplayName(), "Cuedeck Plus X 4.0.9");
  QSettings s;
  EXPECT_TRUE(s.contains("openWithFullscreenInterface"));
  EXPECT_FALSE(s.value("openWithFullscreenInterface").toBool());
  EXPECT_TRUE(s.value("programLoggingEnabled").toBool()) << "a stored value is kept";
  EXPECT_TRUE(openNames().isEmpty()) << "no untitled show at launch";
}

// The legacy program runs the same delegate: its own name on the panels, its
// own console line, the full-screen menu default and becoming active left
// alone, the full-screen interface on at a first start, and only its own show
// files offered.
TEST_F(Delegate, LegacyLaunchDifferences) {
  // The other program stores false here at launch, so a value that is still true afterwards shows
  // that the legacy launch left it alone.
  QSettings().setValue("NSFullScreenMenuItemEverywhere", true);
  // An earlier stored value would hide the default that a first start chooses.
  QSettings().remove("openWithFullscreenInterface");
  setShowFilePolicy(legacy::legacyShowFilePolicy());
  QStringList offered;
  // Records the file types each open panel offers and answers with an empty result.
  setPanelResponder({.onOpen = [&](const OpenPanelOptions& o) {
    offered << o.allowedExtensions;
    return OpenPanelResult{};
  }});
  make(legacyApplicationPolicy());
  log::Capture logs;
  app().finishLaunching({});
  EXPECT_TRUE(logs.hasConsole("applicationWillFinishLaunching"));
  // The lines are joined so that the words are found wherever they stand in the output.
  EXPECT_FALSE(logs.consoleLines().join('\n').contains("has launched"));
  EXPECT_TRUE(QSettings().value("NSFullScreenMenuItemEverywhere").toBool());
  EXPECT_TRUE(QSettings().value("openWithFullscreenInterface").toBool());

  EXPECT_EQ(controller->appDisplayName(), "Cuedeck Plus 3.8.1");
  EXPECT_EQ(controller->valueForKey("appDisplayName").toString(), "Cuedeck Plus 3.8.1");
  ASSERT_TRUE(controller->panel()->isVisible()) << "no show given: the start panel";
  EXPECT_EQ(controller->panel()->windowTitle(), "Cuedeck Plus 3.8.1");
  EXPECT_EQ(controller->aboutBox()->windowTitle(), "About Cuedeck Plus 3.8.1");
  for (QWidget* w : {controller->panel(), controller->aboutBox()}) {
    auto* name = w->findChild<QLabel*>("appDisplayName");
    // Stops here when the label is absent, because the next line reads through the pointer.
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Cuedeck Plus 3.8.1");
    EXPECT_TRUE(legacy::wearsLegacyTint(*w)) << w->objectName().toStdString();
  }

  controller->openDocument();
  EXPECT_EQ(offered, QStringList{"cdkq"});
  clearPanelResponder();

  // A show must be open, or there would be nobody to tell and the silence below would prove
  // nothing.
  controller->applicationOpenFile(path("a.cdkrx"));
  take();
  controller->applicationDidBecomeActive();
  EXPECT_TRUE(take().isEmpty()) << "the legacy program tells the show nothing";
  // The same steps under the default policy serve as the control: here the show does hear of it,
  // so the silence above comes from the legacy policy.
  resetApp();
  make();
  controller->applicationOpenFile(path("a.cdkrx"));
  take();
  controller->applicationDidBecomeActive();
  EXPECT_EQ(take(), QStringList{"active a"});
  // Settings outlive the test object, so both keys are removed for the tests that follow.
  QSettings().remove("NSFullScreenMenuItemEverywhere");
  QSettings().remove("openWithFullscreenInterface");
}

// The close-answer table: what arrives at documentShouldClose in each state.
TEST_F(Delegate, CloseAnswerTable) {
  struct Case {
    const char* name;
    // Gets the controller as an argument because every case builds a new one after this table is
    // made. The quit cases call app() when they run, so they too reach the current application.
    std::function<void(ApplicationController&)> request;
    bool answer;
    QStringList events;  // after the request
    QStringList open;    // shows open afterwards
  };
  // The two endings differ: a quit stops the show and leaves it in the list, while opening another
  // or closing really closes it. A no leaves the show open in all three requests.
  const std::vector<Case> cases = {
      {"quit, yes: ends without closing the show",
       [this](ApplicationController&) { app().terminate(); }, true,
       {"asked a -> yes", "stop a", "exit 0"}, {"a"}},
      {"quit, no: keeps running", [this](ApplicationController&) { app().terminate(); }, false,
       {"asked a -> no"}, {"a"}},
      {"open another, yes: closes and opens it",
       [this](ApplicationController& c) { c.shouldOpenDocument(path("b.cdkrx")); }, true,
       {"asked a -> yes", "close a", "open b.cdkrx"}, {"b"}},
      {"open another, no: the show stays",
       [this](ApplicationController& c) { c.shouldOpenDocument(path("b.cdkrx")); }, false,
       {"asked a -> no"}, {"a"}},
      {"close show, yes", [](ApplicationController&) { DocumentController::shared().currentDocument()->closeShow(); },
       true, {"asked a -> yes", "close a"}, {}},
      {"close show, no", [](ApplicationController&) { DocumentController::shared().currentDocument()->closeShow(); },
       false, {"asked a -> no"}, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    app().finishLaunching({path("a.cdkrx")});
    take();
    // Set after the launch, with exactly one answer for the one question each request asks.
    journal.closeAnswers = {c.answer};
    c.request(*controller);
    EXPECT_EQ(take(), c.events);
    EXPECT_EQ(openNames(), c.open);
    // Whatever the answer was, neither the quit nor the next file may stay pending, or a later
    // close would be taken for the end of this request.
    EXPECT_FALSE(controller->shouldTerminate());
    EXPECT_FALSE(controller->nextFilename().has_value());
    // Also closes the show that the quit and the refused cases leave open.
    resetApp();
  }
}

TEST_F(Delegate, RefusedCloseDoesNotLeaveOldPathForNew) {
  make();
  app().finishLaunching({path("a.cdkrx")});
  // The first no belongs to opening b, the yes to the new show. If b were still remembered after
  // the no, the yes would open it, and the journal would end in "open b.cdkrx" in place of "new".
  journal.closeAnswers = {false, true};
  controller->shouldOpenDocument(path("b.cdkrx"));
  controller->newDocument();
  EXPECT_EQ(take(), (QStringList{"open a.cdkrx", "asked a -> no", "asked a -> yes", "close a", "new"}));
  EXPECT_EQ(openNames(), QStringList{"Untitled"});
}

TEST_F(Delegate, NewWhileOpenAndCancelledCreatesNothing) {
  make();
  app().finishLaunching({path("a.cdkrx")});
  take();
  journal.closeAnswers = {false};
  controller->newDocument();
  // No "close a" and no "new": the refusal ends the request before either.
  EXPECT_EQ(take(), QStringList{"asked a -> no"});
  EXPECT_EQ(openNames(), QStringList{"a"});
}

TEST_F(Delegate, SameFileAlreadyOpenDoesNothingHoweverSpelled) {
  // The folder must exist for "sub/.." to lead anywhere on disk.
  QDir(dir.path()).mkdir("sub");
  ASSERT_TRUE(QFile::link(path("a.cdkrx"), path("link.cdkrx")));
  make();
  app().finishLaunching({path("a.cdkrx")});
  take();
  controller->shouldOpenDocument(path("a.cdkrx"));
  controller->shouldOpenDocument(dir.path() + "/sub/../a.cdkrx");
  controller->shouldOpenDocument(path("link.cdkrx"));
  // Not even a question is asked. Unscripted answers are yes, so a path taken for a different file
  // would show up as asked, closed and opened.
  EXPECT_TRUE(take().isEmpty());
  EXPECT_EQ(openNames(), QStringList{"a"});
}

TEST_F(Delegate, OpenLastPathKeepsOneShowRule) {
  // Noted before the delegate is made, so that lastURL() already has it.
  documents.noteNewRecentDocumentPath(path("b.cdkrx"));
  make();
  ASSERT_EQ(controller->lastURL(), path("b.cdkrx"));
  // Opening a does not replace lastURL(): both calls of openLastPath() below still aim at b.
  app().finishLaunching({path("a.cdkrx")});
  take();
  journal.closeAnswers = {false};
  controller->openLastPath();
  EXPECT_EQ(take(), QStringList{"asked a -> no"});
  EXPECT_EQ(openNames(), QStringList{"a"});
  journal.closeAnswers = {true};
  controller->openLastPath();
  EXPECT_EQ(take(), (QStringList{"asked a -> yes", "close a", "open b.cdkrx"}));
  EXPECT_EQ(openNames(), QStringList{"b"});
}

// Open Show starts beside the show that is open; with none, the panel
// starts in its own default place (the user's home).
TEST_F(Delegate, OpenPanelStartsInTheOpenShowsFolder) {
  QStringList starts;
  setPanelResponder({.onOpen = [&](const OpenPanelOptions& o) {
    starts << o.directory;
    return OpenPanelResult{};
  }});
  make();
  controller->openDocument();
  app().finishLaunching({path("a.cdkrx")});
  take();
  controller->openDocument();
  clearPanelResponder();
  // Two panels were shown, the first with an empty directory, so the joined text starts with the
  // bar. A third panel or a folder for the first would change it.
  EXPECT_EQ(starts.join('|').toStdString(), "|" + QFileInfo(path("a.cdkrx")).absolutePath().toStdString());
}

TEST_F(Delegate, QuitWithNoShowEndsAtOnce) {
  make();
  app().finishLaunching({});
  app().terminate();
  // With no show there is nothing to ask or stop, so the exit is the only event.
  EXPECT_EQ(take(), QStringList{"exit 0"});
}

TEST_F(Delegate, LastWindowClosedBringsPanelBackWithFreshLastURL) {
  make();
  app().finishLaunching({path("a.cdkrx")});
  EXPECT_FALSE(controller->panel()->isVisible());
  documents.currentDocument()->closeShow();
  EXPECT_TRUE(controller->panel()->isVisible());
  // The closed show has become the last path, though nothing had been stored for it before this
  // launch.
  EXPECT_EQ(controller->lastURL(), path("a.cdkrx"));
}

TEST_F(Delegate, RefusedFileBringsPanelBack) {
  journal.refusedPaths = {"a.cdkrx"};
  make();
  app().finishLaunching({path("a.cdkrx")});
  // The launch named a file, which alone would keep the start panel hidden; since no show came of
  // it, the panel has to return.
  EXPECT_TRUE(openNames().isEmpty());
  EXPECT_TRUE(controller->panel()->isVisible());
}

TEST_F(Delegate, ForceTerminateCleansUpAndClosesThenEnds) {
  make();
  app().finishLaunching({path("a.cdkrx")});
  take();
  controller->forceTerminate();
  // No question is asked, and the show is cleaned up and closed where an ordinary quit would only
  // stop it. The start panel stays hidden although the last show has closed.
  EXPECT_EQ(take(), (QStringList{"cleanUp a", "close a", "exit 0"}));
  EXPECT_FALSE(controller->panel()->isVisible());
}

// The legacy program compares no screen lists (each show filters the change
// itself), so every notice goes on to the show, and it never releases.
TEST_F(Delegate, ScreenChanges) {
  // Each row is run twice, once per program, against its own pair of expected lists.
  struct Case {
    const char* name;
    QList<ScreenInfo> before, after;
    QStringList capture, events;
    QStringList legacyCapture, legacyEvents;
  };
  const ScreenInfo s0 = screen(1280, 720, 1), s1 = screen(1920, 1080, 2), s2 = screen(1024, 768, 3);
  const QString alert = "alert More than two outputs detected.";
  // In "unchanged list" the programs part: the current one does nothing, the legacy one captures
  // and tells the show again. In "two to one" only the current one releases. Going to three
  // screens ends both through the ordinary quit question, which the unscripted yes lets pass.
  const std::vector<Case> cases = {
      {"unchanged list", {s0, s1}, {s0, s1}, {}, {}, {"capture 1 2"}, {"displaysChanged a"}},
      {"two to one", {s0, s1}, {s0}, {"releaseAll"}, {"displaysChanged a"}, {}, {"displaysChanged a"}},
      {"one to two", {s0}, {s0, s1}, {"capture 1 2"}, {"displaysChanged a"}, {"capture 1 2"}, {"displaysChanged a"}},
      {"refresh change", {s0, s1}, {s0, screen(1920, 1080, 2, 50)}, {"capture 1 2"}, {"displaysChanged a"},
       {"capture 1 2"}, {"displaysChanged a"}},
      {"to three", {s0, s1}, {s0, s1, s2}, {}, {alert, "asked a -> yes", "stop a", "exit 0"}, {},
       {alert, "asked a -> yes", "stop a", "exit 0"}},
      {"to none", {s0}, {}, {}, {"displaysChanged a"}, {}, {"displaysChanged a"}},
  };
  for (const bool legacy : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (legacy ? " (legacy)" : ""));
      // Assigned directly and not through set(), so no change is announced before the delegate and
      // its show exist.
      screens.list = c.before;
      make(legacy ? legacyApplicationPolicy() : ApplicationPolicy{});
      app().finishLaunching({path("a.cdkrx")});
      take();
      // The launch may have captured a screen already; only calls caused by the change are
      // compared.
      capture.calls.clear();
      screens.set(c.after);
      EXPECT_EQ(capture.calls, legacy ? c.legacyCapture : c.capture);
      EXPECT_EQ(take(), legacy ? c.legacyEvents : c.events);
      resetApp();
    }
  }
}

TEST_F(Delegate, DisplayRuleAtInit) {
  struct Case {
    bool legacy;
    int count;
    QStringList capture;
    bool terminated;
  };
  // Ids start at 11, so two screens have ids 11 and 12, and capturing the second reads "capture 1
  // 12".
  for (const Case& c : std::vector<Case>{{false, 0, {}, false},
                                         {false, 1, {"releaseAll"}, false},
                                         {false, 2, {"capture 1 12"}, false},
                                         {false, 3, {}, true},
                                         // A capture made earlier stays on one screen.
                                         {true, 1, {}, false},
                                         {true, 2, {"capture 1 12"}, false},
                                         {true, 3, {}, true}}) {
    SCOPED_TRACE(std::to_string(c.count) + (c.legacy ? " (legacy)" : ""));
    screens.list.clear();
    for (int i = 0; i < c.count; ++i) screens.list << screen(800 + i, 600, 11 + i);
    capture.calls.clear();
    take();
    QList<AlertSpec> alerts;
    // Replaces the fixture's responder to keep the whole alert, tint and informative text
    // included. The alert is then absent from the journal. The list lives for one pass, and each
    // pass installs a responder for its own list before make().
    SheetRunner::setResponder({{}, [&](const AlertSpec& a) {
                                 alerts << a;
                                 return int(AlertFirstButton);
                               }});
    // There is no launch in this test: making the delegate is enough to apply the rule.
    make(c.legacy ? legacyApplicationPolicy() : ApplicationPolicy{});
    EXPECT_EQ(capture.calls, c.capture);
    EXPECT_EQ(take().contains("exit 0"), c.terminated);
    if (c.terminated) {
      ASSERT_EQ(alerts.size(), 1);
      EXPECT_EQ(alerts[0].tint.isValid(), c.legacy) << "only the legacy program tints it";
      EXPECT_EQ(alerts[0].message, "More than two outputs detected.");
      EXPECT_EQ(alerts[0].informativeText,
                "Cuedeck is designed for use with two outputs, one for the interface and one for the Program "
                "Output Video.  Please remove (or disable) unused output and restart Cuedeck.");
    } else {
      EXPECT_TRUE(alerts.isEmpty());
    }
    resetApp();
  }
}

// A reply that comes while the terminate request is still being decided (the
// close question is a modal sheet inside it) is honoured once.
TEST(ApplicationQuit, EarlyAndLateReplies) {
  // Replies to the application from inside its own question, or not at all, according to mode.
  struct D : ApplicationDelegate {
    Application* app;
    int mode;  // 0 reply yes inside, 1 reply no inside, 2 later
    TerminateReply applicationShouldTerminate() override {
      if (mode == 0) app->replyToApplicationShouldTerminate(true);
      if (mode == 1) app->replyToApplicationShouldTerminate(false);
      // Returned even when the reply has already been given, so the application must remember that
      // reply and not start waiting for another.
      return TerminateReply::Later;
    }
  };
  // Mode 0 has exited once on return from terminate(), mode 1 has not exited, and neither is
  // pending. Mode 2 stays pending until the reply below.
  for (int mode : {0, 1, 2}) {
    Application app;
    int exits = 0;
    app.setExitHandler([&](int) { ++exits; });
    D d;
    d.app = &app;
    d.mode = mode;
    app.setDelegate(&d);
    app.terminate();
    EXPECT_EQ(exits, mode == 0 ? 1 : 0) << mode;
    EXPECT_EQ(app.isTerminationPending(), mode == 2) << mode;
    if (mode == 2) {
      app.replyToApplicationShouldTerminate(true);
      EXPECT_EQ(exits, 1);
    }
    // Nothing is pending by now in any mode. Exits may stay at 0 after the refusal or at 1 after a
    // yes, hence at most one.
    app.replyToApplicationShouldTerminate(true);
    EXPECT_LE(exits, 1) << "a stray reply never ends the program twice";
  }
}

}  // namespace
