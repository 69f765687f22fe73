// The pie of the protocol and host windows: a ring of slices lifted a little to look
// three-dimensional, turned by the rotation buttons, with a legend beside it naming each slice
// and its percentage (labels around the ring would overlap on thin slices).
#pragma once

#include <QString>
#include <vector>

#include "core/analysis/pie_slices.h"

class QChartView;
class QPieSeries;
class QWidget;

namespace tw::gui {

// A chart view holding one pie series titled `title` and its legend.
QChartView* MakePieChart(const QString& title, QPieSeries*& series, QWidget* parent);
// Replaces the slices, each named "label percent" in the legend; the start angle stays.
void FillPie(QPieSeries* series, const std::vector<TPieSlice>& slices);
void SetPieAngle(QPieSeries* series, int degrees);

}  // namespace tw::gui
