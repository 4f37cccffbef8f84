// Copy, paste and reset of geometry and levels for the cued clip, the clip on
// air and the clips picked in the edit-multiple sheet; the sheet's changed
// flags, Done, Remove and its drag reorder.
#include "document/clip_table_model.h"
#include "document/edit_multiple_sheet.h"
#include "document/geometry_levels.h"
#include "document/my_document.h"
#include "support/show_document_world.h"

#include <QMimeData>
#include <gtest/gtest.h>

using namespace cdk;

namespace {

// The position in these lists is the key number k used to fill the clips: geometry takes k 0 to 7,
// levels k 8 to 13. Adding, removing or moving a key shifts the values SetUp hands out and must be
// matched by the 8 and 14 there.
const QStringList kGeometry = {"inputScale",   "inputAspectRatio", "inputHPosition", "inputVPosition",
                               "inputCropTop", "inputCropBottom",  "inputCropLeft",  "inputCropRight"};
const QStringList kLevels = {"inputAudioGain", "inputBrightness", "inputExposure",
                             "inputSaturation", "inputGamma",     "inputHue"};

// Each test gets a fresh untitled document holding seven clips, c0 to c6, whose values differ from
// clip to clip for any one key, so a value that lands on the wrong clip shows up. Tests drive the
// document through action names and read the results back from the clips.
class GeometryLevelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both callbacks look at the fixture's members only when they are called, so a test can set
    // onSheet or alertAnswer after SetUp has run. A test that leaves onSheet empty just gets the
    // sheet with no extra step.
    world.enter({[this](QDialog* sheet) {
                   if (onSheet) onSheet(sheet);
                 },
                 [this](const AlertSpec& a) {
                   alerts << a.message;
                   return alertAnswer;
                 }});
    doc = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use doc without
    // checking it; TearDown still runs.
    ASSERT_TRUE(doc);
    QStringList paths;
    for (int i = 0; i < 7; ++i) paths << QStringLiteral("/nonexistent/c%1.mov").arg(i);
    doc->importFilenames(paths, 0);
    // Every clip its own values: clip i, key k holds i + k / 10 + 0.5.
    for (int i = 0; i < 7; ++i)
      for (int k = 0; k < 14; ++k)
        clip(i)->setValue(k < 8 ? kGeometry[k] : kLevels[k - 8], float(i + k / 10.0 + 0.5));
    // Importing and filling the clips are edits too. Clearing the change count last means a later
    // dirty check speaks only of what the test did.
    doc->updateChangeCount(ChangeKind::Cleared);
  }
  void TearDown() override { world.leave(); }
  // Looks up by current position, not by identity: after a removal or a reorder the same number
  // can give another clip.
  RollPtr clip(int i) const { return doc->clipList().at(i); }
  std::vector<float> values(int i, const QStringList& keys) const {
    std::vector<float> out;
    for (const QString& k : keys) out.push_back(clip(i)->floatValue(k));
    return out;
  }
  QStringList names() const {
    QStringList out;
    for (const RollPtr& r : doc->clipList().arrangedObjects()) out << r->name();
    return out;
  }
  void cue(int i) { doc->nextRollController().setSelectionIndex(i); }
  // Program mode goes on before the clip is selected. Tests that loop over cases undo both steps
  // at the end of a round, so the next case starts off air.
  void onAir(int i) {
    doc->setProgramMode(true);
    doc->rollController().setSelectionIndex(i);
  }
  // The result of the action is not checked here, so a test that needs certainty has to check the
  // returned window itself.
  EditMultipleWindow* openSheet() {
    doc->handleAction("openEditMultipleWindow:");
    return doc->editMultipleWindow();
  }

  test::ShowDocumentWorld world;
  MyDocument* doc = nullptr;
  std::function<void(QDialog*)> onSheet;
  QStringList alerts;
  // The Remove test takes the first button as consent and the second as cancel, so by default
  // questions are answered with yes.
  int alertAnswer = AlertFirstButton;
};

