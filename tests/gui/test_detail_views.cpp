// The decode tree and hex view of the selected frame, tied both ways, and the remembered
// expanded states.
#include <QClipboard>
#include <QFile>
#include <QMenu>

#include "gui/base/node_state.h"
#include "tests/common/test_support.h"
#include "tests/gui/form_main_fixture.h"

namespace tw::test {

namespace {

using gui::TDecodeTreeView;
using gui::TNodeStateStorage;

// The index of the first node (display order) whose caption starts with `prefix`.
QModelIndex FindNode(TDecodeTreeView* tree, const QString& prefix, const QModelIndex& parent = {}) {
  // Depth-first search: a node is checked, then its whole subtree, before its next sibling. A
  // match deep under an earlier row therefore wins over a later top-level row. Returns an invalid
  // index when nothing matches.
  QAbstractItemModel* m = tree->model();
  for (int r = 0; r < m->rowCount(parent); ++r) {
    QModelIndex i = m->index(r, 0, parent);
    if (i.data().toString().startsWith(prefix)) return i;
    QModelIndex below = FindNode(tree, prefix, i);
    if (below.isValid()) return below;
  }
  return {};
}

TEST(NodeStateStorage, NamesAreCutAtTheColonAndKeptPerLevel) {
  TNodeStateStorage s;
  EXPECT_FALSE(s.NodeStateGet("IPv4 header", 0));
  s.NodeStateSet("Flags: 0x02", 1, true);
  // Only the text before the colon and the level form the key, so the changed value after the
  // colon still finds the stored state.
  EXPECT_TRUE(s.NodeStateGet("Flags: 0x18", 1));  // same name before the colon, same level
  EXPECT_FALSE(s.NodeStateGet("Flags: 0x18", 2));
  EXPECT_FALSE(s.NodeStateGet("flags", 1));  // case matters
  // A name without a colon reaches the same entry as "Flags: 0x02".
  s.NodeStateSet("Flags", 1, false);
  EXPECT_FALSE(s.NodeStateGet("Flags: 0x02", 1));
  // Setting the same key twice updates one item rather than adding another.
  EXPECT_EQ(s.Items().size(), 1u);  // one item per (name, level)
}

TEST_F(FormMainTest, SelectingARowShowsItsTreeAndBytes) {
  // A 16-byte payload makes a 70-byte frame, the size the hex view reports below.
  Store(TcpFrame(51234, 80, 1, 2, "GET / HTTP/1.1\r\n"));
  std::vector<uint8_t> cut = TcpFrame(51234, 80, 1, 2, "");
  // 20 bytes keep the 14-byte Ethernet header and only 6 bytes of the IPv4 header.
  cut.resize(20);  // IPv4 header cut short
  Store(cut);
  Tick();
  FWindow->SelectRow(0);
  TDecodeTreeView* tree = Child<gui::TDecodeTreeView>(*FWindow, "tvDecodedPacketView");
  gui::THexView* hex = Child<gui::THexView>(*FWindow, "FHexView");
  ASSERT_TRUE(tree->HasNodes());
  EXPECT_EQ(hex->DataSize(), 70);
  EXPECT_EQ(hex->Tag(), 0);
  EXPECT_TRUE(Child(*FWindow, "acExpandAll")->isEnabled());

  // Node -> bytes: the Ethernet header is bytes 0 to 13.
  QModelIndex eth = FindNode(tree, "Ethernet header");
  ASSERT_TRUE(eth.isValid());
  tree->setCurrentIndex(eth);
  EXPECT_EQ(hex->SelStart(), 0);
  // The selection end is inclusive, so 0 to 13 covers the 14 Ethernet bytes.
  EXPECT_EQ(hex->SelEnd(), 13);
  QModelIndex tcp = FindNode(tree, "TCP header");
  tree->setCurrentIndex(tcp);
  // The TCP header starts after 14 Ethernet and 20 IPv4 bytes; it spans 34 to 53 inclusive.
  EXPECT_EQ(hex->SelStart(), 34);
  EXPECT_EQ(hex->SelEnd(), 53);

  // The frame cut short: the complete Ethernet header, then the red-cross node without a range,
  // which clears the selection.
  FWindow->SelectRow(1);
  QAbstractItemModel* m = tree->model();
  ASSERT_EQ(m->rowCount(), 2);
  QModelIndex error = m->index(1, 0);
  EXPECT_EQ(error.data().toString(), "IP header corrupted");
  // A selection is made first, so the check below shows that choosing the error node clears it.
  hex->SetSelection(2, 4);
  tree->setCurrentIndex(error);
  EXPECT_FALSE(hex->HasSelection());
}

TEST_F(FormMainTest, ExpandedNodesOpenTheSameWayOnTheNextFrame) {
  Store(TcpFrame(1, 2, 3, 4, "a"));
  Store(TcpFrame(5, 6, 7, 8, "b"));
  Tick();
  FWindow->SelectRow(0);
  TDecodeTreeView* tree = Child<gui::TDecodeTreeView>(*FWindow, "tvDecodedPacketView");
  QModelIndex ip = FindNode(tree, "IPv4 header");
  ASSERT_TRUE(ip.isValid());
  EXPECT_FALSE(tree->isExpanded(ip));
  tree->expand(ip);
  // The TCP header's children can be found before it is expanded, because the model holds them
  // either way.
  QModelIndex flags = FindNode(tree, "Flags", FindNode(tree, "TCP header"));
  tree->expand(FindNode(tree, "TCP header"));
  tree->expand(flags);

  // The second frame has different values but the same captions before the colon, so the
  // remembered states apply to it.
  FWindow->SelectRow(1);
  EXPECT_TRUE(tree->isExpanded(FindNode(tree, "IPv4 header")));
  EXPECT_TRUE(tree->isExpanded(FindNode(tree, "Flags", FindNode(tree, "TCP header"))));
  // Data nodes are never opened by the memory.
  QModelIndex data = FindNode(tree, "Data");
  // The check runs only when such a node exists in the decoded frame.
  if (data.isValid()) {
    EXPECT_FALSE(tree->isExpanded(data));
  }
  // The collapse is remembered too, so returning to the first frame keeps the node closed.
  tree->collapse(FindNode(tree, "IPv4 header"));
  FWindow->SelectRow(0);
  EXPECT_FALSE(tree->isExpanded(FindNode(tree, "IPv4 header")));

  // "Collapse All" records every node, so the next frame opens nothing.
  Trigger(Child(*FWindow, "acExpandAll"));
  EXPECT_TRUE(tree->isExpanded(FindNode(tree, "Ethernet header")));
  Trigger(Child(*FWindow, "acCollapseAll"));
  FWindow->SelectRow(1);
  EXPECT_FALSE(tree->isExpanded(FindNode(tree, "TCP header")));
}

TEST_F(FormMainTest, TreeTextIsCopiedAndSavedWithTabsPerLevel) {
  Store(ArpFrame());
  Tick();
  FWindow->SelectRow(0);
  TDecodeTreeView* tree = Child<gui::TDecodeTreeView>(*FWindow, "tvDecodedPacketView");
  Trigger(Child(*FWindow, "acCopyAll"));
  QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
  ASSERT_GT(lines.size(), 3);
  EXPECT_EQ(lines[0], "Ethernet header");
  // A line for a first-level child starts with exactly one tab.
  EXPECT_TRUE(lines[1].startsWith("\t") && !lines[1].startsWith("\t\t"));

  tree->setCurrentIndex(tree->model()->index(0, 0));
  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);  // Ctrl+C in the tree copies the node
  EXPECT_EQ(QApplication::clipboard()->text(), "Ethernet header");

