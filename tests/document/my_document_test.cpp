// The show document: a new show's record, the store-version rule on open, the
// close question with its sheets and saves, and the clean-up that stops
// everything the document scheduled.
#include "document/close_sheets.h"
#include "document/my_document.h"
#include "output/show_window_controls.h"
#include "platform/document_framework/application.h"
#include "support/show_document_world.h"
#include "platform/store/show_file.h"
#include "platform/ui/file_panels.h"
#include "platform/ui/sheet_runner.h"
#include "support/hostile_show_files.h"
#include "support/store.h"
#include "document/clip_table_model.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace cdk;

namespace {

// Checks a show document from creation or opening through editing and saving to the close question
// and clean-up. Nothing waits for an operator: SetUp installs handlers that answer sheets, alerts
// and save panels at once, from the members a test sets beforehand, and note each one in a list to
// compare. Documents come from the controller, through newShow() or from files made by
// writeShow(), and ask() puts the close question and returns the decision. File digests and the
// stored version show what reached the disk, and timed work runs only when the scheduler is
// advanced.
class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    world.enter({[this](QDialog* sheet) { answerSheet(sheet); },
                 [this](const AlertSpec& a) {
                   alerts << a.message;
                   alertInfos << a.informativeText;
                   return int(AlertFirstButton);
                 }});
    // The open panel gets no responder. For a save panel an empty savePanelPath leaves the result
    // as constructed, which counts as a cancelled panel.
    setPanelResponder({{}, [this](const SavePanelOptions& o) {
                         savePanels << o.allowedExtension;
                         SavePanelResult r;
                         if (!savePanelPath.isEmpty()) {
                           r.code = PanelOK;
                           r.path = savePanelPath;
                         }
                         return r;
                       }});
  }
  void TearDown() override {
    world.leave();
    // The save hook is global, so one left failing would break the saves of the next test.
    store::hooks::setSaveHook({});
  }

  // Answers in one of two ways: with pressReturn a real Return key reaches the sheet, so its own
  // default button decides; otherwise the method matching saveAnswer or confirmAnswer is called
  // directly. The sheet's name is noted first in both.
  void answerSheet(QDialog* sheet) {
    sheets << sheet->objectName();
    if (pressReturn) {
      // The operator's answer: Return, with the question in front of them.
      if (auto* label = sheet->findChild<QLabel*>("alertText")) sheetTexts << label->text();
      sheet->show();
      QTest::keyClick(sheet, Qt::Key_Return);
      return;
    }
    if (auto* s = qobject_cast<SaveChangesWindow*>(sheet)) {
      if (saveAnswer == SaveChangesWindow::Save) s->save();
      if (saveAnswer == SaveChangesWindow::DontSave) s->dontSave();
      if (saveAnswer == SaveChangesWindow::Cancel) s->cancelQuit();
    } else if (auto* c = qobject_cast<ConfirmClose*>(sheet)) {
      confirmAnswer ? c->okay() : c->cancel();
    }
  }

  // A show file written with the given version (NaN: no version at all).
  QString writeShow(const char* name, double version, int rolls = 0) {
    ShowContext ctx;
    Show* s = ctx.insertShow();
    s->setAspectRatio(0.5f);
    for (int i = 0; i < rolls; ++i) ctx.insertRoll();
    const QString path = dir.filePath(name);
    // NaN cannot be stored as a version, so such a file is first saved as 201 and then loses its
    // metadata row below. isnan() is needed because NaN compares unequal even to itself.
    EXPECT_TRUE(ctx.save(path, std::isnan(version) ? 201.0 : version).ok);
    if (std::isnan(version)) {
      EXPECT_TRUE(test::runSql(path, "DELETE FROM metadata WHERE key = 'versionNumber'"));
    }
    return path;
  }

  MyDocument* newShow() { return static_cast<MyDocument*>(documents.openUntitledDocumentAndDisplay()); }
  // Asks the close question and answers what it decided.
  bool ask(MyDocument* d) {
    bool decision = false;
    // Kept apart from decision so that a callback that never came is not mistaken for a "no". The
    // callback writes to these locals by reference, so it must run before ask() returns.
    bool answered = false;
    d->canCloseDocumentWithDelegate(
        [&](Document*, bool ok, void*) {
          decision = ok;
          answered = true;
        },
        nullptr);
    EXPECT_TRUE(answered) << "the decision arrives before the question returns";
    return decision;
  }

  QTemporaryDir dir;
  // Must stay above scheduler and documents, which are references into it and are bound in the
  // order of declaration. Coming after dir, it is also destroyed first, while the show files still
  // exist.
  test::ShowDocumentWorld world;
  VirtualScheduler& scheduler = world.scheduler;
  DocumentController& documents = world.documents;
  QStringList alerts, alertInfos, sheets, savePanels;
  // Unless a test says otherwise, an edited show's question is cancelled and a clean show's is
  // confirmed.
  int saveAnswer = SaveChangesWindow::Cancel;
  bool confirmAnswer = true;
  bool pressReturn = false;
  QStringList sheetTexts;
  QString savePanelPath;
};