TEST_F(GeometryLevelsTest, CopyAndPasteMoveOneSetAndLeaveTheOther) {
  struct Case {
    const char* copy;
    const char* paste;
    int from, to;
    bool geometry;
    // In these rows two clips are in play at once, so the copy has to read the one on air and the
    // paste has to write the cued one.
    bool program;  // the source is on air, the target cued
  } cases[] = {
      {"copyGeometryPreview:", "pasteGeometryPreview:", 1, 2, true, false},
      {"copyLevelsPreview:", "pasteLevelsPreview:", 3, 4, false, false},
      {"copyGeometryProgram:", "pasteGeometryPreview:", 5, 6, true, true},
      {"copyLevelsProgram:", "pasteLevelsPreview:", 0, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    const QStringList& moved = c.geometry ? kGeometry : kLevels;
    const QStringList& kept = c.geometry ? kLevels : kGeometry;
    if (c.program)
      onAir(c.from);
    else
      cue(c.from);
    ASSERT_TRUE(doc->handleAction(c.copy));
    // Read before the source is altered below. In the first row clip 1 has scale 1.5, which then
    // becomes 9; clip 2 must receive 1.5.
    const std::vector<float> copied = values(c.from, moved);
    // The copy is of the values then: a later change of the source is not
    // pasted.
    clip(c.from)->setValue(moved[0], 9.0f);
    // Taken afresh in each round because rows share clips: clip 1 is the source of the first row
    // and the target of the last.
    const std::vector<float> before = values(c.to, kept);
    // Changing the source may already have marked the document, which would let the dirty check
    // below pass without a paste.
    doc->updateChangeCount(ChangeKind::Cleared);
    cue(c.to);
    ASSERT_TRUE(doc->handleAction(c.paste));
    EXPECT_EQ(values(c.to, moved), copied);
    EXPECT_EQ(values(c.to, kept), before);
    EXPECT_TRUE(doc->documentDirty());
    doc->setProgramMode(false);
    doc->rollController().clearSelection();
  }
}

TEST_F(GeometryLevelsTest, EachCopyReplacesTheWholeSlot) {
  cue(1);
  doc->handleAction("copyGeometryPreview:");
  // Clip 2 has no stored values at all: it reads (and copies) the reset
  // values, none of clip 1's.
  for (const QString& k : kGeometry) clip(2)->setPrimitiveValue(k, QVariant());
  cue(2);
  doc->handleAction("copyGeometryPreview:");
  // All eight keys are in the slot although clip 2 stored none of them, so missing values are
  // copied as reset values rather than left out.
  EXPECT_EQ(doc->geometrySettings().size(), 8);
  cue(3);
  doc->handleAction("pasteGeometryPreview:");
  // Had the second copy merged into the first, clip 3 would show leftovers of clip 1 here, such as
  // its scale of 1.5.
  for (const QString& k : kGeometry) EXPECT_EQ(clip(3)->floatValue(k), QVRRoll::resetValue(k)) << k.toStdString();
  // Nothing cued, nothing on air: the copies stay.
  doc->nextRollController().clearSelection();
  doc->handleAction("copyGeometryPreview:");
  doc->handleAction("copyLevelsProgram:");
  // The 1 is the reset scale copied from clip 2. Levels were never copied from any clip in this
  // test, so that slot is still empty.
  EXPECT_EQ(doc->geometrySettings().value("inputScale").toFloat(), 1.0f);
  EXPECT_TRUE(doc->levelSettings().isEmpty());
}

TEST_F(GeometryLevelsTest, PasteBeforeAnyCopyChangesNothing) {
  cue(2);
  const std::vector<float> before = values(2, kGeometry + kLevels);
  int notices = 0;
  // Counting notices also catches a paste that writes the same values again, which comparing
  // values before and after would miss.
  const auto connection =
      QObject::connect(clip(2).get(), &Record::changed, [&notices](const QString&) { ++notices; });
  for (const char* a : {"pasteGeometryPreview:", "pasteLevelsPreview:", "pasteGeometryProgram:",
                        "pasteLevelsProgram:"})
    doc->handleAction(a);
  // Clip 2 is picked as well as cued, so the multiple actions have a target and the empty slot is
  // the only reason for nothing to happen.
  doc->editMultipleController().setSelectionIndexes({2});
  doc->handleAction("pasteGeometryMultiple:");
  doc->handleAction("pasteLevelsMultiple:");
  EXPECT_EQ(values(2, kGeometry + kLevels), before);
  // The lambda holds a reference to a local counter while the clip lives on in the document, so
  // the connection must end before the test body does.
  QObject::disconnect(connection);
  EXPECT_EQ(notices, 0);
  EXPECT_FALSE(doc->documentDirty());
}

TEST_F(GeometryLevelsTest, ResetWritesTheResetValuesInItsOrder) {
  struct Case {
    const char* action;
    bool program;
    // The order in which the clip must report its changes, which differs from the order in
    // kGeometry and kLevels.
    QStringList order;
    std::vector<float> values;  // in order
  } cases[] = {
      {"resetGeometryPreview:", false,
       {"inputScale", "inputAspectRatio", "inputVPosition", "inputHPosition", "inputCropBottom", "inputCropLeft",
        "inputCropRight", "inputCropTop"},
       {1, 1, 0, 0, 0, 0, 1, 1}},
      {"resetGeometryButton:", false,
       {"inputScale", "inputAspectRatio", "inputVPosition", "inputHPosition", "inputCropBottom", "inputCropLeft",
        "inputCropRight", "inputCropTop"},
       {1, 1, 0, 0, 0, 0, 1, 1}},
      {"resetLevelsProgram:", true,
       {"inputBrightness", "inputExposure", "inputSaturation", "inputGamma", "inputAudioGain", "inputHue"},
       {0, 0, 1, 1, 1, 0}},
      {"resetLevels:", false,
       {"inputBrightness", "inputExposure", "inputSaturation", "inputGamma", "inputAudioGain", "inputHue"},
       {0, 0, 1, 1, 1, 0}},
  };
  // Each case resets another clip, 0 to 3, so it starts from the values of SetUp and not from
  // those an earlier case has already reset.
  int target = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    const int i = target++;
    // For the program case clip 6 is cued while clip i is on air, so a reset that went to the cued
    // clip would be caught below.
    cue(c.program ? 6 : i);
    if (c.program) onAir(i);
    QStringList written;
    const auto connection = QObject::connect(clip(i).get(), &Record::changed, [&written](const QString& k) {
      // Notices for other keys are dropped, so only writes to geometry and level keys count
      // towards the order.
      if (k.startsWith("input")) written << k;
    });
    doc->updateChangeCount(ChangeKind::Cleared);
    ASSERT_TRUE(doc->handleAction(c.action));
    QObject::disconnect(connection);
    // Comparing the whole list also fails on a key written twice or not at all.
    EXPECT_EQ(written, c.order);
    for (int k = 0; k < c.order.size(); ++k) {
      EXPECT_EQ(clip(i)->floatValue(c.order[k]), c.values[size_t(k)]) << c.order[k].toStdString();
      // The stored type is checked separately because floatValue returns a float whatever the
      // variant holds.
      EXPECT_EQ(clip(i)->value(c.order[k]).typeId(), QMetaType::Float);
    }
    // Clip 6 still has its own numbers, for example scale 6.5 against a reset value of 1, or
    // brightness 7.4 against 0.
    EXPECT_EQ(clip(6)->floatValue(c.order[0]) != c.values[0], true) << "only the target";
    EXPECT_TRUE(doc->documentDirty());
    doc->setProgramMode(false);
    doc->rollController().clearSelection();
  }
}

