// The running order of a show: where imports, drops and moves put clips, the
// delete question and its guards, duplicate, poster, fades, the on-air row,
// the clip table's cells, and a long random run of edits that must keep the
// order gap-free and every selection valid.
#include "document/clip_table_model.h"
#include "document/my_document.h"
#include "document/my_preview_table_view.h"
#include "platform/document_framework/application.h"
#include "platform/log/log.h"
#include "support/show_document_world.h"
#include "platform/ui/file_panels.h"
#include "platform/ui/sheet_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <random>

#include <unistd.h>

using namespace cdk;

namespace {

// Runs a real MyDocument on a virtual clock, with alerts and file panels answered from the
// fixture's fields. Tests fill the list with addClips(), choose a cue or an on-air clip, edit
// through the document and compare names() with the expected order. expectConsistent() then checks
// that the list, the stored show, the table and the selections still agree. Two selections matter
// throughout: nextRollController() holds the cue and rollController() the clip on air.
class ClipListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The hook runs after the alert is noted and before the answer is returned, so a test can
    // change the show while the question is open.
    world.enter({{}, [this](const AlertSpec& a) {
                   alerts << a.message + " [" + a.buttons.join('|') + "]";
                   if (duringAlert) duringAlert();
                   return alertAnswer;
                 }});
    setPanelResponder({[this](const OpenPanelOptions& o) {
                         openPanels << o;
                         OpenPanelResult r;
                         // An empty panelPaths plays the user pressing Cancel.
                         r.code = panelPaths.isEmpty() ? int(PanelCancel) : int(PanelOK);
                         r.paths = panelPaths;
                         return r;
                       },
                       {}});
    doc = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
    ASSERT_TRUE(doc);
  }
  void TearDown() override { world.leave(); }

  // n clips named c0..c(n-1) at the end of the list; the document is then
  // marked clean again.
  void addClips(int n, const QString& prefix = "c") {
    QStringList paths;
    // Numbers go on from the present count: with two clips in the list, addClips(4, "f") adds f2
    // to f5.
    const int base = doc->clipList().count();
    for (int i = 0; i < n; ++i) paths << QStringLiteral("/nonexistent/%1%2.mov").arg(prefix).arg(base + i);
    doc->importFilenames(paths, doc->clipList().count());
    // Importing marks the show edited; clearing that lets a test see whether its own step does so.
    doc->updateChangeCount(ChangeKind::Cleared);
  }
  QStringList names() const {
    QStringList out;
    for (const RollPtr& r : doc->clipList().arrangedObjects()) out << r->name();
    return out;
  }
  std::vector<qint64> indexes() const {
    std::vector<qint64> out;
    for (const RollPtr& r : doc->clipList().arrangedObjects()) out.push_back(r->index());
    return out;
  }
  // Position -1 leaves nothing cued.
  void cue(int position) { doc->nextRollController().setSelectionIndex(position); }
  // Puts the clip at position on air.
  void onAir(int position) {
    // The program mode and the on-air selection are separate, and the tests need both for a clip
    // to count as on air.
    doc->setProgramMode(true);
    doc->rollController().setSelectionIndex(position);
  }
  QString cueName() const { return doc->cuedRoll() ? doc->cuedRoll()->name() : QString("<none>"); }

  // Every clip's index is its position, the list is sorted, the table shows
  // as many rows, and each selection holds only clips of the list.
  void expectConsistent(const char* where) {
    // A failed assertion here only leaves this helper, not the test that called it.
    SCOPED_TRACE(where);
    const ClipList& l = doc->clipList();
    for (int i = 0; i < l.count(); ++i) ASSERT_EQ(l.at(i)->index(), i);
    ASSERT_EQ(doc->clipTableModel()->rowCount(), l.count());
    for (const ClipListController* c : {&l.nextRollController(), &l.rollController(), &l.indexController()})
      for (const RollPtr& r : c->selectedObjects()) ASSERT_TRUE(l.contains(r.get()));
    // Finds a clip that was taken out of the list but left in the stored show, or the reverse.
    ASSERT_EQ(int(doc->context().rollCount()), l.count()) << "every clip of the show is in the list";
    // A skip still set would swallow the next cue the operator picks.
    ASSERT_FALSE(doc->skipSelectionChange());
    const auto tableRows = doc->previewTable()->selectionModel()->selectedRows();
    std::vector<int> rows;
    for (const QModelIndex& i : tableRows) rows.push_back(i.row());
    // The view gives its selected rows in no promised order, so they are sorted before the
    // comparison.
    std::sort(rows.begin(), rows.end());
    ASSERT_EQ(rows, l.nextRollController().selectionIndexes()) << "the table shows the cue";
  }

  QTemporaryDir dir;
  // Stands before the scheduler and documents references, which are bound to its members, and
  // before doc, which points into it.
  test::ShowDocumentWorld world;
  VirtualScheduler& scheduler = world.scheduler;
  DocumentController& documents = world.documents;
  MyDocument* doc = nullptr;
  QStringList alerts;
  int alertAnswer = AlertFirstButton;
  std::function<void()> duringAlert;
  QList<OpenPanelOptions> openPanels;
  QStringList panelPaths;
};

