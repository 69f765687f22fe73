// The packet list of the main window: row texts, sorting, marks, copy, cut, paste, moves.
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QProgressBar>

#include "gui/base/icons.h"
#include "tests/gui/form_main_fixture.h"

namespace tw::test {

namespace {

TEST_F(FormMainTest, RowsShowTheRecordsTextsAfterTheTimerTick) {
  Store(TcpFrame(51234, 80, 1000, 2000, "GET / HTTP/1.1\r\n"));
  Store(ArpFrame());
  std::vector<uint8_t> shortFrame(13, 0x01);
  Store(shortFrame);
  // Storing a frame adds it to the capture list only; the view's row count changes on the next
  // timer tick.
  EXPECT_EQ(Model().rowCount(), 0);  // the timer sets the count
  Tick();
  ASSERT_EQ(Model().rowCount(), 3);
  // The filtered counter and the memory meter both count stored frames, three here.
  EXPECT_EQ(FWindow->FilteredText(), "3");
  EXPECT_EQ(Child<QProgressBar>(*FWindow, "MemoryMeter")->value(), 3);

  EXPECT_EQ(Cell(0, colN), "0");
  EXPECT_EQ(Cell(0, colMacSource), "00-AA-BB-CC-DD-EE");
  EXPECT_EQ(Cell(0, colMacDestination), "00-11-22-33-44-55");
  EXPECT_EQ(Cell(0, colFrame), "IP");
  EXPECT_EQ(Cell(0, colIPSource), "10.0.0.1");
  EXPECT_EQ(Cell(0, colIPDestination), "10.0.0.2");
  EXPECT_EQ(Cell(0, colPortSource), "51234");
  EXPECT_EQ(Cell(0, colPortDestination), "80");
  EXPECT_EQ(Cell(0, colSEQ), "1000");
  EXPECT_EQ(Cell(0, colACK), "2000");
  // The size is 14 Ethernet bytes, plus 20 IPv4 bytes, plus 20 TCP bytes, plus the 16-byte
  // payload, which gives 70.
  EXPECT_EQ(Cell(0, colSize), "70");
  // Empty values show as dashes.
  EXPECT_EQ(Cell(1, colFrame), "ARP");
  EXPECT_EQ(Cell(1, colIPSource), "---");
  EXPECT_EQ(Cell(1, colPortDestination), "---");
  EXPECT_EQ(Cell(1, colSEQ), "---");
  // A frame too short to classify says so instead of failing on every repaint.
  EXPECT_EQ(Cell(2, colFrame), "---");
  EXPECT_EQ(Cell(2, colSize), "13");
  // Rows beyond the capture list stay empty.
  EXPECT_EQ(Cell(7, colN), "");
}

TEST_F(FormMainTest, HeaderClicksShareOneDirectionCounter) {
  Store(TcpFrame(1, 2, 0, 0, "bb"));
  Store(TcpFrame(1, 2, 0, 0, "a"));
  Store(TcpFrame(1, 2, 0, 0, "ccc"), 44000);
  Tick();
  auto sizes = [&] {
    QStringList s;
    for (int r = 0; r < 3; ++r) s << Cell(r, colSize);
    return s.join(' ');
  };
  FWindow->lvMainViewColumnClick(colSize);
  // Sizes are 54 header bytes plus payloads "a", "bb" and "ccc", which gives 55, 56 and 57. The
  // first click sorts ascending.
  EXPECT_EQ(sizes(), "55 56 57");
  FWindow->lvMainViewColumnClick(colSize);
  EXPECT_EQ(sizes(), "57 56 55");
  // The next click, on any column, is ascending again.
  FWindow->lvMainViewColumnClick(colTime);
  EXPECT_EQ(Numbers().first(), "2");
  EXPECT_EQ(FWindow->SortCounter(), 3);
  // Numbers travel with their records.
  FWindow->lvMainViewColumnClick(colN);
  EXPECT_EQ(Numbers().join(' '), "2 1 0");

  // A real mouse click on the header takes the same path as the direct call; as the fifth click it
  // sorts ascending.
  QTest::mouseClick(Child<QTableView>(*FWindow, "lvMainView")->horizontalHeader()->viewport(),
                    Qt::LeftButton, {},
                    QPoint(Child<QTableView>(*FWindow, "lvMainView")
                                   ->horizontalHeader()
                                   ->sectionViewportPosition(colN) +
                               5,
                           5));
  EXPECT_EQ(Numbers().join(' '), "0 1 2");
  // The payload column cannot be sorted: its header ignores the click.
  FWindow->SetColumnShown(colPayload, true);
  // The signal is emitted directly because the column has no sort, so neither a message nor a
  // reorder may follow.
  emit Child<QTableView>(*FWindow, "lvMainView")->horizontalHeader()->sectionClicked(colPayload);
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
  EXPECT_EQ(Numbers().join(' '), "0 1 2");
}

TEST_F(FormMainTest, MarksShowTheMarkIconAndActOnlyFromTheList) {
  for (int i = 0; i < 3; ++i) Store(ArpFrame());
  Tick();
  FWindow->SelectRow(1);
  Child<QTableView>(*FWindow, "lvMainView")->setFocus();
  auto marked = [&](int row) {
    // A marked row carries a decoration icon in the number column; an unmarked row has none.
    return !Model().data(Model().index(row, colN), Qt::DecorationRole).isNull();
  };
  // With the list focused, Insert toggles the mark on the selected row, so the second press clears
  // it.
  QTest::keyClick(Child<QTableView>(*FWindow, "lvMainView"), Qt::Key_Insert);
  EXPECT_TRUE(marked(1));
  EXPECT_FALSE(marked(0));
  QTest::keyClick(Child<QTableView>(*FWindow, "lvMainView"), Qt::Key_Insert);
  EXPECT_FALSE(marked(1));
  // Insert elsewhere (the hex editor's insert mode) does not mark.
  Child<gui::THexView>(*FWindow, "FHexView")->setFocus();
  // The same action fired while the hex view has focus must leave the marks alone.
  FWindow->actMarkPacketExecute();
  EXPECT_FALSE(marked(1));

  Trigger(Child(*FWindow, "actMarkAll"));
  EXPECT_TRUE(marked(0) && marked(1) && marked(2));
  Trigger(Child(*FWindow, "actUnmarkAll"));
  EXPECT_FALSE(marked(0) || marked(1) || marked(2));
}

TEST_F(FormMainTest, CopyCutAndPasteFramesAsHexText) {
  Store(ArpFrame());
  Store(TcpFrame(1, 2, 3, 4, "x"));
  Store(ArpFrame());
  Tick();
  // Copy needs a selected row, so it starts disabled.
  EXPECT_FALSE(Child(*FWindow, "acCopy")->isEnabled());
  FWindow->SelectRow(1);
  ASSERT_TRUE(Child(*FWindow, "acCopy")->isEnabled());
  Trigger(Child(*FWindow, "acCopy"));
  QString hex = QApplication::clipboard()->text();
  // The text begins with the frame's destination MAC, two hex digits for each byte.
  EXPECT_TRUE(hex.startsWith("001122334455"));
  // Row 1 is the 55-byte TCP frame with payload "x", so its text has 110 hex digits.
  EXPECT_EQ(hex.size(), 55 * 2);

  Trigger(Child(*FWindow, "acCut"));
  // Cut removes row 1 and leaves its text on the clipboard; the remaining rows keep numbers 0 and
  // 2.
  EXPECT_EQ(Numbers().join(' '), "0 2");  // the others keep their numbers
  EXPECT_EQ(QApplication::clipboard()->text(), hex);
  // Cut and copy follow the selection the cut leaves; paste has the clipboard's text.
  const bool selected = FWindow->SelectedRow() >= 0;
  EXPECT_EQ(Child(*FWindow, "acCut")->isEnabled(), selected);
  EXPECT_EQ(Child(*FWindow, "acCopy")->isEnabled(), selected);
  EXPECT_TRUE(Child(*FWindow, "acPaste")->isEnabled());
  // Pasting appends an identical frame with a new number.
  Trigger(Child(*FWindow, "acPaste"));
  // The pasted row here is numbered 2, the same as the surviving third record's number.
  EXPECT_EQ(Numbers().join(' '), "0 2 2");
  // Destination port 2 shows that the pasted frame is the TCP frame that was cut.
  EXPECT_EQ(Cell(2, colPortDestination), "2");
  // Two hex digits make a one-byte frame; an odd last digit is ignored.
  QApplication::clipboard()->setText("001");
  Trigger(Child(*FWindow, "acPaste"));
  EXPECT_EQ(Cell(3, colSize), "1");
  // Text that is not hex is refused.
  QApplication::clipboard()->setText("GET /");
  Trigger(Child(*FWindow, "acPaste"));
  EXPECT_EQ(FPrompts.LastText(), "Cannot paste a too long string");
  // The refused paste must leave the four rows unchanged.
  EXPECT_EQ(Model().rowCount(), 4);
}

TEST_F(FormMainTest, MovesExchangeWithTheNeighbourAndKeepTheRowSelected) {
  for (int i = 0; i < 6; ++i) Store(TcpFrame(static_cast<uint16_t>(100 + i), 80, 0, 0, ""));
  Tick();
  FWindow->SelectRow(0);
  // The top row has no upper neighbour, so Move Up is disabled there; the last row likewise cannot
  // move down.
  EXPECT_FALSE(Child(*FWindow, "acMoveUp")->isEnabled());
  EXPECT_TRUE(Child(*FWindow, "acMoveDown")->isEnabled());
  FWindow->SelectRow(5);
  EXPECT_FALSE(Child(*FWindow, "acMoveDown")->isEnabled());
  Trigger(Child(*FWindow, "acMoveUp"));
  // The selection keeps its row index, and that row now shows the neighbour's record.
  EXPECT_EQ(FWindow->SelectedRow(), 5);
  EXPECT_EQ(Cell(5, colN), "4");
  EXPECT_EQ(Cell(4, colN), "5");
  // The detail views follow what the selected row now shows.
  EXPECT_EQ(Child<gui::THexView>(*FWindow, "FHexView")->Data().mid(34, 2),
            QByteArray("\x00\x68", 2));                      // port 104
  EXPECT_FALSE(Child(*FWindow, "acMoveDown")->isEnabled());  // still the last row
  FWindow->SelectRow(4);
  Trigger(Child(*FWindow, "acMoveDown"));
  EXPECT_EQ(FWindow->SelectedRow(), 4);
  // Moving row 4 down swaps the two records back, restoring the original order.
  EXPECT_EQ(Numbers().join(' '), "0 1 2 3 4 5");
}

TEST_F(FormMainTest, CopyColumnMenuAndNewCapture) {
  Store(TcpFrame(51234, 443, 7, 8, ""));
  Tick();
  FWindow->SelectRow(0);
  QMenu* copy = Child<QMenu>(*FWindow, "CopyColumnMenu");
  // The menu has one action per column, in column order, so a column constant indexes its action.
  ASSERT_EQ(copy->actions().size(), kPacketListColumnCount);
  EXPECT_EQ(copy->actions()[colIPDestination]->text(), "IP Destination");
  copy->actions()[colIPDestination]->trigger();
  // The action copies the selected row's cell in that column.
  EXPECT_EQ(QApplication::clipboard()->text(), "10.0.0.2");

  // A No answer must leave the capture untouched; only Yes clears the list, the capture buffer,
  // the hex view and the decode tree.
  FPrompts.Answers = {QMessageBox::No};
  Trigger(Child(*FWindow, "acNewCapture"));
  EXPECT_EQ(FPrompts.LastText(), "Are you sure you want to erase the current capture?");
  EXPECT_EQ(FPrompts.Messages.last().Caption, "Tarnwick");
  EXPECT_EQ(Model().rowCount(), 1);
  FPrompts.Answers = {QMessageBox::Yes};
  Trigger(Child(*FWindow, "acNewCapture"));
  EXPECT_EQ(Model().rowCount(), 0);
  EXPECT_EQ(CaptureListCount(), 0u);
  EXPECT_EQ(Child<gui::THexView>(*FWindow, "FHexView")->DataSize(), 0);
  EXPECT_FALSE(Child<gui::TDecodeTreeView>(*FWindow, "tvDecodedPacketView")->HasNodes());
}

TEST_F(FormMainTest, ColumnsMenuHidesColumnsAndPayloadIsWorkedOutOnlyWhenShown) {
  QMenu* columns = Child<QMenu>(*FWindow, "ColumnsMenu");
  ASSERT_EQ(columns->actions().size(), kPacketListColumnCount);
  // By default the payload column is hidden and the model does not compute payload text.
  EXPECT_FALSE(columns->actions()[colPayload]->isChecked());
  EXPECT_TRUE(Child<QTableView>(*FWindow, "lvMainView")->isColumnHidden(colPayload));
  EXPECT_FALSE(Model().PayloadShown());
  columns->actions()[colMacSource]->trigger();
  EXPECT_TRUE(Child<QTableView>(*FWindow, "lvMainView")->isColumnHidden(colMacSource));
  // Hiding a column clears its shown state in the settings but keeps its width for when it
  // returns.
  EXPECT_FALSE(Settings().Columns[colMacSource].State);
  EXPECT_GT(Settings().Columns[colMacSource].Width, 0);  // the width is kept
  columns->actions()[colPayload]->trigger();
  EXPECT_TRUE(Model().PayloadShown());
  EXPECT_FALSE(Child<QTableView>(*FWindow, "lvMainView")->isColumnHidden(colPayload));
}

TEST_F(FormMainTest, RestoreDefaultsAsksThenResetsWindowAndColumns) {
  FWindow->resize(1000, 700);
  FWindow->SetColumnShown(colPayload, true);
  FWindow->SetColumnShown(colTime, false);
  FPrompts.Answers = {QMessageBox::No};
  Trigger(Child(*FWindow, "acRestoreDefaults"));
  EXPECT_EQ(FPrompts.LastText(), "Restore the default window position and columns width?");
  // Answering No leaves the window size untouched.
  EXPECT_EQ(FWindow->width(), 1000);
  FPrompts.Answers = {QMessageBox::Yes};
  Trigger(Child(*FWindow, "acRestoreDefaults"));
  // The viewport width is read after the reset, because the default column widths are worked out
  // from it.
  int client =
      Child<QTableView>(*FWindow, "lvMainView")->viewport()->width();  // in the default window size
  EXPECT_EQ(FWindow->size(), QSize(695, 480));
  EXPECT_TRUE(Child<QTableView>(*FWindow, "lvMainView")->isColumnHidden(colPayload));
  EXPECT_FALSE(Child<QTableView>(*FWindow, "lvMainView")->isColumnHidden(colTime));
  EXPECT_TRUE(Child<QMenu>(*FWindow, "ColumnsMenu")->actions()[colTime]->isChecked());
  // The Size column gets two shares of the client width divided evenly across all columns, using
  // integer division.
  EXPECT_EQ(Child<QTableView>(*FWindow, "lvMainView")->columnWidth(colSize),
            2 * (client / kPacketListColumnCount));
}

TEST_F(FormMainTest, SuspendedOutputFreezesTheListWhileCountsGoOn) {
  Store(ArpFrame());
  Tick();
  Trigger(Child(*FWindow, "acSuspendOutput"));
  EXPECT_TRUE(FWindow->Suspended());
  // Suspending output disables the list view.
  EXPECT_FALSE(Child<QTableView>(*FWindow, "lvMainView")->isEnabled());
  Store(ArpFrame());
  Tick();
  // While suspended, the list stays at one row even though the tick saw a second stored frame, but
  // the counter and meter still show 2.
  EXPECT_EQ(Model().rowCount(), 1);
  EXPECT_EQ(FWindow->FilteredText(), "2");
  EXPECT_EQ(Child<QProgressBar>(*FWindow, "MemoryMeter")->value(), 2);
  Trigger(Child(*FWindow, "acSuspendOutput"));
  // Resuming output brings the list up to date with the stored frames.
  EXPECT_EQ(Model().rowCount(), 2);
}

}  // namespace

}  // namespace tw::test
