// The four analysis windows as a user drives them: a capture file loaded, tabs switched, columns
// clicked, layouts changed, the current capture processed, a live capture on lo reset while it
// runs, the table saved, a host handed to the address book.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QChart>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLegend>
#include <QLineSeries>
#include <QPieSeries>
#include <QSplitter>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QValueAxis>
#include <filesystem>

#include "core/analysis/stats_common.h"
#include "core/capture/ps_manager.h"
#include "core/files/session_file.h"
#include "core/shared/capture_list.h"
#include "core/shared/formatting.h"
#include "core/tools/address_book.h"
#include "gui/analysis/analysis_distr_framesize.h"
#include "gui/analysis/analysis_distr_protocols.h"
#include "gui/analysis/analysis_hosts_activity.h"
#include "gui/analysis/analysis_table_model.h"
#include "gui/analysis/analysis_traffic_flow.h"
#include "tests/analysis/analysis_frames.h"
#include "tests/common/test_support.h"
#include "tests/gui/gui_test_support.h"

namespace tw::test {
namespace {

QString Sample() {
  return QString::fromStdString(
      (std::filesystem::path(TW_SOURCE_DIR) / "data/sample.pcap").string());
}

QString Cell(const gui::TAnalysisWindow& w, int row, int column) {
  return w.Model()->index(row, column).data().toString();
}

int Rows(const gui::TAnalysisWindow& w) {
  return w.Model()->rowCount();
}

// Column `column` of every row read as numbers.
std::vector<int64_t> Numbers(const gui::TAnalysisWindow& w, int column) {
  std::vector<int64_t> values;
  for (int r = 0; r < Rows(w); ++r) values.push_back(Cell(w, r, column).toLongLong());
  return values;
}

void Feed(gui::TAnalysisWindow& w, const std::function<void(const uint8_t*, uint16_t)>& count,
          const TFrame& frame, int times = 1) {
  (void)w;
  for (int i = 0; i < times; ++i) count(frame.data(), static_cast<uint16_t>(frame.size()));
}

// The pie beside the table: its largest rows by the measure in column `measure`, largest first,
// each named with the table's percentage (column `percent`, or the share of the column's sum),
// and "Other" for the rest; the names are in the legend, not around the ring.
void ExpectPieOfTable(const gui::TAnalysisWindow& w, QPieSeries* pie, int measure, int percent) {
  std::vector<int64_t> values = Numbers(w, measure);
  std::vector<int64_t> sorted = values;
  std::sort(sorted.rbegin(), sorted.rend());
  int64_t sum = 0;
  for (int64_t v : values) sum += v;
  const int shown = static_cast<int>(std::min<size_t>(5, sorted.size()));
  ASSERT_GE(pie->count(), shown);
  int64_t other = 0;
  for (size_t i = 5; i < sorted.size(); ++i) other += sorted[i];
  ASSERT_EQ(pie->count(), shown + (other > 0 ? 1 : 0));
  for (int i = 0; i < shown; ++i) {
    const QPieSlice* slice = pie->slices()[i];
    EXPECT_EQ(slice->value(), double(sorted[static_cast<size_t>(i)])) << i;
    EXPECT_FALSE(slice->isLabelVisible());
    QStringList rows;
    for (int r = 0; r < Rows(w); ++r) {
      const int64_t value = values[static_cast<size_t>(r)];
      const QString share =
          percent >= 0 ? Cell(w, r, percent) : QString::fromStdString(PercentText(value, sum));
      if (value == sorted[static_cast<size_t>(i)]) rows << Cell(w, r, 0) + " " + share;
    }
    EXPECT_TRUE(rows.contains(slice->label())) << slice->label().toStdString();
  }
  if (other > 0) {
    EXPECT_EQ(pie->slices().last()->value(), double(other));
    EXPECT_TRUE(pie->slices().last()->label().startsWith("Other "));
  }
  EXPECT_TRUE(pie->chart()->legend()->isVisible());
}

TEST(ProtocolDistributionWindow, FileTabsSortingLayoutsResetAndSave) {
  TScriptedPrompts prompts;
  gui::TAnalysisDistrProtocolsForm w({});
  w.show();
  EXPECT_FALSE(w.acStartStop->isEnabled());  // no adapters
  EXPECT_TRUE(w.acProcessCapture->isVisible());
  EXPECT_EQ(w.tcProtocols->tabText(3), "Applications  (Destination)");

  // Load capture file: every format the program reads is offered.
  prompts.Files.push_back({Sample()});
  w.acLoadCapture->trigger();
  ASSERT_FALSE(prompts.FileRequests.isEmpty());
  EXPECT_TRUE(prompts.FileRequests.last().Filter.contains("*.pcapng"));
  EXPECT_TRUE(prompts.FileRequests.last().Filter.contains("*.snoop"));
  EXPECT_TRUE(prompts.Messages.isEmpty()) << prompts.LastText().toStdString();
  ASSERT_GT(Rows(w), 0);
  int64_t frames = 0;
  for (int64_t n : Numbers(w, 1)) frames += n;
  EXPECT_EQ(frames, 15);  // every frame of the file, once
  QStringList names;
  for (int r = 0; r < Rows(w); ++r) names << Cell(w, r, 0);
  EXPECT_TRUE(names.contains("Internet Protocol")) << names.join('|').toStdString();
  EXPECT_EQ(w.Pie()->count(), std::min(5, Rows(w)));

  // Tabs.
  w.tcProtocols->setCurrentIndex(plIp);
  EXPECT_EQ(Rows(w), static_cast<int>(w.Engine().Count(plIp)));
  EXPECT_EQ(w.Pie()->count(), std::min(5, Rows(w)));
  w.tcProtocols->setCurrentIndex(plDestinationPort);
  ASSERT_GT(Rows(w), 1);

  // Header clicks: ascending first, then each click reverses; the pie follows the order.
  w.ColumnClick(pcFrames);
  std::vector<int64_t> up = Numbers(w, 1);
  EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
  w.ColumnClick(pcFrames);
  std::vector<int64_t> down = Numbers(w, 1);
  EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend()));
  EXPECT_EQ(w.Pie()->slices().front()->value(), double(down.front()));
  w.ColumnClick(pcProtocol);  // third click: ascending again, by the texts shown
  EXPECT_LE(Cell(w, 0, 0), Cell(w, 1, 0));
  // Whatever the order, the pie is the table's largest rows with its percentages.
  ExpectPieOfTable(w, w.Pie(), 1, 2);
  w.tcProtocols->setCurrentIndex(plFrame);
  ExpectPieOfTable(w, w.Pie(), 1, 2);

