/*
 * Implements the base analysis window that subclasses fill with a chart, a table and a batch
 * entry. The constructor builds the actions, the toolbar and a vertical splitter with a chart
 * panel above a table panel. It then wires the adapter's per-frame and end-of-dispatch callbacks
 * into a batcher that feeds FBatchEntry. Live capture, capture files and the current capture list
 * all reach the engine through that one entry, each through its own batcher, so a subclass counts
 * frames the same way whatever their source. A one-second timer refreshes the view only while the
 * adapter is open. Every action, header-click and timer handler runs through Guarded with this
 * window.
 */
#include "gui/analysis/analysis_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>

#include "core/analysis/analysis_batch.h"
#include "core/analysis/stats_common.h"
#include "core/capture/hardware_filter.h"
#include "core/files/session_file.h"
#include "core/filter/filter.h"
#include "core/shared/capture_list.h"
#include "core/shared/sdk_result.h"
#include "core/shared/settings.h"
#include "gui/analysis/analysis_icons.h"
#include "gui/analysis/analysis_table_model.h"
#include "gui/base/actions.h"
#include "gui/base/icons.h"
#include "gui/base/user_prompts.h"
#include "gui/filter/filter_commands.h"
#include "gui/widgets/progress_window.h"
#include "gui/widgets/table_save.h"