TEST_F(GeometryLevelsTest, MultipleOperationsActOnThePickedClips) {
  cue(0);
  doc->handleAction("copyGeometryPreview:");
  doc->handleAction("copyLevelsPreview:");
  const std::vector<float> g0 = values(0, kGeometry), l0 = values(0, kLevels);
  // Clip 3 lies between the two picked clips, so treating the pick as a range from 2 to 4 would
  // change it.
  const std::vector<float> g3 = values(3, kGeometry), l3 = values(3, kLevels);
  doc->editMultipleController().setSelectionIndexes({2, 4});
  doc->handleAction("pasteGeometryMultiple:");
  doc->handleAction("clearLevelsMultiple:");
  for (int i : {2, 4}) {
    EXPECT_EQ(values(i, kGeometry), g0) << i;
    for (const QString& k : kLevels) EXPECT_EQ(clip(i)->floatValue(k), QVRRoll::resetValue(k)) << i;
  }
  // The second round swaps the two sets: levels just cleared get the pasted values and pasted
  // geometry is cleared. It also shows that clearing the clips leaves the copied levels usable.
  doc->handleAction("pasteLevelsMultiple:");
  doc->handleAction("clearGeometryMultiple:");
  for (int i : {2, 4}) {
    EXPECT_EQ(values(i, kLevels), l0) << i;
    for (const QString& k : kGeometry) EXPECT_EQ(clip(i)->floatValue(k), QVRRoll::resetValue(k)) << i;
  }
  EXPECT_EQ(values(3, kGeometry), g3) << "an unpicked clip is left alone";
  EXPECT_EQ(values(3, kLevels), l3);
}