TEST_F(ClipListTest, ImportGoesAfterTheCueOrAtTheEnd) {
  struct Case {
    int cue;  // -1: nothing cued
    QStringList expected;
  };
  for (const Case& c : std::vector<Case>{
           {2, {"c0", "c1", "c2", "n0", "n1", "n2", "c3", "c4"}},
           {-1, {"c0", "c1", "c2", "c3", "c4", "n0", "n1", "n2"}},
           {4, {"c0", "c1", "c2", "c3", "c4", "n0", "n1", "n2"}},
           {0, {"c0", "n0", "n1", "n2", "c1", "c2", "c3", "c4"}},
       }) {
    SCOPED_TRACE(c.cue);
    // Empties the list left by the previous case, with the cue dropped first.
    doc->clipList().nextRollController().clearSelection();
    while (doc->clipList().count() > 0) doc->deleteItemAtIndex(0);
    addClips(5);
    // Comes after addClips(), because an import moves the cue to its last clip.
    cue(c.cue);
    // A movie, a sound and a picture in one import, which must keep the order in which the panel
    // returned them.
    panelPaths = {"/media/n0.mov", "/media/n1.wav", "/media/n2.png"};
    doc->import();
    EXPECT_EQ(names(), c.expected);
    expectConsistent("after import");
    EXPECT_TRUE(doc->documentDirty());
    EXPECT_FALSE(doc->isImporting());
    // With a cue on c2 the new clips take positions 3 to 5, and the cue ends on position 5.
    EXPECT_EQ(cueName(), "n2") << "the last clip imported is cued";
  }
  ASSERT_FALSE(openPanels.isEmpty());
  const OpenPanelOptions& o = openPanels.last();
  EXPECT_TRUE(o.allowsMultiple);
  EXPECT_EQ(o.prompt, "Add");
  // The show has no file yet, so the panel is given no folder.
  EXPECT_TRUE(o.directory.isEmpty());
  EXPECT_LT(o.allowedExtensions.indexOf("mov"), o.allowedExtensions.indexOf("png")) << "movies, then pictures";
  EXPECT_TRUE(o.allowedExtensions.contains("wav"));

  // Cancel imports nothing and leaves the show clean.
  doc->updateChangeCount(ChangeKind::Cleared);
  panelPaths.clear();
  doc->import();
  // Still the five clips and three imports of the last case.
  EXPECT_EQ(doc->clipList().count(), 8);
  EXPECT_FALSE(doc->documentDirty());

  // A saved show's panel starts in the show's folder (a new show's in the
  // panel's own default, the user's home).
  doc->setFilePath(dir.filePath("Gala.cdkrx"));
  doc->import();
  EXPECT_EQ(openPanels.last().directory.toStdString(), QFileInfo(dir.filePath("Gala.cdkrx")).absolutePath().toStdString());
}

TEST_F(ClipListTest, ImportedClipsTakeFreshIdsAndTheirFileName) {
  doc->importFilenames({"/media/Opening Titles.mov", "/media/archive.v2.mov"}, 0);
  ASSERT_EQ(doc->clipList().count(), 2);
  // Only the last suffix goes, so "archive.v2.mov" keeps its ".v2".
  EXPECT_EQ(names(), QStringList({"Opening Titles", "archive.v2"}));
  // Ids are texts that count up from 1 in a new show.
  EXPECT_EQ(doc->clipList().at(0)->endEffect(), "1");
  EXPECT_EQ(doc->clipList().at(1)->endEffect(), "2");
  EXPECT_EQ(doc->clipList().at(1)->path(), "/media/archive.v2.mov");
}

TEST_F(ClipListTest, RowDropsMoveOneClipBeforeTheDropRow) {
  struct Case {
    // Both are rows before the move. Row 1 dropped at 4 goes in front of c4 and so ends at
    // position 3, once its old place has closed up. Row 6 of a list of six is the place after the
    // last clip.
    int from, to;
    QStringList expected;
    bool changed;
  };
  for (const Case& c : std::vector<Case>{
           {1, 4, {"c0", "c2", "c3", "c1", "c4", "c5"}, true},
           {4, 1, {"c0", "c4", "c1", "c2", "c3", "c5"}, true},
           {0, 6, {"c1", "c2", "c3", "c4", "c5", "c0"}, true},
           {5, 0, {"c5", "c0", "c1", "c2", "c3", "c4"}, true},
           {3, 3, {"c0", "c1", "c2", "c3", "c4", "c5"}, false},
       }) {
    SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(c.from).arg(c.to).toStdString());
    while (doc->clipList().count() > 0) doc->deleteItemAtIndex(0);
    addClips(6);
    cue(2);
    // Kept as the clip itself, since its position changes in most of the cases.
    const RollPtr cued = doc->cuedRoll();
    QMimeData m;
    m.setData(ClipTableModel::kRollIndexSetType, ClipTableModel::encodeIndexSet({c.from}));
    // Accepted even for 3 -> 3, where the order stays the same and the show must stay clean.
    EXPECT_TRUE(doc->tableAcceptDrop(&m, c.to, true));
    EXPECT_EQ(names(), c.expected);
    EXPECT_EQ(doc->documentDirty(), c.changed);
    EXPECT_EQ(doc->cuedRoll(), cued) << "the cue follows its clip";
    expectConsistent("after drop");
  }
}

