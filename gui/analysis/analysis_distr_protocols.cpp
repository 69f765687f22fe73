/*
 * Shows frame counts per protocol on four tabs, and the engine keeps each tab's level separately.
 * The current tab's index becomes the level passed to the engine for row texts, pie slices, counts
 * and sorting. Changing the tab refreshes the view. The batch entry feeds captured frames to the
 * shared engine through its filter, and RefreshView refills the pie and resets the table's row
 * count.
 */
#include "gui/analysis/analysis_distr_protocols.h"

#include <QChartView>
#include <QPieSeries>
#include <QTabBar>

#include "core/files/session_file.h"
#include "gui/analysis/analysis_pie.h"
#include "gui/analysis/analysis_table_model.h"

namespace tw::gui {

TAnalysisDistrProtocolsForm::TAnalysisDistrProtocolsForm(
    const std::vector<TAdapterListItem>& adapters, QWidget* parent)
    : TAnalysisWindow(tr("Protocol Distribution"), adapters,
                      {.Sources = true,
                       .Rotation = true,
                       .StartResets = true,
                       .Layouts = true,
                       .Target = stDistrProtos},
                      parent) {
  tcProtocols = new QTabBar(this);
  tcProtocols->setExpanding(false);
  for (const char* caption : {"Ethernet Frames", "Internet Protocol Frames (IP)",
                              "Applications  (Source)", "Applications  (Destination)"})
    tcProtocols->addTab(QString::fromLatin1(caption));
  SetTopWidget(tcProtocols);
  SetChart(MakePieChart(tr("Top protocols"), FPie, this));
  SetTable(
      {tr("Protocol"), tr("Frames"), tr("Percent"), tr("Traffic")}, {220, 100, 80, 80},
      [this](int row, std::vector<QString>& texts) {
        std::array<std::string, 4> t;
        // Level() is read for each row, so the table always follows the current tab.
        if (!FEngine->RowTexts(Level(), static_cast<size_t>(row), t)) return false;
        for (size_t c = 0; c < 4; ++c) texts[c] = QString::fromStdString(t[c]);
        return true;
      },
      1);
  auto entry = FEngine;
  SetBatchEntry([entry](TAnalysisFrames frames) { entry->CountFrames(frames); },
                &FEngine->Filter());
  connect(tcProtocols, &QTabBar::currentChanged, this, [this] { RefreshView(); });
  RefreshView();
}

TProtoLevel TAnalysisDistrProtocolsForm::Level() const {
  // currentIndex is -1 when the bar has no current tab; the clamp turns that into level 0.
  return static_cast<TProtoLevel>(std::max(0, tcProtocols->currentIndex()));
}

void TAnalysisDistrProtocolsForm::ColumnClick(int column) {
  // The first click sorts ascending; every further click, on any column, reverses.
  FEngine->Sort(Level(), static_cast<TProtoColumn>(column), FSortTag % 2 == 1);
  // One tag serves all tabs and columns, so a sort on one tab flips the direction of the next sort
  // on another.
  ++FSortTag;
  // RefreshView refills the pie as well as the rows, so the pie follows the new order.
  RefreshView();
}

void TAnalysisDistrProtocolsForm::RefreshView() {
  FillPie(FPie, FEngine->PieSlices(Level()));
  Model()->SetRowCount(static_cast<int>(FEngine->Count(Level())));
}

void TAnalysisDistrProtocolsForm::Rotate(int degrees) {
  // The angle stays within one turn; 350 + 20 gives 10.
  FAngle = (FAngle + degrees) % 360;
  SetPieAngle(FPie, FAngle);
}

}  // namespace tw::gui