TEST_F(GeometryLevelsTest, TheSheetsFlagsFollowThePickAndEachControl) {
  // This order fixes the flag numbers used in the steps below: 0 is scale, 9 black level, 14 link
  // and 17 fade out.
  const QStringList expectedNames = {
      "scaleChanged",  "aspectChanged",   "vPosChanged",      "hPosChanged",   "cropTopChanged", "cropBottomChanged",
      "cropLeftChanged", "cropRightChanged", "audioGainChanged", "blackLevelChanged", "gainChanged",  "gammaChanged",
      "colorChanged",  "hueChanged",      "linkChanged",      "loopChanged",   "fadeInChanged",  "fadeOutChanged"};
  QStringList names;
  for (int i = 0; i < EditMultipleWindow::kFlagCount; ++i) names << EditMultipleWindow::flagName(i);
  EXPECT_EQ(names, expectedNames);

  // A clip is picked beforehand so that an empty pick inside the sheet proves that opening cleared
  // it.
  doc->editMultipleController().setSelectionIndexes({1});
  // Starts as false, so the test also fails if the sheet callback never runs.
  bool allNoWhileShown = false;
  onSheet = [&](QDialog* sheet) {
    auto* w = qobject_cast<EditMultipleWindow*>(sheet);
    allNoWhileShown = w && doc->editMultipleController().selectedObjects().empty();
    for (int i = 0; w && i < EditMultipleWindow::kFlagCount; ++i) allNoWhileShown = allNoWhileShown && !w->flag(i);
  };
  EditMultipleWindow* w = openSheet();
  ASSERT_TRUE(w);
  EXPECT_TRUE(allNoWhileShown) << "the sheet opens with nothing picked and every flag NO";

  auto flags = [w] {
    QString out;
    for (int i = 0; i < EditMultipleWindow::kFlagCount; ++i) out += w->flag(i) ? '1' : '0';
    return out;
  };
  const QString all(18, '1'), none(18, '0');
  struct Step {
    const char* what;
    std::vector<int> pick;  // empty: keep the pick
    int edit;               // flag whose control is edited, -1 none
    QVariant value;
    // One character per flag, in flag order. The steps build on each other: with two clips picked,
    // editing scale sets position 0, black level then adds position 9 and link position 14, while
    // a new pick sets all flags anew.
    QString expected;
  } steps[] = {
      {"one clip", {3}, -1, {}, all},
      {"two clips", {2, 5}, -1, {}, none},
      {"scale edited", {}, 0, 2.5f, "1" + QString(17, '0')},
      {"black level edited", {}, 9, 0.25f, "1" + QString(8, '0') + "1" + QString(8, '0')},
      {"link edited", {}, 14, true, "1" + QString(8, '0') + "1" + QString(4, '0') + "1" + QString(3, '0')},
      {"one clip again", {4}, -1, {}, all},
      {"fade out edited on one clip", {}, 17, 1.5f, all},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (!s.pick.empty()) doc->editMultipleController().setSelectionIndexes(s.pick);
    if (s.edit >= 0) w->controlEdited(s.edit, s.value);
    EXPECT_EQ(flags(), s.expected);
  }
  // An edit reaches every picked clip, by its key.
  EXPECT_EQ(clip(2)->inputScale(), 2.5f);
  EXPECT_EQ(clip(5)->inputScale(), 2.5f);
  // Flag 9, named blackLevelChanged, writes the key inputBrightness.
  EXPECT_EQ(clip(5)->inputBrightness(), 0.25f);
  EXPECT_TRUE(clip(2)->link());
  EXPECT_EQ(clip(4)->fadeOutDuration(), 1.5f);
  // Clip 3 was picked in the first step but no longer when link was edited, so an edit must go to
  // the current pick only.
  EXPECT_FALSE(clip(3)->link());
  // Opening again starts over.
  w->willBeginSheet();
  EXPECT_EQ(flags(), none);
  EXPECT_TRUE(doc->editMultipleController().selectedObjects().empty());
}

