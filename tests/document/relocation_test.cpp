// Locating a missing clip's file: which entries the panel lists, which other
// clips the folder offers, where re-pointed clips end up, the sheet's
// answers, and a clip whose file came back showing as valid again, with
// every cell of a missing clip drawn disabled.
#include "document/clip_cell_delegate.h"
#include "document/clip_table_model.h"
#include "document/my_document.h"
#include "document/my_preview_table_view.h"
#include "document/relocation.h"
#include "support/show_document_world.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace cdk;

namespace {

// A small picture at path: a clip whose media check passes at once.
void writePicture(const QString& path, QColor colour = Qt::red) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(16, 12, QImage::Format_RGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

bool checksDone(MyDocument* doc) {
  return QTest::qWaitFor(
      [doc] {
        for (const RollPtr& r : doc->clipList().arrangedObjects())
          if (r->isCheckingMedia()) return false;
        return true;
      },
      60000);
}

TEST(RelocationNames, PanelFilterOnATemporaryFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString d = dir.path();
  for (const char* name : {"intro.mov", "intro.mp4", "intro.MOV", "Intro.mov", "intro", "intro.mov.bak", "intro2.mov",
                           "outro.mov", ".mov", "cl[ip]*.mp4", "clip.mp4", "c.mp4", "a.b.mov", "a.b.wav", "a.wav"})
    writePicture(d + "/" + name);
  QDir(d).mkdir("folder");
  struct Case {
    const char* clipPath;  // the clip being located; "%" stands for the folder
    const char* entry;
    bool shown;
  };
  const Case cases[] = {
      // The clip's name with any extension, in any folder.
      {"/gone/intro.mov", "intro.mov", true},
      {"/gone/intro.mov", "intro.mp4", true},
      {"/gone/intro.mov", "intro.MOV", true},
      {"/gone/intro.mov", "intro", true},
      // Names are compared exactly.
      {"/gone/intro.mov", "Intro.mov", false},
      {"/gone/intro.mov", "intro2.mov", false},
      {"/gone/intro.mov", "intro.mov.bak", false},
      {"/gone/intro.mov", "outro.mov", false},
      // Folders are always listed.
      {"/gone/intro.mov", "folder", true},
      // A dot at the start is part of the name.
      {"/gone/.mov", ".mov", true},
      {"/gone/.mov", "intro.mov", false},
      // Only the last extension comes off.
      {"/gone/a.b.mov", "a.b.wav", true},
      {"/gone/a.b.mov", "a.wav", false},
      // Characters that mean something in a file-name pattern mean nothing.
      {"/gone/cl[ip]*.mov", "cl[ip]*.mp4", true},
      {"/gone/cl[ip]*.mov", "clip.mp4", false},
      {"/gone/cl[ip]*.mov", "c.mp4", false},
      // The file that is the clip's own path with an extension added.
      {"%/intro", "intro.mov", false},
      {"%/intro", "intro", false},
      {"%/intro.mov", "intro.mov", true},
  };
  for (const Case& c : cases) {
    const QString clipPath = QString::fromUtf8(c.clipPath).replace("%", d);
    const QString entry = d + "/" + c.entry;
    SCOPED_TRACE(clipPath.toStdString() + " / " + c.entry);
    EXPECT_EQ(relocationPanelShows(entry, QFileInfo(entry).isDir(), clipPath), c.shown);
  }
}

TEST(RelocationNames, RelocatedPathsAreJoinedAndCleaned) {
  struct Case {
    const char* folder;
    const char* oldPath;
    const char* expected;  // null: refused
  } cases[] = {
      {"/B", "/A/x.mov", "/B/x.mov"},
      {"/B/", "/A/x.mov", "/B/x.mov"},
      {"/B/./c/..", "/A/x.mov", "/B/x.mov"},
      {"/B", "/A/../y.mov", "/B/y.mov"},
      {"/B", "/A/sub/", "/B/sub"},
      {"/B", "/A/..", nullptr},
      {"/B", "..", nullptr},
      {"/B", "", nullptr},
      {"/B", "/", nullptr},
      {"", "/A/x.mov", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " + " + c.oldPath);
    const std::optional<QString> p = relocatedPath(c.folder, c.oldPath);
    if (!c.expected) {
      EXPECT_FALSE(p.has_value()) << p.value_or("").toStdString();
    } else {
      ASSERT_TRUE(p.has_value());
      EXPECT_EQ(*p, QString(c.expected));
    }
  }
}

class RelocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    world.enter({[this](QDialog* sheet) {
                   auto* w = qobject_cast<RelocationWindow*>(sheet);
                   ASSERT_TRUE(w);
                   offered.clear();
                   for (const RollPtr& r : w->offeredRolls()) offered << r->name();
                   sheetName = w->changedRollName();
                   sheetPath = w->newPath();
                   if (answerSheet) answerSheet(w);
                 },
                 [this](const AlertSpec& a) {
                   alerts << a.message;
                   return int(AlertFirstButton);
                 }});
    setPanelResponder({[this](const OpenPanelOptions& o) {
                         panel = o;
                         ++panels;
                         if (duringPanel) duringPanel();
                         OpenPanelResult r;
                         r.code = chosen.isEmpty() ? int(PanelCancel) : int(PanelOK);
                         if (!chosen.isEmpty()) r.paths = {chosen};
                         return r;
                       },
                       {}});
    doc = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
    ASSERT_TRUE(doc);
  }
  void TearDown() override {
    if (doc) {
      EXPECT_TRUE(checksDone(doc));
    }
    world.leave();
  }
  QString at(const QString& rel) const { return dir.path() + "/" + rel; }
  // Clips named after their files (their folders under the test's own).
  void addClips(const QStringList& rels) {
    QStringList paths;
    for (const QString& r : rels) paths << at(r);
    doc->importFilenames(paths, doc->clipList().count());
    ASSERT_TRUE(checksDone(doc));
    doc->updateChangeCount(ChangeKind::Cleared);
  }
  RollPtr clip(int i) const { return doc->clipList().at(i); }
  QString relPath(int i) const { return QDir(dir.path()).relativeFilePath(clip(i)->path()); }

