/*
 * Captures loopback TCP/UDP traffic through a TLoopbackMonitor into a session list that the packet
 * model also reads, and shows the packets in a table with a hex view of the chosen packet. The
 * second tab rebuilds flows from the packets and renders the chosen flow as text or hex. A 500 ms
 * timer syncs the packet model and resets the flow model when the number of flows changes. The
 * session and flow lists are read and changed inside TListLock scopes. The toolbar actions clear,
 * load and save .lcap files, search packets and apply a process filter. Closing during a capture
 * asks to stop it first.
 */
#include "gui/tools/lh_monitor_form.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "core/shared/errors.h"
#include "core/shared/formatting.h"
#include "core/shared/sdk_result.h"
#include "core/shared/settings.h"
#include "core/tools/lcap_file.h"
#include "core/tools/process_list.h"
#include "gui/base/font_setting.h"
#include "gui/base/icons.h"
#include "gui/base/user_prompts.h"
#include "gui/dataflows/flow_document.h"
#include "gui/dataflows/flow_list_model.h"
#include "gui/tools/lh_monitor_models.h"
#include "gui/tools/lh_monitor_widgets.h"
#include "gui/tools/tool_icons.h"
#include "gui/widgets/hex_translation.h"
#include "gui/widgets/hex_view.h"
#include "gui/widgets/progress_window.h"

namespace tw::gui {

namespace {

const QString kCaption = QStringLiteral("Tarnwick");
// Flows longer than this many bytes, one megabyte, ask before they are rendered.
constexpr uint64_t kLargeFlow = 1048576;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// QSaveFile replaces the target only on commit, so a failed open, a short write or a failed commit
// throws TError with Qt's reason and leaves any existing file as it was.
void WriteFile(const QString& fileName, const char* data, qsizetype size) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(data, size) != size || !file.commit())
    throw TError(Format("Cannot write %s (%s)", fileName.toStdString().c_str(),
                        file.errorString().toStdString().c_str()));
}

}  // namespace

// ---- the window ---------------------------------------------------------------------------

QString TLHMonitorForm::HelpText() {
  // The same text serves as What's This for the window and the packet list, and as the help
  // button's message.
  return LoopbackAttributionHelp();
}

TLHMonitorForm::TLHMonitorForm(QWidget* parent)
    : QDialog(parent), FMonitor(std::make_unique<TLoopbackMonitor>(FSession)) {
  setWindowTitle(tr("Loopback Communications (TCP/UDP)"));
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
  // Closing does not delete the window; its owner decides its lifetime.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWhatsThis(HelpText());
  // The search history is loaded once here and written back to the settings after each find
  // dialog.
  FSearchHistory = SearchHistoryFromSetting(Settings().SearchHistory);
  CreateControls();
  FTimer = new QTimer(this);
  FTimer->setInterval(500);
  connect(FTimer, &QTimer::timeout, this, &TLHMonitorForm::TimerTimer);
  FTimer->start();
  resize(860, 600);
  // Sets the first enabled states, which depend on controls created by CreateControls.
  UpdateActions();
}

TLHMonitorForm::~TLHMonitorForm() {
  // Stops the capture before the members, including the session list the monitor fills, go away.
  FMonitor->Stop();
}

