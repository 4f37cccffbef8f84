// Where the legacy program's show window differs from Cuedeck Plus X's: the
// menu rules of both programs over one table, its three help guides (built
// beside the programs) opened without console lines, and its stress tests.
#include "legacy/legacy_document_rules.h"

#include "document/help_documents.h"
#include "document/menu_rules.h"
#include "engine/stress_tests.h"
#include "platform/log/log.h"
#include "platform/time/virtual_scheduler.h"
#include "platform/ui/desktop_opener.h"
#include "platform/ui/resource_registry.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace cdk {
namespace {

// Checks the legacy menu rules, help guides, logging switch and stress tests against fixed
// expectations. The menu test packs a document's state into flag bits, unpacks them with state()
// and asks menuItemEnabled twice per row, once with default MenuRules and once with the legacy
// ones. The help tests change process-wide help actions, folders and logging, so their fixture
// resets these after each test. The stress test runs on a virtual clock and draws from a second
// random source of the same seed to predict each wait.
enum Flag : unsigned { Cue = 1, Prev = 2, OnAir = 4, Dirty = 8 };

// A clear bit gives false: Cue | OnAir is 5, so hasCue and programMode are true and the other two
// false.
MenuState state(unsigned f) {
  MenuState s;
  s.hasCue = f & Cue;
  s.canSelectPrevious = f & Prev;
  s.programMode = f & OnAir;
  s.documentDirty = f & Dirty;
  return s;
}

TEST(LegacyMenuRules, BothProgramsOverOneTable) {
  struct Row {
    const char* action;
    const char* title;
    unsigned flags;
    // The expected answers under default MenuRules and under the legacy rules; a row where they
    // differ marks a departure of the legacy program.
    bool main, legacy;
  };
  const Row rows[] = {
      // Duplicate: always in Cuedeck Plus X, only with a cue here.
      {"duplicateRoll:", "Duplicate Clip", 0, true, false},
      {"duplicateRoll:", "Duplicate Clip", OnAir, true, false},
      {"duplicateRoll:", "Duplicate Clip", Cue, true, true},
      {"duplicateRoll:", "Duplicate Clip", Cue | OnAir, true, true},
      // "Save As…" is an ordinary command here, also on air.
      {"saveDocumentAs:", "Save As\u2026", Cue | Dirty, false, true},
      {"saveDocumentAs:", "Save As\u2026", OnAir, false, true},
      // On air only three titles go off here.
      {"openProgramSettingsSheet:", "Program Setup...", OnAir, false, false},
      {"import:", "New Clips", OnAir, false, false},
      {"toggleFullScreen:", "Full Screen", OnAir, false, false},
      {"saveDocument:", "Save", Dirty | OnAir, false, true},
      {"relocateMovie:", "Locate Clip", Cue | OnAir, false, true},
      {"deleteRoll:", "Remove Clip", Cue | OnAir, false, true},
      {"openEditMultipleWindow:", "Edit Multiple...", OnAir, false, true},
      // The rules both share.
      {"deleteRoll:", "Remove Clip", OnAir, false, false},
      {"moveUp:", "Move Up", Cue, false, false},
      {"moveUp:", "Move Up", Cue | Prev | OnAir, true, true},
      {"revertDocumentToSaved:", "Revert to Saved", Dirty, true, true},
      {"revertDocumentToSaved:", "Revert to Saved", Dirty | OnAir, false, false},
      {"saveDocument:", "Save", 0, true, true},
  };
  const MenuRules legacy = legacy::legacyMenuRules();
  for (const Row& r : rows) {
    // Decoded as UTF-8 because the ellipsis in "Save As" takes three bytes; read as Latin-1 it
    // would become three characters and the title would no longer match.
    const QString title = QString::fromUtf8(r.title);
    EXPECT_EQ(menuItemEnabled(r.action, title, state(r.flags), MenuRules()), r.main)
        << "Cuedeck Plus X: " << r.action << " flags " << r.flags;
    EXPECT_EQ(menuItemEnabled(r.action, title, state(r.flags), legacy), r.legacy)
        << "legacy: " << r.action << " flags " << r.flags;
  }
}

class LegacyHelp : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before the install replaces the help actions, since TearDown hands this list back.
    // Taken afterwards, it would carry the legacy guides into later tests.
    saved_ = helpActions();
    legacy::installLegacyHelpAndLogging();
    setHelpDocumentFolders({QStringLiteral(CDK_BINARY_DIR "/help")});
  }
  void TearDown() override {
    setHelpDocumentFolders({});
    setHelpActions(saved_, true);
    // The legacy install switches the playback log off for the whole process, so it has to be
    // turned on again here.
    log::setPlaybackLogEnabled(true);
  }
  QList<HelpAction> saved_;
  RecordingDesktopOpener opener;
  // Takes the address of opener, so it must stay declared after it: members are destroyed in
  // reverse order and this one goes first.
  ScopedDesktopOpener useOpener{&opener};
};