  // Layouts: Grid Only and back keeps the chart's height; Chart Only hides the table.
  auto* splitter = static_cast<QSplitter*>(w.ChartPanel()->parentWidget());
  const int height = splitter->sizes().value(0);
  w.acGridOnly->trigger();
  EXPECT_FALSE(w.ChartPanel()->isVisible());
  EXPECT_TRUE(w.Table()->isVisible());
  w.acChartAndGrid->trigger();
  EXPECT_TRUE(w.ChartPanel()->isVisible());
  EXPECT_EQ(splitter->sizes().value(0), height);
  EXPECT_EQ(w.ChartHeight(), height);
  w.acChartOnly->trigger();
  EXPECT_TRUE(w.ChartPanel()->isVisible());
  EXPECT_FALSE(w.Table()->isVisible());
  w.acChartAndGrid->trigger();

  // Save output: the table as shown, as CSV.
  TTempDir dir;
  const QString csv = QString::fromStdString((dir / "protocols.csv").string());
  prompts.Files.push_back({csv, 3});
  w.acSaveOutput->trigger();
  QFile file(csv);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray written = file.readAll();
  EXPECT_TRUE(written.startsWith("Protocol,Frames,Percent,Traffic\r\n"));
  EXPECT_EQ(written.count("\r\n"), Rows(w) + 1);
  // Port names with commas are quoted, so the file reads back as the table.
  const TExportTable shown = w.OutputTable();
  ASSERT_EQ(shown.Rows.size(), size_t(Rows(w)));
  EXPECT_EQ(QString::fromStdString(shown.Rows[0][0]), Cell(w, 0, 0));
  EXPECT_EQ(written.toStdString(), TableToCsv(shown, ','));
  // The dialog offers each format once by its caption.
  EXPECT_EQ(gui::QtNameFilters(prompts.FileRequests.last().Filter),
            (QStringList{"MS Word (*.rtf)", "HTML (*.htm)", "Plain text (*.txt)", "CSV (*.csv)"}));
  // The extension typed wins over the filter left at "MS Word": "pd.csv" is a CSV file.
  const QString typed = QString::fromStdString((dir / "pd.csv").string());
  prompts.Files.push_back({typed, 0});
  w.acSaveOutput->trigger();
  QFile typedFile(typed);
  ASSERT_TRUE(typedFile.open(QIODevice::ReadOnly));
  EXPECT_EQ(typedFile.readAll().toStdString(), TableToCsv(w.OutputTable(), ','));

