// The main window: menus, toolbar, the "Capture", "Data Flows" and "Packet Builder" pages, the
// packet list with its detail views, live capture, files, find and reports.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

#include "gui/base/main_window_link.h"
#include "gui/widgets/find_packet.h"

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;

namespace tw {
class TCPUUsage;
class TDecodeNode;
class TCaptureSession;
class TFrameProcessTagger;
class THNPSManager;
}  // namespace tw

namespace tw::gui {

class TDecodeTreeView;
class THexView;
class TMRUFiles;
class TPacketBuilderPage;
class TPacketListModel;

class TFormMain : public QMainWindow, public TMainWindowLink {
  Q_OBJECT

 public:
  explicit TFormMain(QWidget* parent = nullptr);
  ~TFormMain() override;

  // TMainWindowLink: what the shell and the other windows may ask.
  QWidget* Widget() override { return this; }
  QWidget* PageHost(TMainPage page) override;
  TMainPage CurrentPage() const override;
  void ShowPage(TMainPage page) override;
  void AddCommand(TMainMenu menu, QAction* action, bool toolbar) override;
  bool SelectFrame(int row) override { return SelectRow(row); }
  void OpenCaptureFile(const QString& fileName) override { OpenCommandLineFile(fileName); }
  bool ApplyFilterFile(const QString& fileName) override;
  void SetSessionOfFrame(std::function<uint32_t(int row)> finder) override;
  void ShowStatusMessage(const QString& message) override;
  void SettingsChanged() override;
  void StartUnattendedCapture() override;

  // The packet list's rows (the capture list's frames in the list's order and texts).
  TPacketListModel* ListModel() const { return FListModel; }
  // The recent capture and filter files.
  TMRUFiles* RecentCaptures() const { return FMRUCapture; }
  TMRUFiles* RecentFilters() const { return FMRUFilter; }

  // Status bar values.
  QString CapturedText() const;
  QString FilteredText() const;
  QString LinkSpeedText() const;
  QString CpuUsageText() const;
  // The message panel (ShowStatusMessage): what the last event had to say ("Stopped: ...",
  // "... appended", the selected node's range); a hint of a menu entry or button takes its place
  // while the mouse is on it.
  QString StatusMessage() const { return FStatusMessage; }
  // The selected decode-tree node's byte range ("Offset 0x1A, 4 bytes"), empty without one.
  QString NodeRangeText() const;

  // The live capture session behind the adapter box and the start/stop action.
  TCaptureSession& Session() const { return *FSession; }
  // Fills the adapter box (at start and when the adapter list changes).
  void BuildAdapterList();
  void ApplyColumnSettings();

  // Session state.
  bool CaptureActive() const { return FCaptureActive; }
  bool Suspended() const { return FSuspended; }
  bool SessionSaved() const { return FSessionSaved; }
  void SetSessionSaved(bool saved) { FSessionSaved = saved; }
  const TSearchParams& SearchParams() const { return FSearch; }
  int SortCounter() const { return FSortCounter; }

  // The selected row of the packet list, -1 without one.
  int SelectedRow() const;
  // Selects a row (scrolled into view, focused), which shows its frame in the detail views;
  // false when there is no such row or the user keeps the bytes edited in the shown frame.
  bool SelectRow(int row);

  // Handlers, named after their action or event.
  void acNewCaptureExecute();
  void acLoadCaptureExecute();
  bool acSaveCaptureExecute();
  void MruListClick(const QString& fileName);
  void acSaveColumnedReportAsTextExecute();
  void acSaveColumnedReportAsCSVExecute();
  void acSaveReportWithPacketDataExecute();
  void acCutExecute();
  void acCopyExecute();
  bool ClipSelectedFrame(bool cut);
  void acPasteExecute();
  void actMarkPacketExecute();
  void actMarkAllExecute();
  void actUnmarkAllExecute();
  void acMoveUpExecute();
  void acMoveDownExecute();
  void acFindPktExecute();
  void acFindPktNextExecute();
  void acGotoPacketExecute();
  void acRestoreDefaultsExecute();
  void acStartStopExecute();
  void acSuspendOutputExecute();
  void cmbIfListChange(int index);
  // The capture thread asked for a stop (buffer full, adapter failure): a queued call.
  void StopRequested(const QString& reason);
  void lvMainViewColumnClick(int column);
  void SetColumnShown(int column, bool shown);
  // The "Process" column shows while the option is on or the list holds frames with processes.
  void UpdateProcessColumn();
  // Sizes the "Time" column to the time stamps of the current format (after the format changed).
  void FitTimeColumn();
  void TimerTimer();
  void RefreshCaptureView(bool updateList);
  // Loads a file into the capture list (appending) with a progress window; false on failure
  // (frames read before it stay). `frames` gets the number of frames loaded.
  bool SessionLoadFile(const QString& fileName, uint64_t* frames = nullptr);
  // A capture file named on the command line: kept in the recent files, loaded, marked saved.
  void OpenCommandLineFile(const QString& fileName);
  // Quitting with frames not saved: asks whether to save them first (Yes saves, after stopping
  // a running capture); false when the user cancels or the save does not happen.
  bool MayQuitWithCapture();

