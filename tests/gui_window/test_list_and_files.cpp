// The packet list's order and the capture files as a user meets them: the header's sort arrow,
// the header that cannot sort, saving nothing, files that fail to load and the recent files.
#include <QFile>
#include <QHeaderView>

#include "core/shared/capture_list.h"
#include "core/shared/settings.h"
#include "gui/capture/packet_list_model.h"
#include "gui/mainwindow/mru_files.h"
#include "tests/common/test_support.h"
#include "tests/gui/form_main_fixture.h"

namespace tw::test {

namespace {

class ListAndFilesTest : public FormMainTest {
 protected:
  QString Path(const char* name) { return QString::fromStdString((FDir / name).string()); }
  QHeaderView* Header() { return Child<QTableView>(*FWindow, "lvMainView")->horizontalHeader(); }
  bool ArrowShown() { return Header()->isSortIndicatorShown(); }
  void StoreSizes(std::initializer_list<int> payloadSizes) {
    for (int size : payloadSizes) Store(TcpFrame(1, 2, 0, 0, std::string(size, 'x')));
    Tick();
  }
  void WriteFile(const char* name, const QByteArray& bytes) {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  TTempDir FDir;
};

TEST_F(ListAndFilesTest, TheSortArrowShowsOnlyWhileTheListIsInItsOrder) {
  StoreSizes({3, 1, 2});
  FPrompts.Files = {{Path("three.cap")}};
  Trigger(Child(*FWindow, "acSaveCapture"));

  FWindow->lvMainViewColumnClick(colSize);
  EXPECT_TRUE(ArrowShown());
  EXPECT_EQ(Header()->sortIndicatorSection(), colSize);
  // A cut keeps the order; the arrow stays.
  FWindow->SelectRow(0);
  Trigger(Child(*FWindow, "acCut"));
  EXPECT_TRUE(ArrowShown());

  // Each of these leaves the sorted order, and the arrow goes with it.
  struct TCase {
    const char* What;
    std::function<void()> Act;
  };
  const TCase cases[] = {
      {"another capture loaded",
       [&] {
         FPrompts.Files = {{Path("three.cap")}};
         FPrompts.Answers = {QMessageBox::No};
         Trigger(Child(*FWindow, "acLoadCapture"));
       }},
      {"a frame pasted at the end",
       [&] {
         FWindow->SelectRow(0);
         Trigger(Child(*FWindow, "acCopy"));
         Trigger(Child(*FWindow, "acPaste"));
       }},
      {"frames captured or appended", [&] { StoreSizes({9}); }},
      {"a frame moved",
       [&] {
         FWindow->SelectRow(1);
         Trigger(Child(*FWindow, "acMoveUp"));
       }},
      {"the capture erased", [&] { Trigger(Child(*FWindow, "acNewCapture")); }},
  };
  for (const TCase& c : cases) {
    FPrompts.Answers.clear();
    if (CaptureListCount() == 0) StoreSizes({3, 1, 2});
    // Sorted ascending: one more click would sort descending.
    FWindow->lvMainViewColumnClick(colSize);
    if (Header()->sortIndicatorOrder() != Qt::AscendingOrder)
      FWindow->lvMainViewColumnClick(colSize);
    ASSERT_TRUE(ArrowShown()) << c.What;
    c.Act();
    EXPECT_FALSE(ArrowShown()) << c.What;
    // The order went with the arrow: the next click sorts ascending again.
    if (CaptureListCount() == 0) StoreSizes({3, 1, 2});
    FWindow->lvMainViewColumnClick(colSize);
    EXPECT_EQ(Header()->sortIndicatorOrder(), Qt::AscendingOrder) << c.What;
    EXPECT_LT(Cell(0, colSize).toInt(), Cell(Model().rowCount() - 1, colSize).toInt()) << c.What;
  }
}

TEST_F(ListAndFilesTest, TheHeaderThatCannotSortIgnoresTheClick) {
  StoreSizes({3, 1, 2});
  FWindow->SetColumnShown(colPayload, true);
  FWindow->lvMainViewColumnClick(colSize);
  const QStringList sorted = Numbers();
  const int counter = FWindow->SortCounter();
  // Clicked as a user does, on the header itself.
  QHeaderView* header = Header();
  int x = header->sectionViewportPosition(colPayload) + header->sectionSize(colPayload) / 2;
  ASSERT_GT(header->sectionSize(colPayload), 0);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  EXPECT_TRUE(FPrompts.Messages.isEmpty()) << FPrompts.LastText().toStdString();
  EXPECT_EQ(Numbers(), sorted);
  EXPECT_EQ(FWindow->SortCounter(), counter);
  EXPECT_EQ(header->sortIndicatorSection(), colSize);
}

TEST_F(ListAndFilesTest, APcapngWithProcessesBringsBackTheProcessColumn) {
  Settings().CaptureProcess = false;
  FWindow->SettingsChanged();
  auto* list = Child<QTableView>(*FWindow, "lvMainView");
  StoreSizes({1, 2});
  EXPECT_TRUE(list->isColumnHidden(gui::colProcess));
  // The first frame sent by curl, saved as pcapng (its packet comment) and loaded again.
  {
    TListLock<TCaptureList> lock(CaptureList());
    CaptureList().SetProcess(CaptureList()[0], {1234, "curl"});
  }
  FPrompts.Files = {{Path("p.pcapng")}};
  Trigger(Child(*FWindow, "acSaveCapture"));
  ClearCaptureBuffer();
  Tick();
  FPrompts.Files = {{Path("p.pcapng")}};
  Trigger(Child(*FWindow, "acLoadCapture"));
  ASSERT_EQ(Model().rowCount(), 2);
  EXPECT_FALSE(list->isColumnHidden(gui::colProcess));
  EXPECT_EQ(Model().headerData(gui::colProcess, Qt::Horizontal, Qt::DisplayRole).toString(),
            "Process");
  EXPECT_EQ(Model().CellText(0, gui::colProcess), "curl (1234)");
  EXPECT_EQ(Model().CellText(1, gui::colProcess), "");
  // Its header sorts nothing.
  Header()->sectionClicked(gui::colProcess);
  EXPECT_FALSE(ArrowShown());
}

TEST_F(ListAndFilesTest, AnEmptyCaptureIsNotSaved) {
  Trigger(Child(*FWindow, "acSaveCapture"));
  EXPECT_EQ(FPrompts.LastText(), "There is no data in the current capture");
  EXPECT_EQ(FPrompts.Messages.last().Caption, "Tarnwick");
  EXPECT_EQ(FPrompts.Messages.last().Icon, QMessageBox::Information);
  EXPECT_TRUE(FPrompts.FileRequests.isEmpty());  // no file dialog, no file
}

TEST_F(ListAndFilesTest, AFileThatFailsToLoadIsNamedAndNotKeptInTheRecentFiles) {
  StoreSizes({1, 2});
  FPrompts.Files = {{Path("good.cap")}};
  Trigger(Child(*FWindow, "acSaveCapture"));
  WriteFile("capture.pcap", QByteArray("cap\x01\x01\x00\x00\x00", 8));
  QByteArray good;
  {
    QFile f(Path("good.cap"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    good = f.readAll();
  }
  WriteFile("cut.cap", good.left(good.size() - 5));  // the last record cut short

  gui::TMRUFiles* mru = FWindow->RecentCaptures();
  FPrompts.Files = {{Path("capture.pcap")}};
  Trigger(Child(*FWindow, "acLoadCapture"));
  EXPECT_EQ(FPrompts.LastText(),
            "Unable to load capture.pcap (Unsupported format or the file is corrupt)");
  EXPECT_EQ(FPrompts.Messages.last().Icon, QMessageBox::Critical);
  EXPECT_TRUE(mru->Files().isEmpty());

  // Frames read before the failure stay listed, but the file is not offered again.
  FPrompts.Files = {{Path("cut.cap")}};
  Trigger(Child(*FWindow, "acLoadCapture"));
  EXPECT_TRUE(FPrompts.LastText().startsWith("Unable to load cut.cap ("))
      << FPrompts.LastText().toStdString();
  EXPECT_EQ(Model().rowCount(), 1);
  EXPECT_TRUE(mru->Files().isEmpty());

  FWindow->OpenCommandLineFile(Path("capture.pcap"));
  EXPECT_TRUE(mru->Files().isEmpty());

  FPrompts.Files = {{Path("good.cap")}};
  Trigger(Child(*FWindow, "acLoadCapture"));
  EXPECT_EQ(mru->Files(), QStringList{Path("good.cap")});
}

TEST_F(ListAndFilesTest, ARecentFileChosenWhileFramesAreListedIsAppendedAndSaysSo) {
  StoreSizes({1, 2, 3});
  FPrompts.Files = {{Path("three.cap")}};
  Trigger(Child(*FWindow, "acSaveCapture"));
  gui::TMRUFiles* mru = FWindow->RecentCaptures();
  mru->Add(Path("three.cap"));
  ASSERT_EQ(mru->Entries().size(), 2);  // the separator and the file

  // Nothing is asked and nothing goes: the file's frames come after those listed.
  mru->Entries()[1]->trigger();
  EXPECT_TRUE(FPrompts.Messages.isEmpty()) << FPrompts.LastText().toStdString();
  EXPECT_EQ(Model().rowCount(), 6);
  EXPECT_EQ(FWindow->StatusMessage(), "three.cap: 3 frames appended after the 3 already listed");
  // Into an empty list it is a plain load.
  Trigger(Child(*FWindow, "acNewCapture"));
  mru->Entries()[1]->trigger();
  EXPECT_EQ(FWindow->StatusMessage(), "three.cap: 3 frames loaded");
  EXPECT_EQ(Model().rowCount(), 3);
}

}  // namespace

}  // namespace tw::test
