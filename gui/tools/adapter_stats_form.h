// "Statistics": the driver counters of the adapter the main capture uses (frames sent with and
// without errors, received with and without errors, dropped), refreshed every second while open,
// also after the capture stopped. One window at most; it frees itself when closed.
#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "core/tools/adapter_stats.h"

class QLabel;
class QPushButton;
class QTimer;

namespace tw::gui {

class TFormAdapterStats : public QWidget {
  Q_OBJECT

 public:
  using TSource = std::function<TAdapterStatistics()>;
  // Shows the window reading its counters from `source`, or brings the open one to the front.
  static TFormAdapterStats* ShowInstance(QWidget* parent, TSource source);
  static TFormAdapterStats* Instance();

  // Reads the counters and shows them ("&Update", the timer, and when the window opens).
  void UpdateStatistics();
  // The value shown for a field, in the order of AdapterStatisticsFields.
  QString ValueText(int field) const;

  QPushButton* btnOK = nullptr;
  QPushButton* btnUpdate = nullptr;
  QTimer* Timer() const { return FTimer; }

 private:
  TFormAdapterStats(QWidget* parent, TSource source);
  ~TFormAdapterStats() override;

  TSource FSource;
  std::array<QLabel*, 5> FValues{};
  QTimer* FTimer = nullptr;
};

}  // namespace tw::gui
