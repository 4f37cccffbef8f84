// The legacy program's show files beside Cuedeck Plus X's: which versions
// each opens, that opening never writes, what each writes on save, and the
// show log it fills.

#include "legacy/legacy_counters.h"
#include "legacy/legacy_policies.h"
#include "legacy/legacy_show_log.h"
#include "legacy/legacy_show_window.h"
#include "legacy/legacy_document_rules.h"

#include "document/my_document.h"
#include "output/audio_meter_view.h"
#include "output/counter_views.h"
#include "output/show_window_controls.h"
#include "platform/log/log.h"
#include "platform/store/show_file.h"
#include "platform/time/clock.h"
#include "records/qvr_roll.h"
#include "records/roll_log_entry.h"
#include "records/show_context.h"
#include "support/show_document_world.h"
#include "support/store.h"
#include "support/two_view_fake.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace cdk::legacy {
namespace {

// Takes show documents through opening, editing, saving and closing under the legacy and the
// default policies, and checks the file, alerts, window and log that result. The fixture's world
// answers alerts and save panels by itself, so no test waits for an operator. writeShow() puts a
// two-clip show on disk and open() returns its document, or null if it was refused. File and
// window policies are process-wide: a test sets them before it opens a document, and TearDown puts
// the defaults back. File digests show whether a step wrote to the show.
const char* kCannot = "Sorry, Cuedeck Plus can not read this file!";
const char* kNewer = "Sorry, This file was created with a newer version of Cuedeck Plus.";

class LegacyDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on without its
    // folder.
    ASSERT_TRUE(dir.isValid());
    // Each alert is recorded by its message and answered with the first button, which lets the
    // open or save carry on at once.
    world.enter({{}, [this](const AlertSpec& a) {
                   alerts << a.message;
                   return int(AlertFirstButton);
                 }});
    // The default result counts as a cancelled panel, so a save that needs a file name ends
    // without one. The extension the panel was offered is kept for the test.
    setPanelResponder({{}, [this](const SavePanelOptions& o) {
                         savePanels << o.allowedExtension;
                         return SavePanelResult{};
                       }});
  }
  void TearDown() override {
    world.leave();
    // An empty hook, so that a save made to fail in one test does not fail in the next.
    store::hooks::setSaveHook({});
    setShowFilePolicy(ShowFilePolicy{});
    setShowWindowPolicy(ShowWindowPolicy{});
  }

  // A show file with two clips written with the given version (NaN: none).
  QString writeShow(const QString& name, double version) {
    ShowContext ctx;
    ctx.insertShow();
    ctx.insertRoll()->setName(QStringLiteral("Intro"));
    ctx.insertRoll()->setName(QStringLiteral("Walk"));
    const QString path = dir.filePath(name);
    // A missing version cannot be passed to save, so NaN is replaced by 201.0 here and the
    // versionNumber row is deleted from the finished file below.
    EXPECT_TRUE(ctx.save(path, std::isnan(version) ? 201.0 : version).ok);
    if (std::isnan(version)) {
      EXPECT_TRUE(test::runSql(path, "DELETE FROM metadata WHERE key = 'versionNumber'"));
    }
    return path;
  }
  MyDocument* open(const QString& path) {
    // A refused file comes back as null and the cast keeps it null, so callers must test the
    // result before using it.
    return static_cast<MyDocument*>(world.documents.openDocumentWithContentsOfPath(path, true));
  }

  QTemporaryDir dir;
  test::ShowDocumentWorld world;
  QStringList alerts, savePanels;
};