void TLHMonitorForm::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  tbMain = new QToolBar(this);
  tbMain->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Each toolbar action calls its member handler through Guarded, like the other handlers in this
  // window.
  auto make = [this](const QIcon& icon, const QString& hint, void (TLHMonitorForm::*handler)()) {
    auto* action = new QAction(icon, hint, this);
    action->setToolTip(hint);
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded(this, [&] { (this->*handler)(); }); });
    return action;
  };
  acClear = make(ActionIcon("new"), tr("Clear"), &TLHMonitorForm::acClearExecute);
  acLoad = make(ActionIcon("open"), tr("Load capture"), &TLHMonitorForm::acLoadExecute);
  acSave = make(ActionIcon("save"), tr("Save capture"), &TLHMonitorForm::acSaveExecute);
  acFind = make(ActionIcon("find"), tr("Find packet"), &TLHMonitorForm::acFindExecute);
  acFindNext = make(ActionIcon("find_next"), tr("Find next"), &TLHMonitorForm::acFindNextExecute);
  acApplyFilter = make(ActionIcon("filter"), tr("Apply the process filter to the captured packets"),
                       &TLHMonitorForm::acApplyFilterExecute);
  acCapture = make(ActionIcon("start"), tr("Start Capture"), &TLHMonitorForm::acCaptureExecute);
  acCapture->setText(tr("Start Capture"));
  acHelp = new QAction(ActionIcon("help"), tr("Whose packet is it?"), this);
  acHelp->setToolTip(acHelp->text());
  connect(acHelp, &QAction::triggered, this, [this] { Information(this, HelpText(), kCaption); });
  tbMain->addAction(acClear);
  tbMain->addAction(acLoad);
  tbMain->addAction(acSave);
  tbMain->addSeparator();
  tbMain->addAction(acFind);
  tbMain->addAction(acFindNext);
  tbMain->addSeparator();
  tbMain->addWidget(new QLabel(tr("  Process Filter  "), this));
  cmbProcessFilter = new TProcessFilterBox(this);
  cmbProcessFilter->setMinimumContentsLength(40);
  cmbProcessFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Item 0 carries PID 0, which this window treats as "no filter" everywhere.
  cmbProcessFilter->addItem(tr("<no filter>"), 0u);
  // The list is filled again each time it drops down, so it shows the processes running at that
  // moment.
  cmbProcessFilter->OnDropDown = [this] { FillProcessFilter(); };
  connect(cmbProcessFilter, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { ProcessFilterChosen(index); });
  tbMain->addWidget(cmbProcessFilter);
  tbMain->addAction(acApplyFilter);
  tbMain->addSeparator();
  tbMain->addAction(acCapture);
  if (auto* button = qobject_cast<QToolButton*>(tbMain->widgetForAction(acCapture)))
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  tbMain->addSeparator();
  tbMain->addAction(acHelp);
  lblMethod = new QLabel(this);
  lblMethod->setContentsMargins(8, 0, 8, 0);
  tbMain->addWidget(lblMethod);
  layout->addWidget(tbMain);

  pcMain = new QTabWidget(this);
  pcMain->addTab(CreatePacketPage(), tr("Packet View"));
  pcMain->addTab(CreateSessionPage(), tr("Session View"));
  connect(pcMain, &QTabWidget::currentChanged, this,
          [this] { Guarded(this, [this] { ReconstructFlows(); }); });
  layout->addWidget(pcMain);
}

QWidget* TLHMonitorForm::CreatePacketPage() {
  auto* splitter = new QSplitter(Qt::Vertical);
  lvPackets = new QTableView(splitter);
  FPacketModel = new TLBPacketModel(FSession, this);
  lvPackets->setModel(FPacketModel);
  lvPackets->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvPackets->setSelectionMode(QAbstractItemView::SingleSelection);
  lvPackets->verticalHeader()->hide();
  lvPackets->verticalHeader()->setDefaultSectionSize(lvPackets->fontMetrics().height() + 4);
  lvPackets->setWordWrap(false);
  lvPackets->setWhatsThis(HelpText());
  lvPackets->horizontalHeader()->setStretchLastSection(true);
  lvPackets->horizontalHeader()->setSectionsClickable(true);
  for (int c = 0; c < lpcCount; ++c)
    lvPackets->setColumnWidth(c, TLBPacketModel::DefaultColumnWidth(lvPackets->fontMetrics(), c));
  connect(lvPackets->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { lvPacketsColumnClick(column); });
  connect(lvPackets->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { lvPacketsSelectItem(current.row()); });

  auto* bottom = new QWidget(splitter);
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QToolBar(bottom);
  bar->setOrientation(Qt::Vertical);
  acSavePayload = new QAction(ActionIcon("save"), tr("Save payload as raw data"), this);
  connect(acSavePayload, &QAction::triggered, this,
          [this] { Guarded(this, [this] { acSavePayloadExecute(); }); });
  bar->addAction(acSavePayload);
  tbEncoding = new QToolButton(bar);
  tbEncoding->setIcon(ActionIcon("encoding"));
  tbEncoding->setToolTip(tr("Character encoding"));
  tbEncoding->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(tbEncoding);
  auto* group = new QActionGroup(menu);
  // One checkable entry per translation kind, exclusive within the group; the first kind starts
  // checked.
  for (int k = 0; k < kTranslationCount; ++k) {
    const auto kind = static_cast<TTranslationKind>(k);
    QAction* a = menu->addAction(QString::fromLatin1(TranslationCaption(kind)));
    a->setCheckable(true);
    a->setChecked(k == 0);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, kind] { HexView->SetTranslation(kind); });
  }
  tbEncoding->setMenu(menu);
  bar->addWidget(tbEncoding);
  HexView = new THexView(bottom);
  HexView->SetReadOnly(true);
  // The filter sees the hex view's resizes so that FitHexRow can adjust the bytes per row.
  HexView->installEventFilter(this);
  row->addWidget(bar);
  row->addWidget(HexView, 1);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  return splitter;
}

