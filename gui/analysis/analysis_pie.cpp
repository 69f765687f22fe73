/*
 * Builds and updates the pies of the protocol and host windows. MakePieChart creates the chart
 * view and hands the new series back through its reference parameter. FillPie replaces the slices
 * from engine data, and SetPieAngle turns the ring.
 */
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
  series->setPieSize(0.8);
  chart->addSeries(series);
  chart->legend()->setAlignment(Qt::AlignRight);
  chart->legend()->setShowToolTips(true);
  chart->legend()->show();
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setMargins(QMargins(4, 4, 4, 4));
  auto* view = new QChartView(chart, parent);
  view->setRenderHint(QPainter::Antialiasing);
  view->setMinimumHeight(120);
  return view;
}

void FillPie(QPieSeries* series, const std::vector<TPieSlice>& slices) {
  series->clear();
  for (const TPieSlice& s : slices) {
    QPieSlice* slice =
        series->append(QStringLiteral("%1 %2").arg(QString::fromStdString(s.Label),
                                                   QString::fromStdString(s.Percent)),
                       static_cast<qreal>(s.Value));
    // The slice marked Other is grey, so the remainder stands apart from the named slices.
    if (s.Other) slice->setColor(Qt::lightGray);
    // A darker rim and a slight lift of every slice give the pie its depth.
    slice->setBorderColor(slice->color().darker(140));
    slice->setBorderWidth(2);
    slice->setExploded(true);
    slice->setExplodeDistanceFactor(0.03);
  }
}

void SetPieAngle(QPieSeries* series, int degrees) {
  series->setPieStartAngle(degrees);
  // The end is always the start plus 360, so the full circle is drawn at any start angle.
  series->setPieEndAngle(degrees + 360);
}

}  // namespace tw::gui
