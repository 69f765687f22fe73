// Pictures of the Capture and Data Flows pages for the documentation: a byte clicked in the hex
// view with its node selected and its range in the status bar, the filter in use named there and
// in the title, the packet list's menu, and the frame's TCP session with its bytes marked. Runs
// only when TW_SCREENSHOT_DIR names a folder (under xvfb-run, with the corpus beside).
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTabWidget>

#include "core/filter/filter.h"
#include "tests/common/test_support.h"
#include "tests/gui_window/shell_fixture.h"

namespace tw::test {

namespace {

class Screenshots : public ShellWindowTest {};

TEST_F(Screenshots, CaptureAndDataFlowsPages) {
  QString dir = qEnvironmentVariable("TW_SCREENSHOT_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "set TW_SCREENSHOT_DIR to take the pictures";
  TW_SKIP_WITHOUT_CORPUS();
  FWindow->resize(1280, 800);
  FWindow->move(0, 0);
  FWindow->OpenCommandLineFile(
      QString::fromStdString((CorpusDir() / "app/http/zeek__bro.org.pcap").string()));
  QTest::qWait(300);
  // A filter of the web's port, as a user keeps one for the next capture.
  TTempDir filters;
  {
    TFilter web;
    web.Ports().Add(80);
    web.SaveToFile((filters / "web.xml").string());
  }
  ASSERT_TRUE(FWindow->ApplyFilterFile(QString::fromStdString((filters / "web.xml").string())));
  // The browser's request: a click on its first payload byte selects the node that holds it.
  ASSERT_TRUE(FWindow->SelectRow(3));
  gui::THexView* hex = Child<gui::THexView>(*FWindow, "FHexView");
  QRect cell = hex->CellRect(48, gui::THexView::TColumn::Hex);  // the TCP window
  QTest::mouseClick(hex->viewport(), Qt::LeftButton, {}, cell.center() - QPoint(2, 0));
  QTest::qWait(300);
  ASSERT_TRUE(FWindow->NodeRangeText().startsWith("Offset"));
  // The packet list's menu, open on the row (the status bar keeps the node's range).
  QMenu* menu = Child<QMenu>(*FWindow, "ListContextMenu");
  QRect row = Child<QTableView>(*FWindow, "lvMainView")->visualRect(Model().index(3, colProtocol));
  menu->popup(Child<QTableView>(*FWindow, "lvMainView")->viewport()->mapToGlobal(row.center()));
  QTest::qWait(500);
  QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  screen.copy(FWindow->frameGeometry()).save(dir + "/screenshot-capture.png");
  menu->hide();

  // The server's first answer segment, shown in its session.
  ASSERT_TRUE(FWindow->SelectRow(5));
  Trigger(Child(*FWindow, "acShowTcpSession"));
  QTest::qWait(1500);  // host names, if a name server answers
  ASSERT_EQ(FWindow->CurrentPage(), gui::TMainPage::DataFlows);
  FWindow->grab().save(dir + "/screenshot-dataflows.png");
}

}  // namespace

}  // namespace tw::test