QWidget* TLHMonitorForm::CreateSessionPage() {
  auto* splitter = new QSplitter(Qt::Vertical);
  lvFlows = new QTableView(splitter);
  FFlowModel = new TLBFlowModel(FFlow, this);
  lvFlows->setModel(FFlowModel);
  lvFlows->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvFlows->setSelectionMode(QAbstractItemView::SingleSelection);
  lvFlows->verticalHeader()->hide();
  lvFlows->verticalHeader()->setDefaultSectionSize(lvFlows->fontMetrics().height() + 4);
  lvFlows->horizontalHeader()->setStretchLastSection(true);
  for (int c = 0; c < lfcCount; ++c)
    lvFlows->setColumnWidth(c, TLBFlowModel::DefaultColumnWidth(lvFlows->fontMetrics(), c));
  connect(lvFlows->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // Choosing a flow can ask a question and render a large flow, so it runs inside
            // Guarded.
            Guarded(this, [&] { lvFlowsSelectItem(current.row()); });
          });

  auto* bottom = new QWidget(splitter);
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QToolBar(bottom);
  bar->setOrientation(Qt::Vertical);
  auto make = [this](const QIcon& icon, const QString& text, void (TLHMonitorForm::*handler)()) {
    auto* action = new QAction(icon, text, this);
    action->setToolTip(text);
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded(this, [&] { (this->*handler)(); }); });
    return action;
  };
  acSaveRtf = make(ActionIcon("save"), tr("Save as Rich Text"), &TLHMonitorForm::acSaveRtfExecute);
  acSaveRaw = make(QIcon(), tr("Save as Raw Data"), &TLHMonitorForm::acSaveRawExecute);
  acDisplayMode = make(DataFlowsIcon("mode_both"), tr("Display both client and server data"),
                       &TLHMonitorForm::acDisplayModeExecute);
  acDisplayFormat = make(DataFlowsIcon("format_text"), tr("Switch To Hex"),
                         &TLHMonitorForm::acDisplayFormatExecute);
  acFindText = make(ActionIcon("find"), tr("Find"), &TLHMonitorForm::acFindTextExecute);
  tbSaveFlow = new QToolButton(bar);
  tbSaveFlow->setIcon(ActionIcon("save"));
  tbSaveFlow->setToolTip(tr("Save"));
  tbSaveFlow->setPopupMode(QToolButton::InstantPopup);
  auto* saveMenu = new QMenu(tbSaveFlow);
  saveMenu->addAction(acSaveRtf);
  saveMenu->addAction(acSaveRaw);
  tbSaveFlow->setMenu(saveMenu);
  bar->addWidget(tbSaveFlow);
  bar->addAction(acDisplayMode);
  bar->addAction(acDisplayFormat);
  bar->addAction(acFindText);
  PayloadView = new QTextEdit(bottom);
  PayloadView->setReadOnly(true);
  PayloadView->setLineWrapMode(QTextEdit::NoWrap);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  PayloadView->setFont(font);
  row->addWidget(bar);
  row->addWidget(PayloadView, 1);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  return splitter;
}

