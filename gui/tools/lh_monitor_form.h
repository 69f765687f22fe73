// "Loopback Communications (TCP/UDP)": TCP and UDP payload exchanged over the loopback interface,
// each packet with the local process that sent it. "Packet View" lists the packets with a hex
// view of the selected payload; "Session View" groups them into flows (a connection with both
// its sides, the client's and the server's data) and shows a flow's payload as the Data Flows
// page does. Captures are saved
// to and loaded from .lcap files, filtered by process and searched.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/flows/flow_view.h"
#include "core/tools/loopback_capture.h"
#include "core/tools/loopback_session.h"
#include "gui/dataflows/flow_find.h"
#include "gui/widgets/find_packet.h"

class QAction;
class QLabel;
class QTabWidget;
class QTableView;
class QTextEdit;
class QTimer;
class QToolBar;
class QToolButton;

namespace tw::gui {

class THexView;
class TLBFlowModel;
class TLBPacketModel;
class TProcessFilterBox;

class TLHMonitorForm : public QDialog {
  Q_OBJECT

 public:
  explicit TLHMonitorForm(QWidget* parent = nullptr);
  ~TLHMonitorForm() override;

  TLBSessionList& Session() { return FSession; }
  TLBFlowList& Flows() { return FFlow; }
  TLoopbackMonitor& Monitor() { return *FMonitor; }
  uint32_t FilteredPID() const { return FFilteredPID; }
  TFlowDirection DisplayMode() const { return FDisplayMode; }
  TFlowFormat DisplayFormat() const { return FDisplayFormat; }
  const TSearchParams& SearchParams() const { return FSearch; }

  // Toolbar.
  QToolBar* tbMain = nullptr;
  QAction* acClear = nullptr;
  QAction* acLoad = nullptr;
  QAction* acSave = nullptr;
  QAction* acFind = nullptr;
  QAction* acFindNext = nullptr;
  TProcessFilterBox* cmbProcessFilter = nullptr;
  QAction* acApplyFilter = nullptr;
  QAction* acCapture = nullptr;
  QAction* acHelp = nullptr;
  // How packets are credited to processes ("Process attribution: kernel" or "... socket table"),
  // once a capture has started; the tooltip says why the kernel's method is not in use.
  QLabel* lblMethod = nullptr;
  QTabWidget* pcMain = nullptr;
  // "Packet View".
  QTableView* lvPackets = nullptr;
  THexView* HexView = nullptr;
  QAction* acSavePayload = nullptr;
  QToolButton* tbEncoding = nullptr;
  // "Session View".
  QTableView* lvFlows = nullptr;
  QTextEdit* PayloadView = nullptr;
  QToolButton* tbSaveFlow = nullptr;
  QAction* acSaveRtf = nullptr;
  QAction* acSaveRaw = nullptr;
  QAction* acDisplayMode = nullptr;
  QAction* acDisplayFormat = nullptr;
  QAction* acFindText = nullptr;
  TFlowFindDialog* FindDialog() const { return FFindDialog; }

  // Handlers, as the controls call them.
  void acClearExecute();
  void acLoadExecute();
  void acSaveExecute();
  void acFindExecute();
  void acFindNextExecute();
  void acApplyFilterExecute();
  void acCaptureExecute();
  void acSavePayloadExecute();
  void acDisplayModeExecute();
  void acDisplayFormatExecute();
  void acSaveRtfExecute();
  void acSaveRawExecute();
  void acFindTextExecute();
  bool FindText(const QString& text, QTextDocument::FindFlags flags);
  void lvPacketsColumnClick(int column);
  void lvPacketsSelectItem(int row);
  void lvFlowsSelectItem(int row);
  // Fills the process filter's entries ("<no filter>" first, then "path : pid").
  void FillProcessFilter();
  // Chooses the filter entry at `index` (0: "<no filter>").
  void ProcessFilterChosen(int index);
  void ReconstructFlows();
  // The 500 ms timer: row counts follow the lists.
  void TimerTimer();
  // The flow shown in the payload view, or null.
  const TLBFlowItem* ShownFlow() const { return FShownFlow; }
  int PacketSortTag() const { return FSortTag; }
  // The attribution rule, as the help shows it.
  static QString HelpText();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  QWidget* CreatePacketPage();
  QWidget* CreateSessionPage();
  void UpdateActions();
  void SetCapturing(bool capturing);
  bool StopCapture();
  bool ConfirmClose();
  void ClearPayloadView();
  void RenderFlow(const TLBFlowItem& flow);
  void SelectPacketRow(int row);
  void FitHexRow();

  TLBSessionList FSession;
  TLBFlowList FFlow;
  std::unique_ptr<TLoopbackMonitor> FMonitor;
  TLBPacketModel* FPacketModel = nullptr;
  TLBFlowModel* FFlowModel = nullptr;
  QTimer* FTimer = nullptr;
  uint32_t FFilteredPID = 0;
  int FSortTag = 0;
  TSearchParams FSearch;
  QStringList FSearchHistory;
  TFlowDirection FDisplayMode = fdBoth;
  TFlowFormat FDisplayFormat = ffText;
  const TLBFlowItem* FShownFlow = nullptr;
  std::vector<TDecoderData> FShownChunks;
  TFlowRendering FRendering;
  TFlowViewStyle FStyle;
  QPointer<TFlowFindDialog> FFindDialog;
  bool FClosingAsked = false;
};

}  // namespace tw::gui