// Each program opens the versions it knows, opening and closing without a
// save leaves the file as it was, and a save writes the program's own
// version, which the other program then opens or refuses.
TEST_F(LegacyDocumentTest, VersionMatrixOfBothPrograms) {
  struct Program {
    const char* name;
    ShowFilePolicy policy;
  };
  const Program programs[] = {{"Cuedeck Plus X", ShowFilePolicy{}}, {"Cuedeck Plus", legacyShowFilePolicy()}};
  struct Case {
    double version;
    const char* alertX;       // nullptr: opens
    const char* alertLegacy;
  };
  // 200.0 opens in both programs, while 201.0 opens in Cuedeck Plus X and is too new for the
  // legacy one. 199.9 lies below both and 201.5 above both. A file without a version is reported
  // as unreadable, not as newer.
  const Case cases[] = {
      {199.9, kCannot, kCannot}, {200.0, nullptr, nullptr}, {201.0, nullptr, kNewer},
      {201.5, kNewer, kNewer},   {NAN, kCannot, kCannot},
  };
  // An index rather than a range loop, because p picks the alert column and 1 - p is the other
  // program: 0 is Cuedeck Plus X and 1 the legacy one.
  for (int p = 0; p < 2; ++p) {
    const Program& program = programs[p];
    for (const Case& c : cases) {
      // Program and version together keep the files apart: 199.9 gives "0-199.9.show" in the first
      // round and "1-199.9.show" in the second.
      const QString name = QStringLiteral("%1-%2.show").arg(p).arg(c.version);
      SCOPED_TRACE(qPrintable(QStringLiteral("%1 opens %2").arg(QString::fromLatin1(program.name), name)));
      setShowFilePolicy(program.policy);
      const QString path = writeShow(name, c.version);
      // Taken before the open, so that a write made by opening shows up as well as one made by
      // closing.
      const QByteArray before = test::fileDigest(path);
      const char* alert = p == 0 ? c.alertX : c.alertLegacy;
      alerts.clear();
      MyDocument* d = open(path);
      EXPECT_EQ(d != nullptr, alert == nullptr);
      // Compares the whole list, so a show that opens must raise no alert and a refused one
      // exactly one.
      EXPECT_EQ(alerts, alert ? QStringList{QString::fromLatin1(alert)} : QStringList{});
      if (d) {
        EXPECT_FALSE(d->documentDirty());
        d->close();
      }
      EXPECT_EQ(test::fileDigest(path), before) << "opening and closing unsaved writes nothing";
      // A refused show has no document to save, so its case ends with the digest check.
      if (!d) continue;

      d = open(path);
      ASSERT_TRUE(d);
      // Saves without an edit. The version on disk follows the program that saves, not the file it
      // opened: a 200.0 show saved by Cuedeck Plus X becomes one the legacy program refuses.
      ASSERT_TRUE(d->saveDocument());
      d->close();
      EXPECT_DOUBLE_EQ(store::readStoreVersion(path).version, program.policy.storeVersion);
      EXPECT_EQ(store::readShowFile(path).contents.rolls.size(), 2u);

      // The other program opens what this one saved, or refuses it.
      setShowFilePolicy(programs[1 - p].policy);
      alerts.clear();
      // The save rewrote the file, so the earlier digest no longer applies. This one shows that
      // the other program leaves the file alone too, even when it refuses it.
      const QByteArray saved = test::fileDigest(path);
      MyDocument* other = open(path);
      if (p == 0) {
        EXPECT_EQ(other, nullptr) << "a show saved by Cuedeck Plus X is newer than the legacy program";
        EXPECT_EQ(alerts, QStringList{QString::fromLatin1(kNewer)});
      } else {
        ASSERT_TRUE(other) << "Cuedeck Plus X opens the legacy program's shows";
        other->close();
      }
      EXPECT_EQ(test::fileDigest(path), saved);
    }
  }
}

TEST_F(LegacyDocumentTest, ANeverSavedShowOffersOnlyItsOwnExtension) {
  setShowFilePolicy(legacyShowFilePolicy());
  // An untitled show has no file yet, so saving it must go through the save panel.
  auto* d = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->saveDocument());  // the panel is cancelled
  // Comparing the whole list also shows that the panel came up once and was not offered again
  // after the cancel.
  EXPECT_EQ(savePanels, QStringList{"cdkq"});
  EXPECT_DOUBLE_EQ(d->storeVersion(), 200.0);
}

TEST_F(LegacyDocumentTest, AFailedSaveKeepsTheShowOpenAndEdited) {
  setShowFilePolicy(legacyShowFilePolicy());
  const QString path = writeShow(QStringLiteral("fails.cdkq"), 200.0);
  const QByteArray before = test::fileDigest(path);
  MyDocument* d = open(path);
  ASSERT_TRUE(d);
  // Marks the show as edited, so the check below can tell that a failed save does not clear the
  // mark.
  d->documentEdited();
  // Returning false at whichever stage asks makes the save fail without needing a full disk or a
  // locked file.
  store::hooks::setSaveHook([](store::hooks::SaveStage) { return false; });
  // Emptied after the open, so that the one alert counted below comes from the failed save.
  alerts.clear();
  EXPECT_FALSE(d->saveDocument());
  EXPECT_EQ(alerts.size(), 1);
  EXPECT_TRUE(d->documentDirty());
  EXPECT_FALSE(d->isClosed());
  // A save that fails must leave the previous file byte for byte as it was, since it is then the
  // only good copy on disk.
  EXPECT_EQ(test::fileDigest(path), before);
}

