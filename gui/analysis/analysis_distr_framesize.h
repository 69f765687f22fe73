// "Packet Size Distribution": frames and bytes per captured frame length, one row and one bar
// per length. Start does not empty the statistics: a new capture adds to what the window holds.
#pragma once

#include <memory>

#include "core/analysis/size_distribution.h"
#include "gui/analysis/analysis_window.h"

class QChart;
class QLineSeries;
class QValueAxis;

namespace tw::gui {

class TAnalysisDistrFramesizesForm : public TAnalysisWindow {
  Q_OBJECT

 public:
  TAnalysisDistrFramesizesForm(const std::vector<TAdapterListItem>& adapters,
                               QWidget* parent = nullptr);

  TFrameSizeDistribution& Engine() { return *FEngine; }
  // The bars as (size, frames), in the order of their sizes.
  const std::vector<std::pair<uint16_t, uint64_t>>& Bars() const { return FBars; }
  QLineSeries* BarSeries() const { return FSeries; }
  // Shared by every frame-size window open at the same time.
  static TSizeSortKey SortKey() { return FSortKey; }
  static int SortDirection() { return FDirection; }
  static void ResetSortOrder() {
    FSortKey = ssFrames;
    FDirection = +1;
  }

  void ColumnClick(int column) override;
  void RefreshView() override;

 protected:
  void ClearStatistics() override { FEngine->Reset(); }

 private:
  std::shared_ptr<TFrameSizeDistribution> FEngine = std::make_shared<TFrameSizeDistribution>();
  std::vector<std::pair<uint16_t, uint64_t>> FBars;
  QChart* FChart = nullptr;
  QLineSeries* FSeries = nullptr;
  QValueAxis* FAxisX = nullptr;
  QValueAxis* FAxisY = nullptr;
  static TSizeSortKey FSortKey;
  static int FDirection;
};

}  // namespace tw::gui
