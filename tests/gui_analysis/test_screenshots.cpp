// Pictures of the four analysis windows for the documentation. Runs only when TW_SCREENSHOT_DIR
// names a folder (under xvfb-run).
#include <gtest/gtest.h>

#include <QTabBar>
#include <QTest>
#include <filesystem>

#include "gui/analysis/analysis_distr_framesize.h"
#include "gui/analysis/analysis_distr_protocols.h"
#include "gui/analysis/analysis_hosts_activity.h"
#include "gui/analysis/analysis_traffic_flow.h"
#include "tests/analysis/analysis_frames.h"
#include "tests/common/test_support.h"
#include "tests/gui/gui_test_support.h"

namespace tw::test {
namespace {

// Uses the corpus capture when a corpus folder is set and the file is in it; otherwise it falls
// back to data/sample.pcap under the source tree, so the pictures can still be taken without a
// corpus.
QString Capture() {
  const std::filesystem::path corpus = CorpusDir() / "app/http/zeek__bro.org.pcap";
  if (!CorpusDir().empty() && std::filesystem::exists(corpus))
    return QString::fromStdString(corpus.string());
  return QString::fromStdString(
      (std::filesystem::path(TW_SOURCE_DIR) / "data/sample.pcap").string());
}

void Shoot(QWidget& w, const QString& name) {
  w.show();  // at the size the window opens with
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::qWait(300);
  // The picture is written into the folder named by TW_SCREENSHOT_DIR under the given file name,
  // so that folder must already exist.
  w.grab().save(qEnvironmentVariable("TW_SCREENSHOT_DIR") + "/" + name);
}

TEST(Screenshots, AnalysisWindows) {
  if (qEnvironmentVariable("TW_SCREENSHOT_DIR").isEmpty())
    GTEST_SKIP() << "set TW_SCREENSHOT_DIR to take the pictures";
  TScriptedPrompts prompts;
  const std::vector<TAdapterListItem> adapters;

  gui::TAnalysisDistrProtocolsForm protocols(adapters);
  ASSERT_TRUE(protocols.LoadCaptureFile(Capture()));
  protocols.tcProtocols->setCurrentIndex(plDestinationPort);
  protocols.ColumnClick(pcFrames);
  protocols.ColumnClick(pcFrames);
  Shoot(protocols, "screenshot-analysis-protocols.png");

  gui::TAnalysisHostsActivityForm hosts(adapters);
  // A capture of many stations, IPv4 and IPv6.
  const std::filesystem::path many =
      CorpusDir() / "formats/netmon/ms-prot-od-netcaps__MS-CCROD_Example1.cap";
  // Same fallback as Capture(): without the many-station capture, the hosts window shows the
  // ordinary one.
  ASSERT_TRUE(hosts.LoadCaptureFile(!CorpusDir().empty() && std::filesystem::exists(many)
                                        ? QString::fromStdString(many.string())
                                        : Capture()));
  hosts.tcHosts->setCurrentIndex(htCombinedIP);
  hosts.ColumnClick(1);
  hosts.RefreshView();
  Shoot(hosts, "screenshot-analysis-hosts.png");

  gui::TAnalysisTrafficFlowForm flow(adapters);
  TFrameRecipe in, out, through, broadcast;
  // The out frames come from the station the window counts (in's destination), and their
  // destination ends in 0x42.
  std::memcpy(out.MacSrc, in.MacDst, 6);
  out.MacDst[5] = 0x42;
  // Changing the last destination byte means through frames are not addressed to the counted
  // station.
  through.MacDst[5] = 0x77;
  std::memset(broadcast.MacDst, 0xFF, 6);
  // The counted station is the destination MAC of the in recipe, so in frames arrive at it and out
  // frames leave it.
  flow.StartCounting(THWAddr::Create(in.MacDst));
  // Thirty ticks of made-up traffic whose counts wobble from second to second. For example, second
  // 3 gives in 40 + 21 % 25 = 61 frames, out 25 + 33 % 17 = 41, through 8 + 15 % 9 = 14 and
  // broadcast 3 + 3 % 4 = 6.
  for (int second = 0; second < 30; ++second) {
    auto feed = [&](TFrameRecipe recipe, size_t length, int frames) {
      recipe.Length = length;
      const TFrame f = MakeFrame(recipe);
      // The same built frame is counted many times; its size must fit the uint16_t the engine
      // takes.
      for (int i = 0; i < frames; ++i) flow.Engine().CountFrame(f.data(), uint16_t(f.size()));
    };
    feed(in, 1200, 40 + (second * 7) % 25);
    feed(out, 400, 25 + (second * 11) % 17);
    feed(through, 200, 8 + (second * 5) % 9);
    feed(broadcast, 60, 3 + second % 4);
    flow.TimerTick();
  }
  Shoot(flow, "screenshot-analysis-flow.png");

  gui::TAnalysisDistrFramesizesForm sizes(adapters);
  ASSERT_TRUE(sizes.LoadCaptureFile(Capture()));
  Shoot(sizes, "screenshot-analysis-sizes.png");
}

}  // namespace
}  // namespace tw::test
