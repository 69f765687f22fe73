// Pictures of the NetStat window, the adapter statistics window and the Merge/Split dialog for
// the documentation. Runs only when TW_SCREENSHOT_DIR names a folder (under xvfb-run).
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <filesystem>

#include "gui/files/merge_split_capture_form.h"
#include "gui/tools/adapter_stats_form.h"
#include "gui/tools/netstat_form.h"
#include "tests/common/test_support.h"
#include "tests/gui_tools/tool_prompts.h"
#include "tests/tools/own_sockets.h"

namespace tw::test {
namespace {

TEST(Screenshots, NetStatAdapterStatisticsAndMergeSplit) {
  const QString dir = qEnvironmentVariable("TW_SCREENSHOT_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "set TW_SCREENSHOT_DIR to take the pictures";
  // Both objects stay alive until the test ends, so they exist through all three pictures.
  TOwnSockets v4(4), v6(6);

  gui::TNetStatForm* netstat = gui::TNetStatForm::ShowInstance(nullptr);
  netstat->resize(780, 480);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(netstat));
  // A first sort by protocol, followed by a sort on column 0, sets the row order the picture
  // shows.
  netstat->ColumnClick(static_cast<int>(TNetStatColumn::Protocol));  // by protocol, then
  netstat->ColumnClick(0);  // by application again: equal names keep TCP before UDP
  // Only the first ESTABLISHED row is selected; if there is none, the window is pictured with no
  // selection.
  for (int r = 0; r < netstat->RowCount(); ++r)
    if (netstat->Row(r)->State == "ESTABLISHED") {
      netstat->lvNetStat->selectRow(r);
      break;
    }
  // Gives the event loop time to finish layout and painting before grab() renders the window.
  QTest::qWait(300);
  netstat->grab().save(dir + "/screenshot-netstat.png");
  netstat->close();

  gui::TFormAdapterStats* stats =
      gui::TFormAdapterStats::ShowInstance(nullptr, [] { return ReadInterfaceStatistics("lo"); });
  ASSERT_TRUE(QTest::qWaitForWindowExposed(stats));
  QTest::qWait(300);
  stats->grab().save(dir + "/screenshot-adapter-stats.png");
  stats->close();

  // The dialog's file choosers take their answers from these queues; each answer is queued just
  // before the click that asks for it.
  TToolPrompts prompts;
  gui::TMergeSplitCapture dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const std::filesystem::path sample = std::filesystem::path(TW_SOURCE_DIR) / "data/sample.pcap";
  prompts.FileLists.push_back({"/home/ana/captures/monday.cap", "/home/ana/captures/tuesday.pcapng",
                               QString::fromStdString(sample.string())});
  dialog.btnAdd->click();
  // Highlights the second of the three added entries in the merge list.
  dialog.ListBoxToMerge->setCurrentRow(1);
  QTest::qWait(200);
  dialog.grab().save(dir + "/screenshot-merge.png");
  // The second page is the one saved as the split picture.
  dialog.Pages->setCurrentIndex(1);
  prompts.Files.push_back({QString::fromStdString(sample.string()), 0});
  dialog.btnBrowse->click();
  QTest::qWait(200);
  dialog.grab().save(dir + "/screenshot-split.png");
}

}  // namespace
}  // namespace tw::test
