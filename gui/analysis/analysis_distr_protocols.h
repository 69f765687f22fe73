// "Protocol Distribution": frames and bytes per frame type, IP protocol, source port and
// destination port, one tab each, with the first five rows of the shown tab as a pie.
#pragma once

#include <memory>

#include "core/analysis/protocol_distribution.h"
#include "gui/analysis/analysis_window.h"

class QPieSeries;
class QTabBar;

namespace tw::gui {

class TAnalysisDistrProtocolsForm : public TAnalysisWindow {
  Q_OBJECT

 public:
  TAnalysisDistrProtocolsForm(const std::vector<TAdapterListItem>& adapters,
                              QWidget* parent = nullptr);

  QTabBar* tcProtocols = nullptr;
  TProtocolDistribution& Engine() { return *FEngine; }
  QPieSeries* Pie() const { return FPie; }
  // The table's tag: header clicks so far (odd: the next sort is descending).
  int SortTag() const { return FSortTag; }
  void ColumnClick(int column) override;
  void RefreshView() override;

 protected:
  void ClearStatistics() override { FEngine->Reset(); }
  void Rotate(int degrees) override;

 private:
  TProtoLevel Level() const;

  std::shared_ptr<TProtocolDistribution> FEngine = std::make_shared<TProtocolDistribution>();
  QPieSeries* FPie = nullptr;
  int FSortTag = 0;
  int FAngle = 0;
};

}  // namespace tw::gui