  // Reset empties every tab and the pie.
  w.acReset->trigger();
  EXPECT_EQ(Rows(w), 0);
  EXPECT_EQ(w.Pie()->count(), 0);
  w.tcProtocols->setCurrentIndex(plFrame);
  EXPECT_EQ(Rows(w), 0);

  // A file that does not load says so and keeps the window usable.
  prompts.Files.push_back({QString::fromStdString((dir / "missing.pcap").string())});
  w.acLoadCapture->trigger();
  EXPECT_TRUE(prompts.LastText().startsWith("Unable to load missing.pcap"))
      << prompts.LastText().toStdString();
}

TEST(ProtocolDistributionWindow, ProcessDataFromTheCurrentCapture) {
  TScriptedPrompts prompts;
  ClearCaptureBuffer();
  gui::TAnalysisDistrProtocolsForm w({});
  w.acProcessCapture->trigger();
  ASSERT_EQ(prompts.Messages.size(), 1);
  EXPECT_EQ(prompts.Messages[0].Text, "There is no data in the current capture");
  EXPECT_EQ(prompts.Messages[0].Caption, "Tarnwick");
  EXPECT_EQ(prompts.Messages[0].Icon, QMessageBox::Information);

  ASSERT_TRUE(SessionLoad(Sample().toStdString(), stMainSession).Ok);
  w.acProcessCapture->trigger();
  EXPECT_EQ(prompts.Messages.size(), 1);
  EXPECT_EQ(w.Engine().TotalFrames(plFrame), 15);
  // A second pass starts from zero: the statistics come from one source.
  w.acProcessCapture->trigger();
  EXPECT_EQ(w.Engine().TotalFrames(plFrame), 15);
  ClearCaptureBuffer();
}

