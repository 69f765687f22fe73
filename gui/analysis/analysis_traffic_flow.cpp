/*
 * Draws four lines of per-second counts and a six-row table for one adapter. BeforeStart or
 * StartCounting resets the engine with the adapter's MAC, sets the table to its initial rows and
 * sets the lines to zeros. The window's timer is rewired, so each tick during a capture calls
 * TimerTick. TimerTick takes the engine's last second, shifts each line by one point, rescales the
 * left axis and refreshes the table. The Packets and Traffic actions switch between frames and
 * bytes; in the bytes view a category axis with byte-text labels replaces the hidden value axis.
 */
#include "gui/analysis/analysis_traffic_flow.h"

#include <QAction>
#include <QActionGroup>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QLineSeries>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QValueAxis>
#include <cmath>

#include "core/shared/formatting.h"
#include "gui/analysis/analysis_table_model.h"
#include "gui/base/user_prompts.h"

namespace tw::gui {

namespace {

// A round step for about five labels up to `maximum`.
double NiceStep(double maximum) {
  // Up to 5 the step is 1, so small counts get one tick per whole number.
  if (maximum <= 5) return 1;
  const double raw = maximum / 5;
  // power is the decade of raw: maximum 730 gives raw 146 and power 100, and the first multiple
  // covering 146 is 2 × 100, so the step is 200.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  return 10 * power;
}

}  // namespace

TAnalysisTrafficFlowForm::TAnalysisTrafficFlowForm(const std::vector<TAdapterListItem>& adapters,
                                                   QWidget* parent)
    : TAnalysisWindow(tr("Traffic Flow Analysis"), adapters,
                      {.Sources = false,
                       .Rotation = false,
                       .StartResets = true,
                       .Layouts = false,
                       .Help = true},
                      parent) {
  // ClearStatistics does nothing here; the counts restart only in StartCounting.
  acReset->setVisible(false);
  FChart = new QChart();
  FChart->setAnimationOptions(QChart::NoAnimation);
  FAxisX = new QValueAxis(FChart);
  FAxisX->setTitleText(tr("Time (sec)"));
  FAxisX->setLabelFormat(QStringLiteral("%d"));
  FAxisY = new QValueAxis(FChart);
  FAxisY->setTitleText(tr("Frames"));
  FAxisY->setLabelFormat(QStringLiteral("%d"));
  FAxisBytes = new QCategoryAxis(FChart);
  FAxisBytes->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  FChart->addAxis(FAxisX, Qt::AlignBottom);
  FChart->addAxis(FAxisY, Qt::AlignLeft);
  const char* names[] = {"Incoming", "Outgoing", "Through", "Broadcast"};
  const QColor colours[] = {Qt::green, Qt::blue, QColor(0x80, 0x40, 0x00), Qt::red};
  for (int c = 0; c < kFlowCategories; ++c) {
    auto* series = new QLineSeries(FChart);
    series->setName(QString::fromLatin1(names[c]));
    series->setColor(colours[c]);
    series->setProperty("category", c + 1);
    FChart->addSeries(series);
    series->attachAxis(FAxisX);
    series->attachAxis(FAxisY);
    FSeries[c] = series;
  }
  FChart->legend()->setAlignment(Qt::AlignBottom);
  auto* view = new QChartView(FChart, this);
  view->setRenderHint(QPainter::Antialiasing);
  SetChart(view);
  // The lines are filled with zeros before any tick, so TimerTick always has points to shift.
  ClearSeries();

  SetTable(
      {QString(), tr("Incoming"), tr("Outgoing"), tr("Through"), tr("Broadcast"), tr("Total")},
      {180, 80, 80, 80, 80, 80},
      [this](int row, std::vector<QString>& texts) {
        // The table reads FRows, the copy taken at the last refresh, not the engine itself.
        if (row < 0 || static_cast<size_t>(row) >= FRows.size()) return false;
        for (size_t c = 0; c < texts.size() && c < FRows[row].size(); ++c)
          texts[c] = QString::fromStdString(FRows[row][c]);
        return true;
      },
      1);
  Model()->SetRowCount(static_cast<int>(FRows.size()));
  // Six fixed rows: the table takes their height, the chart the rest.
  const int tableHeight = Table()->verticalHeader()->defaultSectionSize() * 6 +
                          Table()->horizontalHeader()->sizeHint().height() + 4;
  // Equal minimum and maximum fix the table at six default row heights plus the header plus 4
  // pixels.
  Table()->setMinimumHeight(tableHeight);
  Table()->setMaximumHeight(tableHeight);
  Table()->parentWidget()->setMaximumHeight(tableHeight);

  // The group makes Packets and Traffic exclusive.
  auto* modes = new QActionGroup(this);
  acPackets = ViewMenu()->addAction(tr("Packets"));
  acTraffic = ViewMenu()->addAction(tr("Traffic"));
  for (QAction* a : {acPackets, acTraffic}) {
    a->setCheckable(true);
    modes->addAction(a);
  }
  acPackets->setChecked(true);
  connect(acPackets, &QAction::triggered, this, [this] { SetDisplayModeData(false); });
  connect(acTraffic, &QAction::triggered, this, [this] { SetDisplayModeData(true); });

  auto entry = FEngine;
  SetBatchEntry([entry](TAnalysisFrames frames) { entry->CountFrames(frames); },
                &FEngine->Filter());
  // The timer's ticks move the lines instead of the plain refresh.
  Timer()->disconnect(this);
  // Ticks outside a capture are ignored, so the lines stand still while stopped.
  connect(Timer(), &QTimer::timeout, this, [this] {
    if (Capturing()) Guarded(this, [this] { TimerTick(); });
  });
}

void TAnalysisTrafficFlowForm::BeforeStart(const THNAdapterConfig& config) {
  StartCounting(config.MACAddress());
}

void TAnalysisTrafficFlowForm::StartCounting(const THWAddr& address) {
  // The engine restarts first, then the rows and lines are reset, so the first tick starts from an
  // empty history.
  FEngine->Start(address);
  FRows = TTrafficFlow::InitialTableRows();
  ClearSeries();
  Model()->SetRowCount(static_cast<int>(FRows.size()));
}

void TAnalysisTrafficFlowForm::ClearSeries() {
  for (QLineSeries* series : FSeries) {
    QList<QPointF> points;
    // kFlowHistory points at x = 0 to kFlowHistory - 1, one per second.
    for (int x = 0; x < kFlowHistory; ++x) points.append(QPointF(x, 0));
    series->replace(points);
  }
  FAxisX->setRange(0, kFlowHistory - 1);
  UpdateLeftAxis();
}

void TAnalysisTrafficFlowForm::TimerTick() {
  const auto second = FEngine->Tick();
  for (int c = 0; c < kFlowCategories; ++c) {
    QLineSeries* series = FSeries[c];
    const qreal value = FDisplayModeData ? qreal(second[c].Bytes) : qreal(second[c].Frames);
    // The step is read from the line, or 1 when it has fewer than two points, and the new point
    // goes one step past the last; points at 5 to 34 get 35 once 5 is removed.
    const qreal step = series->count() > 1 ? series->at(1).x() - series->at(0).x() : 1;
    const qreal last = series->count() > 0 ? series->at(series->count() - 1).x() : -1;
    // Removing the oldest point keeps each line the same length.
    series->remove(0);
    series->append(last + step, value);
  }
  // The x range follows the first line; all four share their x values because they shift together.
  FAxisX->setRange(FSeries[0]->at(0).x(), FSeries[0]->at(FSeries[0]->count() - 1).x());
  UpdateLeftAxis();
  RefreshView();
}

void TAnalysisTrafficFlowForm::RefreshView() {
  FRows = FEngine->TableRows();
  Model()->SetRowCount(static_cast<int>(FRows.size()));
}

void TAnalysisTrafficFlowForm::SetDisplayModeData(bool bytes) {
  FDisplayModeData = bytes;
  (bytes ? acTraffic : acPackets)->setChecked(true);
  UpdateLeftAxis();
}

void TAnalysisTrafficFlowForm::UpdateLeftAxis() {
  qreal maximum = 0;
  for (QLineSeries* series : FSeries)
    for (const QPointF& p : series->points()) maximum = std::max(maximum, p.y());
  const double step = NiceStep(maximum);
  // The top is a whole number of steps and never below five steps. For maximum 730 and step 200
  // that is ceil(3.65) = 4 steps, or 800, which is below 1000, so the top is 1000. For maximum 0
  // it is 5.
  const double top = std::max(step * std::ceil(maximum / step), step * 5);
  FAxisY->setRange(0, top);
  if (!FDisplayModeData) {
    FAxisY->setTitleText(tr("Frames"));
    FAxisY->setTickCount(static_cast<int>(top / step) + 1);
    // Leaving the bytes view detaches and removes the category axis and shows the value axis
    // again.
    if (FChart->axes(Qt::Vertical).contains(FAxisBytes)) {
      for (QLineSeries* series : FSeries) series->detachAxis(FAxisBytes);
      FChart->removeAxis(FAxisBytes);
      FAxisY->setVisible(true);
    }
    return;
  }
  // Bytes: the labels are the byte texts of their values ("2.00 KB").
  FAxisY->setTitleText(QString());
  FAxisY->setVisible(false);
  // Old labels are removed by name before the new set goes in.
  for (const QString& label : FAxisBytes->categoriesLabels()) FAxisBytes->remove(label);
  FAxisBytes->setMin(0);
  FAxisBytes->setMax(top);
  FAxisBytes->setStartValue(-1);
  // Half a step of slack keeps the top label despite rounding in the sums; top 1000 with step 200
  // labels 0, 200, 400, 600, 800 and 1000.
  for (double v = 0; v <= top + step / 2; v += step)
    FAxisBytes->append(QString::fromStdString(FormatByteSize(static_cast<int64_t>(v))), v);
  FAxisBytes->setRange(0, top);
  // The axis is added and attached once; later calls only relabel it.
  if (!FChart->axes(Qt::Vertical).contains(FAxisBytes)) {
    FChart->addAxis(FAxisBytes, Qt::AlignLeft);
    for (QLineSeries* series : FSeries) series->attachAxis(FAxisBytes);
  }
}

QStringList TAnalysisTrafficFlowForm::LeftAxisLabels() const {
  if (FDisplayModeData) return FAxisBytes->categoriesLabels();
  QStringList labels;
  const int ticks = FAxisY->tickCount();
  for (int i = 0; i < ticks; ++i)
    labels << QString::number(
        qRound(FAxisY->min() + (FAxisY->max() - FAxisY->min()) * i / std::max(1, ticks - 1)));
  return labels;
}

}  // namespace tw::gui