  // The packet editor (the hex view of the selected frame). Its bytes are the frame's until the
  // user types: the decode tree follows every change. Before anything shows another frame in
  // their place, the user is asked "The packet was changed. Discard the changes?"; false: No.
  bool MayDiscardPacketEdits();
  bool PacketEdited() const;

  // Filter and address book actions.
  void acFilterExecute();
  void acClearFilterSetExecute();
  void acLoadFilterSetExecute();
  void acSaveFilterSetExecute();
  void acApplyFilterExecute();
  void MruListFilterClick(const QString& fileName);
  void acAddressBookExecute();

  // Decode tree actions.
  void acExpandAllExecute();
  void acCollapseAllExecute();
  void acTreeSaveAsTextExecute();
  void acCopyNodeExecute();
  void acCopyAllExecute();

  // Packet editor and sending.
  void acPktSizeExecute();
  void acPktSaveExecute();
  void acPktUpdateExecute();
  void acPktSendExecute();
  void actCopyToBuilderExecute();
  void actSendMarkedExecute();
  // The sender window with these frames, modal.
  void ShowSender(const QList<QByteArray>& frames);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Names every action and control after its member, as tests and the widget tree show them.
  void NameChildren();
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreatePages();
  void CreateCapturePage();
  void CreateStatusBar();
  void ShowHint(const QString& hint);
  // A message about what the list holds ("N frames loaded", why capture stopped): it goes once
  // the list holds another number of frames or the buffer has another size (a capture running
  // aside).
  void ShowListMessage(const QString& message);
  // Names the filter in use in the status bar, the window title and the filter button's tip.
  void ShowFilterInUse();
  // ", keeping the frames the filter web.xml passes", empty without a filter.
  QString FilterInUseNote() const;
  QString FilterInUseParagraph() const;
  void ShowNodeRange(const TDecodeNode* node);
  void CreateTray();
  void CreatePacketEditor();
  void CreateFilterCommands();
  void CreateCaptureSession();
  void CreateToolCommands();
  void CreateLoopbackCommands();
  void UpdateToolActions();
  void CreateAnalysisCommands();
  void UpdateAnalysisActions();
  void ShowFirstCaptureNotice();
  void SetCaptureActive(bool active);
  // The list shows the newest frame as frames arrive: at its end, or always with "AutoScroll".
  bool FollowingNewestFrame() const;
  // Connects an action to a handler; errors reach the general error handler.
  void Connect(QAction* action, std::function<void()> handler);
  void UpdateActions();
  void UpdateTreeActions();
  // The decode tree of the page shown (the builder's on the "Packet Builder" page).
  TDecodeTreeView* ShownTree() const;
  void CreatePacketEditorCommands();
  void PacketEditorActionsEnabling();
  void ShowListContextMenu(const QPoint& pos);
  void ListSelectionChanged();
  // Shows row `row` of the capture list in the detail views (clears them for -1).
  void ShowFrame(int row);
  void ClearDetailViews();
  // The capture list was reordered or edited under the view: repaint and keep the details true.
  void ListChanged();
  void BufferCleared();
  // The list is no longer in the order of a header click (reloaded, appended to, moved).
  void ClearSortIndicator();
  void ShowSortIndicator();
  void FindNextFrom();
  void SaveReport(int kind);
  void TrayActivated();

  // The packet list and the detail views of the selected frame.
  QTableView* lvMainView = nullptr;
  TDecodeTreeView* tvDecodedPacketView = nullptr;
  THexView* FHexView = nullptr;
  QComboBox* cmbIfList = nullptr;
  // Actions, named as in the menus.
  QAction* acNewCapture = nullptr;
  QAction* acLoadCapture = nullptr;
  QAction* acSaveCapture = nullptr;
  QAction* acSaveColumnedReportAsText = nullptr;
  QAction* acSaveColumnedReportAsCSV = nullptr;
  QAction* acSaveReportWithPacketData = nullptr;
  QAction* acExit = nullptr;
  QAction* acCut = nullptr;
  QAction* acCopy = nullptr;
  QAction* acPaste = nullptr;
  QAction* actMarkPacket = nullptr;
  QAction* actMarkAll = nullptr;
  QAction* actUnmarkAll = nullptr;
  QAction* acMoveUp = nullptr;
  QAction* acMoveDown = nullptr;
  // "Show the TCP Session of This Frame" (the packet list's menu): asks FSessionOfFrame.
  QAction* acShowTcpSession = nullptr;
  QAction* acFindPkt = nullptr;
  QAction* acFindPktNext = nullptr;
  QAction* acGotoPacket = nullptr;
  QAction* acRestoreDefaults = nullptr;
  QAction* acStartStop = nullptr;
  QAction* acSuspendOutput = nullptr;
  QAction* acChooseInterface = nullptr;
  QAction* acManufacturerLookup = nullptr;
  QAction* acPortReference = nullptr;
  // The network tools and the merge/split dialog (form_main_tools.cpp).
  QAction* acNetStat = nullptr;
  QAction* acAdapterStats = nullptr;
  QAction* acMergeSplitCapture = nullptr;
  // The analysis windows (form_main_analysis.cpp).
  QAction* acDistrProtocols = nullptr;
  QAction* acHostActivity = nullptr;
  QAction* acTrafFlow = nullptr;
  QAction* acAnalysisPktDisrt = nullptr;
  // The loopback monitor (form_main_loopback.cpp).
  QAction* acLoopbackMonitor = nullptr;
  QAction* acContents = nullptr;
  QAction* acHomepage = nullptr;
  QAction* acContactUs = nullptr;
  QAction* acAbout = nullptr;
  // The filter commands and the address book (form_main_filters.cpp).
  QAction* acFilter = nullptr;
  QAction* acClearFilterSet = nullptr;
  QAction* acLoadFilterSet = nullptr;
  QAction* acSaveFilterSet = nullptr;
  QAction* acApplyFilter = nullptr;
  QAction* acAddressBook = nullptr;
  QAction* acExportBook = nullptr;
  QAction* acImportBook = nullptr;
  // Decode tree context menu.
  QAction* acExpandAll = nullptr;
  QAction* acCollapseAll = nullptr;
  QAction* acTreeSaveAsText = nullptr;
  QAction* acCopyNode = nullptr;
  QAction* acCopyAll = nullptr;
  // The packet editor (the hex view of the selected frame), the packet list's sending and
  // copying to the builder.
  QAction* acPktSize = nullptr;
  QAction* acPktSave = nullptr;
  QAction* acPktUpdate = nullptr;
  QAction* acPktSend = nullptr;
  QAction* actCopyToBuilder = nullptr;
  QAction* actSendMarked = nullptr;
  std::function<uint32_t(int row)> FSessionOfFrame;
  QAction* FLastAddedCommand = nullptr;
  // The time stamp format the "Time" column was last fitted to.
  int FFittedTimestampFormat = -1;