TEST(LegacyShowLog, AnEntryPerRunWithItsShareOfTheClip) {
  struct Case {
    const char* what;
    double trt;
    int onAirMs;
    // Time on air divided by the clip's length: 30 s of 60 s is 0.5, and 0 s of 60 s is 0.0. A
    // still has length 0 and nothing to divide by, so its entry must have no value at all, which
    // is not the same as 0.0.
    std::optional<float> completed;
  };
  const Case cases[] = {
      {"half of a 60 s clip", 60, 30000, 0.5f},
      {"the whole clip", 12.5, 12500, 1.0f},
      {"ended at once", 60, 0, 0.0f},
      {"a still has no length", 0, 4000, std::nullopt},
      {"a still ended at once", 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new context for each case, so the entry count below is 1 every time.
    ShowContext ctx;
    ctx.insertShow();
    auto roll = ctx.insertRoll();
    roll->setName(QStringLiteral("Finale"));
    roll->setNumber(QStringLiteral("12"));
    roll->setSelectionDuration(c.trt);
    // A fixed start with the end computed from it gives exact durations that do not depend on how
    // fast the test runs.
    const QDateTime started = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    const QDateTime now = started.addMSecs(c.onAirMs);
    const auto entry = logRoll(ctx, *roll, started, now);
    ASSERT_TRUE(entry) << c.what;
    ASSERT_EQ(ctx.logEntries().size(), 1u);
    EXPECT_EQ(entry->name(), "Finale");
    EXPECT_EQ(entry->number(), "12");
    EXPECT_EQ(entry->started(), started);
    EXPECT_EQ(entry->ended(), now);
    EXPECT_DOUBLE_EQ(entry->duration(), c.onAirMs / 1000.0) << c.what;
    EXPECT_DOUBLE_EQ(entry->trt(), c.trt) << c.what;
    // Asks for the stored value itself, because the plain float from completed() could not tell a
    // missing share from 0.0.
    EXPECT_EQ(entry->hasValue(QStringLiteral("completed")), c.completed.has_value()) << c.what;
    if (c.completed) {
      EXPECT_FLOAT_EQ(entry->completed(), *c.completed) << c.what;
    }
  }
}

TEST_F(LegacyDocumentTest, LogEntriesAreKeptByTheLegacyProgramsSave) {
  setShowFilePolicy(legacyShowFilePolicy());
  const QString path = writeShow(QStringLiteral("log.cdkq"), 200.0);
  MyDocument* d = open(path);
  ASSERT_TRUE(d);
  const auto rolls = d->context().rolls();
  ASSERT_FALSE(rolls.empty());
  // writeShow sets no length on its clips. With 60 s here and 30 s on air below, the expected
  // share is 0.5.
  rolls[0]->setSelectionDuration(60);
  const QDateTime started = QDateTime::currentDateTimeUtc();
  // Both times are passed in, so the entry covers 30 s without the test waiting for them.
  logRoll(d->context(), *rolls[0], started, started.addSecs(30));
  ASSERT_TRUE(d->saveDocument());
  d->close();
  // Reads the file directly to show that the entry reached the disk, before the reopened document
  // shows that it also comes back.
  const store::ReadResult r = store::readShowFile(path);
  ASSERT_EQ(r.contents.logEntries.size(), 1u);
  d = open(path);
  ASSERT_TRUE(d) << "the legacy program opens its own save again";
  ASSERT_EQ(d->context().logEntries().size(), 1u);
  EXPECT_EQ(d->context().logEntries()[0]->name(), "Intro");
  EXPECT_FLOAT_EQ(d->context().logEntries()[0]->completed(), 0.5f);
}

TEST_F(LegacyDocumentTest, TheShowWindowStartsItsTextCountersAndStopsThemAtCleanUp) {
  setShowWindowPolicy(legacyShowWindowPolicy());
  // Set before the show opens, so that the new document picks the switch up from the user
  // defaults.
  QSettings().setValue("enableScrubber", false);
  auto* d = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->enableScrubber()) << "the scrubber switch is the user default's";
  ShowWindowControls* w = d->windowControls();
  ASSERT_TRUE(w);
  const struct {
    QLineEdit* place;
    QColor colour;
  } places[] = {{w->previewElapsedCounter(), d->cdkColorGreen()},
                {w->previewRemainingCounter(), d->cdkColorRed()},
                {w->programElapsedCounter(), d->cdkColorGreen()},
                {w->programRemainingCounter(), d->cdkColorRed()}};
  for (const auto& p : places) {
    ASSERT_TRUE(p.place);
    // The counter view is looked up as a child of the text field, which serves as its place in the
    // window.
    auto* counter = p.place->findChild<SecondsCounterView*>();
    ASSERT_TRUE(counter) << p.place->objectName().toStdString();
    EXPECT_EQ(counter->text(), " 00:00:00:00");
  }
  // The counter task runs on the scheduler in place of the time task.
  const int before = world.scheduler.pendingCount();
  // The count is taken while the counter timer is pending; clean-up has to bring it below this
  // number.
  EXPECT_GE(before, 1);
  world.scheduler.advance(1.0);
  d->cleanUp();
  // Gives the scheduler a second to run what was due. A timer that clean-up had missed would set
  // itself again and keep the count up.
  world.scheduler.advance(1.0);
  EXPECT_LT(world.scheduler.pendingCount(), before) << "the counter timer stopped at clean-up";
  d->close();
  world.scheduler.advance(1.0);
}