void TLHMonitorForm::UpdateActions() {
  const bool capturing = FMonitor->Capturing();
  acLoad->setEnabled(!capturing);
  // Apply Filter needs a real process chosen; Load is blocked during a capture; the raw save and
  // text search work only on a text rendering of a shown flow.
  acApplyFilter->setEnabled(cmbProcessFilter->currentIndex() > 0 && FFilteredPID != 0);
  acSavePayload->setEnabled(HexView->DataSize() > 0);
  tbEncoding->setEnabled(HexView->DataSize() > 0);
  const bool text = FShownFlow && FDisplayFormat == ffText;
  acSaveRtf->setEnabled(FShownFlow != nullptr);
  acSaveRaw->setEnabled(text);
  tbSaveFlow->setEnabled(FShownFlow != nullptr);
  acFindText->setEnabled(text && !PayloadView->document()->isEmpty());
}

void TLHMonitorForm::TimerTimer() {
  // Sync brings in packets added by the monitor. The flow count is read inside its own lock scope,
  // and the lock is released before the model is reset.
  FPacketModel->Sync();
  int flows;
  {
    TListLock<TLBFlowList> lock(FFlow);
    flows = static_cast<int>(FFlow.Count());
  }
  // Only a change in the number of flows resets the model; growth inside existing flows is not
  // picked up here.
  if (flows != FFlowModel->rowCount()) FFlowModel->Reset();
}

void TLHMonitorForm::SetCapturing(bool capturing) {
  acCapture->setText(capturing ? tr("Stop Capture") : tr("Start Capture"));
  acCapture->setToolTip(acCapture->text());
  acCapture->setIcon(ActionIcon(capturing ? "stop" : "start"));
  UpdateActions();
}

void TLHMonitorForm::acCaptureExecute() {
  if (FMonitor->Capturing()) {
    StopCapture();
    return;
  }
  FMonitor->SetFilteredPID(FFilteredPID);
  const int rc = FMonitor->Start();
  if (rc != HNERR_OK) CheckSdkResult(rc, FMonitor->LastError());
  // The label and its tooltip tell which way packets are tied to processes for this capture.
  if (FMonitor->Method() == TOwnerMethod::Kernel) {
    lblMethod->setText(tr("Process attribution: kernel"));
    lblMethod->setToolTip(tr("The kernel names the process of each packet as it is sent"));
  } else {
    lblMethod->setText(tr("Process attribution: socket table"));
    lblMethod->setToolTip(
        tr("The kernel method is unavailable (%1): processes are looked up in the socket table "
           "after the fact, and programs that exit at once may be missed")
            .arg(Q(FMonitor->KernelUnavailableReason())));
  }
  SetCapturing(true);
}

bool TLHMonitorForm::StopCapture() {
  FMonitor->Stop();
  SetCapturing(false);
  // A final Sync brings in packets that arrived after the last timer tick.
  FPacketModel->Sync();
  return true;
}

void TLHMonitorForm::ClearPayloadView() {
  PayloadView->clear();
  // FShownFlow points into the flow list, so it is dropped whenever the flows are cleared or
  // rebuilt.
  FShownFlow = nullptr;
  FShownChunks.clear();
  FRendering = {};
}

void TLHMonitorForm::acClearExecute() {
  // A running capture always asks before it is stopped; a stopped one asks only if there are
  // packets to lose.
  if (FMonitor->Capturing()) {
    if (!Question(this, tr("Are you sure you want to stop and clear this capture session?"),
                  kCaption))
      return;
    StopCapture();
  } else {
    bool any;
    {
      TListLock<TLBSessionList> lock(FSession);
      any = !FSession.Empty();
    }
    if (any &&
        !Question(this, tr("Are you sure you want to clear this capture session?"), kCaption))
      return;
  }
  {
    TListLock<TLBSessionList> lock(FSession);
    FSession.Items().clear();
  }
  FPacketModel->Reset();
  HexView->Clear();
  // The payload view is cleared before the flow list is emptied, so no pointer is left into
  // removed flows.
  ClearPayloadView();
  {
    TListLock<TLBFlowList> lock(FFlow);
    FFlow.Items().clear();
  }
  FFlowModel->Reset();
  // With no search position, Find Next opens the Find dialog again.
  FSearch.Position = TSearchParams::kNoSearch;
  UpdateActions();
}