// The ratio is height over width of the second screen: 1080 / 1920 = 0.5625 and 768 / 1024 = 0.75,
// with a third screen ignored. With fewer than two screens, or a second one of zero width, which
// could not be divided by, the result is the fixed 0.7501876.
TEST(NewShowAspectRatio, FromTheSecondScreen) {
  struct Case {
    QList<QRect> screens;
    float ratio;
  };
  for (const Case& c : std::vector<Case>{
           {{}, 0.7501876f},
           {{QRect(0, 0, 1280, 720)}, 0.7501876f},
           {{QRect(0, 0, 1280, 720), QRect(0, 0, 1920, 1080)}, 0.5625f},
           {{QRect(0, 0, 1280, 720), QRect(0, 0, 1024, 768), QRect(0, 0, 800, 600)}, 0.75f},
           {{QRect(0, 0, 1280, 720), QRect(0, 0, 0, 0)}, 0.7501876f},
           {{QRect(0, 0, 1280, 720), QRect(0, 0, 0, 1080)}, 0.7501876f},
       }) {
    EXPECT_FLOAT_EQ(MyDocument::newShowAspectRatio(c.screens), c.ratio);
  }
}

TEST_F(DocumentTest, NewShowHasOneShowRecordAndStartsUp) {
  MyDocument* d = newShow();
  ASSERT_TRUE(d);
  ASSERT_EQ(d->context().shows().size(), 1u);
  EXPECT_EQ(d->context().rollCount(), 0);
  EXPECT_FLOAT_EQ(d->show()->aspectRatio(), 0.5625f);
  // The cast yields the address of the ShowDelegate part, which may differ from that of the whole
  // document.
  EXPECT_EQ(d->show()->delegate(), static_cast<ShowDelegate*>(d));
  EXPECT_EQ(d->windowControls()->takeButton()->text(), "Take");
  EXPECT_EQ(d->windowControls()->endAllButton()->text(), "End All");
  EXPECT_FALSE(d->documentDirty());
  EXPECT_FALSE(d->kioskMode());
  EXPECT_EQ(d->previewWindow()->size(), QSize(1280, 720));
  EXPECT_FLOAT_EQ(d->aspectNum1(), 1.333f);
  EXPECT_EQ(d->cdkColorBlue(), QColor::fromRgbF(0.1f, 0.32f, 0.68f, 1));
  QSettings s;
  // contains() is checked as well as the value, because a key that was never written would also
  // read as false.
  EXPECT_TRUE(s.contains("enableScrubber"));
  EXPECT_FALSE(s.value("enableScrubber").toBool()) << "the load mirrors enableMeter (NO by default) into it";
  EXPECT_TRUE(s.contains("enableAudioLevel"));
  EXPECT_FALSE(s.value("enableAudioLevel").toBool());
  EXPECT_FALSE(s.contains("enableMeter")) << "enableMeter is only a registered default";
}