TEST_F(LegacyHelp, ThreeGuidesOpenFromTheBuiltPdfsWithoutConsoleLines) {
  struct Case {
    const char* action;
    const char* guide;
  };
  const Case cases[] = {{"displayHelp:", "Cuedeck Plus User Guide"},
                        {"displayShortcuts:", "KeyboardShortcuts"},
                        {"displaySystemSettingsVisualGuide:", "SystemSettingsVisualGuide"}};
  // Opened before the loop, so the check for console lines covers all three guides.
  log::Capture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // Emptied for each guide, so that the size check counts this open alone and first() is the
    // guide just asked for.
    opener.opened.clear();
    ASSERT_TRUE(displayHelpDocument(QString::fromLatin1(c.action), nullptr));
    ASSERT_EQ(opener.opened.size(), 1);
    const QString path = opener.opened.first().toLocalFile();
    EXPECT_EQ(QFileInfo(path).fileName(), QString::fromLatin1(c.guide) + ".pdf");
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << path.toStdString();
    // A PDF file begins with these five bytes; an empty file or a placeholder with the right name
    // fails here.
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF-"));
  }
  EXPECT_TRUE(capture.consoleLines().isEmpty()) << capture.consoleLines().join('\n').toStdString();
  // The guides of Cuedeck Plus X are not this program's.
  for (const char* other : {"displaySystemSettingsVisualGuide2:", "displaySystemSettingsVisualGuide3:",
                            "displayKP40Guide:", "displayLS40Guide:"})
    EXPECT_FALSE(isHelpAction(QString::fromLatin1(other))) << other;
  EXPECT_EQ(helpActions().size(), 3);
}

TEST_F(LegacyHelp, TheProgramWritesNoPlaybackLog) {
  log::Capture capture;
  log::playback(QStringLiteral(" startNextTransition"));
  // Sent beside the playback line to show that only the playback log is off and the console still
  // works.
  log::console(QStringLiteral("Take overridden"));
  EXPECT_TRUE(capture.playbackLines().isEmpty());
  EXPECT_EQ(capture.consoleLines(), QStringList{"Take overridden"});
}

// A show of four clips that is never on air. It ignores most commands and keeps just what the test
// reads: the number of goto-10 presses and the kiosk state.
class QuietShow : public StressTarget {
 public:
  int clipCount() const override { return 4; }
  bool previewTableCanChange() override { return true; }
  void cuePosition(int) override {}
  void programStartKey() override {}
  void setAbortDuration(float) override {}
  void programAbort() override {}
  void goto10Button() override { ++gotos; }
  bool programMode() const override { return false; }
  bool kioskMode() const override { return kiosk; }
  void setKioskMode(bool on) override {
    kiosk = on;
    // Called after kiosk is updated and only if a test has set it, because calling an empty
    // std::function throws.
    if (onSwitch) onSwitch();
  }
  std::function<void()> onSwitch;
  int gotos = 0;
  bool kiosk = false;
};

TEST(LegacyStressTests, TheirLinesAndWaits) {
  ShowWindowPolicy policy;
  legacy::applyLegacyDocumentRules(policy);
  VirtualScheduler vs(50);
  QuietShow show;
  StressTests tests(show, vs, seededRandomSource(7), policy.stressRules);
  // Same seed, same sequence: this copy foretells the draws of the tests above as long as both are
  // drawn from equally often.
  RandomSource same = seededRandomSource(7);

  EXPECT_FALSE(StressTests::operationNames(policy.stressRules).contains("test20SecTens"));
  EXPECT_FALSE(tests.perform(QStringLiteral("test20SecTens"))) << "no 20 s goto loop here";
  EXPECT_EQ(tests.pendingRuns(), 0);

  log::Capture capture;
  ASSERT_TRUE(tests.perform(QStringLiteral("testRandomTens")));
  // The first draw of the copy, so it matches only if the refused test20SecTens drew nothing. The
  // remainder gives whole seconds from 0 to 59.
  const std::uint32_t w = same() % 60;
  EXPECT_EQ(capture.consoleLines(), QStringList{QString::asprintf("Going to 10 waiting %f", double(w))});
  EXPECT_EQ(show.gotos, 1);
  // The next run is pending on the scheduler that the kiosk loop shares, and would otherwise come
  // due during the advance below.
  tests.cancelAll();

  // The full-screen loop waits whole seconds from 0 to 4.
  std::vector<double> times;
  show.onSwitch = [&] { times.push_back(vs.now()); };
  StressTests kiosk(show, vs, seededRandomSource(11), policy.stressRules);
  ASSERT_TRUE(kiosk.perform(QStringLiteral("testRandomKiosk")));
  vs.advance(60);
  // With waits of at most 4 s, 60 s hold at least 15 of them, so 12 switches are reached whatever
  // the draws.
  ASSERT_GE(times.size(), 12u);
  RandomSource waits = seededRandomSource(11);
  bool zero = false, four = false;
  // Starts at 1 because a wait lies between two switches: the first draw belongs to times[1] -
  // times[0].
  for (std::size_t i = 1; i < times.size(); ++i) {
    const std::uint32_t w = waits() % 5;
    zero = zero || w == 0;
    four = four || w == 4;
    EXPECT_DOUBLE_EQ(times[i] - times[i - 1], double(w)) << "run " << i;
  }
  // The equality above would also hold for draws that never reach 0 or 4, so both ends must have
  // been seen.
  EXPECT_TRUE(zero && four) << "the seed covers both ends of the range";
}

}  // namespace
}  // namespace cdk