  QTemporaryDir dir;
  test::ShowDocumentWorld world;
  MyDocument* doc = nullptr;
  OpenPanelOptions panel;
  int panels = 0;
  QString chosen;
  std::function<void()> duringPanel;
  std::function<void(RelocationWindow*)> answerSheet;
  QStringList offered, alerts;
  QString sheetName, sheetPath;
};

TEST_F(RelocationTest, FolderMatchesOfferOtherClipsByExactName) {
  for (const char* f : {"B/one.png", "B/two.png", "B/Three.png", "B/.hidden.png"}) writePicture(at(f));
  QDir(at("B")).mkdir("sub.png");
  addClips({"A/one.png", "A/two.png", "C/two.png", "A/three.png", "D/one.png", "E/sub.png", "E/.hidden.png",
            "E/four.png", "A/.."});
  const RollPtr relocated = clip(0);
  relocated->setPath(at("B/one.png"));
  const std::vector<RollPtr> matches = filenameMatchesAtPath(at("B"), *relocated, doc->clipList().arrangedObjects());
  QStringList paths;
  for (const RollPtr& r : matches) paths << QDir(dir.path()).relativeFilePath(r->path());
  // In running order; a case that differs, another clip of the relocated
  // clip's name and names not in the folder are left out; a folder entry
  // and a hidden file count as entries.
  EXPECT_EQ(paths, QStringList({"A/two.png", "C/two.png", "E/sub.png", "E/.hidden.png"}));
  EXPECT_TRUE(filenameMatchesAtPath(at("empty"), *relocated, doc->clipList().arrangedObjects()).empty());
  EXPECT_TRUE(filenameMatchesAtPath(at("B"), *relocated, {}).empty());
}

