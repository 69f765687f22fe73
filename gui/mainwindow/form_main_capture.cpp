// Live capture from the window: start and stop, the once-a-second refresh, suspended output.
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableView>

#include "mainwindow/form_main.h"
#include "mainwindow/packet_list_model.h"
#include "shared/capture_list.h"
#include "shared/settings.h"
#include "widgets/progress_window.h"

namespace tw::gui {

void TFormMain::acStartStopExecute() {}

void TFormMain::acSuspendOutputExecute() {
  FSuspended = acSuspendOutput->isChecked();
  lvMainView->setEnabled(!FSuspended);
  if (!FSuspended) RefreshCaptureView(true);
}

void TFormMain::RefreshCaptureView(bool updateList) {
  if (!isVisible()) return;
  auto count = static_cast<int>(std::min<size_t>(CaptureListCount(), INT_MAX));
  if (!FSuspended && updateList) FListModel->SetRowCount(count);
  if (!FSuspended && count == 0) {
    FListModel->SetRowCount(0);
    lvMainView->viewport()->update();
  }
  int capacity = std::max(CaptureList().BufferPolicy().MemAllocated, 1);
  if (FMemoryMeter->maximum() != capacity) FMemoryMeter->setRange(0, capacity);
  FMemoryMeter->setValue(std::min(count, capacity));
  FFiltered = static_cast<uint32_t>(count);
}

void TFormMain::TimerTimer() {
  // Nothing while hidden, and nothing while a long operation owns the list.
  if (!isVisible() || TProgressWindow::Active()) return;
  RefreshCaptureView(false);
  if (FPageControl->currentWidget() == tsCapture && !FSuspended) {
    int count = static_cast<int>(FFiltered);
    if (FListModel->rowCount() != count) FListModel->SetRowCount(count);
  }
  if (Settings().AutoScroll && !FSuspended && FCaptureActive) lvMainView->scrollToBottom();
  FCaptured = CaptureCounters().Captured.load(std::memory_order_relaxed);
  QString captured = QString::number(FCaptured);
  if (FCapturedValue->text() != captured) FCapturedValue->setText(captured);
  QString filtered = QString::number(FFiltered);
  if (FFilteredValue->text() != filtered) FFilteredValue->setText(filtered);
  ++FTickCount;
  UpdateActions();
}

}  // namespace tw::gui