  QTabWidget* FPageControl = nullptr;
  QWidget* tsCapture = nullptr;
  QWidget* tsDataFlows = nullptr;
  QWidget* tsPktBuilder = nullptr;
  TPacketBuilderPage* FBuilder = nullptr;
  QSplitter* FListSplitter = nullptr;
  QSplitter* FDetailSplitter = nullptr;
  TPacketListModel* FListModel = nullptr;
  QToolBar* FToolBar = nullptr;
  QToolBar* FHexToolBar = nullptr;
  QToolButton* FEncodingButton = nullptr;
  QMenu* FMenuFile = nullptr;
  QMenu* FMenuReport = nullptr;
  QMenu* FMenuEdit = nullptr;
  QMenu* FMenuView = nullptr;
  QMenu* FMenuCapture = nullptr;
  QMenu* FMenuTools = nullptr;
  QMenu* FMenuAnalysis = nullptr;
  QMenu* FMenuHelp = nullptr;
  QMenu* FColumnsMenu = nullptr;
  QMenu* FCopyColumnMenu = nullptr;
  QMenu* FListMenu = nullptr;
  QMenu* FTreeMenu = nullptr;
  QMenu* FEncodingMenu = nullptr;
  QAction* FMruAnchor = nullptr;
  TMRUFiles* FMRUCapture = nullptr;
  QMenu* FMenuFilters = nullptr;
  QMenu* FFilterDropDown = nullptr;
  QToolButton* FFilterButton = nullptr;
  QToolButton* FAddressBookButton = nullptr;
  TMRUFiles* FMRUFilter = nullptr;
  TMRUFiles* FMRUFilterDropDown = nullptr;
  QList<QAction*> FColumnActions;

  QLabel* FCapturedValue = nullptr;
  QLabel* FFilteredValue = nullptr;
  QLabel* FLinkSpeedValue = nullptr;
  QLabel* FCpuValue = nullptr;
  QLabel* FHintPanel = nullptr;
  QLabel* FFilterPanel = nullptr;
  QString FStatusMessage;
  // The number of frames the message describes, -1 for a message of another kind.
  int64_t FMessageListCount = -1;
  int FMessageCapacity = 0;  // and the memory buffer's size then
  // The selected row the message describes, -1 for a message of another kind.
  int FMessageRow = -1;
  QString FNodeRange;
  QProgressBar* FMemoryMeter = nullptr;
  QTimer* FTimer = nullptr;
  QSystemTrayIcon* FTrayIcon = nullptr;
  std::unique_ptr<THNPSManager> FManager;
  std::unique_ptr<TCaptureSession> FSession;
  // Names the processes of a live capture's frames when the option is on.
  std::unique_ptr<TFrameProcessTagger> FProcesses;
  std::unique_ptr<TCPUUsage> FCpuUsage;

  bool FCaptureActive = false;
  bool FSuspended = false;
  bool FSessionSaved = true;
  uint64_t FCaptured = 0;
  uint32_t FFiltered = 0;
  uint64_t FTickCount = 0;
  int FSortCounter = 0;
  // The column and direction of the last sort while the list is in that order; -1: frame order.
  int FSortColumn = -1;
  Qt::SortOrder FSortOrder = Qt::AscendingOrder;
  int FShownRow = -1;
  TSearchParams FSearch;
};

}  // namespace tw::gui