TEST(HostActivityWindow, TabsSortingAndSaveToAddressBook) {
  TScriptedPrompts prompts;
  gui::TAnalysisHostsActivityForm w({});
  w.show();
  std::vector<TBookItem> proposals;
  w.AddEntry = [&](QWidget*, const TBookItem& item) {
    proposals.push_back(item);
    return true;
  };
  auto count = [&](const uint8_t* b, uint16_t n) { w.Engine().CountFrame(b, n); };
  TFrameRecipe a;  // 10.0.0.1 -> 10.0.0.2, three frames of 100 bytes
  a.Length = 100;
  Feed(w, count, MakeFrame(a), 3);
  TFrameRecipe b;  // 10.0.0.3 -> 10.0.0.2, one frame
  b.IpSrc[3] = 3;
  b.MacSrc[5] = 0x66;
  Feed(w, count, MakeFrame(b));
  w.RefreshView();

  w.tcHosts->setCurrentIndex(htSendersIP);
  ASSERT_EQ(Rows(w), 3);
  // The first click on "Packets" orders by decreasing packets, the second by increasing.
  w.ColumnClick(1);
  EXPECT_EQ(Cell(w, 0, 0), "10.0.0.1");
  EXPECT_EQ(Cell(w, 0, 1), "3");
  EXPECT_EQ(Cell(w, 0, 2), "300 B");
  w.ColumnClick(1);
  EXPECT_EQ(Cell(w, 0, 1), "0");
  w.tcHosts->setCurrentIndex(htReceiversIP);
  ASSERT_EQ(w.Pie()->count(), 1);  // hosts that received nothing make no slice
  EXPECT_EQ(w.Pie()->slices()[0]->label(), "10.0.0.2 100.0%");

  // Seven more senders, host .10+i sending i+1 frames: "Top hosts" shows the most active five
  // and the rest as "Other", while the table is sorted by increasing packets.
  for (int i = 0; i < 7; ++i) {
    TFrameRecipe more;
    more.IpSrc[3] = static_cast<uint8_t>(10 + i);
    more.MacSrc[5] = static_cast<uint8_t>(0x70 + i);
    Feed(w, count, MakeFrame(more), i + 1);
  }
  w.tcHosts->setCurrentIndex(htSendersIP);
  w.RefreshView();
  EXPECT_EQ(Cell(w, 0, 1), "0");
  ExpectPieOfTable(w, w.Pie(), 1, -1);
  QStringList labels;
  for (const QPieSlice* slice : w.Pie()->slices()) labels << slice->label();
  ASSERT_EQ(labels.size(), 6);
  EXPECT_EQ(labels.mid(0, 4), (QStringList{"10.0.0.16 21.88%", "10.0.0.15 18.75%",
                                           "10.0.0.14 15.63%", "10.0.0.13 12.5%"}));
  EXPECT_TRUE(labels[4] == "10.0.0.1 9.38%" || labels[4] == "10.0.0.12 9.38%")
      << labels[4].toStdString();
  EXPECT_EQ(labels[5], "Other 21.88%");

  // The pop-up's "Save to address book..." shows only with a row selected.
  w.Table()->clearSelection();
  w.PreparePopup();
  EXPECT_FALSE(w.acSaveToAddressBook->isVisible());
  for (int r = 0; r < Rows(w); ++r)
    if (Cell(w, r, 0) == "10.0.0.2") w.Table()->selectRow(r);
  w.PreparePopup();
  EXPECT_TRUE(w.acSaveToAddressBook->isVisible());
  w.acSaveToAddressBook->trigger();
  w.tcHosts->setCurrentIndex(htSendersMAC);
  for (int r = 0; r < Rows(w); ++r)
    if (Cell(w, r, 0) == "001122334455") w.Table()->selectRow(r);
  w.acSaveToAddressBook->trigger();
  ASSERT_EQ(proposals.size(), 2u);
  EXPECT_EQ(TIPAddr::FromV4Stored(proposals[0].FIP).Text(), "10.0.0.2");
  EXPECT_TRUE(proposals[0].FMAC.IsZero());
  EXPECT_EQ(proposals[1].FMAC.HexText(), "001122334455");
  EXPECT_EQ(proposals[1].FIP, 0u);

  TBookItem item;
  EXPECT_TRUE(gui::TAnalysisHostsActivityForm::ProposalOf("00-1A-2B-3C-4D-5E", item));
  EXPECT_EQ(item.FMAC.HexText(), "001A2B3C4D5E");
  EXPECT_FALSE(gui::TAnalysisHostsActivityForm::ProposalOf("0.0.0.0", item));
  EXPECT_FALSE(gui::TAnalysisHostsActivityForm::ProposalOf("2001::1", item));
}

// A raw IP capture (link type 101): two IPv4 datagrams of 46 and 60 bytes, as libpcap writes
// them.
QString WriteRawIpCapture(const std::filesystem::path& dir) {
  auto le32 = [](QByteArray& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.append(static_cast<char>(v >> (8 * i)));
  };
  QByteArray file;
  le32(file, 0xA1B2C3D4);
  le32(file, 0x00040002);  // version 2.4
  le32(file, 0);
  le32(file, 0);
  le32(file, 65535);
  le32(file, 101);
  for (size_t length : {60, 74}) {
    TFrameRecipe r;
    r.Protocol = 17;
    r.Length = length;
    const TFrame ethernet = MakeFrame(r);
    le32(file, 1700000000);
    le32(file, 0);
    le32(file, static_cast<uint32_t>(length - 14));
    le32(file, static_cast<uint32_t>(length - 14));
    file.append(reinterpret_cast<const char*>(ethernet.data()) + 14,
                static_cast<qsizetype>(length - 14));
  }
  const QString path = QString::fromStdString((dir / "raw.pcap").string());
  QFile out(path);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(file);
  return path;
}

