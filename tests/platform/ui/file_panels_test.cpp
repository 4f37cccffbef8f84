/*
 * Checks the save and open panels on two paths. With a responder installed, a function answers in
 * place of the dialog and the options can be read back from the recorded lists; without one, real
 * Qt dialogs appear and are driven by a queued callback. The run functions return only once there
 * is an answer, so the responder or callback has to be set up before the call. On both paths the
 * allowed extension is applied to the answer, and a cancelled panel gives no path.
 */
#include "platform/ui/file_panels.h"

#include "platform/time/scheduler.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace cdk {
namespace {

class FilePanels : public ::testing::Test {
 protected:
  // The responder is shared by the whole process, and one left behind would answer in place of the
  // real dialogs in later tests.
  void TearDown() override { clearPanelResponder(); }
};

TEST(PathWithExtension, AppendsOnlyWhenMissing) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only the last suffix counts, and its case is ignored: .CDKRX stays as typed, while .cdkrx.bak
  // gets the extension again. A foreign suffix is kept and added to, not replaced, and a trailing
  // dot is completed without doubling it.
  for (const Case& c : {Case{"/shows/Gala", "/shows/Gala.cdkrx"},
                        Case{"/shows/Gala.cdkrx", "/shows/Gala.cdkrx"},
                        Case{"/shows/Gala.CDKRX", "/shows/Gala.CDKRX"},
                        Case{"/shows/Gala.txt", "/shows/Gala.txt.cdkrx"},
                        Case{"/shows/Gala.", "/shows/Gala.cdkrx"},
                        Case{"/shows/Gala.cdkrx.bak", "/shows/Gala.cdkrx.bak.cdkrx"},
                        Case{"/shows/my.cdkrxshow", "/shows/my.cdkrxshow.cdkrx"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(pathWithExtension(c.in, "cdkrx"), QString(c.out));
  }
  EXPECT_EQ(pathWithExtension("/a/b", ""), "/a/b");
  // The match ignores case and refuses a name without an extension, but an empty list allows
  // everything.
  EXPECT_TRUE(hasAllowedExtension("/a/clip.MOV", {"mov", "mp4"}));
  EXPECT_FALSE(hasAllowedExtension("/a/clip.txt", {"mov", "mp4"}));
  EXPECT_FALSE(hasAllowedExtension("/a/clip", {"mov"}));
  EXPECT_TRUE(hasAllowedExtension("/a/clip", {}));
}

TEST_F(FilePanels, SavePanelAnswerGetsTheAllowedExtension) {
  bool wasModal = false;
  setPanelResponder({.onSave = [&](const SavePanelOptions& o) {
    // Read inside the responder, while the panel counts as open. It shows that a scripted answer
    // also arrives within a modal run, as with a dialog on screen.
    wasModal = Scheduler::main().inModal();
    return SavePanelResult{PanelOK, "/shows/" + o.name};
  }});
  SavePanelOptions options;
  options.name = "Gala";
  const SavePanelResult r = runSavePanel(options);
  EXPECT_EQ(r.code, PanelOK);
  EXPECT_EQ(r.path, "/shows/Gala.cdkrx");
  EXPECT_TRUE(wasModal);
  ASSERT_EQ(recordedSavePanels().size(), 1);
  // The test never sets the extension, so cdkrx is the default. The record holds the options as
  // passed in, with the name still bare.
  EXPECT_EQ(recordedSavePanels()[0].allowedExtension, "cdkrx");
  EXPECT_EQ(recordedSavePanels()[0].name, "Gala");
}

TEST_F(FilePanels, SavePanelRelativeAnswerLandsInTheStartFolderAndCancelGivesNoPath) {
  setPanelResponder({.onSave = [](const SavePanelOptions&) {
    return SavePanelResult{PanelOK, "Gala"};
  }});
  SavePanelOptions options;
  options.directory = "/shows";
  // A relative answer is first placed in the directory from the options and then given the
  // extension, so Gala becomes /shows/Gala.cdkrx.
  EXPECT_EQ(runSavePanel(options).path, "/shows/Gala.cdkrx");

  setPanelResponder({.onSave = [](const SavePanelOptions&) {
    // A path is returned along with the cancel code on purpose, to show that runSavePanel() drops
    // it.
    return SavePanelResult{PanelCancel, "/shows/Ignored"};
  }});
  const SavePanelResult cancelled = runSavePanel(options);
  EXPECT_EQ(cancelled.code, PanelCancel);
  EXPECT_TRUE(cancelled.path.isEmpty());
}

TEST_F(FilePanels, OpenPanelAnswersAndRecordsItsOptions) {
  setPanelResponder({.onOpen = [](const OpenPanelOptions& o) {
    return OpenPanelResult{PanelOK, {o.directory + "/a.mov", o.directory + "/b.mov"}};
  }});
  OpenPanelOptions options;
  options.allowedExtensions = {"mov"};
  options.allowsMultiple = true;
  options.directory = "/media";
  options.prompt = "Add";
  const OpenPanelResult r = runOpenPanel(options);
  EXPECT_EQ(r.code, PanelOK);
  EXPECT_EQ(r.paths, QStringList({"/media/a.mov", "/media/b.mov"}));
  ASSERT_EQ(recordedOpenPanels().size(), 1);
  EXPECT_EQ(recordedOpenPanels()[0].prompt, "Add");

  setPanelResponder({.onOpen = [](const OpenPanelOptions&) {
    // As with the save panel, the paths that come with a cancel must not reach the caller.
    return OpenPanelResult{PanelCancel, {"/media/a.mov"}};
  }});
  const OpenPanelResult cancelled = runOpenPanel(options);
  EXPECT_EQ(cancelled.code, PanelCancel);
  EXPECT_TRUE(cancelled.paths.isEmpty());
}

// The real, non-native dialogs, driven the way a person would.
class RealPanels : public FilePanels {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Two spellings of the allowed extension and one file that the filter must refuse.
    for (const char* name : {"a.mov", "b.txt", "c.MOV"}) {
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    window.resize(400, 300);
    window.show();
  }
  // The run functions do not hand out their dialog, so it is looked up among all widgets. The
  // visibility test skips one that is closed but not yet destroyed.
  static QFileDialog* openDialog() {
    for (QWidget* w : QApplication::allWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
  }
  void whenShown(std::function<void(QFileDialog*)> act) {
    // Must be called before the panel is run. The zero timer waits for an event loop, and the next
    // one to turn is the dialog's own, by which time the dialog is visible. With the window as
    // context, the callback is dropped if the window goes first.
    QTimer::singleShot(0, &window, [act = std::move(act)] {
      QFileDialog* d = openDialog();
      ASSERT_NE(d, nullptr);
      act(d);
    });
  }
  QTemporaryDir dir;
  QMainWindow window;
};

TEST_F(RealPanels, OpenPanelReturnsTheChosenFileAndRefusesOthers) {
  OpenPanelOptions options;
  options.allowedExtensions = {"mov"};
  options.directory = dir.path();
  options.prompt = "Choose";
  bool nonNative = false, sheet = false;
  QString acceptLabel;
  whenShown([&](QFileDialog* d) {
    nonNative = d->testOption(QFileDialog::DontUseNativeDialog);
    // A sheet here means a dialog that is modal to one window and has the test window as its
    // parent.
    sheet = d->windowModality() == Qt::WindowModal && d->parentWidget() == &window;
    acceptLabel = d->labelText(QFileDialog::Accept);
    d->selectFile(dir.filePath("c.MOV"));
    // accept() is protected in QFileDialog, so it is invoked by name through the meta-object.
    QMetaObject::invokeMethod(d, "accept");
  });
  OpenPanelResult r = runOpenPanel(options, &window);
  EXPECT_TRUE(nonNative);
  EXPECT_TRUE(sheet);
  EXPECT_EQ(acceptLabel, "Choose");
  EXPECT_EQ(r.code, PanelOK);
  EXPECT_EQ(r.paths, QStringList({QFileInfo(dir.filePath("c.MOV")).absoluteFilePath()}));

  // A typed name that the panel does not allow counts as no choice.
  whenShown([&](QFileDialog* d) {
    // The file exists, so only its extension can rule it out. The dialog is accepted, and still
    // the result must be PanelCancel.
    d->selectFile(dir.filePath("b.txt"));
    QMetaObject::invokeMethod(d, "accept");
  });
  r = runOpenPanel(options, &window);
  EXPECT_EQ(r.code, PanelCancel);
  EXPECT_TRUE(r.paths.isEmpty());

  whenShown([](QFileDialog* d) { d->reject(); });
  EXPECT_EQ(runOpenPanel(options, &window).code, PanelCancel);
}

TEST_F(RealPanels, SavePanelAddsTheExtensionToATypedName) {
  SavePanelOptions options;
  options.directory = dir.path();
  options.name = "Untitled";
  QString proposed;
  whenShown([&](QFileDialog* d) {
    // Read before selectFile() replaces the text. The edit is found by the object name Qt gives it
    // in its own dialog; if it were not found, proposed would stay empty and fail the check below.
    if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) proposed = edit->text();
    d->selectFile("Gala.txt");
    QMetaObject::invokeMethod(d, "accept");
  });
  const SavePanelResult r = runSavePanel(options, &window);
  EXPECT_EQ(proposed, "Untitled");
  EXPECT_EQ(r.code, PanelOK);
  EXPECT_EQ(r.path, QDir(dir.path()).absoluteFilePath("Gala.txt.cdkrx"));
}

// Both panels start in the folder asked for; with none, or one that has
// gone, in the user's home, never in the folder the program was started in.
TEST_F(RealPanels, PanelsStartInTheFolderAskedForElseInTheHome) {
  QTemporaryDir startedIn, gone;
  ASSERT_TRUE(startedIn.isValid() && gone.isValid());
  // Kept before remove(), so that it names a folder that did exist and no longer does.
  const QString goneFolder = gone.path();
  gone.remove();
  const QString before = QDir::currentPath();
  // A folder that is neither the home nor one asked for, so a panel falling back to the current
  // folder would show up as a mismatch. The setting is process-wide and is put back at the end.
  QDir::setCurrent(startedIn.path());
  struct Case {
    const char* what;
    QString asked;
    QString expected;
  };
  const Case cases[] = {
      {"none asked for", QString(), QDir::homePath()},
      {"a folder", dir.path(), dir.path()},
      {"a folder that has gone", goneFolder, QDir::homePath()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString openStart, saveStart;
    whenShown([&](QFileDialog* d) {
      // Only the starting folder matters, so the dialog is dismissed as soon as it has been read.
      openStart = d->directory().absolutePath();
      d->reject();
    });
    OpenPanelOptions open;
    open.directory = c.asked;
    runOpenPanel(open, &window);
    whenShown([&](QFileDialog* d) {
      saveStart = d->directory().absolutePath();
      d->reject();
    });
    SavePanelOptions save;
    save.directory = c.asked;
    runSavePanel(save, &window);
    // Temporary folders can lie behind symbolic links on some systems. Canonical paths make two
    // spellings of one folder compare equal.
    const std::string expected = QDir(c.expected).canonicalPath().toStdString();
    EXPECT_EQ(QDir(openStart).canonicalPath().toStdString(), expected);
    EXPECT_EQ(QDir(saveStart).canonicalPath().toStdString(), expected);
  }
  QDir::setCurrent(before);
}

}  // namespace
}  // namespace cdk