TEST_F(ClipListTest, ForeignOrDamagedRowPayloadsAreRefusedAndChangeNothing) {
  addClips(4);
  struct Case {
    const char* what;
    QByteArray payload;
    // The drop row; with four clips, 4 is still the end of the list and 5 is the first that is out
    // of range.
    int row;
    bool own;
  };
  // A good payload, so that in the rows which use it whole only the source or the drop row is
  // wrong.
  const QByteArray one = ClipTableModel::encodeIndexSet({1});
  QByteArray shortened = one;
  // Cuts into the last entry.
  shortened.chop(2);
  for (const Case& c : std::vector<Case>{
           {"another program's rows", one, 3, false},
           {"a row past the end", ClipTableModel::encodeIndexSet({4}), 0, true},
           {"a drop row past the end", one, 5, true},
           {"a negative row", ClipTableModel::encodeIndexSet({-1}), 0, true},
           {"no rows", ClipTableModel::encodeIndexSet({}), 0, true},
           {"a cut-off payload", shortened, 0, true},
           {"a count larger than the payload", QByteArray::fromHex("7fffffff00000001"), 0, true},
       }) {
    SCOPED_TRACE(c.what);
    QMimeData m;
    m.setData(ClipTableModel::kRollIndexSetType, c.payload);
    EXPECT_FALSE(doc->tableAcceptDrop(&m, c.row, c.own));
    EXPECT_EQ(names(), QStringList({"c0", "c1", "c2", "c3"}));
    // The payload has to be checked in full before anything moves, or a refusal could leave the
    // show marked as edited.
    EXPECT_FALSE(doc->documentDirty());
  }
  QMimeData remote;
  remote.setUrls({QUrl("https://example.invalid/clip.mov")});
  EXPECT_FALSE(doc->tableAcceptDrop(&remote, 0, false)) << "only local files are clips";
  EXPECT_EQ(doc->clipList().count(), 4);
}

