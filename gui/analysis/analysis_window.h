// The controls every analysis window shares: the interface list and Start/Stop of the window's own
// capture on an adapter of its own (beside the main window's capture), the hardware filter menu,
// "Apply filter" and "Filter settings", "Reset", "Load capture file", "Process data from the
// current capture", "Save output", the View menu with its three layouts, and closing. Each window
// builds its chart and table on this and counts frames through its engine's per-frame entry,
// which the adapter's capture thread calls directly.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "core/analysis/analysis_batch.h"
#include "core/analysis/frame_headers.h"
#include "core/analysis/table_export.h"
#include "core/capture/adapter.h"
#include "core/capture/capture_session.h"

class QAction;
class QActionGroup;
class QComboBox;
class QMenu;
class QSplitter;
class QTableView;
class QTimer;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace tw {
class TFilterGate;
}

namespace tw::gui {

class TAnalysisTableModel;

class TAnalysisWindow : public QMainWindow {
  Q_OBJECT

 public:
  // View layouts of the View menu.
  enum TViewMode : int { vmChartAndGrid = 0, vmGridOnly = 1, vmChartOnly = 2 };

  struct TOptions {
    bool Sources = true;      // "Load capture file" and "Process data from the current capture"
    bool Rotation = false;    // "Rotate chart left" / "Rotate chart right"
    bool StartResets = true;  // Start empties the statistics first
    bool Layouts = true;      // the View menu's three layouts
    int Target = 0;           // the capture-file reader's store target (TStoreTarget)
    bool Help = false;        // "Help": opens the help manual
  };

  using TBatchEntry = std::function<void(TAnalysisFrames frames)>;

  ~TAnalysisWindow() override;

  // The interface list and the actions, named as on the toolbar.
  QComboBox* cmbIfList = nullptr;
  QAction* acStartStop = nullptr;
  QAction* acReset = nullptr;
  QAction* acLoadCapture = nullptr;
  QAction* acProcessCapture = nullptr;
  QAction* acSaveOutput = nullptr;
  QAction* acFilterSettings = nullptr;
  QAction* acApplyFilter = nullptr;
  QAction* acRotateLeft = nullptr;
  QAction* acRotateRight = nullptr;
  QAction* acHelp = nullptr;
  QAction* acChartAndGrid = nullptr;
  QAction* acGridOnly = nullptr;
  QAction* acChartOnly = nullptr;
  // Hardware filter items: "Promiscuous", "Owner All", "Owner Received", "Broadcast".
  QAction* acPromiscuous = nullptr;
  QAction* acOwnerAll = nullptr;
  QAction* acOwnerReceived = nullptr;
  QAction* acBroadcast = nullptr;

  QToolBar* ToolBar() const { return FToolBar; }
  QMenu* ViewMenu() const { return FViewMenu; }
  QMenu* HardwareMenu() const { return FHardwareMenu; }
  QTableView* Table() const { return FTable; }
  TAnalysisTableModel* Model() const { return FModel; }
  QWidget* ChartPanel() const { return FChartPanel; }
  QTimer* Timer() const { return FTimer; }
  THNAdapter& Adapter() { return FAdapter; }
  bool Capturing() const { return FAdapter.IsOpened(); }
  TViewMode ViewMode() const { return FViewMode; }
  // The chart height kept for the layouts that show the table.
  int ChartHeight() const { return FChartHeight; }

  // The toolbar's commands (each also runs from code: tests call them).
  void acStartStopExecute();
  void StartCapture();
  void StopCapture();
  void ResetStatistics();
  void acLoadCaptureExecute();
  // Loads a file as "Load capture file" does after its dialog; false when it failed (the error
  // box has been shown; frames read before the failure stay counted).
  bool LoadCaptureFile(const QString& fileName);
  void ProcessCurrentCapture();
  void SaveOutput();
  void SetViewMode(TViewMode mode);
  void SetHardwareFilter(int value);
  // The table as the export sees it.
  virtual TExportTable OutputTable() const;

  // Every format the program reads, for "Load capture file".
  static QString CaptureFileFilter();

 protected:
  TAnalysisWindow(const QString& caption, const std::vector<TAdapterListItem>& adapters,
                  const TOptions& options, QWidget* parent);

  // Built by the window in its constructor: the table's columns and row texts, the chart, the
  // batch entry (live capture, files, the current capture) and the engine's filter gate (the
  // entry must stay valid while the capture thread may call it: bind it to an engine held by
  // shared_ptr).
  void SetTable(const QStringList& columns, const std::vector<int>& widths,
                std::function<bool(int, std::vector<QString>&)> rowTexts, int numbersFrom);
  void SetChart(QWidget* chart);
  // A widget above the table (the tabs), shown in every layout.
  void SetTopWidget(QWidget* widget);
  // Widens the window to show the tool bar and a content `contentWidth` wide whole.
  void FitWidth(int contentWidth);
  void SetBatchEntry(TBatchEntry batchEntry, TFilterGate* gate);

  // What each window does differently.
  virtual void ClearStatistics() = 0;
  virtual void RefreshView() = 0;
  // Right before the adapter opens (the traffic flow reads the adapter's MAC address here).
  virtual void BeforeStart(const THNAdapterConfig& config) { (void)config; }
  virtual void Rotate(int degrees) { (void)degrees; }
  // A header click on the table.
  virtual void ColumnClick(int column) { (void)column; }
  void UpdateActions();

  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateActions(const TOptions& options);
  void CreateToolBar(const TOptions& options);
  void TimerTimer();
  void Connect(QAction* action, std::function<void()> handler);

  TOptions FOptions;
  QString FCaption;
  std::vector<TAdapterListItem> FAdapters;
  THNAdapter FAdapter;
  TBatchEntry FBatchEntry;
  std::unique_ptr<TAnalysisBatcher> FLiveBatch;  // live frames, on the capture thread only
  TFilterGate* FGate = nullptr;
  QToolBar* FToolBar = nullptr;
  QMenu* FViewMenu = nullptr;
  QMenu* FHardwareMenu = nullptr;
  QSplitter* FSplitter = nullptr;
  QWidget* FChartPanel = nullptr;
  QVBoxLayout* FChartLayout = nullptr;
  QWidget* FTablePanel = nullptr;
  QVBoxLayout* FTableLayout = nullptr;
  QTableView* FTable = nullptr;
  TAnalysisTableModel* FModel = nullptr;
  QTimer* FTimer = nullptr;
  TViewMode FViewMode = vmChartAndGrid;
  int FChartHeight = 0;
};

}  // namespace tw::gui
