/*
 * Shows the system's sockets as a table, in one window tracked by gInstance, which the destructor
 * clears after WA_DeleteOnClose deletes the window. Refresh reads the socket table, through the
 * FReader hook when set, builds and sorts the rows by the chosen column, and hands them to the
 * model. It then restores the previous selection by socket key and starts reverse lookups for
 * remote addresses not yet named. Names arrive one by one through THostLookup signals into FNames.
 * Addresses still unnamed when a chain finishes go into FNoName and are not asked again. Refresh
 * also runs on window activation, on every option click and, with automatic refresh on, every 5
 * seconds.
 */
#include "gui/tools/netstat_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "gui/base/host_lookup.h"
#include "gui/base/icons.h"
#include "gui/base/user_prompts.h"
#include "gui/tools/netstat_model.h"
#include "gui/tools/tool_icons.h"
#include "gui/widgets/table_save.h"

namespace tw::gui {

namespace {

// The single open window, or null once it has been destroyed.
TNetStatForm* gInstance = nullptr;

// Milliseconds between timer ticks; TimerTimer refreshes on a tick only when automatic refresh is
// checked.
constexpr int kRefreshInterval = 5000;

// What identifies a row across refreshes (to keep the selection).
struct TRowKey {
  TSocketProtocol Protocol;
  TIPAddr Local, Remote;
  uint16_t LocalPort, RemotePort;
  bool Matches(const TNetStatRow& row) const {
    const TSocketEntry& s = row.Socket;
    return s.Protocol == Protocol && s.LocalAddress == Local && s.LocalPort == LocalPort &&
           s.RemoteAddress == Remote && s.RemotePort == RemotePort;
  }
};

}  // namespace

TNetStatForm* TNetStatForm::Instance() {
  return gInstance;
}

TNetStatForm* TNetStatForm::ShowInstance(QWidget* parent) {
  // Refresh returns early while the window is hidden, so it is called only after show().
  if (!gInstance) gInstance = new TNetStatForm(parent);
  gInstance->show();
  gInstance->raise();
  gInstance->activateWindow();
  gInstance->Refresh();
  return gInstance;
}

TNetStatForm::TNetStatForm(QWidget* parent)
    : QWidget(parent, Qt::Window), FHostName(QString::fromStdString(ComputerName())) {
  // The window deletes itself on close, and the destructor then clears gInstance so the next
  // ShowInstance builds a new one.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(tr("NetStat"));
  setWindowIcon(ToolIcon("netstat"));

  acRefresh = new QAction(ToolIcon("refresh"), tr("&Refresh"), this);
  acRefresh->setToolTip(tr("Refresh View"));
  acRefresh->setShortcut(QKeySequence::Refresh);
  acSave = new QAction(ActionIcon("save"), tr("&Save"), this);
  acSave->setToolTip(tr("Save to File"));
  acCopyAll = new QAction(ActionIcon("copy"), tr("&Copy All"), this);
  acCopyAll->setToolTip(tr("Copy All Lines to Clipboard"));
  acTerminateApp = new QAction(ToolIcon("terminate"), tr("&Terminate Application"), this);
  acCopyRow = new QAction(tr("&Copy Row"), this);
  acCopyRow->setShortcut(QKeySequence::Copy);
  acCopyRow->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // Each action's status tip repeats its tooltip; acCopyRow has no tooltip set, so its status tip
  // stays empty.
  for (QAction* a : {acRefresh, acSave, acCopyAll, acTerminateApp, acCopyRow})
    a->setStatusTip(a->toolTip());
  // Added to the window itself so the Refresh and Copy shortcuts work without the menu or toolbar.
  // acCopyRow's shortcut is limited to this window and its children.
  addActions({acRefresh, acCopyRow});
  auto connectAction = [this](QAction* action, void (TNetStatForm::*handler)()) {
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded(this, [&] { (this->*handler)(); }); });
  };
  connectAction(acRefresh, &TNetStatForm::Refresh);
  connectAction(acSave, &TNetStatForm::acSaveExecute);
  connectAction(acCopyAll, &TNetStatForm::acCopyAllExecute);
  connectAction(acTerminateApp, &TNetStatForm::acTerminateAppExecute);
  connectAction(acCopyRow, &TNetStatForm::acCopyRowExecute);

  auto* toolBar = new QToolBar(this);
  toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolBar->setIconSize(QSize(20, 20));
  toolBar->addAction(acRefresh);
  toolBar->addSeparator();
  toolBar->addAction(acSave);
  toolBar->addAction(acCopyAll);

  auto* preferences = new QGroupBox(tr("Display preferences"), this);
  cbResolve = new QCheckBox(tr("Resolve addresses to host names"), preferences);
  cbEstablished = new QCheckBox(tr("Only established connections"), preferences);
  cbAutoRefresh = new QCheckBox(tr("Automatic refresh"), preferences);
  auto* preferenceRow = new QHBoxLayout(preferences);
  for (QCheckBox* box : {cbResolve, cbEstablished, cbAutoRefresh}) {
    preferenceRow->addWidget(box);
    connect(box, &QCheckBox::clicked, this, [this] { Guarded(this, [this] { Refresh(); }); });
  }
  preferenceRow->addStretch(1);
  connect(cbResolve, &QCheckBox::clicked, this, [this](bool on) {
    // Switched on again: addresses that had no name are asked once more.
    if (on) FNoName.clear();
  });

  FModel = new TNetStatModel(this);
  lvNetStat = new QTableView(this);
  lvNetStat->setModel(FModel);
  lvNetStat->setShowGrid(true);
  lvNetStat->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvNetStat->setSelectionMode(QAbstractItemView::SingleSelection);
  lvNetStat->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvNetStat->setWordWrap(false);
  lvNetStat->setContextMenuPolicy(Qt::CustomContextMenu);
  lvNetStat->verticalHeader()->hide();
  lvNetStat->verticalHeader()->setDefaultSectionSize(lvNetStat->fontMetrics().height() + 6);
  lvNetStat->horizontalHeader()->setSectionsClickable(true);
  lvNetStat->horizontalHeader()->setSortIndicatorShown(true);
  lvNetStat->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
  lvNetStat->horizontalHeader()->setStretchLastSection(true);
  lvNetStat->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int c = 0; c < kNetStatColumnCount; ++c) {
    // The listed widths are for the old system's small font: scaled to this one's, and never
    // narrower than the caption with its sort arrow.
    const auto column = static_cast<TNetStatColumn>(c);
    const QFontMetrics metrics = lvNetStat->fontMetrics();
    // Scales the listed width by the font's average character width over 6. A listed width of 100
    // with an average width of 7 px gives 116 px, unless the caption plus 28 px for the sort arrow
    // is wider.
    int width =
        std::max(NetStatColumnWidth(column) * metrics.averageCharWidth() / 6,
                 metrics.horizontalAdvance(QString::fromLatin1(NetStatColumnCaption(column))) + 28);
    // Room for the largest process identifier Linux gives (4194304).
    if (column == TNetStatColumn::Pid)
      width = std::max(width, metrics.horizontalAdvance(QStringLiteral("4194304")) + 12);
    lvNetStat->setColumnWidth(c, width);
  }
  connect(lvNetStat->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { ColumnClick(column); });
  connect(lvNetStat, &QWidget::customContextMenuRequested, this, &TNetStatForm::ShowPopup);
  connect(lvNetStat->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateActions(); });

  FPopup = new QMenu(this);
  FPopup->addAction(acTerminateApp);
  FPopup->addAction(acCopyRow);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 4);
  layout->addWidget(toolBar);
  layout->addWidget(preferences);
  layout->addWidget(lvNetStat, 1);

  FLookup = new THostLookup(this);
  connect(FLookup, &THostLookup::Resolved, this, &TNetStatForm::NameArrived);
  connect(FLookup, &THostLookup::Finished, this, &TNetStatForm::NamesFinished);

  FTimer = new QTimer(this);
  FTimer->setInterval(kRefreshInterval);
  connect(FTimer, &QTimer::timeout, this, [this] { Guarded(this, [this] { TimerTimer(); }); });
  FTimer->start();

  resize(640, 420);
  UpdateActions();
}