TEST_F(GeometryLevelsTest, DoneMarksTheShowChangedAndEndsTheSheet) {
  bool runningBeforeDone = false;
  onSheet = [&](QDialog* sheet) {
    runningBeforeDone = SheetRunner::isSheetRunning(sheet);
    // Done is called from inside the callback, while the sheet is still running; by the time
    // openSheet returns the sheet has to be over.
    static_cast<EditMultipleWindow*>(sheet)->done();
  };
  EditMultipleWindow* w = openSheet();
  EXPECT_TRUE(runningBeforeDone);
  EXPECT_FALSE(SheetRunner::isSheetRunning(w));
  EXPECT_TRUE(doc->documentDirty()) << "nothing edited, still changed";
}

TEST_F(GeometryLevelsTest, RemoveAsksAndSkipsTheClipOnAir) {
  EditMultipleWindow* w = openSheet();
  struct Case {
    const char* what;
    // Positions in the list as the earlier cases left it. After the second case it is c0, c3, c4,
    // c5, c6, so picking 0, 2 and 4 means c0, c4 and c6, and position 2 on air is c4.
    std::vector<int> pick;
    int onAir;  // -1: off air
    int answer;
    QStringList expected;
    QStringList alerts;
  } cases[] = {
      {"cancel", {1, 2}, -1, AlertSecondButton, {"c0", "c1", "c2", "c3", "c4", "c5", "c6"},
       {"Are you sure you want to remove?"}},
      {"okay", {1, 2}, -1, AlertFirstButton, {"c0", "c3", "c4", "c5", "c6"}, {"Are you sure you want to remove?"}},
      {"on air skipped", {0, 2, 4}, 2, AlertFirstButton, {"c3", "c4", "c5"},
       {"Are you sure you want to remove?", "\u201cc4\u201d is on air and was not removed."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    alerts.clear();
    if (c.onAir >= 0) onAir(c.onAir);
    doc->editMultipleController().setSelectionIndexes(c.pick);
    alertAnswer = c.answer;
    w->deleteMultiple();
    EXPECT_EQ(names(), c.expected);
    EXPECT_EQ(alerts, c.alerts);
    EXPECT_TRUE(doc->clipList().indexesAreGapFree());
  }
  // c4 has moved from position 2 to 1 because c0 was removed before it, yet it must still be the
  // clip on air.
  EXPECT_EQ(doc->onAirRoll()->name(), QString("c4"));
}

TEST_F(GeometryLevelsTest, DragReorderTakesOnlyItsOwnRowsInTheList) {
  EditMultipleWindow* w = openSheet();
  const QString type = "cdkRollIndexSet";
  // Packs row numbers the way a drag from the clip table carries them, under the type name the
  // sheet looks for.
  auto rows = [&](std::vector<int> r) {
    auto* m = new QMimeData();
    m->setData(type, ClipTableModel::encodeIndexSet(r));
    return std::unique_ptr<QMimeData>(m);
  };
  const QStringList start = names();
  struct Case {
    const char* what;
    std::unique_ptr<QMimeData> data;
    // The place to insert before, counted in the list as it stands before the move. With seven
    // clips 7 means after the last one, and 8 is refused.
    int row;
    bool own;
    bool taken;
    QStringList expected;
  };
  // Refused drops come first and must leave the list at its start. The last two build on each
  // other: rows 0 and 1 are by then c2 and c5, and they move to the end. In the row with 2 and 9,
  // one bad number refuses the whole drop.
  Case cases[] = {
      {"another table's rows", rows({2, 5}), 0, false, false, start},
      {"a row past the list", rows({2, 9}), 0, true, false, start},
      {"a place past the list", rows({2, 5}), 8, true, false, start},
      {"a place before the list", rows({2}), -1, true, false, start},
      {"nothing decodable", std::make_unique<QMimeData>(), 0, true, false, start},
      {"rows 2 and 5 to the top", rows({2, 5}), 0, true, true, {"c2", "c5", "c0", "c1", "c3", "c4", "c6"}},
      {"two to the end", rows({0, 1}), 7, true, true, {"c0", "c1", "c3", "c4", "c6", "c2", "c5"}},
  };
  // Index 4 is the row named "nothing decodable"; it must be adjusted if a case is added before
  // it. The type is right here and only the content is unreadable.
  cases[4].data->setData(type, "junk");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(w->acceptDrop(c.data.get(), c.row, c.own), c.taken);
    EXPECT_EQ(names(), c.expected);
    EXPECT_TRUE(doc->clipList().indexesAreGapFree());
  }
}

}  // namespace
