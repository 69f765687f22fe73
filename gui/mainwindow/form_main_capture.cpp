// Live capture from the window: start and stop, the once-a-second refresh, suspended output.
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <exception>

#include <QCheckBox>
#include <QMessageBox>

#include "core/capture/capture_session.h"
#include "core/capture/cpu_usage.h"
#include "core/filter/filter.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"
#include "core/shared/settings.h"
#include "core/tools/frame_process.h"
#include "gui/base/icons.h"
#include "gui/base/user_prompts.h"
#include "gui/capture/packet_list_model.h"
#include "gui/mainwindow/form_main.h"
#include "gui/widgets/progress_window.h"

namespace tw::gui {

namespace {

QString Text(const std::string& s) {
  return QString::fromStdString(s).replace("\r\n", "\n");
}

}  // namespace

void TFormMain::CreateCaptureSession() {
  FCpuUsage = std::make_unique<TCPUUsage>();
  FManager = std::make_unique<THNPSManager>();
  FSession = std::make_unique<TCaptureSession>(*FManager);
  FSession->SetFrameFilter(
      [](const uint8_t* data, uint16_t size) { return GlobalFilter().Match(data, size); });
  TCaptureSession::TCallbacks callbacks;
  callbacks.StopRequested = [this](const std::string& reason) {
    QMetaObject::invokeMethod(
        this, [this, text = Text(reason)] { StopRequested(text); }, Qt::QueuedConnection);
  };
  FSession->SetCallbacks(callbacks);
  FSession->InstallStoreCallbacks();
  // The filter's hardware mode reaches the adapter, also while capturing.
  GlobalFilter().SetOnSetupHardware([this](THardwareMode mode) { FSession->SetupHardware(mode); });
  connect(cmbIfList, &QComboBox::activated, this,
          [this](int index) { Guarded(this, [&] { cmbIfListChange(index); }); });
  Guarded(this, [this] {
    int rc = FManager->Initialize();
    if (rc != 0)
      throw TError(FManager->LastError().empty() ? "No network adapters found"
                                                 : FManager->LastError());
    BuildAdapterList();
  });
}

void TFormMain::BuildAdapterList() {
  cmbIfList->clear();
  const std::vector<TAdapterListItem>& items = FSession->BuildAdapterList();
  for (const TAdapterListItem& item : items) {
    cmbIfList->addItem(QString::fromStdString(item.Text));
    cmbIfList->setItemData(cmbIfList->count() - 1, QString::fromStdString(item.Text),
                           Qt::ToolTipRole);
  }
  cmbIfList->setCurrentIndex(FSession->InterfaceIndex());
  FCaptured = 0;
  FFiltered = 0;
  FTickCount = 0;
  UpdateActions();
  UpdateAnalysisActions();
}

void TFormMain::cmbIfListChange(int index) {
  if (index < 0) return;
  FSession->AdapterChanged(index);
  FCaptured = 0;
  FFiltered = 0;
  FTickCount = 0;
}

// The notice names the filter in use: the frames it drops are never listed.
QString TFormMain::FilterInUseParagraph() const {
  const QString caption = QString::fromStdString(GlobalFilter().InUseCaption());
  if (caption.isEmpty()) return {};
  const QString filter = GlobalFilter().FileName().empty()
                             ? tr("A filter is in use")
                             : tr("The filter %1 is in use").arg(caption);
  return QStringLiteral("\n\n") +
         tr("%1: only the frames it passes are kept (Filters, Clear Filter keeps them all).")
             .arg(filter);
}

void TFormMain::ShowFirstCaptureNotice() {
  QMessageBox box(
      QMessageBox::Information, QStringLiteral("Tarnwick"),
      tr("You are about to capture packets from the chosen network interface. Every frame the "
         "interface passes on is captured: in the Promiscuous mode of the hardware filter also "
         "frames between other machines of its network segment, and on the loopback interface "
         "(lo) the traffic between the programs of this machine.\n\n"
         "Capturing needs the capture rights. Tarnwick itself never holds them: its small "
         "capture helper (tarnwick-capture) does, and captures for the members of the group "
         "\"tarnwick\". An administrator grants the rights once with \"sudo tarnwick /install\" "
         "(the package does it when it is installed) and adds users to the group with "
         "\"sudo usermod -aG tarnwick USER\". Running Tarnwick as root works too.\n\n"
         "If nothing is captured on a wireless interface, open the filter editor and change the "
         "hardware filter from the Promiscuous mode to Owner All or Owner Received.") +
          FilterInUseParagraph(),
      QMessageBox::Ok, this);
  auto* dontShow = new QCheckBox(tr("Don't show this message again"), &box);
  box.setCheckBox(dontShow);
  Prompts().ExecDialog(&box);
  Settings().FilterWarning = !dontShow->isChecked();
}

void TFormMain::SetCaptureActive(bool active) {
  FCaptureActive = active;
  acStartStop->setText(active ? tr("&Stop Capture") : tr("&Start Capture"));
  QString hint = active ? tr("Stop Capture") : tr("Start Capture");
  acStartStop->setStatusTip(hint);
  acStartStop->setToolTip(hint + QStringLiteral(" (F9)"));
  acStartStop->setIcon(ActionIcon(active ? "stop" : "start"));
  cmbIfList->setEnabled(!active);
  FLinkSpeedValue->setText(QString::fromStdString(FSession->LinkSpeed()));
  UpdateActions();
}

void TFormMain::acStartStopExecute() {
  if (!FCaptureActive) {
    if (cmbIfList->count() == 0) return;
    if (Settings().FilterWarning) ShowFirstCaptureNotice();
    // The processes of the frames, from before the first frame on (the option costs time).
    QString processes;
    if (Settings().CaptureProcess) {
      if (!FProcesses) FProcesses = std::make_unique<TFrameProcessTagger>();
      const std::vector<TAdapterListItem>& items = FSession->AdapterList();
      const int index = FSession->InterfaceIndex();
      FProcesses->SetReceivedFrames(index < 0 || index >= static_cast<int>(items.size()) ||
                                    items[static_cast<size_t>(index)].Config->Name() != "lo");
      FProcesses->Start();
      FSession->SetOnStored([tagger = FProcesses.get()](const uint8_t* data, uint16_t size,
                                                        int64_t seconds, uint32_t nanoseconds,
                                                        const TRecordRef& record) {
        tagger->Add(data, size, seconds, nanoseconds, record);
      });
      processes = FProcesses->Method() == TOwnerMethod::Kernel
                      ? tr(" (processes from the kernel)")
                      : tr(" (processes from the socket table: %1)")
                            .arg(QString::fromStdString(FProcesses->KernelUnavailableReason()));
    } else {
      FSession->SetOnStored(nullptr);
    }
    UpdateProcessColumn();
    TCaptureSession::TStartResult result;
    try {
      result = FSession->Start(GlobalFilter().HardwareMode());
    } catch (const std::exception& e) {
      if (FProcesses) FProcesses->Stop();
      Warning(this, QString::fromUtf8(e.what()));
      return;
    }
    if (result == TCaptureSession::srBufferFull) {
      if (FProcesses) FProcesses->Stop();
      Warning(this, Text(kBufferFullStartMessage));
      return;
    }
    FSessionSaved = false;
    SetCaptureActive(true);
    ShowStatusMessage(tr("Capturing from %1").arg(cmbIfList->currentText()) + FilterInUseNote() +
                      processes);
    return;
  }
  // The frames of the last moments are listed now, not on the next tick; a list that followed
  // the newest frame shows the last one.
  const bool follow = FollowingNewestFrame();
  // Stopped whatever the capture layer says; its failure then goes to the general handler.
  std::exception_ptr failure;
  try {
    FSession->Stop();
  } catch (...) {
    failure = std::current_exception();
  }
  // The frames still waiting get their processes.
  if (FProcesses) {
    FProcesses->Stop();
    FListModel->InvalidateRows();
  }
  SetCaptureActive(false);
  ShowListMessage(tr("Stopped"));
  RefreshCaptureView(true);
  if (follow) lvMainView->scrollToBottom();
  if (failure) std::rethrow_exception(failure);
}

void TFormMain::StopRequested(const QString& reason) {
  if (FCaptureActive) Guarded(this, [this] { acStartStopExecute(); });
  if (!reason.isEmpty()) {
    ShowListMessage(tr("Stopped: %1").arg(reason));
    Warning(this, reason);
    return;
  }
  // The engine stops without a reason when the buffer is full (or could not be saved, which
  // its own message box tells): the status bar says which.
  TBufferPolicy policy = CaptureList().BufferPolicy();
  if (policy.MemOverflowAction == moSaveToFile)
    ShowListMessage(tr("Stopped: the memory buffer could not be saved"));
  else
    ShowListMessage(
        tr("Stopped: the memory buffer is full (%1 frames)").arg(std::max(policy.MemAllocated, 1)));
}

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
  // A message about the list goes when the list or its buffer changed under it (frames of a
  // running capture aside: they are what "Capturing from" announced).
  if (FMessageListCount >= 0 && !FCaptureActive &&
      (static_cast<int64_t>(CaptureListCount()) != FMessageListCount ||
       capacity != FMessageCapacity))
    ShowStatusMessage({});
  FFiltered = static_cast<uint32_t>(count);
  UpdateProcessColumn();
}