void TLHMonitorForm::acLoadExecute() {
  if (FMonitor->Capturing()) return;
  {
    // The old capture is discarded before the file dialog opens, so cancelling leaves an empty
    // capture.
    TListLock<TLBSessionList> lock(FSession);
    FSession.Items().clear();
  }
  FPacketModel->Reset();
  HexView->Clear();
  UpdateActions();
  TFileRequest request;
  request.Title = tr("Open");
  request.Filter = QStringLiteral("Local capture files|*.lcap");
  request.DefaultSuffix = QStringLiteral("lcap");
  const QString fileName = Prompts().OpenFileName(this, request);
  if (fileName.isEmpty()) return;
  TLcapLoad result;
  {
    // The progress window starts without a maximum. The block closes it before any error box
    // appears.
    TProgressWindow progress(0, this);
    progress.SetCaptionText(tr("Please wait..."));
    TPacer pacer;
    result = ReadLcapFile(fileName.toStdString(), FSession, [&](uint32_t done, uint32_t total) {
      if (!pacer.Due(51)) return;
      // Counts are clamped to INT_MAX because the progress window takes int; the callback updates
      // it only when the pacer says an update is due.
      progress.SetMaximum(static_cast<int>(std::min<uint32_t>(total, INT_MAX)));
      progress.SetValue(static_cast<int>(std::min<uint32_t>(done, INT_MAX)));
      progress.SetLabelText(Q(LcapLoadProgressText(done, total)));
    });
  }
  // The model is reset whatever the result.
  FPacketModel->Reset();
  FSearch.Position = TSearchParams::kNoSearch;
  // On the Session tab no tab change will fire, so the flows are rebuilt here.
  if (pcMain->currentIndex() == 1) ReconstructFlows();
  if (!result.Ok) ErrorBox(this, tr("Unable to load: %1").arg(Q(result.Error)));
}

void TLHMonitorForm::acSaveExecute() {
  uint32_t count;
  {
    TListLock<TLBSessionList> lock(FSession);
    count = static_cast<uint32_t>(FSession.Count());
  }
  if (count == 0) {
    Information(this, tr("There is no data in the current capture"), kCaption);
    return;
  }
  TFileRequest request;
  request.Title = tr("Save %1 capture").arg(kCaption);
  request.Filter = QStringLiteral("Local capture files|*.lcap");
  request.DefaultSuffix = QStringLiteral("lcap");
  const QString fileName = Prompts().SaveFileName(this, request);
  if (fileName.isEmpty()) return;
  try {
    // The maximum is the packet count read under the lock. Write failures, as exceptions, end in
    // an error box.
    TProgressWindow progress(static_cast<int>(count), this);
    progress.SetCaptionText(tr("Please wait..."));
    progress.SetLabelText(tr("Saving packets"));
    TPacer pacer;
    WriteLcapFile(fileName.toStdString(), FSession, [&](uint32_t done, uint32_t total) {
      if (!pacer.Due(50)) return;
      progress.SetValue(static_cast<int>(done));
      progress.SetLabelText(Q(LcapSaveProgressText(done, total)));
    });
  } catch (const std::exception& e) {
    ErrorBox(this, Q(e.what()));
  }
}

void TLHMonitorForm::acFindExecute() {
  size_t count;
  {
    TListLock<TLBSessionList> lock(FSession);
    count = FSession.Count();
  }
  if (count == 0) {
    Information(this, tr("There is no data in the current capture"), kCaption);
    return;
  }
  TFindPacketForm form(FSearch, FSearchHistory, this);
  const int result = Prompts().ExecDialog(&form);
  // The dialog may change the history even when cancelled, so the history is stored either way.
  FSearchHistory = form.History();
  Settings().SearchHistory = SearchHistoryToSetting(FSearchHistory);
  if (result != QDialog::Accepted) return;
  FSearch = form.Params();
  // A forward search starts at packet 0, and any other direction at the last packet; for example,
  // with 50 packets it starts at index 49.
  FSearch.Position = FSearch.Direction == 1 ? 0 : static_cast<int64_t>(count) - 1;
  acFindNextExecute();
}

