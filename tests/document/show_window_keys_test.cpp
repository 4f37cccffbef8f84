// The keyboard map of a shown, active show window, reached as the operator
// reaches it: keys go to whatever widget has the focus after real clicks on
// the window's controls, menus and table cells.
#include "document/clip_table_model.h"
#include "document/my_document.h"
#include "document/my_preview_table_view.h"
#include "document/qvr_window.h"
#include "output/show_window_controls.h"
#include "platform/ui/file_panels.h"
#include "support/show_document_world.h"
#include "support/two_view_fake.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace cdk;

namespace {

class ShowWindowKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.enter();
    setPanelResponder({{}, [](const SavePanelOptions&) { return SavePanelResult{}; }});
    setDocumentOutputControlFactory([this](MyDocument&) {
      auto o = std::make_unique<test::TwoViewFake>();
      outputs = o.get();
      return o;
    });
    doc = static_cast<MyDocument*>(world.documents.openUntitledDocumentAndDisplay());
    ASSERT_TRUE(doc && outputs);
    doc->importFilenames({"/nonexistent/a.mov", "/nonexistent/b.mov", "/nonexistent/c.mov"}, 0);
    doc->nextRollController().clearSelection();
    // Take and End All usable, as on air with a clip cued.
    ShowControls c = doc->showControls();
    c.take = c.endAll = true;
    doc->applyShowControls(c);
    window = doc->previewWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 30000));
    // The window becomes the active one as the operator's click would make
    // it, whatever other programs on the same display do meanwhile.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(window->isActiveWindow());
  }
  void TearDown() override {
    world.leave();
    clearPanelResponder();
  }

  // A key as the operator types it: to the window's widget with the focus
  // (kept by the window even while another program's window is active).
  QWidget* focused() const { return window->focusWidget() ? window->focusWidget() : window; }
  void type(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(focused(), key, mods); }
  int cue() const { return doc->nextRollController().selectionIndex(); }
  ShowWindowControls& controls() const { return *doc->windowControls(); }

  test::ShowDocumentWorld world;
  test::TwoViewFake* outputs = nullptr;
  MyDocument* doc = nullptr;
  QWidget* window = nullptr;
};

TEST_F(ShowWindowKeysTest, KeysReachTheMapWhateverWasClickedLast) {
  EXPECT_FALSE(qobject_cast<QAbstractButton*>(focused())) << "a button holds the focus at open";
  type(Qt::Key_Down);
  EXPECT_EQ(cue(), 0) << "Down at open cues the first clip";

  struct Case {
    const char* clicked;
    std::function<QWidget*()> widget;
  };
  const Case cases[] = {
      {"nothing", [] { return nullptr; }},
      {"Take", [this] { return controls().takeButton(); }},
      {"End All", [this] { return controls().endAllButton(); }},
      {"Save", [this] { return controls().saveButton(); }},
      {"Meters", [this] { return controls().enableMeterCheckbox(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clicked);
    if (QWidget* w = c.widget()) QTest::mouseClick(w, Qt::LeftButton);
    outputs->calls.clear();
    const auto panels = recordedSavePanels().size();
    const bool meters = controls().enableMeterCheckbox()->isChecked();
    const int before = cue();
    type(Qt::Key_Space);  // a typed character, never a press of a button
    type(Qt::Key_Down);
    EXPECT_EQ(cue(), (before + 1) % 3) << "Down cues the next clip";
    EXPECT_TRUE(outputs->calls.isEmpty()) << outputs->calls.join(", ").toStdString();
    EXPECT_EQ(recordedSavePanels().size(), panels) << "Space saved the show";
    EXPECT_EQ(controls().enableMeterCheckbox()->isChecked(), meters);
    doc->keyHandler().typedNumber().cancel();
  }

  // A typed number reaches the map too, and Return cues it and takes.
  outputs->calls.clear();
  type(Qt::Key_3);
  type(Qt::Key_Return);
  EXPECT_EQ(outputs->calls, QStringList{"take"});
}

TEST_F(ShowWindowKeysTest, ReturnEndsACellEditAndNothingElse) {
  for (int i = 0; i < 3; ++i) doc->clipList().at(i)->setIsMissing(false);
  MyPreviewTableView* table = doc->previewTable();
  struct Case {
    int column;
    const char* key;
  };
  const Case cases[] = {{ClipTableModel::NumberColumn, "number"},
                        {ClipTableModel::NameColumn, "name"},
                        {ClipTableModel::SectionColumn, "section"},
                        {ClipTableModel::CommentColumn, "comment"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const QModelIndex cell = table->model()->index(1, c.column);
    table->scrollTo(cell);
    const QPoint at = table->visualRect(cell).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);  // the row is cued
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(table->isEditing());
    ASSERT_EQ(cue(), 1);
    outputs->calls.clear();
    QWidget* editor = focused();
    ASSERT_TRUE(editor && table->isAncestorOf(editor));
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);  // all of the old text
    QTest::keyClicks(editor, QStringLiteral("77"));
    type(Qt::Key_Down);  // the cell's own, while it is edited
    type(Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(table->isEditing()) << "the edit ended";
    EXPECT_EQ(doc->clipList().at(1)->value(QString::fromLatin1(c.key)).toString(), "77");
    EXPECT_TRUE(outputs->calls.isEmpty()) << outputs->calls.join(", ").toStdString();
    EXPECT_EQ(cue(), 1);
    EXPECT_FALSE(doc->keyHandler().typedNumber().isWaiting()) << "the typed text went into the cell";
  }
  // Once the edit has ended Return is the Take key again.
  type(Qt::Key_Return);
  EXPECT_EQ(outputs->calls, QStringList{"take"});
}

TEST_F(ShowWindowKeysTest, EscapeIsEndAllAfterAMenuWasOpenedAndClosed) {
  // A menu bar as the program gives the window.
  auto* bar = new QMenuBar(window);
  QMenu* menu = bar->addMenu(QStringLiteral("Show"));
  menu->addAction(QStringLiteral("Nothing"));
  window->layout()->setMenuBar(bar);
  QTest::qWait(0);
  struct Case {
    const char* how;
    std::function<void()> close;
  };
  const Case cases[] = {
      {"closed by a click on its title", [&] { QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center()); }},
      {"closed by Escape", [&] { QTest::keyClick(menu, Qt::Key_Escape); }},
      {"closed by a click on the window", [&] { QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(-20, -20)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 30000));
    c.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, 30000));
    outputs->calls.clear();
    type(Qt::Key_Escape);
    EXPECT_EQ(outputs->calls, QStringList{"end all"}) << "the first Escape after the menu";
    type(Qt::Key_Escape);
    EXPECT_EQ(outputs->calls, (QStringList{"end all", "end all"})) << "and every one after it";
  }
}

