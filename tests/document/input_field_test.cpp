// Keys of the show window: the command field's editing keys become show
// commands, the clip table and the window hand every key to the keyboard
// map, the label clicks its button, and the path control shows folders only.
#include "document/cdk_color_view.h"
#include "document/click_through_text_field.h"
#include "document/input_field.h"
#include "document/my_document.h"
#include "document/my_preview_table_view.h"
#include "document/path_control.h"
#include "document/qvr_window.h"
#include "platform/log/log.h"
#include "platform/screens/fake_screens.h"
#include "platform/time/virtual_scheduler.h"
#include "platform/ui/desktop_opener.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace cdk;

namespace {

// A document that records the commands it is sent.
class RecordingDocument : public Document {
 public:
  // Returns true for whatever it is given and does not call the base class, so a command is noted
  // but never carried out.
  bool handleAction(const QString& action) override {
    actions << action;
    return true;
  }
  QStringList actions;
};

TEST(InputField, EditingKeysBecomeShowCommands) {
  DocumentController documents;
  DocumentController::setShared(&documents);
  documents.setDocumentFactory([] { return std::make_unique<RecordingDocument>(); });
  // The cast holds because the factory set just above makes nothing but RecordingDocument.
  auto* doc = static_cast<RecordingDocument*>(documents.openUntitledDocumentAndDisplay());
  ASSERT_TRUE(doc);

  InputField field;
  QStringList committed;
  QObject::connect(&field, &InputField::textCommitted, [&](const QString& t) { committed << t; });
  // Counts the line edit's own Return signal, which shows whether the base handling ran after the
  // command was sent.
  QSignalSpy returns(&field, &QLineEdit::returnPressed);
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* action;  // "" = none
    bool fieldHandlesToo;  // the field's own handling also runs (Return: it does not)
  };
  for (const Case& c : std::vector<Case>{
           {Qt::Key_Return, Qt::NoModifier, "programStartKey:", false},
           {Qt::Key_Enter, Qt::KeypadModifier, "programStartKey:", false},
           {Qt::Key_Return, Qt::ShiftModifier, "programStartKey:", false},
           {Qt::Key_Escape, Qt::NoModifier, "programAbort:", true},
           {Qt::Key_Up, Qt::NoModifier, "selectPreviousRoll:", true},
           {Qt::Key_Down, Qt::NoModifier, "selectNextRoll:", true},
           {Qt::Key_Left, Qt::NoModifier, "clearPreview:", true},
           {Qt::Key_Right, Qt::NoModifier, "", true},
       }) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
    doc->actions.clear();
    committed.clear();
    // Two characters with the cursor at the end leave Left room to move, from position 2 to 1.
    field.setText("12");
    field.setCursorPosition(2);
    QTest::keyClick(&field, c.key, c.modifiers);
    if (*c.action) {
      EXPECT_EQ(doc->actions, QStringList({c.action}));
      EXPECT_EQ(committed, QStringList({"12"})) << "the text is committed first";
    } else {
      // Right has no show command, so it must stay a plain cursor key.
      EXPECT_TRUE(doc->actions.isEmpty());
    }
    if (c.key == Qt::Key_Left) {
      EXPECT_EQ(field.cursorPosition(), 1) << "the cursor still moves";
    }
    // The Return and Enter rows all have fieldHandlesToo false, so as the table stands the
    // expected count is 0 in each row. A 1 would need a Return row that lets the field handle the
    // key too.
    EXPECT_EQ(returns.size(), (c.key == Qt::Key_Return || c.key == Qt::Key_Enter) && c.fieldHandlesToo ? 1 : 0);
    returns.clear();
  }
  // The document is closed while its controller is still the shared one; the pointer is reset
  // afterwards because the controller is a local that is about to go.
  doc->close();
  DocumentController::setShared(nullptr);
}