  TTempDir dir;
  QString file = QString::fromStdString((dir / "tree.txt").string());
  // One queued answer gives the save dialog this file name with filter index 0.
  FPrompts.Files = {{file}};
  Trigger(Child(*FWindow, "acTreeSaveAsText"));
  EXPECT_EQ(FPrompts.FileRequests.last().Filter, "Plain text|*.txt");
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  QByteArray text = saved.readAll();
  // The saved file ends lines with CR LF, unlike the clipboard text, which is split on LF alone.
  EXPECT_TRUE(text.startsWith("Ethernet header\r\n\t"));
  EXPECT_TRUE(text.endsWith("\r\n"));
  // Every line ends with CR LF, including the last, so the file's count matches the LF count of
  // the tree text.
  EXPECT_EQ(text.count("\r\n"), tree->TreeText("\n").count('\n'));
}

TEST_F(FormMainTest, HexContextMenuAndEncodingMenu) {
  Store(TcpFrame(1, 2, 3, 4, "GET"));
  Tick();
  FWindow->SelectRow(0);
  gui::THexView* hex = Child<gui::THexView>(*FWindow, "FHexView");
  // Bytes 54 to 56 inclusive are the three payload bytes "GET".
  hex->SetSelection(54, 56);
  std::unique_ptr<QMenu> menu(hex->CreateContextMenu(nullptr));
  QStringList captions;
  for (QAction* a : menu->actions()) captions << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(captions.join('|'), "Copy as Hex|Copy as Text|-|Undo|Redo|-|Select All");
  // Index 1 is "Copy as Text", which puts the selected bytes on the clipboard as characters.
  menu->actions()[1]->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "GET");

  QMenu* encodings = Child<QMenu>(*FWindow, "EncodingMenu");
  QStringList names;
  for (QAction* a : encodings->actions()) names << a->text();
  EXPECT_EQ(names.join('|'), "As Is|DOS 8|ASCII|MAC|EBCDIC");
  // Index 4 is "EBCDIC", which maps to the tkBCD translation.
  encodings->actions()[4]->trigger();
  EXPECT_EQ(hex->Translation(), gui::TTranslationKind::tkBCD);
  // The check marks are refreshed when the menu is about to show, so the signal is emitted before
  // reading them.
  emit encodings->aboutToShow();
  EXPECT_TRUE(encodings->actions()[4]->isChecked());
  // The encoding changes only how bytes are shown; the stored frame keeps its original bytes.
  EXPECT_EQ(hex->Data().mid(54, 3), QByteArray("GET"));  // the bytes do not change
}

}  // namespace

}  // namespace tw::test
