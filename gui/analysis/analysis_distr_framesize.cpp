/*
 * Shows how many frames of each captured length were counted, as a table and as a chart of
 * vertical strokes, one per length. The constructor builds the chart and the virtual table, whose
 * row texts come from the shared engine. It hands the engine's CountFrames to the window as the
 * batch entry, together with the engine's filter. RefreshView pulls the bars and the row count
 * from the engine, redraws the strokes and rescales both axes. The sort key and direction are
 * static, so every open frame-size window sorts alike.
 */
#include "gui/analysis/analysis_distr_framesize.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QTableView>
#include <QValueAxis>
#include <cmath>

#include "core/files/session_file.h"
#include "gui/analysis/analysis_icons.h"
#include "gui/analysis/analysis_table_model.h"

namespace tw::gui {

TSizeSortKey TAnalysisDistrFramesizesForm::FSortKey = ssFrames;
int TAnalysisDistrFramesizesForm::FDirection = +1;

TAnalysisDistrFramesizesForm::TAnalysisDistrFramesizesForm(
    const std::vector<TAdapterListItem>& adapters, QWidget* parent)
    : TAnalysisWindow(tr("Packet Size Distribution"), adapters,
                      {.Sources = true,
                       .Rotation = false,
                       .StartResets = false,
                       .Layouts = true,
                       .Target = stDistrFrames},
                      parent) {
  FChart = new QChart();
  FChart->setAnimationOptions(QChart::NoAnimation);
  FChart->legend()->hide();
  // Each bar is a vertical stroke at its size, so that thousands of sizes keep their places on
  // a numeric axis.
  FSeries = new QLineSeries(FChart);
  FSeries->setName(tr("Size Distribution"));
  QPen pen(QColor(0x20, 0x4A, 0x87));
  pen.setWidth(3);
  pen.setCapStyle(Qt::FlatCap);
  FSeries->setPen(pen);
  FChart->addSeries(FSeries);
  FAxisX = new QValueAxis(FChart);
  FAxisX->setTitleText(tr("Frame size"));
  FAxisX->setLabelFormat(QStringLiteral("%d"));
  FAxisY = new QValueAxis(FChart);
  FAxisY->setTitleText(tr("Quantity"));
  FAxisY->setLabelFormat(QStringLiteral("%d"));
  FChart->addAxis(FAxisX, Qt::AlignBottom);
  FChart->addAxis(FAxisY, Qt::AlignLeft);
  FSeries->attachAxis(FAxisX);
  FSeries->attachAxis(FAxisY);
  auto* view = new QChartView(FChart, this);
  view->setRenderHint(QPainter::Antialiasing);
  SetChart(view);

  SetTable(
      {tr("Frame Size (Bytes)"), tr("Frames"), tr("Traffic")}, {150, 120, 120},
      [this](int row, std::vector<QString>& texts) {
        std::string t[3];
        // A row the engine no longer has returns false, and the model then shows it blank.
        if (!FEngine->RowTexts(static_cast<size_t>(row), t)) return false;
        for (size_t c = 0; c < 3; ++c) texts[c] = QString::fromStdString(t[c]);
        return true;
      },
      0);
  Model()->SetRowIcon(AnalysisIcon("sizes"));
  Table()->setShowGrid(true);
  // The lambda holds its own copy of the shared pointer, so the engine lives as long as the batch
  // entry does.
  auto entry = FEngine;
  SetBatchEntry([entry](TAnalysisFrames frames) { entry->CountFrames(frames); },
                &FEngine->Filter());
  RefreshView();
}

void TAnalysisDistrFramesizesForm::ColumnClick(int column) {
  // Table columns 0, 1 and 2 map to size, frames and traffic; any other column is ignored.
  static const TSizeSortKey kKeys[] = {ssSize, ssFrames, ssTraffic};
  if (column < 0 || column > 2) return;
  FSortKey = kKeys[column];
  FDirection = -FDirection;  // the first click orders increasingly
  FEngine->Sort(FSortKey, FDirection);
  // Resetting the row count repaints every row, since sorting reorders them all.
  Model()->SetRowCount(static_cast<int>(FEngine->Count()));
}

void TAnalysisDistrFramesizesForm::RefreshView() {
  // FBars stays in size order for the chart, while FSortKey and FDirection order the engine's
  // table rows.
  FBars = FEngine->Refresh(FSortKey, FDirection);
  QList<QPointF> points;
  points.reserve(static_cast<qsizetype>(FBars.size()) * 3);
  uint64_t highest = 0;
  for (const auto& [size, frames] : FBars) {
    // Each bar is three points at the same x, base to top to base, so the line drops back to zero
    // between bars; sizes 60 (5 frames) and 64 (2) give (60,0),(60,5),(60,0),(64,0),(64,2),(64,0).
    points << QPointF(size, 0) << QPointF(size, qreal(frames)) << QPointF(size, 0);
    highest = std::max(highest, frames);
  }
  FSeries->replace(points);
  const qreal first = FBars.empty() ? 0 : FBars.front().first;
  const qreal last = FBars.empty() ? 1514 : FBars.back().first;
  // The margin is a fortieth of the span but at least 8; for sizes 60 to 1514 it is 1454/40 =
  // 36.35, giving 23.65 to 1550.35 before nice numbers round the range.
  const qreal margin = std::max<qreal>(8, (last - first) / 40);
  FAxisX->setRange(std::max<qreal>(0, first - margin), last + margin);
  FAxisX->applyNiceNumbers();
  FAxisY->setTickCount(5);
  // Adds 10% headroom above the tallest bar, and keeps a range of at least 0 to 1 when there are
  // no bars.
  FAxisY->setRange(0, std::max<qreal>(1, qreal(highest) * 1.1));
  FAxisY->applyNiceNumbers();
  // Quantities are whole: a step below one would label the ticks 0, 0, 0, 1, 1, 1.
  const qreal top = FAxisY->max();
  // A top of 3 over 5 ticks gives a step of 0.75, so the range becomes 0 to 3 with 4 ticks, one
  // per whole number.
  if (top / (FAxisY->tickCount() - 1) < 1) {
    const int whole = static_cast<int>(std::ceil(top));
    FAxisY->setRange(0, whole);
    FAxisY->setTickCount(whole + 1);
  }
  Model()->SetRowCount(static_cast<int>(FEngine->Count()));
}

}  // namespace tw::gui