bool TFormMain::FollowingNewestFrame() const {
  // During a live capture the list follows the newest frame, unless the user scrolled away
  // from the end (or always, with the "AutoScroll" setting).
  const QScrollBar* scroll = lvMainView->verticalScrollBar();
  return !FSuspended && (Settings().AutoScroll || scroll->value() >= scroll->maximum());
}

void TFormMain::TimerTimer() {
  // Nothing while hidden, and nothing while a long operation owns the list.
  if (!isVisible() || TProgressWindow::Active()) return;
  const bool follow = FCaptureActive && FollowingNewestFrame();
  RefreshCaptureView(false);
  if (FPageControl->currentWidget() == tsCapture && !FSuspended) {
    int count = static_cast<int>(FFiltered);
    if (FListModel->rowCount() != count) FListModel->SetRowCount(count);
  }
  if (follow) lvMainView->scrollToBottom();
  // Processes come a moment after their frames: the rows shown are read again.
  if (!FSuspended && FProcesses && FProcesses->Running()) FListModel->InvalidateRows();
  FCaptured = CaptureCounters().Captured.load(std::memory_order_relaxed);
  QString captured = QString::number(FCaptured);
  if (FCapturedValue->text() != captured) FCapturedValue->setText(captured);
  QString filtered = QString::number(FFiltered);
  if (FFilteredValue->text() != filtered) FFilteredValue->setText(filtered);
  QString cpu = QStringLiteral("%1%").arg(FCpuUsage->Reading());
  if (FCpuValue->text() != cpu) FCpuValue->setText(cpu);
  // The filter may have changed in another window.
  ShowFilterInUse();
  FSession->Tick();
  ++FTickCount;
  UpdateActions();
}

}  // namespace tw::gui