TEST_F(LegacyDocumentTest, TheLevelIndicatorsOnlyShowAndThePreviewsClearsOnAirAndOnACueChangeOffAir) {
  setShowWindowPolicy(legacyShowWindowPolicy());
  QSettings().setValue("enableAudioLevel", true);
  QSettings().setValue("enableScrubber", true);
  // Only the window policy is the legacy one here. The file policy is still the default, and so a
  // 201.0 show opens.
  MyDocument* d = open(writeShow(QStringLiteral("meters.cdkq"), 201.0));
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->enableAudioLevel()) << "the level switch is the user default's";
  EXPECT_TRUE(d->enableScrubber());
  ShowWindowControls* w = d->windowControls();
  ASSERT_TRUE(w);
  auto* preview = w->findChild<LegacyLevelIndicator*>(QStringLiteral("previewAudioMeter"));
  auto* program = w->findChild<LegacyLevelIndicator*>(QStringLiteral("programAudioMeter"));
  ASSERT_TRUE(preview && program);
  EXPECT_FALSE(preview->isEnabled()) << "display only";
  EXPECT_FALSE(program->isEnabled());
  EXPECT_EQ(preview->parentWidget(), static_cast<QWidget*>(w->previewAudioMeters()));

  // Both levels start above zero, so that clearing one is visible and leaving the other alone is
  // too.
  preview->setValue(30);
  program->setValue(30);
  d->nextRollController().setSelectionIndex(1);
  EXPECT_EQ(preview->value(), 0) << "a cue change off air";
  // Filled again because the step before left it at 0, which would make the next check pass
  // without any clearing.
  preview->setValue(30);
  d->setProgramMode(true);
  EXPECT_EQ(preview->value(), 0) << "the first take";
  // From here on the level must stay at 30: once on air, neither a cue change nor the end of the
  // program may clear it.
  preview->setValue(30);
  d->nextRollController().setSelectionIndex(0);
  EXPECT_EQ(preview->value(), 30) << "a cue change on air leaves it";
  EXPECT_EQ(program->value(), 30) << "the program's level is never cleared here";
  d->setProgramMode(false);
  EXPECT_EQ(preview->value(), 30) << "the end of the program leaves it";
  d->close();
}

// A layer that keeps the level it is given.
class LevelLayer : public CDKLayer {
 public:
  // Starts above zero and alike in both layers, so a 0 afterwards shows which layer was cleared.
  int level = 40;
  int audioLevel() const override { return level; }
  void setAudioLevel(int l) override { level = l; }
};

TEST_F(LegacyDocumentTest, WithTheLevelSwitchOffTheProgramLayersLevelIsCleared) {
  setShowWindowPolicy(legacyShowWindowPolicy());
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    QSettings().setValue("enableAudioLevel", on);
    test::TwoViewFake* outputs = nullptr;
    // Set anew in each round, before the document that uses it opens, because it writes to that
    // round's outputs variable.
    setDocumentOutputControlFactory([&outputs](MyDocument&) {
      auto o = std::make_unique<test::TwoViewFake>([](const QString&, int, QStringList*) { return new LevelLayer; });
      // The plain pointer is taken before ownership passes to the caller with the return, and is
      // used only until the document closes.
      outputs = o.get();
      return o;
    });
    auto* d = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
    ASSERT_TRUE(d && outputs);
    EXPECT_EQ(d->enableAudioLevel(), on);
    // Switch off: 40 becomes 0. Switch on: the layer keeps its 40.
    EXPECT_EQ(outputs->programLayerAs<LevelLayer>()->level, on ? 40 : 0);
    EXPECT_EQ(outputs->previewLayerAs<LevelLayer>()->level, 40) << "only the program's";
    d->close();
  }
}