TNetStatForm::~TNetStatForm() {
  // Only clears the pointer if it still names this window.
  if (gInstance == this) gInstance = nullptr;
}

void TNetStatForm::SetResolver(TReverseResolver resolver) {
  // Deleting the current lookup drops its chain, so the list of addresses being asked is cleared
  // with it. The new lookup gets the same signal connections as the constructor's.
  delete FLookup;
  FAsking.clear();
  FLookup = new THostLookup(this, std::move(resolver));
  connect(FLookup, &THostLookup::Resolved, this, &TNetStatForm::NameArrived);
  connect(FLookup, &THostLookup::Finished, this, &TNetStatForm::NamesFinished);
}

bool TNetStatForm::event(QEvent* event) {
  // Every activation of the window reads the socket table again before the event is handled as
  // usual.
  if (event->type() == QEvent::WindowActivate) Guarded(this, [this] { Refresh(); });
  return QWidget::event(event);
}

TNetStatNaming TNetStatForm::Naming() const {
  TNetStatNaming naming;
  naming.Resolve = cbResolve->isChecked();
  naming.HostName = FHostName.toStdString();
  // Looks up only names already received; an address with no entry returns false and keeps its
  // numeric form.
  naming.RemoteName = [this](const TIPAddr& address, std::string& name) {
    auto it = FNames.find(address);
    if (it == FNames.end()) return false;
    name = it->second;
    return true;
  };
  return naming;
}

