// "Traffic Flow Analysis": frames or bytes per second received by the window's adapter, sent by
// it, passing through it and broadcast, as four lines over the last 30 seconds, and a table of
// maxima, averages and totals. It counts its own live capture only.
#pragma once

#include <array>
#include <memory>

#include "core/analysis/traffic_flow.h"
#include "gui/analysis/analysis_window.h"

class QAction;
class QCategoryAxis;
class QChart;
class QLineSeries;
class QValueAxis;

namespace tw::gui {

class TAnalysisTrafficFlowForm : public TAnalysisWindow {
  Q_OBJECT

 public:
  TAnalysisTrafficFlowForm(const std::vector<TAdapterListItem>& adapters,
                           QWidget* parent = nullptr);

  QAction* acPackets = nullptr;
  QAction* acTraffic = nullptr;
  TTrafficFlow& Engine() { return *FEngine; }
  QLineSeries* Series(TFlowCategory category) const { return FSeries[category]; }
  QChart* Chart() const { return FChart; }
  // The left axis' labels as shown (the byte texts in the traffic view).
  QStringList LeftAxisLabels() const;
  // true: bytes per second; false: frames per second.
  bool DisplayModeData() const { return FDisplayModeData; }
  void SetDisplayModeData(bool bytes);

  void RefreshView() override;
  // One second: the engine's tick, a new point on each line, the table.
  void TimerTick();
  // Starts on an adapter whose MAC is `address` without opening it (tests feed frames).
  void StartCounting(const THWAddr& address);

 protected:
  void ClearStatistics() override {}
  void BeforeStart(const THNAdapterConfig& config) override;

 private:
  void ClearSeries();
  void UpdateLeftAxis();

  std::shared_ptr<TTrafficFlow> FEngine = std::make_shared<TTrafficFlow>();
  std::vector<std::vector<std::string>> FRows = TTrafficFlow::InitialTableRows();
  std::array<QLineSeries*, kFlowCategories> FSeries{};
  QChart* FChart = nullptr;
  QValueAxis* FAxisX = nullptr;
  QValueAxis* FAxisY = nullptr;
  QCategoryAxis* FAxisBytes = nullptr;
  bool FDisplayModeData = false;
};

}  // namespace tw::gui