TEST_F(ClipListTest, DroppedFoldersAreWalkedDepthFirstByName) {
  const QString root = dir.filePath("drop");
  QDir().mkpath(root + "/b/d");
  QDir().mkpath(root + "/other");
  // B.mov next to a.mov shows the sort order: capitals come before small letters.
  for (const char* f : {"a.mov", "b/c.mov", "b/d/e.mov", ".hidden.mov", "B.mov", "other/x.mov"}) {
    QFile file(root + "/" + f);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // A linked folder is listed but not entered (it may point anywhere, even
  // back up the tree).
  ASSERT_EQ(::symlink((root + "/other").toLocal8Bit().constData(), (root + "/link").toLocal8Bit().constData()), 0);
  // This link leads back to the root, so entering it would never end. It is expected once, with
  // nothing beneath it.
  ASSERT_EQ(::symlink(root.toLocal8Bit().constData(), (root + "/b/loop").toLocal8Bit().constData()), 0);

  // The dropped folder itself is not in the result, but folders beneath it are, each just ahead of
  // its contents. The single file comes last because the arguments keep their order, and it is
  // returned although it was never created.
  const QStringList got = MyDocument::collectDroppedPaths({root, dir.filePath("single.mov")});
  const QStringList expected = {root + "/.hidden.mov", root + "/B.mov",        root + "/a.mov",
                                root + "/b",           root + "/b/c.mov",      root + "/b/d",
                                root + "/b/d/e.mov",   root + "/b/loop",       root + "/link",
                                root + "/other",       root + "/other/x.mov",  dir.filePath("single.mov")};
  EXPECT_EQ(got, expected);

  // The path keeps the link's name and does not switch to the folder it points to.
  EXPECT_EQ(MyDocument::collectDroppedPaths({root + "/link"}), QStringList({root + "/link/x.mov"}))
      << "a dropped link to a folder is walked as that folder";

  // The superuser may read a folder whatever its permissions say, so the check would fail there
  // for no fault of the walk.
  if (::geteuid() != 0) {
    QDir().mkpath(root + "/locked");
    QFile f(root + "/locked/secret.mov");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // With write permission alone the folder cannot be listed, and then it is left out altogether.
    QFile::setPermissions(root + "/locked", QFileDevice::WriteOwner);
    EXPECT_FALSE(MyDocument::collectDroppedPaths({root}).contains(root + "/locked"));
    // Given back so that the temporary directory can remove what is inside.
    QFile::setPermissions(root + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  // Dropped on row 1 of two clips: everything lands there in walk order.
  addClips(2);
  QMimeData m;
  m.setUrls({QUrl::fromLocalFile(root + "/b")});
  EXPECT_TRUE(doc->tableAcceptDrop(&m, 1, false));
  // The folder d and the link loop become clips of their own, in the same order as the walk.
  EXPECT_EQ(names(), QStringList({"c0", "c", "d", "e", "loop", "c1"})) << "a folder gives what is beneath it";
  expectConsistent("after file drop");
}

TEST_F(ClipListTest, MultiClipMovesLandBeforeTheTargetInTheirOrder) {
  struct Case {
    std::vector<int> positions;
    // A position in the list before the move, as for row drops; 7 is the end of seven clips.
    int target;
    QStringList expected;
  };
  for (const Case& c : std::vector<Case>{
           {{2, 5}, 0, {"c2", "c5", "c0", "c1", "c3", "c4", "c6"}},
           {{0, 1}, 4, {"c2", "c3", "c0", "c1", "c4", "c5", "c6"}},
           {{1, 3}, 7, {"c0", "c2", "c4", "c5", "c6", "c1", "c3"}},
           {{6, 0, 3}, 2, {"c1", "c0", "c3", "c6", "c2", "c4", "c5"}},
           {{}, 3, {"c0", "c1", "c2", "c3", "c4", "c5", "c6"}},
       }) {
    while (doc->clipList().count() > 0) doc->deleteItemAtIndex(0);
    addClips(7);
    // The order of the positions does not matter: {6, 0, 3} moved to 2 gives c0, c3, c6 in list
    // order, placed after c1 and before c2.
    doc->moveItemsAtIndexes(c.positions, c.target);
    EXPECT_EQ(names(), c.expected);
    expectConsistent("after multi-move");
  }
  // The temporary keys of {2, 5} -> 0.
  while (doc->clipList().count() > 0) doc->deleteItemAtIndex(0);
  addClips(7);
  const RollPtr two = doc->clipList().at(2), five = doc->clipList().at(5);
  doc->moveItemsAtIndexes({2, 5}, 0);
  // Two moved clips split the gap between -1 and 0 into three steps: -1 + 1/3 is -0.6667 and -1 +
  // 2/3 is -0.3333. Sorting by these keys puts both ahead of position 0 in their own order.
  EXPECT_NEAR(two->indexFloatTemp(), -0.6667, 1e-4);
  EXPECT_NEAR(five->indexFloatTemp(), -0.3333, 1e-4);
  EXPECT_FALSE(doc->documentDirty()) << "the edit-multiple sheet marks the show when it closes";
}

TEST(ClipListMoveKeys, LongMovesKeepTheirOrder) {
  // 12,000 clips moved in front of position 14,000: the steps of 1/12,001
  // near 14,000 are finer than single precision can tell apart from the
  // clip before the target.
  const int n = 20000;
  std::vector<int> moved;
  // Two blocks of 6000, one from each side of the target. Position 14000 is itself moved, so the
  // target need not be a clip that stays.
  for (int i = 0; i < 12000; ++i) moved.push_back(i < 6000 ? i : 8000 + i);  // 0..5999, 14000..19999
  // One step is about 0.000083, while neighbouring single-precision values near 14,000 lie about
  // 0.00098 apart. Some twelve keys would become equal there, and the first would equal 13999, the
  // key of the clip before them.
  const std::vector<int> order = ClipList::orderForKeys(ClipList::moveKeys(n, moved, 14000));
  std::vector<int> expected;
  for (int i = 6000; i < 14000; ++i) expected.push_back(i);  // the others before the target
  // The moved clips run to 19999, so nothing is left to follow them.
  expected.insert(expected.end(), moved.begin(), moved.end());
  ASSERT_EQ(order.size(), size_t(n));
  EXPECT_EQ(order, expected);
  // Repeated and out-of-range positions are left out.
  EXPECT_EQ(ClipList::orderForKeys(ClipList::moveKeys(4, {3, 3, 9, -1}, 0)), std::vector<int>({3, 0, 1, 2}));
}

TEST_F(ClipListTest, DeleteAsksAndRemovesTheCueThenCuesItsPlace) {
  addClips(4);
  cue(1);
  // The second button is Cancel, as the recorded alert shows.
  alertAnswer = AlertSecondButton;
  doc->deleteRoll();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0], "Are you sure you want to remove? [Okay|Cancel]");
  EXPECT_EQ(doc->clipList().count(), 4) << "Cancel keeps the clip";

  alertAnswer = AlertFirstButton;
  doc->deleteRoll();
  EXPECT_EQ(names(), QStringList({"c0", "c2", "c3"}));
  // c1 stood at position 1, and c2 has moved up into that place.
  EXPECT_EQ(cueName(), "c2");
  EXPECT_TRUE(doc->documentDirty());
  expectConsistent("after delete");

  // This is c3, the last of three. After it goes there is no position 2, so the cue falls back to
  // position 1.
  cue(2);
  doc->deleteRoll();
  EXPECT_EQ(cueName(), "c2") << "deleting the last clip cues the new last one";
  doc->deleteRoll();
  doc->deleteRoll();
  EXPECT_EQ(doc->clipList().count(), 0);
  EXPECT_EQ(cueName(), "<none>");
  // The number of questions so far, to show that the call on an empty list adds none.
  const int asked = int(alerts.size());
  doc->deleteRoll();
  EXPECT_EQ(alerts.size(), asked) << "nothing cued: no question";
}

TEST_F(ClipListTest, DeleteNeverRemovesTheClipOnAir) {
  addClips(4);
  onAir(2);
  cue(2);
  doc->deleteRoll();
  EXPECT_TRUE(alerts.isEmpty()) << "the cue is on air: no question at all";

  // The cue changes while the question is open: the clip asked about goes.
  cue(1);
  // The question was about c1. A delete that looked the cue up again after the answer would remove
  // c3 instead.
  duringAlert = [this] { cue(3); };
  doc->deleteRoll();
  EXPECT_EQ(names(), QStringList({"c0", "c2", "c3"}));
  expectConsistent("after a delete whose cue moved");

  // The clip goes on air while the question is open: it stays.
  cue(2);
  // Program mode is still on from the start of the test, so selecting c3 is enough to put it on
  // air. The answer is yes, yet the clip stays: the on-air check has to be made again once the
  // question is closed.
  duringAlert = [this] { doc->rollController().setSelectionIndex(2); };
  doc->deleteRoll();
  EXPECT_EQ(names(), QStringList({"c0", "c2", "c3"}));
}

TEST_F(ClipListTest, DeletingSeveralSkipsTheClipOnAir) {
  addClips(6);
  onAir(3);
  // A reference, so l follows the deletions below.
  const auto& l = doc->clipList();
  log::Capture capture;
  // Out of order and with the on-air c3 in the middle: that one is skipped without stopping the
  // removal of those after it.
  doc->deleteMultipleItems({l.at(0), l.at(3), l.at(5), l.at(1)});
  EXPECT_EQ(names(), QStringList({"c2", "c3", "c4"}));
  EXPECT_TRUE(capture.hasConsole("Remove skipped: \"c3\" is on air"));
  EXPECT_EQ(doc->onAirRoll()->name(), "c3");
  EXPECT_TRUE(doc->documentDirty());
  expectConsistent("after deleting several");

  doc->setProgramMode(false);
  // Position 1 is c3 now, the clip that was kept while on air.
  doc->deleteMultipleItems({l.at(1)});
  EXPECT_EQ(names(), QStringList({"c2", "c4"})) << "off air every clip may go";
}

TEST_F(ClipListTest, MovesSwapWithTheNeighbourAndLeaveNoSkipArmed) {
  addClips(3);
  cue(0);
  // Counted from here, because moving the cued clip also moves the table's selection, and that
  // must not pass for a new cue.
  const int cues = doc->cueChangeCount();
  doc->moveUp();
  EXPECT_EQ(names(), QStringList({"c0", "c1", "c2"}));
  EXPECT_FALSE(doc->documentDirty()) << "the first clip cannot move up";
  doc->moveDown();
  EXPECT_EQ(names(), QStringList({"c1", "c0", "c2"}));
  doc->moveDown();
  EXPECT_EQ(names(), QStringList({"c1", "c2", "c0"}));
  doc->moveDown();
  // c0 is already last, so the third move down changes nothing.
  EXPECT_EQ(names(), QStringList({"c1", "c2", "c0"}));
  doc->moveUp();
  EXPECT_EQ(names(), QStringList({"c1", "c0", "c2"}));
  EXPECT_EQ(cueName(), "c0");
  EXPECT_TRUE(doc->documentDirty());
  EXPECT_EQ(doc->cueChangeCount(), cues) << "the cue did not change";
  expectConsistent("after moves");
  // The next cue the operator picks is not swallowed.
  cue(2);
  // One more than before. A skip left behind by one of the moves would keep the count where it
  // was.
  EXPECT_EQ(doc->cueChangeCount(), cues + 1);
}

TEST_F(ClipListTest, DuplicateGoesRightAfterItsSource) {
  addClips(3);
  cue(1);
  // Set to show that the copy takes over settings as well as the name.
  doc->clipList().at(1)->setLoop(true);
  doc->duplicateRoll();
  EXPECT_EQ(names(), QStringList({"c0", "c1", "c1 Copy", "c2"}));
  const RollPtr copy = doc->clipList().at(2);
  EXPECT_TRUE(copy->loop());
  // Clips are told apart by this id, so the copy needs one of its own.
  EXPECT_NE(copy->endEffect(), doc->clipList().at(1)->endEffect());
  expectConsistent("after duplicate");
}

TEST_F(ClipListTest, PosterFromThePreviewNeedsAVideoClipAndARealFrame) {
  addClips(1);
  cue(0);
  const RollPtr roll = doc->cuedRoll();
  QImage frame(640, 360, QImage::Format_RGB32);
  frame.fill(Qt::green);
  struct Case {
    bool video;
    QImage frame;
    bool posterSet;
  };
  // A good frame without video, video without a frame, and both together. Only the last may set a
  // poster.
  for (const Case& c : std::vector<Case>{{false, frame, false}, {true, QImage(), false}, {true, frame, true}}) {
    // Each case starts with no poster and a clean show, so that both checks below can only see its
    // own effect.
    roll->setPosterImage(QImage());
    doc->updateChangeCount(ChangeKind::Cleared);
    roll->setHasVideo(c.video);
    doc->setPreviewFrameSource([f = c.frame] { return f; });
    // The menu item depends on the video alone: in the second case it is enabled, though there is
    // no frame and the command changes nothing.
    EXPECT_EQ(doc->validateMenuItem("setPosterFrame:", "Set Poster Frame"), c.video);
    doc->setPosterFrame();
    EXPECT_EQ(!roll->posterImage().isNull(), c.posterSet);
    EXPECT_EQ(doc->documentDirty(), c.posterSet);
  }
  // The frame is 640 wide; the poster is stored at the fixed poster width.
  EXPECT_EQ(roll->posterImage().width(), QVRRoll::kPosterWidth);
}

TEST_F(ClipListTest, FadeTogglesActOnlyOffAirWithACue) {
  addClips(2);
  // The import left its last clip cued.
  doc->clearPreview();
  doc->toggleFadeIn();
  EXPECT_FALSE(doc->clipList().at(0)->fadeInFirst()) << "nothing cued";
  cue(1);
  doc->toggleFadeIn();
  doc->toggleFadeOut();
  EXPECT_TRUE(doc->clipList().at(1)->fadeInFirst());
  EXPECT_TRUE(doc->clipList().at(1)->fadeOutLast());
  onAir(0);
  doc->toggleFadeIn();
  // A toggle that worked would have switched the fade off again.
  EXPECT_TRUE(doc->clipList().at(1)->fadeInFirst()) << "on air nothing changes";
}

TEST_F(ClipListTest, OnAirRowIsRedAndTheCueOnAirIsInProgram) {
  addClips(3);
  EXPECT_FALSE(doc->previewTable()->highlightRedRow().has_value());
  // The same clip is on air and cued, the one state in which it is marked as in program.
  onAir(1);
  cue(1);
  doc->updateProgramInTable();
  EXPECT_EQ(doc->previewTable()->highlightRedRow(), std::optional<int>(1));
  EXPECT_TRUE(doc->clipList().at(1)->inProgram());
  EXPECT_EQ(ClipTableModel::textColor(*doc->clipList().at(1)), QVRRoll::systemRed());
  // The on-air clip moves down: the red row follows it.
  doc->moveDown();
  // The row is worked out from the clip and not remembered as a number, or row 1 would now mark
  // c2.
  EXPECT_EQ(doc->previewTable()->highlightRedRow(), std::optional<int>(2));
  doc->setProgramMode(false);
  EXPECT_FALSE(doc->previewTable()->highlightRedRow().has_value());
}

TEST_F(ClipListTest, CellsOfMissingClipsAndStillsAreDisabled) {
  addClips(3);
  const auto& l = doc->clipList();
  // One clip of each kind: a present movie, a missing one and a still picture. The flags are set
  // by hand because none of the files exist.
  l.at(0)->setIsMissing(false);
  l.at(1)->setIsMissing(true);
  l.at(2)->setIsMissing(false);
  l.at(2)->setHasImage(true);
  ClipTableModel* m = doc->clipTableModel();
  for (int column = 0; column < ClipTableModel::ColumnCount; ++column) {
    const QString id = ClipTableModel::columnIdentifier(column);
    SCOPED_TRACE(id.toStdString());
    EXPECT_TRUE(m->data(m->index(0, column), ClipTableModel::CellEnabledRole).toBool());
    EXPECT_FALSE(m->data(m->index(1, column), ClipTableModel::CellEnabledRole).toBool());
    // A still loses only these two cells; a missing clip loses all of them.
    EXPECT_EQ(m->data(m->index(2, column), ClipTableModel::CellEnabledRole).toBool(), id != "Freeze" && id != "Loop");
    EXPECT_TRUE(m->flags(m->index(1, column)) & Qt::ItemIsSelectable) << "a missing clip can still be picked";
  }
  // The model itself has to refuse the edit, even for a caller that does not look at the cell's
  // state first.
  EXPECT_FALSE(m->setData(m->index(1, ClipTableModel::NameColumn), "renamed", Qt::EditRole));
  EXPECT_FALSE(m->setData(m->index(2, ClipTableModel::LoopColumn), Qt::Checked, Qt::CheckStateRole));
  EXPECT_FALSE(l.at(2)->loop());

  // An edit of a flag through the table marks the show edited.
  EXPECT_TRUE(m->setData(m->index(0, ClipTableModel::LoopColumn), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(l.at(0)->loop());
  EXPECT_TRUE(doc->documentDirty());
}

TEST_F(ClipListTest, ShowsWithGappedIndexesAreRenumberedAtLoad) {
  ShowContext ctx;
  ctx.insertShow();
  // Out of order, with a gap and with a number used twice.
  for (qint64 index : {7, 2, 2, 40}) {
    auto r = ctx.insertRoll();
    r->setIndex(index);
    // The name keeps the old index, so the order can still be read after renumbering.
    r->setName(QString::number(index));
    r->setEndEffect(QString::number(index + 100));
  }
  const QString path = dir.filePath("gapped.cdkrx");
  ASSERT_TRUE(ctx.save(path, 201.0).ok);
  auto* opened = static_cast<MyDocument*>(documents.openDocumentWithContentsOfPath(path, true));
  ASSERT_TRUE(opened);
  QStringList order;
  for (const RollPtr& r : opened->clipList().arrangedObjects()) order << r->name();
  // Sorted by the old index, with both clips of index 2 kept; their new indexes run 0 to 3.
  EXPECT_EQ(order, QStringList({"2", "2", "7", "40"}));
  EXPECT_TRUE(opened->clipList().indexesAreGapFree());
  // Renumbering changed the show, so it is edited straight after opening and the repair can be
  // saved.
  EXPECT_TRUE(opened->documentDirty());
}

TEST_F(ClipListTest, ASaveIsNotUndoneByAnEditMarkStillOnItsWay) {
  addClips(1);
  // Lets whatever the import scheduled run out, so that only the rename is waiting below.
  scheduler.advance(1.0);
  doc->clipList().at(0)->setName("Renamed");
  EXPECT_FALSE(doc->documentDirty()) << "a name marks the show 0.01 s later";
  const QString path = dir.filePath("saved.cdkrx");
  QString error;
  // Saves before the clock moves, while the mark of the rename is still waiting.
  ASSERT_TRUE(doc->writeSafelyToPath(path, &error)) << error.toStdString();
  // Goes well past the 0.01 s. A mark that was not withdrawn by the save would now make the saved
  // show look edited.
  scheduler.advance(1.0);
  EXPECT_FALSE(doc->documentDirty()) << "the rename was saved with the show";
  doc->clipList().at(0)->setName("Again");
  scheduler.advance(1.0);
  // The save withdrew one waiting mark only; later edits still mark the show.
  EXPECT_TRUE(doc->documentDirty());
}

TEST_F(ClipListTest, RevertReloadsTheSavedShowButNeverOnAir) {
  addClips(2);
  QString error;
  ASSERT_TRUE(doc->writeSafelyToPath(dir.filePath("revert.cdkrx"), &error)) << error.toStdString();
  // An unsaved third clip, whose presence tells below whether the show was reloaded.
  doc->importFilenames({"/nonexistent/extra.mov"}, 0);
  ASSERT_TRUE(doc->documentDirty());

  onAir(1);
  doc->revertDocumentToSaved();
  EXPECT_TRUE(alerts.isEmpty()) << "on air nothing is reloaded or asked";
  EXPECT_EQ(doc->clipList().count(), 3);
  doc->setProgramMode(false);

  alertAnswer = AlertSecondButton;
  doc->revertDocumentToSaved();
  EXPECT_EQ(alerts.size(), 1);
  EXPECT_EQ(doc->clipList().count(), 3);

  alertAnswer = AlertFirstButton;
  doc->revertDocumentToSaved();
  EXPECT_EQ(names(), QStringList({"c0", "c1"}));
  EXPECT_FALSE(doc->documentDirty());
  // The show read back from the file must report to this document, or later changes would not
  // reach it.
  EXPECT_EQ(doc->show()->delegate(), static_cast<ShowDelegate*>(doc));
  expectConsistent("after revert");
}

TEST_F(ClipListTest, RandomEditsKeepTheOrderGapFreeAndSelectionsValid) {
  // A fixed seed repeats the same run each time, so a failure at a given step can be reached
  // again. The values are reduced by hand because the standard distributions may differ between
  // libraries.
  std::mt19937 rng(20261219);
  // Gives 0 to n-1, and 0 for an empty range.
  auto pick = [&](int n) { return n <= 0 ? 0 : int(rng() % unsigned(n)); };
  addClips(8);
  int imported = 0;
  for (int step = 0; step < 600; ++step) {
    const int n = doc->clipList().count();
    switch (pick(11)) {
      case 0:
        // Any position from 0 to n, where n is the end of the list.
        doc->importFilenames({QStringLiteral("/nonexistent/r%1.mov").arg(imported++)}, pick(n + 1));
        break;
      case 1:
        // From -1 to n-1, so that sometimes nothing is cued and the delete has nothing to do.
        cue(pick(n + 1) - 1);
        doc->deleteRoll();
        break;
      case 2: {
        std::vector<RollPtr> some;
        for (int i = 0; i < n; ++i)
          if (pick(4) == 0) some.push_back(doc->clipList().at(i));
        // May include the clip on air, which has to survive.
        doc->deleteMultipleItems(some);
        break;
      }
      case 3:
        doc->moveUp();
        break;
      case 4:
        doc->moveDown();
        break;
      case 5: {
        std::vector<int> positions;
        for (int i = 0; i < n; ++i)
          if (pick(3) == 0) positions.push_back(i);
        doc->moveItemsAtIndexes(positions, pick(n + 1));
        break;
      }
      case 6: {
        QMimeData m;
        // Can be n, one past the last row, just as the drop row below can be n+1. Such drops must
        // be refused and leave the order intact.
        m.setData(ClipTableModel::kRollIndexSetType, ClipTableModel::encodeIndexSet({pick(n + 1)}));
        doc->tableAcceptDrop(&m, pick(n + 2), true);
        break;
      }
      case 7:
        doc->duplicateRoll();
        break;
      case 8:
        cue(pick(n + 1) - 1);
        break;
      case 9:
        // Switches the mode about half the time but always picks a new on-air selection, so that
        // one can also be set while off air.
        if (pick(2)) doc->setProgramMode(!doc->programMode());
        doc->rollController().setSelectionIndex(pick(n + 1) - 1);
        doc->updateProgramInTable();
        break;
      default:
        pick(2) ? doc->selectNextRoll() : doc->selectPreviousRoll();
        break;
    }
    // Refills a list that has grown too short, as edits of one or two clips would test very
    // little.
    if (doc->clipList().count() < 3) addClips(4, "f");
    // Stops at the first bad step. The helper's own assertions only return from the helper, and
    // the loop would otherwise run on with a broken list.
    ASSERT_NO_FATAL_FAILURE(expectConsistent(QStringLiteral("step %1").arg(step).toLocal8Bit().constData()));
  }
}

}  // namespace

namespace {
// Makes a text of n equal characters; it has nothing to do with clips.
QString roll(int n, char16_t c) { return QString(n, QChar(c)); }
}  // namespace

// A show file with megabytes in a few cells froze the window on open while
// the table laid the texts out. Cells draw a bounded prefix; the clip and an
// edit keep the whole text.
TEST_F(ClipListTest, CellsDrawBoundedTextsAndEditWholeOnes) {
  const qsizetype max = ClipTableModel::kMaxDisplayedLength;
  // One character on the screen but two QChars, so the length limit can fall between its halves.
  const QString emoji = QStringLiteral("\U0001F3AC");
  struct Case {
    QString text;
    // What the cell draws. A cut text is followed by an ellipsis, so max + 1 characters give max
    // of them and the mark, while exactly max are drawn unchanged.
    QString shown;
  } cases[] = {
      {QString(), QString()},
      {"Intro", "Intro"},
      {roll(int(max), u'x'), roll(int(max), u'x')},
      {roll(int(max) + 1, u'x'), roll(int(max), u'x') + QChar(0x2026)},
      {roll(1 << 20, u'y'), roll(int(max), u'y') + QChar(0x2026)},
      // A cut inside a surrogate pair keeps the pair out whole.
      {roll(int(max) - 1, u'z') + emoji + "tail", roll(int(max) - 1, u'z') + QChar(0x2026)},
      {roll(int(max) - 2, u'z') + emoji + "tail", roll(int(max) - 2, u'z') + emoji + QChar(0x2026)},
  };
  addClips(1);
  ClipTableModel* m = doc->clipTableModel();
  const RollPtr r = doc->clipList().at(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    for (int column : {int(ClipTableModel::NumberColumn), int(ClipTableModel::NameColumn),
                       int(ClipTableModel::SectionColumn), int(ClipTableModel::CommentColumn)}) {
      ASSERT_TRUE(r->setValue(ClipTableModel::columnKey(column), c.text));
      EXPECT_EQ(m->data(m->index(0, column), Qt::DisplayRole).toString(), c.shown) << column;
      // An editor is filled from this role. If it held the cut text, closing the editor would
      // write that back over the clip's own.
      EXPECT_EQ(m->data(m->index(0, column), Qt::EditRole).toString(), c.text) << column;
      EXPECT_EQ(r->stringValue(ClipTableModel::columnKey(column)), c.text) << column;
    }
    // The name cell's tooltip shows the path, which comes from the show file too and needs the
    // same limit.
    r->setPath(c.text);
    EXPECT_EQ(m->data(m->index(0, ClipTableModel::NameColumn), Qt::ToolTipRole).toString(), c.shown);
  }
}