// Opens a real MyDocument over two fake screens and a virtual clock. The screens, the scheduler
// and the shared controller are installed before the document is made, so it finds them from its
// first moment.
class ShowWindowKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    screens.setScreens({fakeScreen(1280, 720, 1), fakeScreen(1920, 1080, 2)});
    screens.install();
    Scheduler::setMain(&scheduler);
    DocumentController::setShared(&documents);
    documents.setDocumentFactory([] { return std::make_unique<MyDocument>(); });
    doc = static_cast<MyDocument*>(documents.openUntitledDocumentAndDisplay());
  }
  void TearDown() override {
    // Documents close first, while the shared controller and the main scheduler are still in
    // place.
    for (Document* d : documents.documents()) d->close();
    DocumentController::setShared(nullptr);
    Scheduler::setMain(nullptr);
  }
  FakeScreenProvider screens;
  VirtualScheduler scheduler;
  DocumentController documents;
  MyDocument* doc = nullptr;
};

TEST_F(ShowWindowKeys, TableAndWindowHandKeysToTheKeyboardMap) {
  ASSERT_TRUE(doc);
  doc->importFilenames({"/nonexistent/a.mov", "/nonexistent/b.mov", "/nonexistent/c.mov"}, 0);
  // Starts on the middle clip of three. One step down gives 2, while a key handled twice would
  // wrap round to 0, so the index checked below tells the two apart.
  doc->nextRollController().setSelectionIndex(1);
  QSignalSpy keys(doc, &MyDocument::keyDownReceived);
  QTest::keyClick(doc->previewTable(), Qt::Key_Down);
  QTest::keyClick(doc->previewTable(), Qt::Key_A);
  QTest::keyClick(doc->previewWindow(), Qt::Key_Space);
  // Three keys, three signals: a key reported twice, or swallowed by the table, would change the
  // count. The first argument of the signal is the key code.
  ASSERT_EQ(keys.size(), 3);
  EXPECT_EQ(keys[0][0].toInt(), int(Qt::Key_Down));
  EXPECT_EQ(keys[1][0].toInt(), int(Qt::Key_A));
  EXPECT_EQ(keys[2][0].toInt(), int(Qt::Key_Space));
  EXPECT_EQ(doc->nextRollController().selectionIndex(), 2)
      << "Down cues the next clip once, through the map; the table moves no selection by itself";
  // Drops whatever the typed number holds and goes back to the middle clip, so the command field's
  // part starts from a known cue.
  doc->keyHandler().typedNumber().cancel();
  doc->nextRollController().setSelectionIndex(1);

  // The command field reaches the same document.
  QTest::keyClick(doc->inputField(), Qt::Key_Down);
  EXPECT_EQ(doc->nextRollController().selectionIndex(), 2);
  QTest::keyClick(doc->inputField(), Qt::Key_Down);
  EXPECT_EQ(doc->nextRollController().selectionIndex(), 0) << "next wraps to the first clip";
  QTest::keyClick(doc->inputField(), Qt::Key_Up);
  EXPECT_EQ(doc->nextRollController().selectionIndex(), 2) << "previous wraps to the last clip";
  QTest::keyClick(doc->inputField(), Qt::Key_Left);
  EXPECT_FALSE(doc->nextRollController().hasSelection()) << "left clears the preview";
  // With no cue there is no position to step back from, so the last of the three clips, index 2,
  // is taken.
  QTest::keyClick(doc->inputField(), Qt::Key_Up);
  EXPECT_EQ(doc->nextRollController().selectionIndex(), 2) << "nothing cued: previous cues the last";
}

TEST(QVRWindow, NeverTabsAndSaysSoEachTime) {
  log::Capture capture;
  EXPECT_FALSE(QVRWindow::allowsAutomaticWindowTabbing());
  EXPECT_FALSE(QVRWindow::allowsAutomaticWindowTabbing());
  // Two calls must print two lines: the message is not limited to the first call.
  EXPECT_EQ(capture.consoleLines(), QStringList(2, "****************tab*******************"));
}

TEST(cdkColorView, FillsItsBoundsBlue) {
  cdkColorView view;
  view.resize(16, 8);
  const QImage image = view.grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::blue));
  // The corner opposite the first, at width - 1 and height - 1, shows that the fill reaches the
  // edges.
  EXPECT_EQ(image.pixelColor(15, 7), QColor(Qt::blue));
}

