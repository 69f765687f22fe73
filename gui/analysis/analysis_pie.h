// The pie of the protocol and host windows: a ring of slices with their labels and percentages
// outside, lifted a little to look three-dimensional, turned by the rotation buttons.
#pragma once

#include <QString>
#include <utility>
#include <vector>

class QChartView;
class QPieSeries;
class QWidget;

namespace tw::gui {

// A chart view holding one pie series titled `title`; no legend.
QChartView* MakePieChart(const QString& title, QPieSeries*& series, QWidget* parent);
// Replaces the slices (label, value); the start angle stays.
void FillPie(QPieSeries* series, const std::vector<std::pair<std::string, int64_t>>& slices);
void SetPieAngle(QPieSeries* series, int degrees);

}  // namespace tw::gui
