// Bytes typed into the packet editor: the decode tree follows them, and no step that would show
// another frame in their place goes ahead without the user's word. Also the two views tied both
// ways: a clicked byte selects its deepest node, whose range the status bar names.
#include <QClipboard>
#include <QHeaderView>

#include "core/builder/packet_templates.h"
#include "core/decoders/decode_tree.h"
#include "gui/builder/builder.h"
#include "tests/gui/form_main_fixture.h"

namespace tw::test {

namespace {

const QString kDiscard = "The packet was changed. Discard the changes?";

class PacketEditorTest : public FormMainTest {
 protected:
  void SetUp() override {
    FormMainTest::SetUp();
    Store(TcpFrame(51234, 80, 1, 2, "GET / HTTP/1.1\r\n"));
    Store(ArpFrame());
    Store(TcpFrame(1000, 2000, 3, 4, "x"));
    Tick();
    ASSERT_TRUE(FWindow->SelectRow(0));
  }
  gui::THexView* Hex() { return Child<gui::THexView>(*FWindow, "FHexView"); }
  // The first node (display order) whose caption starts with `prefix`.
  QModelIndex FindNode(const QString& prefix, const QModelIndex& parent = {}) {
    QAbstractItemModel* m = Tree()->model();
    for (int r = 0; r < m->rowCount(parent); ++r) {
      QModelIndex i = m->index(r, 0, parent);
      if (i.data().toString().startsWith(prefix)) return i;
      QModelIndex below = FindNode(prefix, i);
      if (below.isValid()) return below;
    }
    return {};
  }
  gui::TDecodeTreeView* Tree() {
    return Child<gui::TDecodeTreeView>(*FWindow, "tvDecodedPacketView");
  }
  QString TreeText() { return Tree()->TreeText("\n"); }
  // Types hex digits at byte `position` as a user does: a click on its cell, then the keys.
  void TypeAt(int position, const QString& digits) {
    ClickByte(position);
    QTest::keyClicks(Hex(), digits);
  }
  void ClickByte(int position) {
    QRect cell = Hex()->CellRect(position, gui::THexView::TColumn::Hex);
    QTest::mouseClick(Hex()->viewport(), Qt::LeftButton, {}, cell.center() - QPoint(2, 0));
  }
  void ClickRow(int row) {
    QRect cell = Child<QTableView>(*FWindow, "lvMainView")->visualRect(Model().index(row, colTime));
    QTest::mouseClick(Child<QTableView>(*FWindow, "lvMainView")->viewport(), Qt::LeftButton, {},
                      cell.center());
  }
  int Questions() {
    int n = 0;
    for (const auto& m : FPrompts.Messages) n += m.Text == kDiscard;
    return n;
  }
  QString SelectedCaption() {
    const TDecodeNode* node = Tree()->SelectedNode();
    return node ? QString::fromStdString(node->Caption()) : QString();
  }
  // The frame as the capture list holds it.
  QByteArray Stored(int row) {
    TCaptureList& list = CaptureList();
    TListLock<TCaptureList> lock(list);
    const TCaptureItem& item = list[static_cast<size_t>(row)];
    return QByteArray(reinterpret_cast<const char*>(item.BytesPointer()), item.BytesLength());
  }
};

TEST_F(PacketEditorTest, TheTreeFollowsTheTypedBytesAndKeepsItsPlace) {
  Tree()->expand(FindNode("IPv4 header"));
  const QString before = TreeText();
  ASSERT_TRUE(before.contains("51234"));
  // The source port's first byte: C8 22 (51234) becomes 00 22 (34).
  TypeAt(34, "00");
  EXPECT_TRUE(Hex()->Modified());
  EXPECT_EQ(Hex()->Data().mid(34, 2), QByteArray("\x00\x22", 2));
  EXPECT_EQ(Hex()->CursorPosition(), 35);  // typing goes on where it was
  const QString after = TreeText();
  EXPECT_NE(after, before);
  EXPECT_FALSE(after.contains("51234"));
  // The node the click picked is still selected, the opened header still open.
  EXPECT_TRUE(SelectedCaption().startsWith("Source port")) << SelectedCaption().toStdString();
  EXPECT_TRUE(Tree()->isExpanded(FindNode("IPv4 header")));
  // Undo takes the tree back too.
  Hex()->Undo();
  EXPECT_EQ(TreeText(), before);
  // Nothing was written into the capture: the editor's bytes are its own.
  EXPECT_EQ(Stored(0).mid(34, 1), QByteArray("\xC8", 1));
}

TEST_F(PacketEditorTest, EveryWayToAnotherFrameAsksFirst) {
  TypeAt(40, "FF");
  ASSERT_TRUE(FWindow->PacketEdited());
  const QByteArray edited = Hex()->Data();
  struct TCase {
    const char* Way;
    std::function<void()> Act;
  };
  const TCase cases[] = {
      {"a click on another row", [&] { ClickRow(2); }},
      {"the Down key",
       [&] {
         Child<QTableView>(*FWindow, "lvMainView")->setFocus();
         QTest::keyClick(Child<QTableView>(*FWindow, "lvMainView"), Qt::Key_Down);
       }},
      {"Go to Packet",
       [&] {
         FPrompts.Inputs = {QString("2")};
         FWindow->acGotoPacketExecute();
       }},
      {"a header click", [&] { FWindow->lvMainViewColumnClick(colSize); }},
      {"Move Down", [&] { FWindow->acMoveDownExecute(); }},
      {"Cut", [&] { FWindow->acCutExecute(); }},
      {"Load Capture", [&] { FWindow->acLoadCaptureExecute(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Way);
    int asked = Questions();
    FPrompts.Answers = {QMessageBox::No};
    c.Act();
    EXPECT_EQ(Questions(), asked + 1);
    EXPECT_EQ(FPrompts.Messages.last().Caption, "Tarnwick");
    // No: the edited frame stays, selected, with its bytes; the list is as it was.
    EXPECT_EQ(FWindow->SelectedRow(), 0);
    EXPECT_EQ(Hex()->Data(), edited);
    EXPECT_EQ(Numbers().join(' '), "0 1 2");
    EXPECT_TRUE(FPrompts.FileRequests.isEmpty());
  }
  // Steps that keep the frame in place ask nothing.
  int asked = Questions();
  ClickRow(0);
  Child<QTableView>(*FWindow, "lvMainView")->setFocus();
  QTest::keyClick(Child<QTableView>(*FWindow, "lvMainView"), Qt::Key_Up);
  Trigger(Child(*FWindow, "actMarkAll"));
  QApplication::clipboard()->setText("00112233445566778899AABBCCDD");
  Trigger(Child(*FWindow, "acPaste"));
  Tick();
  EXPECT_EQ(Questions(), asked);
  EXPECT_EQ(Hex()->Data(), edited);

  // Yes: the other frame is shown and the edits are gone.
  FPrompts.Answers = {QMessageBox::Yes};
  ClickRow(1);
  EXPECT_EQ(Questions(), asked + 1);
  EXPECT_EQ(FWindow->SelectedRow(), 1);
  EXPECT_FALSE(Hex()->Modified());
  EXPECT_EQ(Hex()->Data(), Stored(1));
  // Back on the first frame: its own bytes.
  ClickRow(0);
  EXPECT_EQ(Hex()->Data(), Stored(0));
}

TEST_F(PacketEditorTest, AClickedByteSelectsTheDeepestNodeWithoutMovingTheCursor) {
  struct TCase {
    int Byte;
    const char* Node;
    const char* Range;  // as the status bar names it
  };
  const TCase cases[] = {
      {0, "Destination", "Offset 0x00, 6 bytes"},  // in the Ethernet header
      {13, "Type", "Offset 0x0C, 2 bytes"},        // its last byte
      {23, "Protocol", "Offset 0x17, 1 byte"},     // an IPv4 field
      {47, "0.......", "Offset 0x2F, 1 byte"},     // a bit of the TCP flags, below their group
      {60, "Data", "Offset 0x36, 16 bytes"},       // the payload
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Byte);
    ClickByte(c.Byte);
    const TDecodeNode* node = Tree()->SelectedNode();
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(SelectedCaption().startsWith(c.Node, Qt::CaseInsensitive))
        << SelectedCaption().toStdString();
    EXPECT_LE(node->RangeOffset(), c.Byte);
    EXPECT_GT(node->RangeOffset() + node->RangeLength(), c.Byte);
    // No child of it holds the byte: it is the deepest.
    for (const TDecodeNode* child : node->Children())
      EXPECT_FALSE(child->HasRange() && child->RangeOffset() <= c.Byte &&
                   c.Byte < child->RangeOffset() + child->RangeLength());
    // The click's cursor stays; the hex view did not jump to the node's range but marks it.
    EXPECT_EQ(Hex()->CursorPosition(), c.Byte);
    EXPECT_FALSE(Hex()->HasSelection());
    EXPECT_EQ(Hex()->MarkStart(), node->RangeOffset());
    EXPECT_EQ(Hex()->MarkCount(), node->RangeLength());
    EXPECT_EQ(FWindow->NodeRangeText(), c.Range);
  }
  // The tree still drives the hex view: a node picked there selects its bytes.
  QModelIndex tcp = FindNode("TCP header");
  Tree()->setCurrentIndex(tcp);
  EXPECT_EQ(Hex()->SelStart(), 34);
  EXPECT_EQ(Hex()->SelEnd(), 53);
  EXPECT_EQ(Hex()->MarkCount(), 0);
  EXPECT_EQ(FWindow->NodeRangeText(), "Offset 0x22, 20 bytes");
  EXPECT_EQ(FWindow->StatusMessage(), "Offset 0x22, 20 bytes");
  // Another frame: no node, no range.
  ClickRow(1);
  EXPECT_EQ(FWindow->NodeRangeText(), "");
}

TEST_F(PacketEditorTest, OnTheBuilderPageTheClickedByteSelectsItsNodeThroughEdits) {
  gui::TPacketBuilderPage* builder = Child<gui::TPacketBuilderPage>(*FWindow, "PacketBuilder");
  ASSERT_NE(builder, nullptr);
  FWindow->ShowPage(gui::TMainPage::PacketBuilder);
  builder->LoadTemplate(TPacketTemplate::Tcp);
  gui::THexView* hex = builder->FHexViewBuilder;
  gui::TDecodeTreeView* tree = builder->tvBuilderDecoder;
  ASSERT_GE(hex->DataSize(), 54);
  QTest::qWait(20);
  QRect cell = hex->CellRect(23, gui::THexView::TColumn::Hex);  // the IPv4 protocol field
  QTest::mouseClick(hex->viewport(), Qt::LeftButton, {}, cell.center() - QPoint(2, 0));
  ASSERT_NE(tree->SelectedNode(), nullptr);
  EXPECT_TRUE(QString::fromStdString(tree->SelectedNode()->Caption()).startsWith("Protocol"));
  EXPECT_EQ(hex->CursorPosition(), 23);
  // Typing there re-decodes the tree, which keeps the node and leaves the cursor going on.
  QTest::keyClicks(hex, "11");
  EXPECT_EQ(static_cast<uint8_t>(hex->Data()[23]), 0x11);
  ASSERT_NE(tree->SelectedNode(), nullptr);
  EXPECT_TRUE(QString::fromStdString(tree->SelectedNode()->Caption()).startsWith("Protocol"));
  EXPECT_EQ(hex->CursorPosition(), 24);
  EXPECT_FALSE(hex->HasSelection());
}

TEST_F(PacketEditorTest, QuittingAsksAboutEditsAndUnsavedFrames) {
  // Edited bytes: No keeps the window open.
  TypeAt(40, "FF");
  FPrompts.Answers = {QMessageBox::No};
  EXPECT_FALSE(FWindow->close());
  EXPECT_TRUE(FWindow->isVisible());
  EXPECT_EQ(FPrompts.LastText(), kDiscard);

  // Frames not saved (as after a live capture): Cancel stays, Yes with the save dialog
  // cancelled stays, No quits.
  FWindow->SetSessionSaved(false);
  const QString unsaved =
      "The capture has not been saved. Would you like to save it before quitting?";
  FPrompts.Answers = {QMessageBox::Yes, QMessageBox::Cancel};
  EXPECT_FALSE(FWindow->close());
  EXPECT_EQ(FPrompts.LastText(), unsaved);
  FPrompts.Answers = {QMessageBox::Yes, QMessageBox::Yes};
  FPrompts.Files = {{}};
  EXPECT_FALSE(FWindow->close());
  EXPECT_EQ(FPrompts.FileRequests.size(), 1);
  EXPECT_TRUE(FWindow->isVisible());
  FPrompts.Answers = {QMessageBox::Yes, QMessageBox::No};
  EXPECT_TRUE(FWindow->close());

  // A saved capture quits without a word.
  FWindow->show();
  FWindow->SetSessionSaved(true);
  FWindow->SelectRow(1);  // Yes: the edits go
  FPrompts.Messages.clear();
  EXPECT_TRUE(FWindow->close());
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
}

}  // namespace

}  // namespace tw::test
