// The refresh of an analysis window whose table shows 65,536 rows (every destination port), on
// the offscreen platform: the pie, the row count and the visible rows painted.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabBar>
#include <QTableView>
#include <vector>

#include "gui/analysis/analysis_distr_protocols.h"

namespace {

// One 60-byte IPv4 UDP frame is counted once per destination port. Bytes 36-37 hold that port (14
// + 20 + 2), so the engine ends up with 65,536 distinct ports. Only the body of the state loop is
// timed.
void BM_ProtocolWindowRefresh65536Rows(benchmark::State& state) {
  tw::gui::TAnalysisDistrProtocolsForm window({});
  window.resize(720, 600);
  window.show();
  std::vector<uint8_t> frame(60, 0);
  frame[12] = 0x08;
  frame[14] = 0x45;
  frame[23] = 17;
  for (uint32_t port = 0; port < 65536; ++port) {
    frame[36] = static_cast<uint8_t>(port >> 8);
    frame[37] = static_cast<uint8_t>(port);
    window.Engine().CountFrame(frame.data(), 60);
  }
  // This switches to the destination-port tab. processEvents then handles the queued events before
  // timing starts.
  window.tcProtocols->setCurrentIndex(tw::plDestinationPort);
  QApplication::processEvents();
  for (auto _ : state) {
    window.RefreshView();
    // repaint() paints the visible rows synchronously, so painting falls inside the timed
    // iteration.
    window.Table()->viewport()->repaint();
  }
  // Records how many rows the model actually exposes after the refresh.
  state.counters["rows"] = window.Table()->model()->rowCount();
}
BENCHMARK(BM_ProtocolWindowRefresh65536Rows)->Unit(benchmark::kMillisecond);

void BM_ProtocolWindowSortAndRefresh65536Rows(benchmark::State& state) {
  tw::gui::TAnalysisDistrProtocolsForm window({});
  window.resize(720, 600);
  window.show();
  std::vector<uint8_t> frame(60, 0);
  frame[12] = 0x08;
  frame[14] = 0x45;
  frame[23] = 17;
  for (uint32_t port = 0; port < 65536; ++port) {
    frame[36] = static_cast<uint8_t>(port >> 8);
    frame[37] = static_cast<uint8_t>(port);
    window.Engine().CountFrame(frame.data(), 60);
  }
  window.tcProtocols->setCurrentIndex(tw::plDestinationPort);
  QApplication::processEvents();
  for (auto _ : state) {
    // Each iteration clicks the same column again, so repeated sorts are measured.
    window.ColumnClick(tw::pcProtocol);  // sorts by the port names, then refreshes
    window.Table()->viewport()->repaint();
  }
}
BENCHMARK(BM_ProtocolWindowSortAndRefresh65536Rows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The platform variable must be set before QApplication is constructed, because the platform is
  // chosen then.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