void TLHMonitorForm::acFindNextExecute() {
  if (FSearch.Position == TSearchParams::kNoSearch) {
    acFindExecute();
    return;
  }
  TPacketSearch search = ToPacketSearch(FSearch);
  const TPacketMatch match = FindNextLBPacket(FSession, search);
  // The position is kept whether or not a match was found, so the next search goes on from there.
  FSearch.Position = search.Position;
  if (match.Index < 0) {
    Information(this,
                search.Hex ? tr("Search complete - Hex sequence not found")
                           : tr("Search complete - Text not found"),
                kCaption);
    return;
  }
  pcMain->setCurrentIndex(0);
  // The Packet tab is shown and the model synced so that the matched row exists in the view.
  FPacketModel->Sync();
  SelectPacketRow(static_cast<int>(match.Index));
  // The selection covers Length bytes from Position - 1. For example, Position 5 and Length 3
  // select bytes 4 to 6.
  HexView->SetSelection(static_cast<int>(match.Position) - 1,
                        static_cast<int>(match.Position + match.Length) - 2);
  activateWindow();
}

void TLHMonitorForm::SelectPacketRow(int row) {
  const QModelIndex index = FPacketModel->index(row, 0);
  lvPackets->scrollTo(index);
  lvPackets->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Called directly because setCurrentIndex sends no row change when the row is already current,
  // and the hex view would not reload.
  lvPacketsSelectItem(row);
}

void TLHMonitorForm::lvPacketsSelectItem(int row) {
  {
    // The lock is held while the hex view loads, so the packet list cannot change during the load.
    TListLock<TLBSessionList> lock(FSession);
    if (row < 0 || row >= static_cast<int>(FSession.Count())) {
      HexView->Clear();
    } else {
      const TBytes& bytes = FSession[static_cast<size_t>(row)].FBytes;
      HexView->LoadFromBytes(bytes.data(), bytes.size());
    }
  }
  UpdateActions();
}

void TLHMonitorForm::lvPacketsColumnClick(int column) {
  {
    TListLock<TLBSessionList> lock(FSession);
    if (FSession.Empty()) return;
  }
  // Same toggle as the address book: the same column flips the sign, and a new column starts
  // ascending at column + 1.
  FSortTag = std::abs(FSortTag) == column + 1 ? -FSortTag : column + 1;
  SortLBPackets(FSession, FSortTag);
  FPacketModel->Reset();
  lvPackets->viewport()->update();
}

void TLHMonitorForm::FitHexRow() {
  const int width = HexView->width();
  // About one byte per 40 pixels, rounded up and then made even, with at least 2. For example, 330
  // pixels gives 369 / 40 = 9, which becomes 10; 0 pixels gives 2.
  int perRow = (width + 39) / 40;
  if (perRow % 2) ++perRow;
  HexView->SetBytesPerRow(std::max(perRow, 2));
}

bool TLHMonitorForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == HexView && event->type() == QEvent::Resize) FitHexRow();
  // The event always goes on to the base class, so resizing still happens normally.
  return QDialog::eventFilter(watched, event);
}

void TLHMonitorForm::acSavePayloadExecute() {
  if (HexView->DataSize() == 0) return;
  TFileRequest request;
  request.Title = tr("Save payload");
  request.Filter = QStringLiteral("Raw data|*.raw");
  request.DefaultSuffix = QStringLiteral("raw");
  const QString fileName = Prompts().SaveFileName(this, request);
  if (fileName.isEmpty()) return;
  const QByteArray& data = HexView->Data();
  WriteFile(fileName, data.constData(), data.size());
}

void TLHMonitorForm::FillProcessFilter() {
  // The chosen PID is noted so it can be selected again after the refill. If that process is gone,
  // the list falls back to index 0, "<no filter>".
  const uint32_t chosen = cmbProcessFilter->currentData().toUInt();
  std::vector<std::pair<QString, uint32_t>> entries;
  for (const TProcessEntry& p : RunningProcesses())
    entries.emplace_back(QStringLiteral("%1 : %2").arg(Q(p.Path).toLower()).arg(p.Pid), p.Pid);
  // Entries are sorted by their text, that is, by the lower-cased path, and then by PID.
  std::sort(entries.begin(), entries.end());
  cmbProcessFilter->clear();
  cmbProcessFilter->addItem(tr("<no filter>"), 0u);
  int current = 0;
  for (const auto& [text, pid] : entries) {
    cmbProcessFilter->addItem(text, pid);
    if (pid == chosen) current = cmbProcessFilter->count() - 1;
  }
  cmbProcessFilter->setCurrentIndex(current);
}