// Frames of a link without an Ethernet header count as the file holds them, whether the windows
// load the file or process the capture it was loaded into: the sizes are the datagrams', and the
// Ethernet header made for them names no host.
TEST(AnalysisWindows, FramesOfAnotherLinkCountAsTheFileHoldsThem) {
  TScriptedPrompts prompts;
  TTempDir dir;
  const QString file = WriteRawIpCapture(dir.Path());
  gui::TAnalysisHostsActivityForm hosts({});
  gui::TAnalysisDistrFramesizesForm sizes({});
  hosts.show();
  sizes.show();
  auto check = [&](const char* source) {
    SCOPED_TRACE(source);
    hosts.tcHosts->setCurrentIndex(htCombinedMAC);
    EXPECT_EQ(Rows(hosts), 0);
    hosts.tcHosts->setCurrentIndex(htCombinedIP);
    ASSERT_EQ(Rows(hosts), 2);
    EXPECT_EQ(Cell(hosts, 0, 2), "106 B");
    ASSERT_EQ(Rows(sizes), 2);
    QStringList sized = {Cell(sizes, 0, 0), Cell(sizes, 1, 0)};
    sized.sort();
    EXPECT_EQ(sized, (QStringList{"46", "60"}));
  };
  prompts.Files = {{file}, {file}};
  hosts.acLoadCapture->trigger();
  sizes.acLoadCapture->trigger();
  check("Load capture file");

  // The same file in the main list, then "Process data from the current capture".
  ClearCaptureBuffer();
  ASSERT_TRUE(SessionLoad(file.toStdString(), stMainSession).Ok);
  hosts.ResetStatistics();
  sizes.ResetStatistics();
  hosts.acProcessCapture->trigger();
  sizes.acProcessCapture->trigger();
  check("Process data from the current capture");
  EXPECT_TRUE(prompts.Messages.isEmpty()) << prompts.LastText().toStdString();
  ClearCaptureBuffer();
}

TEST(TrafficFlowWindow, LinesTableAndTheTrafficView) {
  TScriptedPrompts prompts;
  gui::TAnalysisTrafficFlowForm w({});
  EXPECT_FALSE(w.acLoadCapture->isVisible());
  EXPECT_FALSE(w.acProcessCapture->isVisible());
  EXPECT_EQ(Cell(w, 0, 0), "Maximum flow (frames/s)");
  EXPECT_EQ(Cell(w, 4, 1), "0 bytes/s");
  TFrameRecipe in;  // to the adapter
  const THWAddr own = THWAddr::Create(in.MacDst);
  w.StartCounting(own);
  auto count = [&](const uint8_t* b, uint16_t n) { w.Engine().CountFrame(b, n); };
  in.Length = 1024;
  Feed(w, count, MakeFrame(in), 30);
  w.TimerTick();
  QLineSeries* incoming = w.Series(fcIncoming);
  ASSERT_EQ(incoming->count(), 30);
  EXPECT_EQ(incoming->at(29).y(), 30);
  EXPECT_EQ(incoming->at(29).x(), 30);
  EXPECT_EQ(incoming->property("category").toInt(), 1);
  EXPECT_EQ(w.Series(fcThrough)->color(), QColor(0x80, 0x40, 0x00));
  EXPECT_EQ(Cell(w, 0, 1), "30");
  EXPECT_EQ(Cell(w, 1, 1), "30");  // 30 frames in the one second there was
  EXPECT_EQ(Cell(w, 5, 5), "30.00 KB");

  // Traffic view: new points carry bytes, the left axis shows byte texts and loses its title.
  w.acTraffic->trigger();
  Feed(w, count, MakeFrame(in), 2);
  w.TimerTick();
  EXPECT_EQ(incoming->at(29).y(), 2048);
  EXPECT_EQ(incoming->at(28).y(), 30);  // points already drawn stay as they were
  const QStringList labels = w.LeftAxisLabels();
  EXPECT_TRUE(labels.contains("0 B"));
  for (const QString& label : labels) EXPECT_TRUE(label.endsWith("B")) << label.toStdString();

  // Starting again clears each line to 30 zero points.
  w.StartCounting(own);
  ASSERT_EQ(incoming->count(), 30);
  for (const QPointF& p : incoming->points()) EXPECT_EQ(p.y(), 0);
  EXPECT_EQ(Cell(w, 2, 1), "0");
}

