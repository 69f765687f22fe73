/*
 * Tests for THexView and its translation tables. The free test checks single cells of each
 * byte-to-character table and the reverse mapping used when typing in the text column. The fixture
 * tests drive one shown, focused view through real key and mouse events, then read back Data, the
 * selection, the clipboard or the undo state. Editing cases also check how keystrokes group into
 * undo steps: a run of typing undoes in one step, while each deletion, resize or paste is its own
 * step. Selections are inclusive at both ends, so SetSelection(0, 2) covers three bytes.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "gui/widgets/hex_view.h"
#include "tests/gui/gui_test_support.h"

using tw::gui::THexView;
using tw::gui::TTranslationKind;

namespace {

// Builds a byte array from ints. Each value is cast to char, so 0xDE is stored as that byte even
// where char is signed.
QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// One expected cell: translation Kind's table, indexed by Byte, must show Shown.
struct TTranslationCase {
  TTranslationKind Kind;
  int Byte;
  char16_t Shown;
};

TEST(HexTranslation, TablesComeFromTheCodePages) {
  const TTranslationCase cases[] = {
      {TTranslationKind::tkAsIs, 0x41, u'A'},      {TTranslationKind::tkAsIs, 0x80, u'\u20AC'},
      {TTranslationKind::tkAsIs, 0x81, u'.'},      {TTranslationKind::tkAsIs, 0x0A, u'.'},
      {TTranslationKind::tkDos8, 0xB3, u'\u2502'}, {TTranslationKind::tkDos8, 0x82, u'\u00E9'},
      {TTranslationKind::tkASCII, 0x41, u'A'},     {TTranslationKind::tkASCII, 0xE9, u'.'},
      {TTranslationKind::tkMac, 0x80, u'\u00C4'},  {TTranslationKind::tkMac, 0xA5, u'\u2022'},
      {TTranslationKind::tkBCD, 0xC1, u'A'},       {TTranslationKind::tkBCD, 0x41, u'.'},
      {TTranslationKind::tkBCD, 0xF0, u'0'},       {TTranslationKind::tkBCD, 0x40, u' '},
  };
  // On failure the message names the table's caption and the byte, so a bad row in the case list
  // is easy to find.
  for (const auto& c : cases)
    EXPECT_EQ(tw::gui::TranslationTable(c.Kind)[c.Byte], QChar(c.Shown))
        << tw::gui::TranslationCaption(c.Kind) << " byte " << c.Byte;
  // Typing a dot gives the code page's own dot, not a byte that is merely drawn as a dot.
  EXPECT_EQ(tw::gui::TranslateCharToByte(TTranslationKind::tkBCD, u'.'), 0x4B);
  // A character with no byte in the chosen table gives -1 rather than a fallback byte.
  EXPECT_EQ(tw::gui::TranslateCharToByte(TTranslationKind::tkAsIs, u'.'), 0x2E);
  EXPECT_EQ(tw::gui::TranslateCharToByte(TTranslationKind::tkASCII, u'\u00E9'), -1);
}

class HexViewTest : public ::testing::Test {
 protected:
  // The view must be shown and focused, or the QTest key clicks below would not reach it.
  void SetUp() override {
    FView.resize(600, 300);
    FView.show();
    FView.setFocus();
  }
  void Type(const char* keys) { QTest::keyClicks(&FView, keys); }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(&FView, key, mods);
  }
  THexView FView;
};

// "ABc" writes nibble by nibble: A and B fill byte 0 (0xAB), then c replaces only the high nibble
// of byte 1, which keeps its low 1 and becomes 0xC1. Changed fires once per key.
TEST_F(HexViewTest, TypingOverwritesNibblesAndUndoesAsOneStep) {
  FView.SetData(Bytes({0x00, 0x11, 0x22}));
  QSignalSpy changed(&FView, &THexView::Changed);
  Type("ABc");
  EXPECT_EQ(FView.Data(), Bytes({0xAB, 0xC1, 0x22}));
  EXPECT_TRUE(FView.Modified());
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(FView.UndoDescription(), "Typing");
  // All three keystrokes come back in one Undo, which also clears Modified because the data
  // matches what SetData gave.
  FView.Undo();
  EXPECT_EQ(FView.Data(), Bytes({0x00, 0x11, 0x22}));
  EXPECT_FALSE(FView.CanUndo());
  EXPECT_FALSE(FView.Modified());
  FView.Redo();
  EXPECT_EQ(FView.Data(), Bytes({0xAB, 0xC1, 0x22}));
  // Characters that are not hex digits are swallowed in the hex column.
  Type("xyz");
  EXPECT_EQ(FView.Data(), Bytes({0xAB, 0xC1, 0x22}));
}

TEST_F(HexViewTest, TypingAtTheEndAppendsAndInsertModeInserts) {
  FView.SetData(Bytes({0x01, 0x02}));
  // Ctrl+End puts the cursor one past the last byte, index 2, where typing appends a new byte.
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(FView.CursorPosition(), 2);
  Type("FF");
  EXPECT_EQ(FView.Data(), Bytes({0x01, 0x02, 0xFF}));
  Key(Qt::Key_Home, Qt::ControlModifier);
  Key(Qt::Key_Insert);
  EXPECT_TRUE(FView.InsertMode());
  // In insert mode the first nibble inserts a new byte, 0x70. The second nibble completes that
  // byte as 0x77 instead of inserting another.
  Type("7");
  EXPECT_EQ(FView.Data(), Bytes({0x70, 0x01, 0x02, 0xFF}));
  Type("7");
  EXPECT_EQ(FView.Data(), Bytes({0x77, 0x01, 0x02, 0xFF}));
  // Delete removes the byte at the cursor (0x01). Backspace then removes 0x77 before it.
  Key(Qt::Key_Delete);
  EXPECT_EQ(FView.Data(), Bytes({0x77, 0x02, 0xFF}));
  EXPECT_EQ(FView.UndoDescription(), "Deletion");
  Key(Qt::Key_Backspace);
  EXPECT_EQ(FView.Data(), Bytes({0x02, 0xFF}));
  // Three steps back: the two deletions, then the inserted byte typed as one run.
  FView.Undo();
  FView.Undo();
  EXPECT_EQ(FView.Data(), Bytes({0x77, 0x01, 0x02, 0xFF}));
  FView.Undo();
  EXPECT_EQ(FView.Data(), Bytes({0x01, 0x02, 0xFF}));
}

TEST_F(HexViewTest, TextColumnTypesThroughTheTranslation) {
  FView.SetData(QByteArray(4, '\0'));
  // Tab moves the cursor to the text column, so typed characters go through the translation
  // instead of being read as hex digits.
  Key(Qt::Key_Tab);
  EXPECT_EQ(FView.ActiveColumn(), THexView::TColumn::Text);
  FView.SetTranslation(TTranslationKind::tkBCD);
  Type("A1.");
  EXPECT_EQ(FView.Data(), Bytes({0xC1, 0xF1, 0x4B, 0x00}));
  // The inclusive range 0..2 covers the three typed bytes. SelectionAsHex writes them without
  // separators.
  FView.SetSelection(0, 2);
  EXPECT_EQ(FView.SelectionAsText(), "A1.");
  EXPECT_EQ(FView.SelectionAsHex(), "C1F14B");
  // The translation changes only how bytes are drawn.
  FView.SetTranslation(TTranslationKind::tkAsIs);
  EXPECT_EQ(FView.Data(), Bytes({0xC1, 0xF1, 0x4B, 0x00}));
  EXPECT_EQ(FView.SelectionAsText(), QString::fromUtf8("\u00C1\u00F1K"));
}

TEST_F(HexViewTest, KeyboardAndMouseSelectInBothColumnsAndCopy) {
  QByteArray data("GET / HTTP/1.1\r\nHost: x\r\n");
  FView.SetData(data);
  FView.SetReadOnly(true);
  // Two Shift+Right presses from byte 0 give the inclusive range 0..2, the three bytes "GET".
  Key(Qt::Key_Right, Qt::ShiftModifier);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(FView.SelStart(), 0);
  EXPECT_EQ(FView.SelEnd(), 2);
  Key(Qt::Key_C, Qt::ControlModifier);
  // Ctrl+C copies in the active column's form: hex here, then text after Tab switches columns.
  EXPECT_EQ(QApplication::clipboard()->text(), "474554");
  Key(Qt::Key_Tab);
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "GET");
  // Controls show as dots in the copied text.
  FView.SetSelection(11, 15);
  FView.CopyAsText();
  EXPECT_EQ(QApplication::clipboard()->text(), "1.1..");
  // Shift+Down extends by a row.
  FView.SetCursorPosition(0);
  // Shift+Down from byte 0 moves down one row and selects 0 through 16 inclusive, 17 bytes.
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(FView.SelCount(), 17);
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(FView.SelCount(), data.size());
  // Typing does nothing in a read-only view.
  Type("00");
  EXPECT_EQ(FView.Data(), data);

  // A drag in the text column from the second byte to the fifth.
  QWidget* vp = FView.viewport();
  FView.SetCursorPosition(0);
  QPoint from = FView.CellRect(1, THexView::TColumn::Text).center();
  QPoint to = FView.CellRect(4, THexView::TColumn::Text).center();
  QTest::mousePress(vp, Qt::LeftButton, {}, from);
  EXPECT_EQ(FView.ActiveColumn(), THexView::TColumn::Text);
  // The move is built by hand so it carries the held left button, which a drag needs.
  QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(vp, &move);
  QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
  EXPECT_EQ(FView.SelStart(), 1);
  EXPECT_EQ(FView.SelEnd(), 4);
  EXPECT_EQ(FView.SelectionAsText(), "ET /");
}

TEST_F(HexViewTest, SelectionIsClippedAndClearedAndScrolledIntoView) {
  QByteArray big(65535, '\x5A');
  FView.SetData(big);
  // The end, 70000, is clipped to the last index, 65534. The scrollbar check shows the view
  // scrolled far enough to show the selection.
  FView.SetSelection(65500, 70000);
  EXPECT_EQ(FView.SelStart(), 65500);
  EXPECT_EQ(FView.SelEnd(), 65534);
  EXPECT_GT(FView.verticalScrollBar()->value(), 4000);
  FView.ClearSelection();
  EXPECT_FALSE(FView.HasSelection());
  EXPECT_EQ(FView.SelectedBytes(), QByteArray());
  // Painting the end of a 64 KiB buffer draws only what is visible.
  QImage image = FView.grab().toImage();
  EXPECT_FALSE(image.isNull());
}

TEST_F(HexViewTest, ContextMenuNamesTheNextUndoStep) {
  FView.SetData(Bytes({1, 2, 3, 4}));
  // The menu is rebuilt on each call so its captions follow the current state. It has no parent,
  // so the unique_ptr owns and frees it. Separators read "-" and disabled actions carry " (off)".
  auto captions = [&] {
    std::unique_ptr<QMenu> menu(FView.CreateContextMenu(nullptr));
    QStringList list;
    for (QAction* a : menu->actions())
      list << (a->isSeparator() ? "-" : a->text() + (a->isEnabled() ? "" : " (off)"));
    return list.join('|');
  };
  EXPECT_EQ(captions(),
            "Copy as Hex (off)|Copy as Text (off)|-|Undo (off)|Redo (off)|-|Select All");
  FView.SetSelection(1, 2);
  FView.DeleteSelection();
  EXPECT_EQ(FView.Data(), Bytes({1, 4}));
  // The deletion leaves no selection, so both copy actions stay off while Undo names the step.
  EXPECT_EQ(captions(),
            "Copy as Hex (off)|Copy as Text (off)|-|Undo Deletion|Redo (off)|-|Select All");
  FView.Undo();
  // After the undo, the copy actions are enabled again and Redo is available.
  EXPECT_EQ(captions(), "Copy as Hex|Copy as Text|-|Undo (off)|Redo|-|Select All");
}

TEST_F(HexViewTest, ResizeAndPasteAreUndoable) {
  FView.SetData(Bytes({1, 2}));
  // Growing pads with zero bytes. Shrinking to 1 drops the tail, and one Undo brings back all five
  // bytes.
  FView.SetDataSize(5);
  EXPECT_EQ(FView.Data(), Bytes({1, 2, 0, 0, 0}));
  FView.SetDataSize(1);
  EXPECT_EQ(FView.Data(), Bytes({1}));
  FView.Undo();
  EXPECT_EQ(FView.Data(), Bytes({1, 2, 0, 0, 0}));
  QApplication::clipboard()->setText("de:ad be-ef");
  FView.SetCursorPosition(1);
  // The paste skips the ':', ' ' and '-' separators. Its four bytes overwrite from the cursor at
  // index 1, so the length stays 5.
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(FView.Data(), Bytes({1, 0xDE, 0xAD, 0xBE, 0xEF}));
  QApplication::clipboard()->setText("not hex");
  // Text that is not hex changes nothing and adds no undo step: the next Undo takes back the
  // earlier paste and returns to {1, 2, 0, 0, 0}.
  FView.PasteFromClipboard();
  EXPECT_EQ(FView.Data(), Bytes({1, 0xDE, 0xAD, 0xBE, 0xEF}));
  FView.Undo();
  EXPECT_EQ(FView.Data(), Bytes({1, 2, 0, 0, 0}));
}

}  // namespace