// Versions 200 and 201 open. 199.9 and a file without a version get the "can not read" alert, and
// 201.5 gets the "newer version" one. A null alert in the table means that none may appear.
TEST_F(DocumentTest, StoreVersionRule) {
  struct Case {
    const char* name;
    double version;  // NaN: no versionNumber
    bool opens;
    const char* alert;
  };
  const char* cannot = "Sorry, Cuedeck Plus can not read this file!";
  const char* newer = "Sorry, This file was created with a newer version of Cuedeck Plus.";
  const std::vector<Case> cases = {
      {"v1999.cdkrx", 199.9, false, cannot}, {"v200.cdkrx", 200.0, true, nullptr},
      {"v201.cdkrx", 201.0, true, nullptr},  {"v2015.cdkrx", 201.5, false, newer},
      {"none.cdkrx", NAN, false, cannot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = writeShow(c.name, c.version);
    const QByteArray before = test::fileDigest(path);
    alerts.clear();
    // Removed in each round, so the path found after the open must have been written by that open.
    QSettings().remove("lastDocumentPath");
    Document* d = documents.openDocumentWithContentsOfPath(path, true);
    EXPECT_EQ(d != nullptr, c.opens);
    EXPECT_EQ(alerts, c.alert ? QStringList{c.alert} : QStringList{});
    // A refused file still becomes the last one opened.
    EXPECT_EQ(QSettings().value("lastDocumentPath").toString(), path);
    if (d) {
      EXPECT_EQ(static_cast<MyDocument*>(d)->showName(), QFileInfo(path).completeBaseName());
      d->close();
    }
    EXPECT_EQ(test::fileDigest(path), before) << "opening (and closing unsaved) leaves the file as it was";
  }
}

TEST_F(DocumentTest, FilesThatAreNoShowAreRefusedUntouched) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  QFile other(dir.filePath("other.db"));
  // The explicit length 16 keeps the NUL that belongs to the SQLite signature. With 100 zero bytes
  // after it the file is 116 bytes long: it begins like a database but holds none.
  for (const Case& c : std::vector<Case>{
           {"random.cdkrx", QByteArray(4096, '\x5a')},
           {"empty.cdkrx", QByteArray()},
           {"truncated.cdkrx", QByteArray("SQLite format 3\0", 16) + QByteArray(100, '\0')},
       }) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(c.name);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.bytes);
    f.close();
    alerts.clear();
    EXPECT_EQ(documents.openDocumentWithContentsOfPath(path, true), nullptr);
    EXPECT_EQ(alerts, QStringList{"Sorry, Cuedeck Plus can not read this file!"});
    QFile back(path);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    // Compares the content itself, since a database library may write to a file it opens; the
    // empty one must still be empty.
    EXPECT_EQ(back.readAll(), c.bytes);
  }
  // A show file whose Show record is gone.
  const QString noShow = writeShow("noshow.cdkrx", 201.0);
  // The file remains a sound database with a good version, so the refusal can only come from the
  // missing record.
  ASSERT_TRUE(test::runSql(noShow, "DELETE FROM Show"));
  alerts.clear();
  EXPECT_EQ(documents.openDocumentWithContentsOfPath(noShow, true), nullptr);
  EXPECT_EQ(alerts, QStringList{"Sorry, Cuedeck Plus can not read this file!"});
}

TEST_F(DocumentTest, LegacyShowIsWrittenAs201OnSave) {
  const QString path = writeShow("legacy.cdkrx", 200.0, 2);
  auto* d = static_cast<MyDocument*>(documents.openDocumentWithContentsOfPath(path, true));
  ASSERT_TRUE(d);
  // Opening alone does not convert the file: it stays at 200 until the save below, which writes it
  // although nothing was edited.
  EXPECT_DOUBLE_EQ(store::readStoreVersion(path).version, 200.0);
  EXPECT_TRUE(d->saveDocument());
  const store::StoreVersion v = store::readStoreVersion(path);
  EXPECT_EQ(v.status, store::StoreVersion::Status::Version);
  EXPECT_DOUBLE_EQ(v.version, 201.0);
  EXPECT_EQ(store::readShowFile(path).contents.rolls.size(), 2u);
}