TEST(PacketSizeWindow, RowsBarsAndTheSharedSortOrder) {
  TScriptedPrompts prompts;
  gui::TAnalysisDistrFramesizesForm::ResetSortOrder();
  gui::TAnalysisDistrFramesizesForm w({}), other({});
  const TFrame small(60, 0), large(1514, 0);
  auto count = [&](const uint8_t* b, uint16_t n) { w.Engine().CountFrame(b, n); };
  Feed(w, count, small, 3);
  Feed(w, count, large);
  w.RefreshView();
  ASSERT_EQ(Rows(w), 2);
  EXPECT_EQ(QStringList({Cell(w, 0, 0), Cell(w, 0, 1), Cell(w, 0, 2)}).join('|'), "60|3|180 B");
  EXPECT_EQ(QStringList({Cell(w, 1, 0), Cell(w, 1, 1), Cell(w, 1, 2)}).join('|'), "1514|1|1.48 KB");
  EXPECT_EQ(w.Bars(), (std::vector<std::pair<uint16_t, uint64_t>>{{60, 3}, {1514, 1}}));
  // A first click on "Frames" lists the least frequent size first; the order is shared.
  w.ColumnClick(1);
  EXPECT_EQ(Cell(w, 0, 0), "1514");
  EXPECT_EQ(gui::TAnalysisDistrFramesizesForm::SortDirection(), -1);
  other.ColumnClick(1);
  EXPECT_EQ(gui::TAnalysisDistrFramesizesForm::SortDirection(), +1);
  w.RefreshView();
  EXPECT_EQ(Cell(w, 0, 0), "60");
  gui::TAnalysisDistrFramesizesForm::ResetSortOrder();
}

TEST(PacketSizeWindow, AnEmptyChartsScaleIsWholeNumbers) {
  TScriptedPrompts prompts;
  gui::TAnalysisDistrFramesizesForm w({});
  w.show();
  // The quantity axis ticks at whole numbers: empty it reads 0 and 1, not "1,0,0,0,0,0".
  auto ticks = [&] {
    QValueAxis* axis = nullptr;
    for (QAbstractAxis* a : w.BarSeries()->attachedAxes())
      if (a->orientation() == Qt::Vertical) axis = qobject_cast<QValueAxis*>(a);
    std::vector<double> values;
    if (!axis) return values;
    for (int i = 0; i < axis->tickCount(); ++i)
      values.push_back(axis->min() + i * (axis->max() - axis->min()) / (axis->tickCount() - 1));
    return values;
  };
  w.RefreshView();
  EXPECT_EQ(ticks(), (std::vector<double>{0, 1}));
  for (int frames : {1, 3, 7, 40}) {
    const TFrame frame(60, 0);
    for (int i = 0; i < frames; ++i) w.Engine().CountFrame(frame.data(), 60);
    w.RefreshView();
    const std::vector<double> values = ticks();
    ASSERT_GE(values.size(), 2u);
    for (double v : values) EXPECT_EQ(v, std::round(v)) << frames;
    EXPECT_GE(values.back(), double(w.Bars()[0].second)) << frames;
    w.acReset->trigger();
  }
}

TEST(AnalysisWindows, OpenWideEnoughForTheirToolBarAndTabs) {
  TScriptedPrompts prompts;
  gui::TAnalysisDistrProtocolsForm protocols({});
  gui::TAnalysisHostsActivityForm hosts({});
  gui::TAnalysisTrafficFlowForm flow({});
  gui::TAnalysisDistrFramesizesForm sizes({});
  for (gui::TAnalysisWindow* w :
       std::initializer_list<gui::TAnalysisWindow*>{&protocols, &hosts, &flow, &sizes}) {
    SCOPED_TRACE(w->windowTitle().toStdString());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // Every action of the tool bar has its button shown, none behind the overflow arrow.
    for (QAction* a : w->ToolBar()->actions()) {
      QWidget* button = w->ToolBar()->widgetForAction(a);
      if (button && a->isVisible()) {
        EXPECT_TRUE(button->isVisible()) << a->text().toStdString();
      }
    }
    auto* more = w->ToolBar()->findChild<QToolButton*>("qt_toolbar_ext_button");
    EXPECT_TRUE(!more || !more->isVisible());
    // The tabs all show without scrolling.
    if (auto* tabs = w->findChild<QTabBar*>()) {
      EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), tabs->width());
      EXPECT_EQ(tabs->tabAt(QPoint(1, tabs->height() / 2)), 0);
    }
    EXPECT_GE(w->height(), 560);
  }
}