void TLHMonitorForm::ProcessFilterChosen(int index) {
  // An index of -1 is treated as "no filter".
  if (index < 0) index = 0;
  cmbProcessFilter->setCurrentIndex(index);
  FFilteredPID = cmbProcessFilter->itemData(index).toUInt();
  // The monitor receives the PID as soon as it is chosen, and again at each Start.
  FMonitor->SetFilteredPID(FFilteredPID);
  UpdateActions();
}

void TLHMonitorForm::acApplyFilterExecute() {
  if (FFilteredPID == 0) return;
  if (!Question(this,
                tr("This will remove all captured packets that mismatch the filter. Do you want "
                   "to continue?"),
                kCaption))
    return;
  // The flows are rebuilt below from the packets that remain.
  RemoveOtherProcesses(FSession, FFilteredPID);
  FPacketModel->Reset();
  HexView->Clear();
  FSearch.Position = TSearchParams::kNoSearch;
  ReconstructFlows();
}

void TLHMonitorForm::ReconstructFlows() {
  // Cleared first so that the shown-flow pointer does not outlive the flows being replaced. The
  // sort state goes back to 0, so the next header click sorts ascending.
  ClearPayloadView();
  ReconstructLBFlows(FSession, FFlow);
  FSortTag = 0;
  FPacketModel->Reset();
  FFlowModel->Reset();
  UpdateActions();
}