void TNetStatForm::Refresh() {
  // Timer ticks, activations and option clicks all reach this point, and a hidden window skips the
  // socket read entirely.
  if (!isVisible()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct TCursor {
    // Restores the cursor on every exit from Refresh, an exception included.
    ~TCursor() { QApplication::restoreOverrideCursor(); }
  } restoreCursor;

  std::optional<TRowKey> selected;
  // The selected row is remembered by protocol and endpoints, because row positions change after
  // re-reading and sorting.
  if (const TNetStatRow* row = Row(SelectedRow())) {
    const TSocketEntry& s = row->Socket;
    // Aggregate order follows the field declarations: protocol, both addresses, then both ports.
    selected = TRowKey{s.Protocol, s.LocalAddress, s.RemoteAddress, s.LocalPort, s.RemotePort};
  }
  const bool established = cbEstablished->isChecked();
  TSocketTable table;
  if (FReader) {
    table = FReader(established);
  } else {
    TSocketTableOptions options;
    options.EstablishedOnly = established;
    table = ReadSocketTable(options);
  }
  const TNetStatNaming naming = Naming();
  std::vector<TNetStatRow> rows = NetStatRows(table, naming, established);
  // With name resolution on, sorting is told so, since address columns may then show host names.
  SortNetStatRows(rows, static_cast<TNetStatColumn>(FColumnIndex), FAscending, naming.Resolve);
  FModel->SetRows(std::move(rows));
  // Reselects the first row whose protocol and endpoints match; if the socket is gone, nothing is
  // selected.
  if (selected) {
    const auto& shown = FModel->Rows();
    for (size_t i = 0; i < shown.size(); ++i)
      if (selected->Matches(shown[i])) {
        SelectRow(static_cast<int>(i));
        break;
      }
  }
  if (naming.Resolve) LookUpNames();
  UpdateActions();
}

void TNetStatForm::LookUpNames() {
  // Remote addresses that may have a name and were not asked for yet.
  std::set<TIPAddr> wanted;
  for (const TNetStatRow& row : FModel->Rows()) {
    const TIPAddr& a = row.Socket.RemoteAddress;
    // Skipped: rows with no specific remote side, addresses the WorthAReverseLookup test rejects,
    // addresses already named and addresses that found no name before.
    if (row.AnyRemote || !WorthAReverseLookup(a) || FNames.count(a) || FNoName.count(a)) continue;
    wanted.insert(a);
  }
  if (wanted.empty()) return;
  // The chain under way asks for all of them already.
  if (FLookup->Busy()) {
    bool covered = true;
    for (const TIPAddr& a : wanted)
      covered = covered && std::find(FAsking.begin(), FAsking.end(), a) != FAsking.end();
    if (covered) return;
  }
  // The restarted chain asks for the whole current set, not only the addresses missing from the
  // old one.
  FAsking.assign(wanted.begin(), wanted.end());
  FLookup->Start(FAsking);
}

void TNetStatForm::NameArrived(const TIPAddr& address, const QString& name) {
  FNames[address] = name.toStdString();
  // Only the texts showing this address are rewritten, and only while names are displayed.
  if (cbResolve->isChecked()) FModel->RewriteTexts(Naming(), &address);
}

void TNetStatForm::NamesFinished() {
  for (const TIPAddr& a : FAsking)
    if (!FNames.count(a)) FNoName.insert(a);
  FAsking.clear();
}

bool TNetStatForm::Resolving() const {
  return FLookup->Busy();
}

void TNetStatForm::ColumnClick(int column) {
  if (column < 0 || column >= kNetStatColumnCount) return;
  // Clicking the sorted column flips the order; clicking another column sorts it ascending. From
  // column 2 ascending, a second click on 2 gives descending, and a click on 3 gives column 3
  // ascending.
  if (column == FColumnIndex) {
    FAscending = !FAscending;
  } else {
    FColumnIndex = column;
    FAscending = true;
  }
  lvNetStat->horizontalHeader()->setSortIndicator(
      FColumnIndex, FAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  Refresh();
}

void TNetStatForm::TimerTimer() {
  // FInTimer keeps a tick from starting a refresh while one started by the timer is still running.
  if (!cbAutoRefresh->isChecked() || FInTimer) return;
  FInTimer = true;
  struct TDone {
    bool& Flag;
    // Clears the flag on every exit from TimerTimer.
    ~TDone() { Flag = false; }
  } done{FInTimer};
  Refresh();
}

const TNetStatRow* TNetStatForm::Row(int row) const {
  // Out-of-range indices, including -1 for no selection, give null, and callers treat null as
  // "nothing selected".
  if (row < 0 || row >= static_cast<int>(FModel->Rows().size())) return nullptr;
  return &FModel->Rows()[static_cast<size_t>(row)];
}

int TNetStatForm::RowCount() const {
  return static_cast<int>(FModel->Rows().size());
}

int TNetStatForm::SelectedRow() const {
  const QModelIndexList rows = lvNetStat->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TNetStatForm::SelectRow(int row) {
  const QModelIndex index = FModel->index(row, 0);
  // Makes the row current and selects it whole, replacing any previous selection.
  lvNetStat->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TNetStatForm::UpdateActions() {
  const bool rows = RowCount() > 0;
  acSave->setEnabled(rows);
  acCopyAll->setEnabled(rows);
  const TNetStatRow* selected = Row(SelectedRow());
  acCopyRow->setEnabled(selected != nullptr);
  // Process 0 is no process: the sockets of the kernel and of processes hidden from this user.
  acTerminateApp->setEnabled(selected && selected->Pid() != 0);
}

void TNetStatForm::ShowPopup(const QPoint& pos) {
  const QModelIndex index = lvNetStat->indexAt(pos);
  // A right-click on a row selects it first, so the menu acts on that row. On empty space, the old
  // selection stays.
  if (index.isValid()) SelectRow(index.row());
  UpdateActions();
  FPopup->popup(lvNetStat->viewport()->mapToGlobal(pos));
}

void TNetStatForm::acSaveExecute() {
  if (RowCount() == 0) return;
  // Exports the model in the header's column order, with a title derived from the window title.
  SaveTableAs(this, ExportTableOf(*FModel, lvNetStat->horizontalHeader()),
              SavedTableTitle(windowTitle()));
}

void TNetStatForm::acCopyAllExecute() {
  if (RowCount() == 0) return;
  const std::string text = TableToTabText(ExportTableOf(*FModel, lvNetStat->horizontalHeader()));
  QApplication::clipboard()->setText(QString::fromStdString(text));
}

void TNetStatForm::acCopyRowExecute() {
  const TNetStatRow* row = Row(SelectedRow());
  if (!row) return;
  QApplication::clipboard()->setText(QString::fromStdString(NetStatRowLine(*row)));
}

void TNetStatForm::acTerminateAppExecute() {
  const TNetStatRow* row = Row(SelectedRow());
  // The same check as UpdateActions, repeated because the action can also be triggered through its
  // shortcut.
  if (!row || row->Pid() == 0) return;
  const uint32_t pid = row->Pid();
  const QString name = QString::fromStdString(row->Application);
  // Ending another program can lose its unsaved work: ask first, "No" the default.
  QMessageBox question(QMessageBox::Question, QApplication::applicationName(),
                       tr("Terminate %1 (process %2)?").arg(name).arg(pid),
                       QMessageBox::Yes | QMessageBox::No, this);
  question.setDefaultButton(QMessageBox::No);
  if (Prompts().ExecDialog(&question) != QMessageBox::Yes) return;
  // An empty string means the process was signalled without error; any other text is shown as the
  // error.
  const std::string failure = TerminateProcess(pid);
  if (!failure.empty()) ErrorBox(this, QString::fromStdString(failure));
  // Refreshes at once and again after 500 ms.
  Refresh();
  // A process given SIGTERM may take a moment to end and close its sockets.
  QTimer::singleShot(500, this, [this] { Guarded(this, [this] { Refresh(); }); });
}

}  // namespace tw::gui