TEST_F(ShowWindowKeysTest, TheKeypadsClearKeyIsEndAll) {
  // The key as the X server reports it: the keypad's top-left key (the Mac
  // keyboard's Clear), X key code 77.
  QKeyEvent clear(QEvent::KeyPress, Qt::Key_NumLock, Qt::NoModifier, 77, 0xff7f, 0);
  QApplication::sendEvent(focused(), &clear);
  EXPECT_EQ(outputs->calls, QStringList{"end all"});
}

TEST_F(ShowWindowKeysTest, AClickOnAClipsFlagTogglesItAndLeavesTheCue) {
  for (int i = 0; i < 3; ++i) doc->clipList().at(i)->setIsMissing(false);
  MyPreviewTableView* table = doc->previewTable();
  // Where the cell's check box is: a click elsewhere in the cell toggles
  // nothing.
  auto checkBoxOf = [table](const QModelIndex& cell) {
    QStyleOptionViewItem o;
    o.initFrom(table->viewport());
    o.rect = table->visualRect(cell);
    o.features = QStyleOptionViewItem::HasCheckIndicator;
    return table->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &o, table).center();
  };
  struct Case {
    int column;
    const char* key;
  };
  const Case cases[] = {{ClipTableModel::FreezeColumn, "freeze"},
                        {ClipTableModel::LoopColumn, "loop"},
                        {ClipTableModel::LinkColumn, "link"},
                        {ClipTableModel::FadeInColumn, "fadeInFirst"},
                        {ClipTableModel::FadeOutColumn, "fadeOutLast"}};
  doc->nextRollController().setSelectionIndex(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const QModelIndex cell = table->model()->index(2, c.column);
    table->scrollTo(cell);
    const bool before = doc->clipList().at(2)->boolValue(QString::fromLatin1(c.key));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, checkBoxOf(cell));
    EXPECT_NE(doc->clipList().at(2)->boolValue(QString::fromLatin1(c.key)), before) << "the flag toggles";
    EXPECT_EQ(cue(), 0) << "the cue stays";
    const QRect r = table->visualRect(cell);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 2, r.center().y()));
    EXPECT_EQ(cue(), 0) << "a click beside the check box leaves the cue too";
  }
  // A click on the clip's name cues it.
  const QModelIndex name = table->model()->index(2, ClipTableModel::NameColumn);
  table->scrollTo(name);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(name).center());
  EXPECT_EQ(cue(), 2);
  type(Qt::Key_Up);
  EXPECT_EQ(cue(), 1) << "after the click the keys move the cue again";
}

}  // namespace