TEST_F(LegacyDocumentTest, AProgramEndLogsItsRollOnlyWithProgramLoggingOn) {
  setShowFilePolicy(legacyShowFilePolicy());
  MyDocument* d = open(writeShow(QStringLiteral("end.cdkq"), 200.0));
  ASSERT_TRUE(d);
  const auto roll = d->context().rolls().at(0);
  roll->setSelectionDuration(60);
  // A take that lies 30 s in the past gives a run of about 30 s without waiting.
  const double take = Clock::wall().now() - 30;

  QSettings().setValue("programLoggingEnabled", false);
  // The policy's hook is called directly, so no clip has to play for the end to be handled.
  legacyShowWindowPolicy().programEnded(*d, *roll, take);
  EXPECT_TRUE(d->context().logEntries().empty());
  EXPECT_FALSE(d->documentDirty());

  QSettings().setValue("programLoggingEnabled", true);
  legacyShowWindowPolicy().programEnded(*d, *roll, take);
  ASSERT_EQ(d->context().logEntries().size(), 1u);
  const auto entry = d->context().logEntries()[0];
  EXPECT_EQ(entry->name(), "Intro");
  // The end is read from the clock during the call, so a slow machine lengthens the run; 2 s are
  // allowed. On a 60 s clip that is 2 / 60 = 0.033, which stays within the 0.04 allowed for the
  // share below.
  EXPECT_NEAR(entry->duration(), 30, 2);
  EXPECT_NEAR(entry->completed(), 0.5, 0.04);
  EXPECT_TRUE(d->documentDirty()) << "the log is a change of the show";
}

// The show window's own actions in both programs: the menu rules the
// document applies, a preview scrub and a link change of the clip table.
TEST_F(LegacyDocumentTest, TheShowWindowsActionsFollowTheProgramsPolicy) {
  struct Program {
    const char* name;
    bool legacy;
  };
  for (const Program& p : {Program{"Cuedeck Plus X", false}, Program{"legacy", true}}) {
    SCOPED_TRACE(p.name);
    // The document rules are applied on top of the legacy window policy; in the other round the
    // whole policy is replaced by the default one.
    ShowWindowPolicy policy = legacyShowWindowPolicy();
    if (p.legacy)
      applyLegacyDocumentRules(policy);
    else
      policy = ShowWindowPolicy{};
    setShowWindowPolicy(policy);
    // The flag becomes the file name, "0.cdkq" or "1.cdkq", so the rounds do not share a show.
    MyDocument* d = open(writeShow(QStringLiteral("%1.cdkq").arg(p.legacy), 201.0));
    ASSERT_TRUE(d);
    // Nothing may be cued, since duplicating is allowed in both programs once a clip is.
    d->nextRollController().clearSelection();
    EXPECT_EQ(d->validateMenuItem(QStringLiteral("duplicateRoll:"), QStringLiteral("Duplicate Clip")), !p.legacy)
        << "duplicate with nothing cued";
    EXPECT_EQ(d->validateMenuItem(QStringLiteral("saveDocumentAs:"), QStringLiteral("Save As\u2026")), p.legacy);

    // Set away from stop first, otherwise a scrub that resets the shuttle would look the same as
    // one that does not.
    d->setPreviewShuttleValue(2);
    d->scrubberAction(0.5);
    EXPECT_EQ(d->previewShuttleValue(), p.legacy ? 0.0 : 2.0) << "a scrub stands the legacy shuttle at stop";

    // Opened only now, so that lines printed while opening or scrubbing do not count towards the
    // link change.
    log::Capture capture;
    d->linkChanged(0);
    EXPECT_EQ(capture.consoleLines().isEmpty(), p.legacy);
    d->close();
    // Lets work left over from the closed document run before the next round changes the policy.
    world.scheduler.advance(0.5);
  }
}

}  // namespace
}  // namespace cdk::legacy