void TLHMonitorForm::lvFlowsSelectItem(int row) {
  // The lock is held through the question and the rendering, because the flow reference points
  // into the list.
  TListLock<TLBFlowList> lock(FFlow);
  if (row < 0 || row >= static_cast<int>(FFlow.Count())) return;
  const TLBFlowItem& flow = FFlow[static_cast<size_t>(row)];
  const uint64_t length = flow.GetTotalLen();
  if (length > kLargeFlow) {
    const auto answer = Prompts().Message(
        this, QMessageBox::Question, kCaption,
        tr("The chosen session is longer than a megabyte (%1).\r\nProcessing may take several "
           "minutes. Do you want to display it anyway?")
            .arg(Q(FormatByteSize(static_cast<int64_t>(length)))),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
  }
  RenderFlow(flow);
}

void TLHMonitorForm::RenderFlow(const TLBFlowItem& flow) {
  // The style is read from the settings at each render, so changes to the settings apply to the
  // next flow shown.
  FStyle = TFlowViewStyle::FromSettings(Settings());
  FShownFlow = &flow;
  // The chunks and the rendering are kept so that the later saves use the data on screen.
  FShownChunks = flow.Chunks();
  FRendering = tw::RenderFlow(FShownChunks, FDisplayMode, FDisplayFormat);
  ShowFlowRendering(PayloadView, FRendering, FStyle, FDisplayFormat);
  UpdateActions();
}

void TLHMonitorForm::acDisplayModeExecute() {
  struct TLook {
    const char* Text;
    const char* Icon;
  };
  static const TLook kLooks[3] = {{"Display client data only", "mode_client"},
                                  {"Display server data only", "mode_server"},
                                  {"Display both client and server data", "mode_both"}};
  // Cycles 0, 1, 2 and back to 0, each index choosing its text and icon from kLooks. The current
  // flow is then rendered again, and a large flow asks again.
  FDisplayMode = static_cast<TFlowDirection>((FDisplayMode + 1) % 3);
  acDisplayMode->setText(tr(kLooks[FDisplayMode].Text));
  acDisplayMode->setToolTip(acDisplayMode->text());
  acDisplayMode->setIcon(DataFlowsIcon(kLooks[FDisplayMode].Icon));
  const int row = lvFlows->currentIndex().row();
  if (row >= 0) lvFlowsSelectItem(row);
}

void TLHMonitorForm::acDisplayFormatExecute() {
  // UpdateActions follows because the raw save and the text search depend on the format.
  FDisplayFormat = FDisplayFormat == ffText ? ffHex : ffText;
  const QString text = FDisplayFormat == ffHex ? tr("Switch to Text") : tr("Switch To Hex");
  acDisplayFormat->setText(text);
  acDisplayFormat->setToolTip(text);
  acDisplayFormat->setIcon(DataFlowsIcon(FDisplayFormat == ffHex ? "format_hex" : "format_text"));
  const int row = lvFlows->currentIndex().row();
  if (row >= 0) lvFlowsSelectItem(row);
  UpdateActions();
}

void TLHMonitorForm::acSaveRtfExecute() {
  if (!FShownFlow) return;
  TFileRequest request;
  request.Title = tr("Save session");
  request.Filter = QStringLiteral("Rich text format|*.rtf");
  request.DefaultSuffix = QStringLiteral("rtf");
  const QString fileName = Prompts().SaveFileName(this, request);
  if (fileName.isEmpty()) return;
  // Built from the stored rendering, so the file matches the mode and format on screen.
  const std::string rtf = FlowRtf(FRendering, FStyle);
  WriteFile(fileName, rtf.data(), static_cast<qsizetype>(rtf.size()));
}

void TLHMonitorForm::acSaveRawExecute() {
  if (!FShownFlow || FDisplayFormat != ffText) return;
  TFileRequest request;
  request.Title = tr("Save as Raw Data");
  request.Filter = QStringLiteral("All files|*");
  const QString fileName = Prompts().SaveFileName(this, request);
  if (fileName.isEmpty()) return;
  const QTextCursor cursor = PayloadView->textCursor();
  // A selection is mapped through the rendering back to the flow's bytes; without one, the whole
  // stream is written.
  const TFlowDataStream stream =
      cursor.hasSelection()
          ? tw::DecViewGetDataStream(FShownChunks, &FRendering, cursor.selectionStart(),
                                     cursor.selectionEnd() - cursor.selectionStart())
          : tw::DecViewGetDataStream(FShownChunks, nullptr, 0, 0);
  WriteFile(fileName, reinterpret_cast<const char*>(stream.Bytes.data()),
            static_cast<qsizetype>(stream.Bytes.size()));
}

void TLHMonitorForm::acFindTextExecute() {
  // The find dialog is created once, parented to the window, and reused on later calls.
  if (!FFindDialog) {
    FFindDialog = new TFlowFindDialog(this);
    FFindDialog->OnFindNext = [this](const QString& text, QTextDocument::FindFlags flags) {
      Guarded(this, [&] { FindText(text, flags); });
    };
  }
  FFindDialog->show();
  FFindDialog->raise();
  FFindDialog->activateWindow();
}

bool TLHMonitorForm::FindText(const QString& text, QTextDocument::FindFlags flags) {
  const QTextCursor current = PayloadView->textCursor();
  // The search starts after the current selection, or at the start of the document, and does not
  // wrap around.
  const int from = current.hasSelection() ? current.selectionEnd() : 0;
  const QTextCursor found = PayloadView->document()->find(text, from, flags);
  if (found.isNull()) {
    Information(this, tr("Text not found"), kCaption);
    return false;
  }
  PayloadView->setFocus();
  PayloadView->setTextCursor(found);
  PayloadView->ensureCursorVisible();
  return true;
}

bool TLHMonitorForm::ConfirmClose() {
  // Serves both the window's close box and reject (Esc), so every way out asks the same question.
  if (!FMonitor->Capturing()) return true;
  if (!Question(this, tr("Capture is in progress. Do you want to stop it and close?"), kCaption))
    return false;
  StopCapture();
  return true;
}

void TLHMonitorForm::closeEvent(QCloseEvent* event) {
  if (!ConfirmClose()) {
    // An ignored close event keeps the window open while the capture goes on.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TLHMonitorForm::reject() {
  if (ConfirmClose()) QDialog::reject();
}

}  // namespace tw::gui