TEST_F(RelocationTest, TheCuedClipTakesTheChosenFileAndTheSheetOffersTheOthers) {
  for (const char* f : {"B/one.jpg", "B/two.png"}) writePicture(at(f));
  addClips({"A/one.png", "A/two.png", "C/two.png", "C/five.png"});
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(clip(i)->isMissing());
  struct Case {
    const char* name;
    std::function<void(RelocationWindow*)> answer;
    QStringList expected;  // paths of clips 1..3 afterwards
  };
  const Case cases[] = {
      {"cancel", [](RelocationWindow* w) { w->cancel(); }, {"A/two.png", "C/two.png", "C/five.png"}},
      {"select all, change",
       [](RelocationWindow* w) {
         EXPECT_FALSE(w->relocateSelectedButton()->isEnabled()) << "nothing selected yet";
         w->selectAll();
         EXPECT_TRUE(w->relocateSelectedButton()->isEnabled());
         w->change();
       },
       {"B/two.png", "B/two.png", "C/five.png"}},
      {"one row", [](RelocationWindow* w) { w->selectRows({1}); w->change(); }, {"A/two.png", "B/two.png", "C/five.png"}},
      {"select none",
       [](RelocationWindow* w) {
         w->selectAll();
         w->selectNone();
         EXPECT_FALSE(w->relocateSelectedButton()->isEnabled());
         w->change();
       },
       {"A/two.png", "C/two.png", "C/five.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clip(0)->setPath(at("A/one.png"));
    clip(1)->setPath(at("A/two.png"));
    clip(2)->setPath(at("C/two.png"));
    for (int i = 0; i < 4; ++i) clip(i)->setupFetchedItem();
    doc->updateChangeCount(ChangeKind::Cleared);
    doc->nextRollController().setSelectionIndex(0);
    chosen = at("B/one.jpg");
    answerSheet = c.answer;
    ASSERT_TRUE(doc->handleAction("relocateMovie:"));
    EXPECT_EQ(panel.prompt, QString("Choose"));
    EXPECT_FALSE(panel.allowsMultiple);
    ASSERT_TRUE(panel.shouldShow);
    EXPECT_TRUE(panel.shouldShow(at("B/one.jpg")));
    EXPECT_FALSE(panel.shouldShow(at("B/two.png")));
    // The chosen file itself, not the old name in its folder.
    EXPECT_EQ(relPath(0), QString("B/one.jpg"));
    EXPECT_FALSE(clip(0)->isMissing());
    EXPECT_TRUE(clip(0)->isValid());
    EXPECT_EQ(offered, QStringList({"two", "two"}));
    EXPECT_EQ(sheetName, QString("one"));
    EXPECT_EQ(sheetPath, at("B"));
    EXPECT_EQ(QStringList({relPath(1), relPath(2), relPath(3)}), c.expected);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(clip(i)->isMissing(), !relPath(i).startsWith("B/")) << i;
    EXPECT_TRUE(doc->documentDirty());
  }
}

TEST_F(RelocationTest, TheClipCuedWhenThePanelOpenedIsTheOneRelocated) {
  writePicture(at("B/one.png"));
  addClips({"A/one.png", "A/other.png"});
  doc->nextRollController().setSelectionIndex(0);
  chosen = at("B/one.png");
  duringPanel = [this] { doc->nextRollController().setSelectionIndex(1); };
  doc->relocateMovie();
  EXPECT_EQ(relPath(0), QString("B/one.png"));
  EXPECT_EQ(relPath(1), QString("A/other.png"));
  EXPECT_EQ(panels, 1);
  EXPECT_TRUE(offered.isEmpty()) << "no other clip of that folder: no sheet";

  // Cancel in the panel, or nothing cued: nothing changes.
  doc->updateChangeCount(ChangeKind::Cleared);
  chosen.clear();
  duringPanel = nullptr;
  doc->relocateMovie();
  doc->nextRollController().clearSelection();
  chosen = at("B/one.png");
  doc->relocateMovie();
  EXPECT_EQ(panels, 2) << "no panel without a cue";
  EXPECT_EQ(relPath(1), QString("A/other.png"));
  EXPECT_FALSE(doc->documentDirty());
}

TEST_F(RelocationTest, AClipWithoutAFileNameToKeepIsNotRepointed) {
  addClips({"A/x.png", "A/y.png"});
  clip(0)->setPath(at("A/.."));
  doc->changeRolls({clip(0), clip(1)}, at("B"));
  EXPECT_EQ(clip(0)->path(), at("A/.."));
  EXPECT_EQ(relPath(1), QString("B/y.png"));
}

// A clip whose file comes back (put back by hand, then located where it
// was) is valid again and its row is no longer grey; while it is missing
// every cell of its row is drawn disabled, its poster too.
TEST_F(RelocationTest, AFileThatCameBackMakesTheClipValidAndItsRowNormal) {
  writePicture(at("A/here.png"), Qt::red);
  addClips({"A/here.png", "A/back.png"});
  ASSERT_TRUE(checksDone(doc));
  ClipTableModel* m = doc->clipTableModel();
  MyPreviewTableView* table = doc->previewTable();
  QImage red(64, 36, QImage::Format_RGB32);
  red.fill(Qt::red);
  for (int i = 0; i < 2; ++i) clip(i)->setPosterImage(red);
  ASSERT_FALSE(clip(0)->isMissing());
  ASSERT_TRUE(clip(1)->isMissing());

  struct Probe : ClipCellDelegate {
    using ClipCellDelegate::ClipCellDelegate;
    bool drawnEnabled(const QModelIndex& index) const {
      QStyleOptionViewItem o;
      o.state = QStyle::State_Enabled;  // as the view hands it over
      initStyleOption(&o, index);
      return o.state & QStyle::State_Enabled;
    }
  } probe;
  table->resize(900, 300);
  table->selectionModel()->clearSelection();
  // How colourful the poster of a row looks on screen (the posters are
  // pure red or green).
  auto posterColourfulness = [&](int row) {
    const QImage shot = table->viewport()->grab().toImage();
    const QRect cell = table->visualRect(m->index(row, ClipTableModel::PosterColumn));
    int most = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        most = std::max(most, std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}));
      }
    return most;
  };
  auto expectRow = [&](int row, bool enabled) {
    for (int column = 0; column < ClipTableModel::ColumnCount; ++column) {
      SCOPED_TRACE(ClipTableModel::columnIdentifier(column).toStdString());
      const bool stillsFlag = column == ClipTableModel::FreezeColumn || column == ClipTableModel::LoopColumn;
      EXPECT_EQ(probe.drawnEnabled(m->index(row, column)), enabled && !(clip(row)->hasImage() && stillsFlag));
    }
    EXPECT_EQ(m->data(m->index(row, ClipTableModel::NameColumn), Qt::ForegroundRole).value<QColor>() ==
                  QVRRoll::missingGrey(),
              !enabled);
    if (enabled)
      EXPECT_GT(posterColourfulness(row), 200) << "the poster in its colours";
    else
      EXPECT_LT(posterColourfulness(row), 60) << "the poster drawn disabled";
  };
  {
    SCOPED_TRACE("missing");
    expectRow(0, true);
    expectRow(1, false);
  }

  writePicture(at("A/back.png"), Qt::green);
  doc->nextRollController().setSelectionIndex(1);
  chosen = at("A/back.png");
  const int cues = doc->cueChangeCount();
  doc->relocateMovie();
  EXPECT_EQ(doc->cueChangeCount(), cues + 1) << "the cue is handed to the outputs again, with its file";
  ASSERT_TRUE(checksDone(doc));
  EXPECT_EQ(relPath(1), QString("A/back.png"));
  EXPECT_TRUE(clip(1)->isValid());
  EXPECT_FALSE(clip(1)->isMissing());
  // Added while its file was missing, it had never been probed: now it is,
  // and plays as the still it is.
  EXPECT_TRUE(clip(1)->hasImage());
  EXPECT_TRUE(clip(1)->freeze());
  table->selectionModel()->clearSelection();
  {
    SCOPED_TRACE("back");
    expectRow(1, true);
  }
}

}  // namespace