namespace tw::gui {

namespace {

// Starting chart-panel height in pixels; it also seeds FChartHeight, the height SetViewMode
// restores for the Chart and Grid layout.
constexpr int kLayoutChartHeight = 260;

}  // namespace

TAnalysisWindow::TAnalysisWindow(const QString& caption,
                                 const std::vector<TAdapterListItem>& adapters,
                                 const TOptions& options, QWidget* parent)
    : QMainWindow(parent), FOptions(options), FCaption(caption), FAdapters(adapters) {
  // The window deletes itself once closed, so the destructor runs after closeEvent has already
  // stopped the timer and closed the adapter.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlag(Qt::Window);
  setWindowTitle(caption);
  resize(640, 560);
  CreateActions(options);
  CreateToolBar(options);
  // Needs CreateToolBar to have run, since it reads FToolBar; with no content yet it fits the
  // toolbar alone, and SetTopWidget calls it again with the top widget's width.
  FitWidth(0);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(2, 2, 2, 2);
  FSplitter = new QSplitter(Qt::Vertical, central);
  FChartPanel = new QWidget(FSplitter);
  FChartLayout = new QVBoxLayout(FChartPanel);
  FChartLayout->setContentsMargins(0, 0, 0, 0);
  FTablePanel = new QWidget(FSplitter);
  FTableLayout = new QVBoxLayout(FTablePanel);
  FTableLayout->setContentsMargins(0, 0, 0, 0);
  FSplitter->addWidget(FChartPanel);
  FSplitter->addWidget(FTablePanel);
  FSplitter->setChildrenCollapsible(false);
  // The table starts with 300; the splitter spreads any difference from its real height over both
  // panels by these weights.
  FSplitter->setSizes({kLayoutChartHeight, 300});
  // Seeded here so SetViewMode has a height to restore even if the splitter was never measured in
  // the Chart and Grid layout.
  FChartHeight = kLayoutChartHeight;
  layout->addWidget(FSplitter, 1);
  setCentralWidget(central);

  // The adapter's frames reach the engine in batches on the capture thread: gathered (copied,
  // as the adapter reuses its buffer) frame by frame, handed on when a batch is full and at the
  // end of every read from the kernel, so no frame waits for the next one.
  FLiveBatch = std::make_unique<TAnalysisBatcher>(
      [this](TAnalysisFrames frames) {
        // Batches that arrive before a subclass has called SetBatchEntry are dropped.
        if (FBatchEntry) FBatchEntry(frames);
      },
      true);
  FAdapter.SetOnPacketRecv([this](THNPacket& packet, const uint8_t* data, uint32_t size) {
    // The batcher takes a 16-bit length, so larger frames are cut: a 70000-byte frame is passed on
    // as its first 65535 bytes.
    FLiveBatch->Add(data, static_cast<uint16_t>(std::min<uint32_t>(size, 65535)),
                    packet.LinkOrigin());
  });
  FAdapter.SetOnDispatchEnd([this] { FLiveBatch->Flush(); });

  FTimer = new QTimer(this);
  // Refresh cadence while capturing; TimerTimer ignores ticks once the adapter is closed.
  FTimer->setInterval(1000);
  connect(FTimer, &QTimer::timeout, this, [this] { Guarded(this, [this] { TimerTimer(); }); });
  // Sets the Start/Stop text and icon for the idle state and disables Start when there are no
  // interfaces.
  UpdateActions();
}

TAnalysisWindow::~TAnalysisWindow() {
  // The capture thread must be gone before the engine it calls.
  FAdapter.SetOnPacketRecv(nullptr);
  FAdapter.CloseAdapter();
  FAdapter.SetOnDispatchEnd(nullptr);
}

// Every command is wrapped in Guarded with this window; the handler is moved into the lambda and
// lives as long as the connection.
void TAnalysisWindow::Connect(QAction* action, std::function<void()> handler) {
  connect(action, &QAction::triggered, this,
          [this, handler = std::move(handler)] { Guarded(this, handler); });
}

// Must run before CreateToolBar, which places these actions; options only hide actions here, so
// hidden ones still exist and can be triggered from code.
void TAnalysisWindow::CreateActions(const TOptions& options) {
  acStartStop = MakeAction(this, tr("Start"), tr("Start"), ActionIcon("start"));
  acReset = MakeAction(this, tr("Reset"), tr("Reset"), AnalysisIcon("reset"));
  acLoadCapture =
      MakeAction(this, tr("Load capture file"), tr("Load capture file"), ActionIcon("open"));
  acProcessCapture =
      MakeAction(this, tr("Process data from the current capture"),
                 tr("Process data from the current capture"), AnalysisIcon("process"));
  acSaveOutput = MakeAction(this, tr("Save output"), tr("Save output"), ActionIcon("save"));
  acFilterSettings =
      MakeAction(this, tr("Filter settings"), tr("Filter settings"), ActionIcon("filter"));
  acApplyFilter =
      MakeAction(this, tr("Apply filter"), tr("Apply filter"), AnalysisIcon("apply_filter"));
  // Checkable so that, on each toggle, its checked state decides whether the gate gets the global
  // filter or none.
  acApplyFilter->setCheckable(true);
  acRotateLeft = MakeAction(this, tr("Rotate chart left"), tr("Rotate chart left"),
                            AnalysisIcon("rotate_left"));
  acRotateRight = MakeAction(this, tr("Rotate chart right"), tr("Rotate chart right"),
                             AnalysisIcon("rotate_right"));
  acHelp = MakeAction(this, tr("Help"), tr("Help"), ActionIcon("help"));
  acHelp->setVisible(options.Help);
  Connect(acHelp, [this] { OpenHelpManual(this); });
  acRotateLeft->setVisible(options.Rotation);
  acRotateRight->setVisible(options.Rotation);
  acLoadCapture->setVisible(options.Sources);
  acProcessCapture->setVisible(options.Sources);

  FViewMenu = new QMenu(tr("View"), this);
  // A QActionGroup is exclusive by default, so checking one layout unchecks the other two.
  auto* layouts = new QActionGroup(this);
  acChartAndGrid = FViewMenu->addAction(tr("Chart and Grid"));
  acGridOnly = FViewMenu->addAction(tr("Grid Only"));
  acChartOnly = FViewMenu->addAction(tr("Chart Only"));
  for (QAction* a : {acChartAndGrid, acGridOnly, acChartOnly}) {
    a->setCheckable(true);
    layouts->addAction(a);
    a->setVisible(options.Layouts);
  }
  acChartAndGrid->setChecked(true);

  FHardwareMenu = new QMenu(tr("Hardware filter"), this);
  auto* modes = new QActionGroup(this);
  acPromiscuous = FHardwareMenu->addAction(tr("Promiscuous"));
  acOwnerAll = FHardwareMenu->addAction(tr("Owner All"));
  acOwnerReceived = FHardwareMenu->addAction(tr("Owner Received"));
  acBroadcast = FHardwareMenu->addAction(tr("Broadcast"));
  // Parallel to the action list below: the i-th action sends the i-th value, so both lists must
  // keep the same order and length.
  const int values[] = {kMacFilterPromiscuous, kMacFilterOwnAll, kMacFilterOwnReceived,
                        kMacFilterBroadcast};
  int i = 0;
  for (QAction* a : {acPromiscuous, acOwnerAll, acOwnerReceived, acBroadcast}) {
    a->setCheckable(true);
    modes->addAction(a);
    const int value = values[i++];
    Connect(a, [this, value] { SetHardwareFilter(value); });
  }
  // Only the check mark is set; no SetMacFilter call is made here, so the adapter keeps its own
  // mode until the user picks one.
  acPromiscuous->setChecked(true);

  Connect(acStartStop, [this] { acStartStopExecute(); });
  Connect(acReset, [this] { ResetStatistics(); });
  Connect(acLoadCapture, [this] { acLoadCaptureExecute(); });
  Connect(acProcessCapture, [this] { ProcessCurrentCapture(); });
  Connect(acSaveOutput, [this] { SaveOutput(); });
  Connect(acFilterSettings, [this] { EditFilter(this); });
  Connect(acApplyFilter, [this] {
    // Without a gate (SetBatchEntry not yet called, or given null) the toggle changes only the
    // check mark.
    if (FGate) FGate->Set(acApplyFilter->isChecked() ? &GlobalFilter() : nullptr);
  });
  // Rotate takes degrees: 30 steps one way and 330, which is -30 modulo 360, steps the other.
  Connect(acRotateLeft, [this] { Rotate(30); });
  Connect(acRotateRight, [this] { Rotate(330); });
  Connect(acChartAndGrid, [this] { SetViewMode(vmChartAndGrid); });
  Connect(acGridOnly, [this] { SetViewMode(vmGridOnly); });
  Connect(acChartOnly, [this] { SetViewMode(vmChartOnly); });
}

void TAnalysisWindow::CreateToolBar(const TOptions& options) {
  FToolBar = addToolBar(tr("Analysis"));
  FToolBar->setMovable(false);
  FToolBar->setIconSize(QSize(20, 20));
  FToolBar->addWidget(new QLabel(tr("Network Interface") + QStringLiteral(" "), FToolBar));
  cmbIfList = new QComboBox(FToolBar);
  cmbIfList->setToolTip(tr("Select an interface to analyse"));
  cmbIfList->setMinimumContentsLength(18);
  cmbIfList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  for (const TAdapterListItem& item : FAdapters)
    cmbIfList->addItem(QString::fromStdString(item.Text));
  const int index = Settings().InterfaceIndex;
  // A saved index outside the list, such as 5 with three interfaces or -1, falls back to the first
  // entry; with no interfaces the combo stays empty.
  cmbIfList->setCurrentIndex(index >= 0 && index < cmbIfList->count() ? index : 0);
  FToolBar->addWidget(cmbIfList);
  FToolBar->addAction(acStartStop);
  FToolBar->addSeparator();
  FToolBar->addAction(acReset);
  FToolBar->addAction(acLoadCapture);
  FToolBar->addAction(acSaveOutput);
  FToolBar->addAction(acProcessCapture);
  FToolBar->addSeparator();
  auto addMenuButton = [this](QMenu* menu, const QIcon& icon) {
    auto* button = new QToolButton(FToolBar);
    button->setMenu(menu);
    button->setIcon(icon);
    button->setToolTip(menu->title());
    // InstantPopup opens the menu on any click, since these buttons have no action of their own.
    button->setPopupMode(QToolButton::InstantPopup);
    FToolBar->addWidget(button);
  };
  addMenuButton(FViewMenu, AnalysisIcon("view"));
  addMenuButton(FHardwareMenu, AnalysisIcon("hardware"));
  FToolBar->addAction(acFilterSettings);
  FToolBar->addAction(acApplyFilter);
  // Separators are added only for groups that are shown, so no empty gap appears when rotation or
  // help is off.
  if (options.Rotation) {
    FToolBar->addSeparator();
    FToolBar->addAction(acRotateLeft);
    FToolBar->addAction(acRotateRight);
  }
  if (options.Help) {
    FToolBar->addSeparator();
    FToolBar->addAction(acHelp);
  }
}

void TAnalysisWindow::SetTable(const QStringList& columns, const std::vector<int>& widths,
                               std::function<bool(int, std::vector<QString>&)> rowTexts,
                               int numbersFrom) {
  // rowTexts is the model's row source; numbersFrom is handed to the model unchanged.
  FModel = new TAnalysisTableModel(columns, std::move(rowTexts), this);
  FModel->SetNumbersFrom(numbersFrom);
  FTable = new QTableView(FTablePanel);
  FTable->setModel(FModel);
  FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTable->setSelectionMode(QAbstractItemView::SingleSelection);
  FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTable->verticalHeader()->hide();
  FTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Every row has a fixed height of one text line plus 6 pixels, so rows are not measured one by
  // one.
  FTable->verticalHeader()->setDefaultSectionSize(FTable->fontMetrics().height() + 6);
  FTable->horizontalHeader()->setHighlightSections(false);
  FTable->horizontalHeader()->setStretchLastSection(true);
  FTable->setWordWrap(false);
  // A width of 0 or less keeps Qt's default width for that column; the last column stretches in
  // any case.
  for (size_t c = 0; c < widths.size(); ++c)
    if (widths[c] > 0) FTable->setColumnWidth(static_cast<int>(c), widths[c]);
  // Header clicks go to ColumnClick, which does nothing unless a subclass overrides it.
  connect(FTable->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { Guarded(this, [this, column] { ColumnClick(column); }); });
  FTableLayout->addWidget(FTable);
}

void TAnalysisWindow::SetChart(QWidget* chart) {
  FChartLayout->addWidget(chart);
}

void TAnalysisWindow::SetTopWidget(QWidget* widget) {
  // The central layout is the QVBoxLayout made in the constructor, so the cast holds; index 0 puts
  // the widget above the splitter, outside both panels, so it shows in every layout.
  auto* layout = static_cast<QVBoxLayout*>(centralWidget()->layout());
  layout->insertWidget(0, widget);
  FitWidth(widget->sizeHint().width());
}

void TAnalysisWindow::FitWidth(int contentWidth) {
  // Wide enough that the tool bar needs no overflow arrow and the tabs no scroll buttons.
  const int margins = 2 * 2 + 8;
  const int needed = std::max(FToolBar->sizeHint().width(), contentWidth) + margins;
  // Only ever widens: a window already wider than needed keeps its width.
  if (width() < needed) resize(needed, height());
}

void TAnalysisWindow::SetBatchEntry(TBatchEntry batchEntry, TFilterGate* gate) {
  FBatchEntry = std::move(batchEntry);
  // The gate is not owned; the Apply filter action uses it on each toggle.
  FGate = gate;
}

void TAnalysisWindow::UpdateActions() {
  const bool running = Capturing();
  acStartStop->setText(running ? tr("Stop") : tr("Start"));
  acStartStop->setToolTip(acStartStop->text());
  acStartStop->setIcon(ActionIcon(running ? "stop" : "start"));
  // Stop stays enabled while running; Start needs at least one interface.
  acStartStop->setEnabled(running || cmbIfList->count() > 0);
  // The interface cannot change while a capture is open.
  cmbIfList->setEnabled(!running);
}

void TAnalysisWindow::acStartStopExecute() {
  if (Capturing())
    StopCapture();
  else
    StartCapture();
}

void TAnalysisWindow::StartCapture() {
  if (Capturing()) return;
  const int index = cmbIfList->currentIndex();
  // A missing selection or an empty list is reported through CheckSdkResult before the adapter
  // list is indexed.
  if (index < 0 || static_cast<size_t>(index) >= FAdapters.size())
    CheckSdkResult(HNERR_ADAPTER_CFG_NOT_DEFINED);
  const THNAdapterConfigPtr& config = FAdapters[static_cast<size_t>(index)].Config;
  // With StartResets off, a new capture adds to the counts already shown.
  if (FOptions.StartResets) ClearStatistics();
  // Runs before SetConfig and OpenAdapter, so a subclass sees the config while the adapter is
  // still closed.
  BeforeStart(*config);
  CheckSdkResult(FAdapter.SetConfig(config), FAdapter.LastError());
  CheckSdkResult(FAdapter.OpenAdapter(), FAdapter.LastError());
  UpdateActions();
  FTimer->start();
  // Immediate refresh, so the view shows the cleared state without waiting a second for the first
  // tick.
  RefreshView();
}

void TAnalysisWindow::StopCapture() {
  if (!Capturing()) return;
  // The result is checked only after the timer is stopped and the actions updated, so a failing
  // close still leaves the controls in the stopped state.
  const int result = FAdapter.CloseAdapter();
  FTimer->stop();
  UpdateActions();
  CheckSdkResult(result, FAdapter.LastError());
}

void TAnalysisWindow::SetHardwareFilter(int value) {
  // Sent straight to the adapter whether or not it is capturing; the check mark has already moved
  // even if the call fails.
  CheckSdkResult(FAdapter.SetMacFilter(value), FAdapter.LastError());
}

void TAnalysisWindow::TimerTimer() {
  // Skips ticks that were queued before StopCapture stopped the timer.
  if (!Capturing()) return;
  RefreshView();
}

void TAnalysisWindow::ResetStatistics() {
  ClearStatistics();
  RefreshView();
}

QString TAnalysisWindow::CaptureFileFilter() {
  // Pairs of description and patterns separated by '|', with patterns separated by ';'.
  return QStringLiteral("Capture files|*.cap;*.pcap;*.pcapng;*.snoop|All files|*");
}

void TAnalysisWindow::acLoadCaptureExecute() {
  const QString file =
      Prompts().OpenFileName(this, {tr("Load capture file"), CaptureFileFilter(), "", false});
  // An empty name, when no file was chosen, does nothing.
  if (!file.isEmpty()) LoadCaptureFile(file);
}

bool TAnalysisWindow::LoadCaptureFile(const QString& fileName) {
  // A running capture is stopped first so its frames do not mix with the file's in the same
  // statistics.
  StopCapture();
  ClearStatistics();
  TLoadResult result;
  {
    // This block ends the batcher and the progress window before RefreshView and the error box.
    TProgressWindow progress(0, this);
    progress.SetCaptionText(tr("Please wait..."));
    // The reader reuses its buffer: the batches hold copies.
    TAnalysisBatcher batcher(FBatchEntry, true);
    TLoadCallbacks callbacks;
    callbacks.DeliverFrame = [&batcher](const uint8_t* data, uint16_t length, TLinkOrigin origin) {
      batcher.Add(data, length, origin);
    };
    callbacks.Progress = [&progress](const TProgressInfo& info) {
      // Counts above INT_MAX are clamped to the progress window's int range; a Max of 0 leaves the
      // maximum unchanged.
      const int max = static_cast<int>(std::min<uint64_t>(info.Max, INT_MAX));
      if (max > 0) progress.SetMaximum(max);
      progress.SetValue(static_cast<int>(std::min<uint64_t>(info.Position, INT_MAX)));
      if (!info.Label.empty()) progress.SetLabelText(QString::fromStdString(info.Label));
    };
    result =
        SessionLoad(fileName.toStdString(), static_cast<TStoreTarget>(FOptions.Target), callbacks);
    // Delivers the last partial batch before the view is refreshed.
    batcher.Flush();
  }
  // Refreshed before the error box, so the box appears over the updated view.
  RefreshView();
  if (!result.Ok) {
    QString text = QString::fromStdString(result.Error);
    const QString generic = QStringLiteral("Unable to load the file ");
    // The reader's generic message is rewritten with the bare file name: "Unable to load the file
    // " followed by R becomes "Unable to load name R", where name is the file's name without its
    // folder.
    if (text.startsWith(generic))
      text = QStringLiteral("Unable to load %1 %2")
                 .arg(QFileInfo(fileName).fileName(), text.mid(generic.size()));
    ErrorBox(this, text);
  }
  return result.Ok;
}

void TAnalysisWindow::ProcessCurrentCapture() {
  // Locked twice: for the emptiness check, then released so the message box does not hold the
  // lock, and again for the pass over the frames.
  TCaptureList& list = CaptureList();
  {
    TListLock<TCaptureList> lock(list);
    if (list.Count() == 0) {
      Information(this, tr("There is no data in the current capture"), QStringLiteral("Tarnwick"));
      return;
    }
  }
  // The list can change between the two locks; the loop below reads Count afresh.
  StopCapture();
  ClearStatistics();
  {
    // The list's frames stay in place while it is locked.
    TAnalysisBatcher batcher(FBatchEntry, false);
    TListLock<TCaptureList> lock(list);
    for (size_t i = 0; i < list.Count(); ++i) {
      const TCaptureItem& item = list[i];
      batcher.Add(item.BytesPointer(), item.BytesLength(), item.LinkOrigin());
    }
    // Flushed inside the lock, since the batches point into the list's frames.
    batcher.Flush();
  }
  RefreshView();
}

TExportTable TAnalysisWindow::OutputTable() const {
  // Needs SetTable to have run; FModel and FTable are null before it.
  return ExportTableOf(*FModel, FTable->horizontalHeader());
}

void TAnalysisWindow::SaveOutput() {
  // The window's caption is passed to the save dialog.
  SaveTableAs(this, OutputTable(), FCaption);
}

void TAnalysisWindow::SetViewMode(TViewMode mode) {
  // Choosing the current mode again changes nothing.
  if (mode == FViewMode) return;
  // The chart height is saved only when leaving Chart and Grid, where the splitter's first size is
  // live; value() falls back to the kept height if sizes is empty.
  if (FViewMode == vmChartAndGrid) FChartHeight = FSplitter->sizes().value(0, FChartHeight);
  FViewMode = mode;
  FChartPanel->setVisible(mode != vmGridOnly);
  FTablePanel->setVisible(mode != vmChartOnly);
  if (mode == vmChartAndGrid) {
    // The total is at least FChartHeight + 100, so the table gets 100 pixels or more even before
    // layout: a splitter 0 high with FChartHeight 260 gives sizes 260 and 100.
    const int total = std::max(FSplitter->height() - FSplitter->handleWidth(), FChartHeight + 100);
    FSplitter->setSizes({FChartHeight, total - FChartHeight});
  }
  // Checks the matching menu item when the mode was set from code; from the menu it is already
  // checked.
  QAction* checked = mode == vmChartAndGrid ? acChartAndGrid
                     : mode == vmGridOnly   ? acGridOnly
                                            : acChartOnly;
  checked->setChecked(true);
}

void TAnalysisWindow::closeEvent(QCloseEvent* event) {
  // The packet callback is detached first so no frame reaches the engine while closing; the
  // adapter is closed only if it is open.
  FAdapter.SetOnPacketRecv(nullptr);
  FTimer->stop();
  if (Capturing()) FAdapter.CloseAdapter();
  // Queued events run before the close is accepted and, with WA_DeleteOnClose, the window is
  // deleted.
  QApplication::processEvents();
  event->accept();
}

}  // namespace tw::gui