TEST(ClickThroughTextField, ClicksItsButton) {
  QPushButton button("Loop");
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
  ClickThroughTextField label("loop on");
  QTest::mouseClick(&label, Qt::LeftButton);
  // A click before a button is set must be harmless.
  EXPECT_EQ(clicks, 0) << "no button yet";
  label.setButtonToClick(&button);
  QTest::mouseClick(&label, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  button.setEnabled(false);
  QTest::mouseClick(&label, Qt::LeftButton);
  EXPECT_EQ(clicks, 1) << "a disabled button is not clicked through its label";
}

// First checks the mapping from a path to the folder it may open, then the clicks on a control
// that uses this mapping.
TEST(PathControl, OpensFoldersNeverFiles) {
  QTemporaryDir dir;
  QDir().mkpath(dir.filePath("media/show"));
  const QString file = dir.filePath("media/show/run.sh");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\n");
  f.close();
  // The executable bit makes this a file that a desktop might run, so opening its folder instead
  // of the file itself matters here.
  f.setPermissions(f.permissions() | QFileDevice::ExeOwner);

  // A folder gives itself and an existing file gives the folder it lies in. A file that is gone, a
  // relative path and an empty one give nothing.
  struct Case {
    QString component;
    QString opened;  // "" = nothing
  };
  for (const Case& c : std::vector<Case>{
           {dir.filePath("media"), dir.filePath("media")},
           {file, dir.filePath("media/show")},
           {dir.filePath("media/show/gone.mov"), ""},
           {"media/show", ""},
           {"", ""},
       }) {
    SCOPED_TRACE(c.component.toStdString());
    const QUrl url = PathControl::folderUrlForComponent(c.component);
    // An empty URL is turned into a null QString, which compares equal to the "" of the table.
    EXPECT_EQ(url.isEmpty() ? QString() : url.toLocalFile(), c.opened);
    if (!url.isEmpty()) {
      EXPECT_TRUE(url.isLocalFile());
    }
  }

  PathControl control;
  control.setPath(file);
  // The root counts as a component of its own, hence the + 1: /a/b/c has three slashes and four
  // components, "/", "/a", "/a/b" and "/a/b/c".
  ASSERT_EQ(control.componentPaths().size(), QDir::cleanPath(file).count('/') + 1);
  EXPECT_EQ(control.componentPaths().first(), "/");
  EXPECT_EQ(control.componentPaths().last(), file);
  RecordingDesktopOpener opener;
  ScopedDesktopOpener scope(&opener);
  QStringList clicked;
  // The control just reports the clicked path. The handler decides what to open, and skips the
  // opener when the mapping gives an empty URL.
  control.onComponentClicked = [&](const QString& p) {
    clicked << p;
    const QUrl u = PathControl::folderUrlForComponent(p);
    if (!u.isEmpty()) DesktopOpener::current().openUrl(u);
  };
  // The last component is the file itself, so this click must open media/show, not run.sh.
  control.clickComponent(int(control.componentPaths().size()) - 1);
  ASSERT_EQ(opener.opened.size(), 1);
  EXPECT_EQ(opener.opened[0].toLocalFile(), dir.filePath("media/show"));
}

TEST_F(ShowWindowKeys, PathControlShowsTheCueAndOpensItsFolder) {
  ASSERT_TRUE(doc);
  QTemporaryDir dir;
  QFile f(dir.filePath("clip.mov"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // The test cues nothing by hand: the import alone must make the path control show the clip.
  doc->importFilenames({dir.filePath("clip.mov")}, 0);
  EXPECT_EQ(doc->pathControl()->path(), dir.filePath("clip.mov"));
  RecordingDesktopOpener opener;
  ScopedDesktopOpener scope(&opener);
  // No handler is set here, unlike in the test above, so this click goes through the one the
  // document put in place.
  doc->pathControl()->clickComponent(int(doc->pathControl()->componentPaths().size()) - 1);
  ASSERT_EQ(opener.opened.size(), 1);
  EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile(dir.path()));
}

}  // namespace