// The close question: dirty x answer x has a file x panel x save outcome.
TEST_F(DocumentTest, CloseQuestionMatrix) {
  // One row per path through the question. The decision is "yes" only if the show was clean and
  // confirmed, the changes were given up, or the save succeeded. Giving them up leaves the
  // document dirty, so dirtyAfter is true there even though the decision is "yes".
  struct Case {
    const char* name;
    bool dirty;
    int answer;        // SaveChangesWindow result (dirty), or confirm yes/no as 1/0 (clean)
    bool hasFile;
    bool panelOK;      // the save panel chooses a file
    bool saveFails;
    bool decision;
    bool dirtyAfter;
    QStringList sheets;
    int savePanels;
    int alerts;
  };
  using W = SaveChangesWindow;
  const std::vector<Case> cases = {
      {"clean, confirm", false, 1, true, false, false, true, false, {"ConfirmClose"}, 0, 0},
      {"clean, cancel", false, 0, true, false, false, false, false, {"ConfirmClose"}, 0, 0},
      {"dirty, cancel", true, W::Cancel, true, false, false, false, true, {"SaveChangesWindow"}, 0, 0},
      {"dirty, don't save", true, W::DontSave, true, false, false, true, true, {"SaveChangesWindow"}, 0, 0},
      {"dirty, save to its file", true, W::Save, true, false, false, true, false, {"SaveChangesWindow"}, 0, 0},
      {"dirty, save fails", true, W::Save, true, false, true, false, true, {"SaveChangesWindow"}, 0, 1},
      {"dirty new, save panel cancelled", true, W::Save, false, false, false, false, true, {"SaveChangesWindow"}, 1, 0},
      {"dirty new, save panel OK", true, W::Save, false, true, false, true, false, {"SaveChangesWindow"}, 1, 0},
      {"dirty new, save panel OK, save fails", true, W::Save, false, true, true, false, true, {"SaveChangesWindow"}, 1, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MyDocument* d = nullptr;
    const QString name = QString("show%1.cdkrx").arg(n++);
    if (c.hasFile) {
      d = static_cast<MyDocument*>(documents.openDocumentWithContentsOfPath(writeShow(qPrintable(name), 201.0), true));
    } else {
      d = newShow();
    }
    ASSERT_TRUE(d);
    // A clean document gets the ConfirmClose sheet and an edited one the SaveChangesWindow, so
    // this flag also decides how the answer is read.
    if (c.dirty) d->documentEdited();
    ASSERT_EQ(d->documentDirty(), c.dirty);
    saveAnswer = c.answer;
    confirmAnswer = c.answer == 1;
    // Row 7, for example, would save show7.cdkrx as savedshow7.cdkrx, and the show's name becomes
    // "savedshow7".
    savePanelPath = c.panelOK ? dir.filePath("saved" + name) : QString();
    // Set only after writeShow() has made the file, because that helper saves too and would fail
    // with it. The lambda refers to this round's case and is removed before the round ends.
    store::hooks::setSaveHook([&](store::hooks::SaveStage) -> bool { return !c.saveFails; });
    sheets.clear();
    savePanels.clear();
    alerts.clear();

    EXPECT_EQ(ask(d), c.decision);
    EXPECT_EQ(d->documentDirty(), c.dirtyAfter);
    EXPECT_EQ(sheets, c.sheets);
    EXPECT_EQ(savePanels.size(), c.savePanels);
    for (const QString& ext : savePanels) EXPECT_EQ(ext, "cdkrx");
    // Only a failed save raises an alert; a cancelled panel keeps the document open without one.
    EXPECT_EQ(alerts.size(), c.alerts);
    if (c.panelOK && !c.saveFails) {
      EXPECT_TRUE(QFile::exists(savePanelPath));
      EXPECT_EQ(d->showName(), QFileInfo(savePanelPath).completeBaseName());
    }
    if (c.saveFails) {
      // A path chosen in the panel must not be remembered as the last document if nothing was
      // saved there.
      EXPECT_NE(QSettings().value("lastDocumentPath").toString(), savePanelPath);
    }
    store::hooks::setSaveHook({});
    // ask() only collects the decision, so the document is still open here whatever the answer
    // was.
    d->close();
  }
}

TEST_F(DocumentTest, SaveAsRenamesShowAndMarksClean) {
  MyDocument* d = newShow();
  d->documentEdited();
  EXPECT_FALSE(d->windowControls()->saveButton()->icon().isNull()) << "the red square while edited";
  // Chosen without an extension; the save adds .cdkrx, while the show's name stays without it.
  savePanelPath = dir.filePath("Opening Night");
  ASSERT_TRUE(d->saveDocument());
  EXPECT_EQ(d->filePath(), dir.filePath("Opening Night.cdkrx"));
  EXPECT_EQ(d->showName(), "Opening Night");
  EXPECT_EQ(QSettings().value("lastDocumentPath").toString(), dir.filePath("Opening Night.cdkrx"));
  EXPECT_FALSE(d->documentDirty());
  EXPECT_TRUE(d->windowControls()->saveButton()->icon().isNull());
  EXPECT_EQ(documents.recentDocumentPaths().value(0), dir.filePath("Opening Night.cdkrx"));
}

TEST_F(DocumentTest, CleanUpStopsTimeTaskAndDeferredCalls) {
  MyDocument* d = newShow();
  scheduler.advance(0.35);
  const int ticks = d->timeTaskTicks();
  // The task ticks every 0.1, so advancing by 0.35 gives ticks at 0.1, 0.2 and 0.3.
  EXPECT_EQ(ticks, 3);
  // Queues an edit notice and cleans up before the scheduler can deliver it, so the notice is
  // pending at the moment of the clean-up.
  d->documentEditedLater(nullptr);
  d->cleanUp();
  EXPECT_TRUE(d->cleanUpPerformed());
  scheduler.advance(1.0);
  EXPECT_EQ(d->timeTaskTicks(), ticks);
  EXPECT_FALSE(d->documentDirty()) << "a deferred edit notice never reaches a cleaned-up document";
  // Nothing may stay queued, since a later call would reach a document that has been cleaned up.
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(DocumentTest, TimeTaskRunsDuringSheetsDeferredEditWaits) {
  MyDocument* d = newShow();
  d->documentEditedLater(nullptr);
  {
    // Stands for an open sheet until the inner block ends. Meanwhile the time task goes on, with
    // two ticks in 0.25, but the deferred edit is held back.
    ModalScope modal(scheduler);
    scheduler.advance(0.25);
    EXPECT_EQ(d->timeTaskTicks(), 2);
    EXPECT_FALSE(d->documentDirty());
  }
  // No time has to pass: with the modal scope gone, advancing by 0 is enough to deliver the
  // waiting edit.
  scheduler.advance(0);
  EXPECT_TRUE(d->documentDirty());
}

TEST_F(DocumentTest, ProcessCheckReadsCommNames) {
  QTemporaryDir proc;
  // Builds a small imitation of /proc, one directory with a comm file per process. The file is
  // closed when the lambda returns, so its content is on disk before the check reads it.
  auto addProcess = [&](const char* pid, const char* comm) {
    QDir(proc.path()).mkpath(pid);
    QFile f(proc.path() + "/" + pid + "/comm");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(comm);
  };
  addProcess("12", "bash\n");
  addProcess("40", "Capsulo Helper\n");
  addProcess("self", "Capsulo\n");
  // Neither entry counts so far: "Helper" makes the first a different name, as the whole name must
  // match, and "self" is no process number. The newline that ends comm is not part of the name.
  EXPECT_FALSE(MyDocument::processRunning("Capsulo", proc.path()));
  addProcess("77", "Capsulo\n");
  EXPECT_TRUE(MyDocument::processRunning("Capsulo", proc.path()));
  // Two running copies are two warnings.
  addProcess("78", "Capsulo\n");
  EXPECT_EQ(MyDocument::processCount("Capsulo", proc.path()), 2);
}

TEST_F(DocumentTest, MigratesOldClipIdsOnFirstLoadAndMarksEdited) {
  const QString path = writeShow("old.cdkrx", 201.0, 3);
  // Gives all three clips the same old value, so the load has to replace each one with an id of
  // its own.
  ASSERT_TRUE(test::runSql(path, "UPDATE QVRRoll SET endEffect = 'Cut'"));
  auto* d = static_cast<MyDocument*>(documents.openDocumentWithContentsOfPath(path, true));
  ASSERT_TRUE(d);
  QStringList ids;
  for (const auto& r : d->context().rolls()) ids << r->stringValue("endEffect");
  EXPECT_EQ(ids.size(), 3);
  // A set drops duplicates, so a size of 3 means that the three ids differ.
  EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 3);
  EXPECT_FALSE(ids.contains("Cut"));
  // The new ids exist only in memory, so the document counts as edited until a save stores them.
  EXPECT_TRUE(d->documentDirty());
}

// Hostile show files: those that are not whole are refused with the usual
// alert; the others open clean, with what they hold made harmless, and are
// left byte for byte as they were by an open and a close without a save.
TEST_F(DocumentTest, HostileShowFilesOpenHarmlesslyOrAreRefused) {
  for (const test::HostileShowFile& h : test::writeHostileShowFiles(dir.path())) {
    SCOPED_TRACE(h.name.toStdString());
    const QByteArray before = test::fileDigest(h.path);
    // An empty digest would also equal another empty one, and the comparison at the end would
    // prove nothing.
    ASSERT_FALSE(before.isEmpty());
    alerts.clear();
    auto* d = static_cast<MyDocument*>(documents.openDocumentWithContentsOfPath(h.path, true));
    EXPECT_EQ(d != nullptr, h.opens);
    EXPECT_EQ(alerts, h.opens ? QStringList{} : QStringList{"Sorry, Cuedeck Plus can not read this file!"});
    if (d) {
      EXPECT_FALSE(d->documentDirty()) << "nothing the program did on open is an edit";
      if (h.name == "durations-out-of-range.cdkrx") {
        const Show* s = d->show();
        // Values outside the range come back at its nearest end, 5 or -5 here, while the abort
        // duration comes back as 0.
        EXPECT_FLOAT_EQ(s->takeDuration(), 5.0f);
        EXPECT_FLOAT_EQ(s->linkDuration(), -5.0f);
        EXPECT_FLOAT_EQ(s->loopDuration(), 5.0f);
        EXPECT_FLOAT_EQ(s->abortDuration(), 0.0f);
        EXPECT_FALSE(s->hasValue("abortDurationOnTake"));
        EXPECT_FLOAT_EQ(d->clipList().at(0)->transitionDuration(), -5.0f);
        EXPECT_FLOAT_EQ(d->clipList().at(0)->loopDuration(), 5.0f);
        // A step from the top of the range goes down, as the controls do.
        d->takeMinus();
        // One step is 0.5, so 5.0 becomes 4.5. That shows the limited value is the one the show
        // holds, not merely the one it displays.
        EXPECT_FLOAT_EQ(s->takeDuration(), 4.5f);
        // Clears the change count after the step, so the document closes as an unedited one.
        d->updateChangeCount(ChangeKind::Cleared);
      }
      if (h.name == "oversized-texts.cdkrx") {
        ClipTableModel* m = d->clipTableModel();
        for (int column : {int(ClipTableModel::NumberColumn), int(ClipTableModel::NameColumn),
                           int(ClipTableModel::CommentColumn)})
          EXPECT_EQ(m->data(m->index(0, column), Qt::DisplayRole).toString().size(),
                    ClipTableModel::kMaxDisplayedLength + 1);
        // Only the table shortens the text, to one character more than its limit; the clip keeps
        // the full name, so a later save would not cut it.
        EXPECT_EQ(d->clipList().at(0)->name().size(), test::kHostileTextLength);
      }
      d->close();
    }
    EXPECT_EQ(test::fileDigest(h.path), before) << "opening and closing unsaved leaves the file as it was";
  }
}

// The rename of a save replaced a read-only show without a word. The save
// is refused with the reason; the show stays edited and Save As still works.
// The file's mode bits decide, so this holds when the tests run as root.
TEST_F(DocumentTest, ReadOnlyShowIsNotReplacedBySave) {
  const QString path = writeShow("locked.cdkrx", 201.0, 2);
  auto* d = static_cast<MyDocument*>(documents.openDocumentWithContentsOfPath(path, true));
  ASSERT_TRUE(d);
  d->documentEdited();
  // Locked only after the open. Replacing a file by rename needs write permission on its
  // directory, not on the file, so the file's own mode has to be looked at.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
  const QByteArray before = test::fileDigest(path);
  alerts.clear();
  alertInfos.clear();
  EXPECT_FALSE(d->saveDocument());
  EXPECT_EQ(alerts, QStringList{"The show could not be saved."});
  ASSERT_EQ(alertInfos.size(), 1);
  EXPECT_TRUE(alertInfos[0].contains("read-only")) << alertInfos[0].toStdString();
  EXPECT_EQ(test::fileDigest(path), before);
  // A refused save must lose nothing: the edits stay marked and the document keeps its path.
  EXPECT_TRUE(d->documentDirty());
  EXPECT_EQ(d->filePath(), path);

  savePanelPath = dir.filePath("unlocked.cdkrx");
  alerts.clear();
  EXPECT_TRUE(d->saveDocumentAs());
  EXPECT_TRUE(alerts.isEmpty());
  EXPECT_FALSE(d->documentDirty());
  EXPECT_EQ(d->filePath(), savePanelPath);
  EXPECT_EQ(store::readShowFile(savePanelPath).contents.rolls.size(), 2u);
  // Save As writes the new file only; the locked original still has the same bytes.
  EXPECT_EQ(test::fileDigest(path), before);
  ::chmod(QFile::encodeName(path).constData(), 0644);
}

}  // namespace

