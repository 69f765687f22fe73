#include "gui/analysis/analysis_pie.h"

#include <QChart>
#include <QChartView>
#include <QPieSeries>
#include <QPieSlice>

namespace tw::gui {

QChartView* MakePieChart(const QString& title, QPieSeries*& series, QWidget* parent) {
  auto* chart = new QChart();
  series = new QPieSeries(chart);
  series->setName(title);
  series->setPieSize(0.62);
  chart->addSeries(series);
  chart->legend()->hide();
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setMargins(QMargins(4, 4, 4, 4));
  auto* view = new QChartView(chart, parent);
  view->setRenderHint(QPainter::Antialiasing);
  view->setMinimumHeight(120);
  return view;
}

void FillPie(QPieSeries* series, const std::vector<std::pair<std::string, int64_t>>& slices) {
  series->clear();
  int64_t total = 0;
  for (const auto& slice : slices) total += slice.second;
  for (const auto& [label, value] : slices) {
    const double percent = total > 0 ? 100.0 * double(value) / double(total) : 0.0;
    QPieSlice* slice = series->append(
        QStringLiteral("%1 %2%").arg(QString::fromStdString(label)).arg(percent, 0, 'f', 1),
        static_cast<qreal>(value));
    slice->setLabelVisible(true);
    slice->setLabelArmLengthFactor(0.12);
    // A darker rim and a slight lift of every slice give the pie its depth.
    slice->setBorderColor(slice->color().darker(140));
    slice->setBorderWidth(2);
    slice->setExploded(true);
    slice->setExplodeDistanceFactor(0.03);
  }
}

void SetPieAngle(QPieSeries* series, int degrees) {
  series->setPieStartAngle(degrees);
  series->setPieEndAngle(degrees + 360);
}

}  // namespace tw::gui