// The windows' own capture on lo, beside nothing else: counting, Reset while it runs (counting
// goes on from zero), Stop.
TEST(AnalysisWindowsLive, ResetDuringACaptureOnLoopback) {
  if (geteuid() != 0) GTEST_SKIP() << "live capture test skipped: it needs root";
  TScriptedPrompts prompts;
  THNPSManager manager;
  ASSERT_EQ(manager.Initialize(), 0);
  const std::vector<TAdapterListItem> items = AdapterListItems(manager.AdapterConfigs());
  int lo = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Config->Name() == "lo") lo = static_cast<int>(i);
  ASSERT_GE(lo, 0);
  gui::TAnalysisDistrProtocolsForm w(items);
  w.cmbIfList->setCurrentIndex(lo);
  w.acStartStop->trigger();
  ASSERT_TRUE(w.Capturing()) << prompts.LastText().toStdString();
  EXPECT_EQ(w.acStartStop->text(), "Stop");
  EXPECT_FALSE(w.cmbIfList->isEnabled());

  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(48555);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto sendSome = [&] {
    for (int i = 0; i < 5; ++i)
      sendto(sock, "tarnwick17", 10, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  auto portCount = [&] {
    for (const TProtoItem& item : w.Engine().Rows(plDestinationPort))
      if (item.Proto == 48555) return item.Frames;
    return int64_t(0);
  };
  sendSome();
  EXPECT_TRUE(QTest::qWaitFor([&] { return portCount() >= 5; }, 5000));
  w.acReset->trigger();
  EXPECT_EQ(Rows(w), 0);
  sendSome();
  EXPECT_TRUE(QTest::qWaitFor([&] { return portCount() >= 5; }, 5000));
  EXPECT_EQ(portCount(), 5);
  QTest::qWait(1100);  // the timer's refresh shows them
  EXPECT_GT(Rows(w), 0);
  close(sock);

  w.acStartStop->trigger();
  EXPECT_FALSE(w.Capturing());
  EXPECT_EQ(w.acStartStop->text(), "Start");
  EXPECT_TRUE(w.cmbIfList->isEnabled());
}

// Live frames reach the engine in batches (a full batch, then what is left at the end of each
// read from the kernel): every frame sent is counted while the capture still runs, none held back.
TEST(AnalysisWindowsLive, EveryFrameSentOnLoopbackIsCounted) {
  if (geteuid() != 0) GTEST_SKIP() << "live capture test skipped: it needs root";
  TScriptedPrompts prompts;
  THNPSManager manager;
  ASSERT_EQ(manager.Initialize(), 0);
  const std::vector<TAdapterListItem> items = AdapterListItems(manager.AdapterConfigs());
  int lo = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Config->Name() == "lo") lo = static_cast<int>(i);
  ASSERT_GE(lo, 0);
  gui::TAnalysisDistrProtocolsForm w(items);
  w.cmbIfList->setCurrentIndex(lo);
  w.acStartStop->trigger();
  ASSERT_TRUE(w.Capturing()) << prompts.LastText().toStdString();

  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(48517);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto portCount = [&] {
    for (const TProtoItem& item : w.Engine().Rows(plDestinationPort))
      if (item.Proto == 48517) return item.Frames;
    return int64_t(0);
  };
  // More than one batch, then a few more after a pause (a batch of their own).
  int sent = 0;
  for (int i = 0; i < 300; ++i)
    sent += sendto(sock, "tarnwick17", 10, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == 10;
  EXPECT_TRUE(QTest::qWaitFor([&] { return portCount() >= sent; }, 5000));
  for (int i = 0; i < 3; ++i)
    sent += sendto(sock, "tarnwick17", 10, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == 10;
  EXPECT_TRUE(QTest::qWaitFor([&] { return portCount() >= sent; }, 5000));
  EXPECT_EQ(sent, 303);
  EXPECT_EQ(portCount(), sent);
  EXPECT_TRUE(w.Capturing());
  close(sock);
  w.acStartStop->trigger();
  EXPECT_FALSE(w.Capturing());
  EXPECT_EQ(portCount(), sent);
}

}  // namespace
}  // namespace tw::test