// Return is the key an operator may press by reflex, so on air it has to mean "no", whether the
// show is edited or not; off air it closes a clean show.
TEST_F(DocumentTest, OnAirTheCloseQuestionNamesTheClipAndReturnDoesNotClose) {
  struct Case {
    const char* what;
    bool dirty, onAir;
    bool closes;  // Return answers yes
  };
  const Case cases[] = {
      {"clean, on air", false, true, false},
      {"edited, on air", true, true, false},
      {"clean, off air: Return closes", false, false, true},
  };
  pressReturn = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MyDocument* d = static_cast<MyDocument*>(
        documents.openDocumentWithContentsOfPath(writeShow("onair.cdkrx", 201.0, 2), true));
    ASSERT_TRUE(d);
    // Renames the second clip, index 1, the same one put on air below. The check of
    // documentDirty() further down expects that this does not mark the show as edited.
    d->clipList().at(1)->setName(QStringLiteral("Finale"));
    if (c.onAir) {
      d->setProgramMode(true);
      d->rollController().setSelectionIndex(1);
    }
    if (c.dirty) d->documentEdited();
    sheetTexts.clear();
    EXPECT_EQ(ask(d), c.closes);
    // Exactly one text means that one question was asked; a second sheet with a text would add
    // another.
    ASSERT_EQ(sheetTexts.size(), 1);
    EXPECT_EQ(sheetTexts[0].contains(QStringLiteral("\u201cFinale\u201d is on air")), c.onAir)
        << sheetTexts[0].toStdString();
    EXPECT_EQ(d->documentDirty(), c.dirty) << "Return saved nothing";
    d->setProgramMode(false);
    d->close();
  }
}
