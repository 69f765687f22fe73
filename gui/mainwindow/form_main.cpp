/*
 * Builds and drives the main window. The constructor creates the actions first, then the pages,
 * menus, toolbar, status bar and tray; each step uses widgets made by the steps before it. It then
 * applies the column settings, places the window from Settings(), routes the capture list's
 * callbacks onto this thread and starts a one-second refresh timer. Each action reaches its
 * handler through Connect, which runs it inside Guarded. Settings() is shared state: column widths
 * and visibility are written back as they change, and window geometry is written back on close.
 * Other parts add their commands with AddCommand and supply a frame-to-flow finder with
 * SetSessionOfFrame.
 */
#include "gui/mainwindow/form_main.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/capture/capture_session.h"
#include "core/capture/cpu_usage.h"
#include "core/files/session_file.h"
#include "core/filter/filter.h"
#include "core/shared/capture_list.h"
#include "core/shared/settings.h"
#include "core/tools/frame_process.h"
#include "gui/base/actions.h"
#include "gui/base/icons.h"
#include "gui/base/user_prompts.h"
#include "gui/builder/builder.h"
#include "gui/capture/packet_list_model.h"
#include "gui/mainwindow/mru_files.h"
#include "gui/tools/mac_lookup.h"
#include "gui/tools/port_reference.h"
#include "gui/widgets/decode_tree_view.h"
#include "gui/widgets/elided_tip_delegate.h"
#include "gui/widgets/hex_view.h"
#include "gui/widgets/progress_window.h"

namespace tw::gui {

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Tarnwick"));
  setWindowIcon(AppIcon());
  QApplication::setWindowIcon(AppIcon());
  // CreateActions runs first because pages, menus and toolbar all add the actions it creates.
  CreateActions();
  // CreatePages runs before CreateMenus because the View menu takes the FEncodingMenu built in
  // CreateCapturePage.
  CreatePages();
  CreatePacketEditor();
  CreateMenus();
  CreateToolCommands();
  CreateLoopbackCommands();
  CreateToolBar();
  CreatePacketEditorCommands();
  CreateFilterCommands();
  CreateAnalysisCommands();
  CreateStatusBar();
  CreateTray();
  // Column settings need both FColumnActions, filled in CreateMenus, and lvMainView, so they are
  // applied only after both exist.
  ApplyColumnSettings();
  CreateCaptureSession();

  // Window geometry from the settings; centred when never saved.
  const TSettings& s = Settings();
  // The 400×300 floor keeps a stored zero or tiny size from giving an unusable window.
  resize(std::max(s.Width, 400), std::max(s.Height, 300));
  // The stored position is used only when neither coordinate is kCentredPosition. Otherwise the
  // window is centred on the primary screen's available area. With no primary screen, Qt's own
  // placement stays.
  if (s.Left != kCentredPosition && s.Top != kCentredPosition) {
    move(s.Left, s.Top);
  } else if (QScreen* screen = QApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  // Maximising comes after resize and move, so the normal geometry is kept for when the window is
  // restored.
  if (s.Maximised) setWindowState(windowState() | Qt::WindowMaximized);

  // Calls from the capture thread become queued calls on this window's thread.
  TStoreCallbacks callbacks = CaptureList().Callbacks();
  // The callback may run on the capture thread, so it only posts the work. The handler then runs
  // later on this window's thread, and this window is the context object.
  callbacks.BufferCleared = [this] {
    QMetaObject::invokeMethod(
        this, [this] { BufferCleared(); }, Qt::QueuedConnection);
  };
  callbacks.ShowError = [this](const std::string& message) {
    QMetaObject::invokeMethod(
        this, [this, text = QString::fromStdString(message)] { ErrorBox(this, text); },
        Qt::QueuedConnection);
  };
  // The callbacks are read, these two are replaced, and the set is written back, so any other
  // callbacks already installed are kept.
  CaptureList().SetCallbacks(callbacks);
  // A full buffer under the "save to a file" policy is written by the engine's saver.
  InstallBufferSaver();

  FTimer = new QTimer(this);
  FTimer->setInterval(1000);
  // Every 1000 ms TimerTimer runs, wrapped in Guarded like the action handlers.
  connect(FTimer, &QTimer::timeout, this, [this] { Guarded(this, [this] { TimerTimer(); }); });
  FTimer->start();
  // Paste's enabled state follows the clipboard through UpdateActions.
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TFormMain::UpdateActions);
  RefreshCaptureView(true);
  // NameChildren runs after every Create step because it names members that those steps create,
  // including the filter, analysis and packet builder commands.
  NameChildren();
  ShowFilterInUse();
  UpdateActions();
}

TFormMain::~TFormMain() {
  // The engine must not call into a window that is gone.
  GlobalFilter().SetOnSetupHardware(nullptr);
  FSession.reset();
  TStoreCallbacks callbacks = CaptureList().Callbacks();
  callbacks.BufferCleared = nullptr;
  callbacks.ShowError = nullptr;
  CaptureList().SetCallbacks(callbacks);
}

void TFormMain::Connect(QAction* action, std::function<void()> handler) {
  // The handler is moved into the connection, and every trigger runs it through Guarded(this,
  // ...).
  connect(action, &QAction::triggered, this,
          [this, handler = std::move(handler)] { Guarded(this, handler); });
}

void TFormMain::CreateActions() {
  acNewCapture = MakeAction(this, tr("&New Capture"), tr("New Capture"), "new",
                            QKeySequence(Qt::CTRL | Qt::Key_N));
  acLoadCapture = MakeAction(this, tr("&Load Capture"), tr("Load Capture"), "open",
                             QKeySequence(Qt::CTRL | Qt::Key_O));
  acSaveCapture = MakeAction(this, tr("&Save Capture"), tr("Save Capture"), "save",
                             QKeySequence(Qt::CTRL | Qt::Key_S));
  acSaveColumnedReportAsText =
      MakeAction(this, tr("As Columned Report to Text"), tr("Save a columned report as text"));
  acSaveColumnedReportAsCSV =
      MakeAction(this, tr("As Columned Report to CSV"), tr("Save the packet list as CSV"));
  acSaveReportWithPacketData =
      MakeAction(this, tr("With Packet Data"), tr("Save a report with the packet data"));
  acExit = MakeAction(this, tr("E&xit"), tr("Exit"), nullptr, QKeySequence(Qt::CTRL | Qt::Key_Q));

  acCut = MakeAction(this, tr("C&ut"), tr("Cut Packet"), "cut", QKeySequence(Qt::CTRL | Qt::Key_X));
  acCopy =
      MakeAction(this, tr("&Copy"), tr("Copy Packet"), "copy", QKeySequence(Qt::CTRL | Qt::Key_C));
  acPaste = MakeAction(this, tr("&Paste"), tr("Paste Packet"), "paste",
                       QKeySequence(Qt::CTRL | Qt::Key_V));
  actMarkPacket =
      MakeAction(this, tr("Mark Packet"), tr("Mark Packet"), "mark", QKeySequence(Qt::Key_Insert));
  actMarkAll = MakeAction(this, tr("Mark All Packets"), tr("Mark All Packets"), "mark_all");
  actUnmarkAll = MakeAction(this, tr("Unmark All Packets"), tr("Unmark All Packets"), "unmark_all");
  acMoveUp = MakeAction(this, tr("Move &Up"), tr("Move the packet up"), "move_up");
  acMoveDown = MakeAction(this, tr("Move &Down"), tr("Move the packet down"), "move_down");
  acShowTcpSession =
      MakeAction(this, tr("Show the TCP Session of This Frame"),
                 tr("Show the reconstructed TCP session that holds this frame"), "reconstruct");
  acFindPkt = MakeAction(this, tr("&Find Packet"), tr("Find Packet"), "find",
                         QKeySequence(Qt::CTRL | Qt::Key_F));
  acFindPktNext =
      MakeAction(this, tr("Find &Next"), tr("Find Next"), "find_next", QKeySequence(Qt::Key_F3));
  acGotoPacket = MakeAction(this, tr("&Go to Packet"), tr("Go to Packet"), "goto",
                            QKeySequence(Qt::CTRL | Qt::Key_G));
  acRestoreDefaults = MakeAction(this, tr("Restore Defaults"),
                                 tr("Restore the default window position and columns width"));
  acStartStop = MakeAction(this, tr("&Start Capture"), tr("Start Capture"), "start",
                           QKeySequence(Qt::Key_F9));
  acSuspendOutput = MakeAction(this, tr("&Suspend Output"),
                               tr("Suspend the packet list output (capture goes on)"), "suspend");
  acSuspendOutput->setCheckable(true);
  acChooseInterface =
      MakeAction(this, tr("Choose &Interface"), tr("Choose the network adapter to capture from"));
  acManufacturerLookup = MakeAction(this, tr("&Manufacturer Lookup"),
                                    tr("Ethernet Card Manufacturer Lookup"), "mac_lookup");
  acPortReference = MakeAction(this, tr("&Port Reference"), tr("Port Reference"), "port_reference");
  acContents =
      MakeAction(this, tr("&Contents"), tr("Help Contents"), "help", QKeySequence(Qt::Key_F1));
  acHomepage = MakeAction(this, tr("&Homepage"), tr("Tarnwick on the web"));
  acContactUs = MakeAction(this, tr("&Contact us"), tr("Support"));
  acAbout = MakeAction(this, tr("&About Tarnwick"), tr("About Tarnwick"));

  acExpandAll = MakeAction(this, tr("Expand All"), tr("Expand All"));
  acExpandAll->setIcon(DecodeTreeIcon(7));
  acCollapseAll = MakeAction(this, tr("Collapse All"), tr("Collapse All"));
  acCollapseAll->setIcon(DecodeTreeIcon(6));
  acTreeSaveAsText = MakeAction(this, tr("Save as Text"), tr("Save the decoded packet as text"));
  acTreeSaveAsText->setIcon(DecodeTreeIcon(8));
  acCopyNode = MakeAction(this, tr("Copy Node"), tr("Copy Node"));
  acCopyNode->setIcon(DecodeTreeIcon(9));
  acCopyAll = MakeAction(this, tr("Copy All"), tr("Copy All"));
  acCopyAll->setIcon(DecodeTreeIcon(10));

  Connect(acNewCapture, [this] { acNewCaptureExecute(); });
  Connect(acLoadCapture, [this] { acLoadCaptureExecute(); });
  Connect(acSaveCapture, [this] { acSaveCaptureExecute(); });
  Connect(acSaveColumnedReportAsText, [this] { acSaveColumnedReportAsTextExecute(); });
  Connect(acSaveColumnedReportAsCSV, [this] { acSaveColumnedReportAsCSVExecute(); });
  Connect(acSaveReportWithPacketData, [this] { acSaveReportWithPacketDataExecute(); });
  Connect(acExit, [this] { close(); });
  Connect(acCut, [this] { acCutExecute(); });
  Connect(acCopy, [this] { acCopyExecute(); });
  Connect(acPaste, [this] { acPasteExecute(); });
  Connect(actMarkPacket, [this] { actMarkPacketExecute(); });
  Connect(actMarkAll, [this] { actMarkAllExecute(); });
  Connect(actUnmarkAll, [this] { actUnmarkAllExecute(); });
  Connect(acMoveUp, [this] { acMoveUpExecute(); });
  Connect(acMoveDown, [this] { acMoveDownExecute(); });
  Connect(acShowTcpSession, [this] {
    // The command needs a selected row and a finder. A flow number of 0 gives no message. The row
    // of the message shown is remembered in FMessageRow.
    int row = SelectedRow();
    if (row < 0 || !FSessionOfFrame) return;
    const QString number = FListModel->CellText(row, colN);
    if (uint32_t flow = FSessionOfFrame(row)) {
      ShowStatusMessage(tr("Frame %1 is in data flow %2").arg(number).arg(flow));
      FMessageRow = row;
    }
  });
  Connect(acFindPkt, [this] { acFindPktExecute(); });
  Connect(acFindPktNext, [this] { acFindPktNextExecute(); });
  Connect(acGotoPacket, [this] { acGotoPacketExecute(); });
  Connect(acRestoreDefaults, [this] { acRestoreDefaultsExecute(); });
  Connect(acStartStop, [this] { acStartStopExecute(); });
  Connect(acSuspendOutput, [this] { acSuspendOutputExecute(); });
  Connect(acChooseInterface, [this] {
    // While the interface box is disabled, the command does nothing.
    if (!cmbIfList->isEnabled()) return;
    cmbIfList->setFocus();
    cmbIfList->showPopup();
  });
  Connect(acManufacturerLookup, [this] {
    // The lookup dialog is modal and lives only for this call.
    TMacLookupForm form(this);
    Prompts().ExecDialog(&form);
  });
  Connect(acPortReference, [this] { TPortRefernceForm::ShowInstance(this); });
  Connect(acContents, [this] { OpenHelpManual(this); });
  Connect(acHomepage, [this] { OpenWebPage(this, QString::fromLatin1(kHomePageUrl)); });
  Connect(acContactUs, [this] { OpenWebPage(this, QString::fromLatin1(kSupportUrl)); });
  Connect(acAbout, [this] {
    Prompts().Message(
        this, QMessageBox::Information, tr("About Tarnwick"),
        tr("Tarnwick %1\nPacket capture and protocol analysis.\n\n%2")
            .arg(QApplication::applicationVersion(), QString::fromLatin1(kHomePageUrl)),
        QMessageBox::Ok);
  });
  Connect(acExpandAll, [this] { acExpandAllExecute(); });
  Connect(acCollapseAll, [this] { acCollapseAllExecute(); });
  Connect(acTreeSaveAsText, [this] { acTreeSaveAsTextExecute(); });
  Connect(acCopyNode, [this] { acCopyNodeExecute(); });
  Connect(acCopyAll, [this] { acCopyAllExecute(); });
  // Adding these actions to the window itself keeps their shortcuts working wherever the focus is
  // in the window.
  addActions({acNewCapture, acLoadCapture, acSaveCapture, acExit, acCut, acCopy, acPaste,
              actMarkPacket, acFindPkt, acFindPktNext, acGotoPacket, acStartStop, acContents});
}

void TFormMain::CreateMenus() {
  FMenuFile = menuBar()->addMenu(tr("&File"));
  FMenuFile->addAction(acNewCapture);
  FMenuFile->addAction(acLoadCapture);
  FMenuFile->addAction(acSaveCapture);
  FMenuFile->addSeparator();
  FMenuReport = FMenuFile->addMenu(ActionIcon("report"), tr("Save Report"));
  FMenuReport->addAction(acSaveColumnedReportAsText);
  FMenuReport->addAction(acSaveColumnedReportAsCSV);
  FMenuReport->addAction(acSaveReportWithPacketData);
  // The recent capture files follow this entry.
  FMruAnchor = FMenuFile->addSeparator();
  FMenuFile->addSeparator();
  FMenuFile->addAction(acExit);
  FMRUCapture = new TMRUFiles(FMenuFile, FMruAnchor, Settings().MRUCapture, this);
  FMRUCapture->SetOnClick(
      [this](const QString& file) { Guarded(this, [&] { MruListClick(file); }); });

  FMenuEdit = menuBar()->addMenu(tr("&Edit"));
  FMenuEdit->addAction(acCut);
  FMenuEdit->addAction(acCopy);
  FMenuEdit->addAction(acPaste);
  FMenuEdit->addSeparator();
  FMenuEdit->addAction(actMarkPacket);
  FMenuEdit->addAction(actMarkAll);
  FMenuEdit->addAction(actUnmarkAll);
  FMenuEdit->addSeparator();
  FMenuEdit->addAction(acMoveUp);
  FMenuEdit->addAction(acMoveDown);
  FMenuEdit->addSeparator();
  FMenuEdit->addAction(acFindPkt);
  FMenuEdit->addAction(acFindPktNext);
  FMenuEdit->addAction(acGotoPacket);

  FMenuView = menuBar()->addMenu(tr("&View"));
  FColumnsMenu = FMenuView->addMenu(tr("Columns"));
  // The hex view's encodings, also from the keyboard.
  FMenuView->addMenu(FEncodingMenu);
  // One checkable action per column, in column order, so FColumnActions[c] belongs to column c.
  // ApplyColumnSettings and SetColumnShown index it that way. Toggling an action shows or hides
  // the column through SetColumnShown.
  for (int c = 0; c < kPacketListColumnCount; ++c) {
    QAction* a = FColumnsMenu->addAction(QString::fromLatin1(kPacketListColumnCaptions[c]));
    a->setCheckable(true);
    connect(a, &QAction::toggled, this, [this, c](bool on) { SetColumnShown(c, on); });
    FColumnActions << a;
  }
  FMenuView->addSeparator();
  FMenuView->addAction(acRestoreDefaults);

  FMenuCapture = menuBar()->addMenu(tr("&Capture"));
  FMenuCapture->addAction(acStartStop);
  FMenuCapture->addAction(acSuspendOutput);
  FMenuCapture->addSeparator();
  FMenuCapture->addAction(acChooseInterface);

  FMenuTools = menuBar()->addMenu(tr("&Tools"));
  FMenuTools->addAction(acManufacturerLookup);
  FMenuTools->addAction(acPortReference);

  FMenuHelp = menuBar()->addMenu(tr("&Help"));
  FMenuHelp->addAction(acContents);
  FMenuHelp->addSeparator();
  FMenuHelp->addAction(acHomepage);
  FMenuHelp->addAction(acContactUs);
  FMenuHelp->addSeparator();
  FMenuHelp->addAction(acAbout);

  // The packet list's context menu.
  FCopyColumnMenu = new QMenu(tr("Copy..."), this);
  for (int c = 0; c < kPacketListColumnCount; ++c) {
    QAction* a = FCopyColumnMenu->addAction(QString::fromLatin1(kPacketListColumnCaptions[c]));
    connect(a, &QAction::triggered, this, [this, c] {
      int row = SelectedRow();
      // Copies the chosen column's text of the selected row. Without a selection nothing is
      // copied.
      if (row >= 0) QApplication::clipboard()->setText(FListModel->CellText(row, c));
    });
  }
  FListMenu = new QMenu(this);
  FListMenu->addAction(actMarkPacket);
  FListMenu->addAction(actMarkAll);
  FListMenu->addAction(actUnmarkAll);
  FListMenu->addSeparator();
  FListMenu->addMenu(FCopyColumnMenu);
  FListMenu->addSeparator();
  FListMenu->addAction(acCut);
  FListMenu->addAction(acCopy);
  FListMenu->addAction(acPaste);
  FListMenu->addSeparator();
  FListMenu->addAction(acMoveUp);
  FListMenu->addAction(acMoveDown);
  FListMenu->addSeparator();
  FListMenu->addAction(acShowTcpSession);

  FTreeMenu = new QMenu(this);
  FTreeMenu->addAction(acExpandAll);
  FTreeMenu->addAction(acCollapseAll);
  FTreeMenu->addSeparator();
  FTreeMenu->addAction(acTreeSaveAsText);
  FTreeMenu->addSeparator();
  FTreeMenu->addAction(acCopyNode);
  FTreeMenu->addAction(acCopyAll);
}

void TFormMain::CreateToolBar() {
  FToolBar = addToolBar(tr("Main"));
  FToolBar->setObjectName("MainToolBar");
  FToolBar->setIconSize(QSize(22, 22));
  FToolBar->setMovable(false);
  FToolBar->addAction(acNewCapture);
  FToolBar->addAction(acLoadCapture);
  FToolBar->addAction(acSaveCapture);
  auto* report = new QToolButton(FToolBar);
  report->setIcon(ActionIcon("report"));
  report->setToolTip(tr("Save Report"));
  report->setStatusTip(tr("Save Report"));
  report->setMenu(FMenuReport);
  // InstantPopup opens the report menu as soon as the button is pressed, since the button has no
  // action of its own.
  report->setPopupMode(QToolButton::InstantPopup);
  FToolBar->addWidget(report);
  FToolBar->addSeparator();
  FToolBar->addAction(acStartStop);
  FToolBar->addAction(acSuspendOutput);
  // The interface box must exist before UpdateActions runs, because Start is enabled only when the
  // box has entries.
  cmbIfList = new QComboBox(FToolBar);
  cmbIfList->setMinimumContentsLength(34);
  cmbIfList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cmbIfList->setToolTip(tr("Network adapter to capture from"));
  cmbIfList->setStatusTip(cmbIfList->toolTip());
  FToolBar->addWidget(cmbIfList);
  FToolBar->addSeparator();
  FToolBar->addAction(acFindPkt);
  FToolBar->addAction(acFindPktNext);
  FToolBar->addAction(acGotoPacket);
  FToolBar->addSeparator();
  FToolBar->addAction(actMarkPacket);
  FToolBar->addSeparator();
  FToolBar->addAction(acManufacturerLookup);
  FToolBar->addAction(acPortReference);
  FToolBar->addSeparator();
  FToolBar->addAction(acContents);
}

void TFormMain::CreatePages() {
  FPageControl = new QTabWidget(this);
  FPageControl->setDocumentMode(true);
  tsCapture = new QWidget(FPageControl);
  tsDataFlows = new QWidget(FPageControl);
  tsPktBuilder = new QWidget(FPageControl);
  FPageControl->addTab(tsCapture, tr("Capture"));
  FPageControl->addTab(tsDataFlows, tr("Data Flows"));
  FPageControl->addTab(tsPktBuilder, tr("Packet Builder"));
  setCentralWidget(FPageControl);
  CreateCapturePage();
  connect(FPageControl, &QTabWidget::currentChanged, this, &TFormMain::UpdateTreeActions);
  // The status bar names the bytes of the node selected in the tree of the page shown.
  connect(FPageControl, &QTabWidget::currentChanged, this, [this] {
    // On the Data Flows page the status bar's byte range is cleared. On the other pages it names
    // the bytes of the node selected in ShownTree().
    ShowNodeRange(FPageControl->currentWidget() == tsDataFlows ? nullptr
                                                               : ShownTree()->SelectedNode());
  });
}

void TFormMain::CreateCapturePage() {
  FListModel = new TPacketListModel(this);
  lvMainView = new QTableView(tsCapture);
  lvMainView->setObjectName("lvMainView");
  lvMainView->setModel(FListModel);
  lvMainView->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvMainView->setSelectionMode(QAbstractItemView::SingleSelection);
  lvMainView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvMainView->setShowGrid(false);
  lvMainView->setWordWrap(false);
  lvMainView->setAlternatingRowColors(true);
  lvMainView->setCornerButtonEnabled(false);
  lvMainView->setTabKeyNavigation(false);
  lvMainView->setContextMenuPolicy(Qt::CustomContextMenu);
  // Per-item vertical scrolling keeps whole rows at the top of the list.
  lvMainView->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  // A cell cut short shows its whole text as its tooltip.
  lvMainView->setItemDelegate(new TElidedTipDelegate(lvMainView));
  lvMainView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  QHeaderView* rows = lvMainView->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  // Rows are fixed at the font height plus 6 pixels, which keeps the uniform row height of a long
  // list.
  rows->setDefaultSectionSize(lvMainView->fontMetrics().height() + 6);
  QHeaderView* header = lvMainView->horizontalHeader();
  header->setSectionsClickable(true);
  header->setHighlightSections(false);
  header->setSortIndicatorShown(false);
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setMinimumSectionSize(24);
  // A header click goes to lvMainViewColumnClick through Guarded. The built-in sort indicator
  // stays off and ClearSortIndicator resets the sorted state.
  connect(header, &QHeaderView::sectionClicked, this,
          [this](int c) { Guarded(this, [&] { lvMainViewColumnClick(c); }); });
  connect(header, &QHeaderView::sectionResized, this, [](int c, int, int width) {
    // Only positive widths of known columns are stored. Hiding a column reports width 0, which is
    // skipped, so the column keeps its last width for when it is shown again.
    if (width > 0 && c >= 0 && c < kPacketListColumnCount) Settings().Columns[c].Width = width;
  });
  // Frames added at the end (loaded, pasted, captured) or an emptied list leave the sorted order.
  connect(FListModel, &QAbstractItemModel::rowsInserted, this, &TFormMain::ClearSortIndicator);
  connect(FListModel, &QAbstractItemModel::rowsRemoved, this, [this] {
    // Removing some rows keeps the order of the rest, so only an emptied list drops the sort
    // indicator.
    if (FListModel->rowCount() == 0) ClearSortIndicator();
  });
  connect(lvMainView, &QWidget::customContextMenuRequested, this, &TFormMain::ShowListContextMenu);
  // A change of current row refreshes the detail panes. Any change of selection also updates which
  // actions are enabled.
  connect(lvMainView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { Guarded(this, [this] { ListSelectionChanged(); }); });
  connect(lvMainView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFormMain::UpdateActions);

  tvDecodedPacketView = new TDecodeTreeView(tsCapture);
  tvDecodedPacketView->setObjectName("tvDecodedPacketView");
  tvDecodedPacketView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tvDecodedPacketView, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    UpdateTreeActions();
    FTreeMenu->popup(tvDecodedPacketView->viewport()->mapToGlobal(p));
  });

  FHexView = new THexView(tsCapture);
  FHexView->setObjectName("FHexView");
  FHexView->setToolTip(tr("Packet editor window"));
  FHexView->SetReadOnly(false);
  // The tree is linked to the hex view here, so the bytes of the node selected in the tree are
  // tied to the editor.
  tvDecodedPacketView->LinkHexView(FHexView);
  // A new tree, for a new packet, refreshes the tree actions such as Expand All and Copy Node.
  connect(tvDecodedPacketView->TreeModel(), &QAbstractItemModel::modelReset, this,
          &TFormMain::UpdateTreeActions);
  // The status bar names the selected node's bytes while the page is shown.
  connect(tvDecodedPacketView, &TDecodeTreeView::NodeSelected, this,
          [this](const TDecodeNode* node) {
            if (FPageControl->currentWidget() == tsCapture) ShowNodeRange(node);
          });
  // A reset of the tree model re-reports the selected node's bytes, but only while the Capture
  // page is shown.
  connect(tvDecodedPacketView->TreeModel(), &QAbstractItemModel::modelReset, this, [this] {
    if (FPageControl->currentWidget() == tsCapture)
      ShowNodeRange(tvDecodedPacketView->SelectedNode());
  });

  FEncodingMenu = new QMenu(tr("&Encoding"), this);
  auto* encodings = new QActionGroup(FEncodingMenu);
  // One exclusive, checkable action per translation kind, in enum order. An action's index
  // therefore equals its kind's value, and the aboutToShow handler relies on that.
  for (int k = 0; k < kTranslationCount; ++k) {
    auto kind = static_cast<TTranslationKind>(k);
    QAction* a = FEncodingMenu->addAction(QString::fromLatin1(TranslationCaption(kind)));
    a->setCheckable(true);
    encodings->addAction(a);
    connect(a, &QAction::triggered, this, [this, kind] { FHexView->SetTranslation(kind); });
  }
  connect(FEncodingMenu, &QMenu::aboutToShow, this, [this] {
    // The mark is set from the hex view's current translation each time the menu opens, so it
    // shows the view's real state.
    FEncodingMenu->actions()[static_cast<int>(FHexView->Translation())]->setChecked(true);
  });
  FHexToolBar = new QToolBar(tsCapture);
  FHexToolBar->setOrientation(Qt::Vertical);
  FHexToolBar->setIconSize(QSize(18, 18));
  FEncodingButton = new QToolButton(FHexToolBar);
  FEncodingButton->setIcon(ActionIcon("encoding"));
  FEncodingButton->setToolTip(tr("Character encoding of the text column"));
  FEncodingButton->setMenu(FEncodingMenu);
  FEncodingButton->setPopupMode(QToolButton::InstantPopup);
  FHexToolBar->addWidget(FEncodingButton);

  auto* hexPane = new QWidget(tsCapture);
  auto* hexLayout = new QHBoxLayout(hexPane);
  hexLayout->setContentsMargins(0, 0, 0, 0);
  hexLayout->setSpacing(0);
  hexLayout->addWidget(FHexToolBar);
  hexLayout->addWidget(FHexView, 1);

  FDetailSplitter = new QSplitter(Qt::Horizontal, tsCapture);
  FDetailSplitter->addWidget(tvDecodedPacketView);
  FDetailSplitter->addWidget(hexPane);
  // The tree and hex panes split their row equally, and the list takes three parts to the details'
  // two. Panes cannot be collapsed to nothing.
  FDetailSplitter->setStretchFactor(0, 1);
  FDetailSplitter->setStretchFactor(1, 1);
  FDetailSplitter->setChildrenCollapsible(false);
  FListSplitter = new QSplitter(Qt::Vertical, tsCapture);
  FListSplitter->addWidget(lvMainView);
  FListSplitter->addWidget(FDetailSplitter);
  FListSplitter->setStretchFactor(0, 3);
  FListSplitter->setStretchFactor(1, 2);
  FListSplitter->setChildrenCollapsible(false);
  auto* layout = new QVBoxLayout(tsCapture);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(FListSplitter);
  setTabOrder(lvMainView, tvDecodedPacketView);
  setTabOrder(tvDecodedPacketView, FHexView);
}

void TFormMain::CreateTray() {
  FTrayIcon = new QSystemTrayIcon(AppIcon(), this);
  FTrayIcon->setToolTip(QStringLiteral("Tarnwick"));
  connect(FTrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason r) {
            // Only a click or a double-click on the icon brings the window back; other activations
            // are ignored.
            if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) TrayActivated();
          });
}

void TFormMain::TrayActivated() {
  // The tray icon is hidden again once the window is restored.
  FTrayIcon->hide();
  showNormal();
  raise();
  activateWindow();
}

bool TFormMain::event(QEvent* event) {
  // Hints go to their own panel, so the counters stay in sight.
  if (event->type() == QEvent::StatusTip) {
    // Status tips go to ShowHint and are accepted here, so QMainWindow does not also show them as
    // the status bar's temporary message over the counters.
    ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

void TFormMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The window goes to the tray only when it was minimised, the MinToTray setting is on and the
  // system has a tray.
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
      Settings().MinToTray && QSystemTrayIcon::isSystemTrayAvailable()) {
    // Minimised to the notification area: the icon brings the window back.
    QTimer::singleShot(0, this, [this] {
      hide();
      FTrayIcon->show();
    });
  }
}

void TFormMain::closeEvent(QCloseEvent* event) {
  // The window cannot close while a progress window is active.
  if (TProgressWindow::Active()) {
    event->ignore();
    return;
  }
  // Nothing goes without a question: bytes edited in the hex view, frames not saved.
  if (!MayDiscardPacketEdits() || !MayQuitWithCapture()) {
    event->ignore();
    return;
  }
  // A running capture is stopped through the same handler as the Start/Stop command, inside
  // Guarded.
  if (FCaptureActive) Guarded(this, [this] { acStartStopExecute(); });
  FTimer->stop();
  TSettings& s = Settings();
  s.Maximised = isMaximized();
  // Geometry is saved only from the normal state, so a maximised or minimised size never becomes
  // the stored size. The maximised flag is always saved.
  if (!isMaximized() && !isMinimized()) {
    s.Left = x();
    s.Top = y();
    s.Width = width();
    s.Height = height();
  }
  event->accept();
}

void TFormMain::SettingsChanged() {
  const TSettings& s = Settings();
  for (int c = 0; c < kPacketListColumnCount; ++c) SetColumnShown(c, s.Columns[c].State);
  UpdateProcessColumn();
  FListModel->InvalidateRows();
  // The range is at least 1, because a 0 to 0 range would turn the bar into a busy indicator.
  FMemoryMeter->setRange(0, std::max(s.MemAllocated, 1));
  // Time stamps of another length: the column takes their width.
  if (s.TimestampFormat != FFittedTimestampFormat) FitTimeColumn();
  lvMainView->viewport()->update();
}

void TFormMain::ApplyColumnSettings() {
  const TSettings& s = Settings();
  for (int c = 0; c < kPacketListColumnCount; ++c) {
    // Signals are blocked while the check mark is set, so toggled does not call SetColumnShown
    // back and write the setting again.
    QSignalBlocker block(FColumnActions[c]);
    FColumnActions[c]->setChecked(s.Columns[c].State);
    // The 24-pixel floor matches the header's minimum section size.
    int width = std::max(s.Columns[c].Width, 24);
    // At their default width the MAC columns take what a whole address needs in this font.
    if ((c == colMacSource || c == colMacDestination) && width == kPacketListDefaultWidths[c])
      width = std::max(width, CellWidthFor(lvMainView, QStringLiteral("DD-DD-DD-DD-DD-DD")));
    lvMainView->setColumnWidth(c, width);
    lvMainView->setColumnHidden(c, !s.Columns[c].State);
  }
  FListModel->SetPayloadShown(s.Columns[colPayload].State);
  // The process column always gets the width of a fixed sample text plus 16 pixels, whatever width
  // is stored.
  lvMainView->setColumnWidth(
      colProcess,
      lvMainView->fontMetrics().horizontalAdvance(QStringLiteral("python3.11 (4194304)")) + 16);
  UpdateProcessColumn();
}

void TFormMain::UpdateProcessColumn() {
  bool shown = Settings().CaptureProcess;
  // The process column is shown when the setting asks for it, or when the capture list already
  // holds process information. That is checked under the list's lock.
  if (!shown) {
    TListLock<TCaptureList> lock(CaptureList());
    shown = CaptureList().HasProcesses();
  }
  // The column is changed only when its hidden state differs from what is wanted.
  if (lvMainView->isColumnHidden(colProcess) == shown)
    lvMainView->setColumnHidden(colProcess, !shown);
}

void TFormMain::SetColumnShown(int column, bool shown) {
  TSettings& s = Settings();
  s.Columns[column].State = shown;
  // When this is called from the action's own toggled signal the check already matches. The
  // blocked signal covers calls from SettingsChanged, so they do not recurse.
  if (FColumnActions[column]->isChecked() != shown) {
    QSignalBlocker block(FColumnActions[column]);
    FColumnActions[column]->setChecked(shown);
  }
  // A hidden column keeps its width for when it is shown again.
  lvMainView->setColumnHidden(column, !shown);
  // A column being shown again gets its stored width back, with at least 24 pixels.
  if (shown) lvMainView->setColumnWidth(column, std::max(s.Columns[column].Width, 24));
  if (column == colPayload) FListModel->SetPayloadShown(shown);
}

void TFormMain::acRestoreDefaultsExecute() {
  if (!Question(this, tr("Restore the default window position and columns width?"),
                QStringLiteral("Tarnwick")))
    return;
  showNormal();
  // The default window is 695×480 pixels, centred on the primary screen.
  resize(695, 480);
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  // The list's width in the new window size.
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // Twice an equal share of the viewport, divided before multiplying. For example, a 700-pixel
  // viewport with 14 columns gives 2*(700/14) = 100 pixels each.
  int width = 2 * (lvMainView->viewport()->width() / kPacketListColumnCount);
  TSettings& s = Settings();
  for (int c = 0; c < kPacketListColumnCount; ++c) {
    s.Columns[c].Width = std::max(width, 24);
    // Every column is shown except the payload column.
    s.Columns[c].State = c != colPayload;
  }
  ApplyColumnSettings();
}

void TFormMain::UpdateActions() {
  size_t count = CaptureListCount();
  int row = SelectedRow();
  bool selected = row >= 0;
  bool any = count > 0;
  actMarkPacket->setEnabled(any);
  actMarkAll->setEnabled(any);
  actUnmarkAll->setEnabled(any);
  acCut->setEnabled(selected);
  acCopy->setEnabled(selected);
  // Paste is enabled only while the clipboard holds text.
  acPaste->setEnabled(QApplication::clipboard()->mimeData() &&
                      QApplication::clipboard()->mimeData()->hasText());
  // Move Up needs a row above the selected one, and Move Down needs a row below it.
  acMoveUp->setEnabled(selected && count > 1 && row > 0);
  acMoveDown->setEnabled(selected && count > 1 && static_cast<size_t>(row) + 1 < count);
  acShowTcpSession->setEnabled(selected && FSessionOfFrame);
  acSaveColumnedReportAsText->setEnabled(any);
  acSaveColumnedReportAsCSV->setEnabled(any);
  acSaveReportWithPacketData->setEnabled(any);
  // Start needs at least one interface in the box.
  acStartStop->setEnabled(cmbIfList->count() > 0);
  actCopyToBuilder->setEnabled(selected);
  actSendMarked->setEnabled(any);
  UpdateTreeActions();
  UpdateToolActions();
}

void TFormMain::NameChildren() {
  // TW_NAMED pairs each member with its own spelled name as the object name. Every pointer listed
  // must already exist when this runs.
  const std::pair<QObject*, const char*> named[] = {
#define TW_NAMED(member) {member, #member}
      TW_NAMED(lvMainView),
      TW_NAMED(tvDecodedPacketView),
      TW_NAMED(FHexView),
      TW_NAMED(cmbIfList),
      TW_NAMED(acNewCapture),
      TW_NAMED(acLoadCapture),
      TW_NAMED(acSaveCapture),
      TW_NAMED(acSaveColumnedReportAsText),
      TW_NAMED(acSaveColumnedReportAsCSV),
      TW_NAMED(acSaveReportWithPacketData),
      TW_NAMED(acExit),
      TW_NAMED(acCut),
      TW_NAMED(acCopy),
      TW_NAMED(acPaste),
      TW_NAMED(actMarkPacket),
      TW_NAMED(actMarkAll),
      TW_NAMED(actUnmarkAll),
      TW_NAMED(acMoveUp),
      TW_NAMED(acMoveDown),
      TW_NAMED(acShowTcpSession),
      TW_NAMED(acFindPkt),
      TW_NAMED(acFindPktNext),
      TW_NAMED(acGotoPacket),
      TW_NAMED(acRestoreDefaults),
      TW_NAMED(acStartStop),
      TW_NAMED(acSuspendOutput),
      TW_NAMED(acChooseInterface),
      TW_NAMED(acManufacturerLookup),
      TW_NAMED(acPortReference),
      TW_NAMED(acNetStat),
      TW_NAMED(acAdapterStats),
      TW_NAMED(acMergeSplitCapture),
      TW_NAMED(acDistrProtocols),
      TW_NAMED(acHostActivity),
      TW_NAMED(acTrafFlow),
      TW_NAMED(acAnalysisPktDisrt),
      TW_NAMED(acLoopbackMonitor),
      TW_NAMED(acContents),
      TW_NAMED(acHomepage),
      TW_NAMED(acContactUs),
      TW_NAMED(acAbout),
      TW_NAMED(acFilter),
      TW_NAMED(acClearFilterSet),
      TW_NAMED(acLoadFilterSet),
      TW_NAMED(acSaveFilterSet),
      TW_NAMED(acApplyFilter),
      TW_NAMED(acAddressBook),
      TW_NAMED(acExportBook),
      TW_NAMED(acImportBook),
      TW_NAMED(acExpandAll),
      TW_NAMED(acCollapseAll),
      TW_NAMED(acTreeSaveAsText),
      TW_NAMED(acCopyNode),
      TW_NAMED(acCopyAll),
      TW_NAMED(acPktSize),
      TW_NAMED(acPktSave),
      TW_NAMED(acPktUpdate),
      TW_NAMED(acPktSend),
      TW_NAMED(actCopyToBuilder),
      TW_NAMED(actSendMarked),
#undef TW_NAMED
      {FPageControl, "PageControl"},
      {tsCapture, "tsCapture"},
      {tsDataFlows, "tsDataFlows"},
      {tsPktBuilder, "tsPktBuilder"},
      {FBuilder, "PacketBuilder"},
      {FMenuFile, "MenuFile"},
      {FMenuEdit, "MenuEdit"},
      {FMenuView, "MenuView"},
      {FMenuCapture, "MenuCapture"},
      {FMenuTools, "MenuTools"},
      {FMenuAnalysis, "MenuAnalysis"},
      {FMenuHelp, "MenuHelp"},
      {FMenuFilters, "MenuFilters"},
      {FColumnsMenu, "ColumnsMenu"},
      {FCopyColumnMenu, "CopyColumnMenu"},
      {FListMenu, "ListContextMenu"},
      {FEncodingMenu, "EncodingMenu"},
      {FMemoryMeter, "MemoryMeter"},
      {FTimer, "RefreshTimer"}};
  for (const auto& [object, name] : named) object->setObjectName(QString::fromLatin1(name));
}

QWidget* TFormMain::PageHost(TMainPage page) {
  switch (page) {
    case TMainPage::Capture:
      return tsCapture;
    case TMainPage::DataFlows:
      return tsDataFlows;
    case TMainPage::PacketBuilder:
      return tsPktBuilder;
  }
  // This return is reached only for a value outside the three enumerators, and then gives null.
  return nullptr;
}

TMainPage TFormMain::CurrentPage() const {
  QWidget* page = FPageControl->currentWidget();
  if (page == tsDataFlows) return TMainPage::DataFlows;
  if (page == tsPktBuilder) return TMainPage::PacketBuilder;
  // Any other current widget counts as the Capture page.
  return TMainPage::Capture;
}

void TFormMain::ShowPage(TMainPage page) {
  FPageControl->setCurrentWidget(PageHost(page));
}

void TFormMain::AddCommand(TMainMenu menu, QAction* action, bool toolbar) {
  // Only TMainMenu::Edit goes to the Edit menu; every other value goes to the Capture menu.
  QMenu* target = menu == TMainMenu::Edit ? FMenuEdit : FMenuCapture;
  // Each added command gets a separator before it, unless the menu is still empty.
  if (!target->actions().isEmpty()) target->addSeparator();
  target->addAction(action);
  if (toolbar) {
    // The commands of other parts stand together, after one separator.
    if (!FLastAddedCommand || FToolBar->actions().last() != FLastAddedCommand)
      FToolBar->addSeparator();
    FToolBar->addAction(action);
    FLastAddedCommand = action;
  }
}

void TFormMain::SetSessionOfFrame(std::function<uint32_t(int row)> finder) {
  // UpdateActions runs so that Show TCP Session follows whether a finder is set.
  FSessionOfFrame = std::move(finder);
  UpdateActions();
}

void TFormMain::StartUnattendedCapture() {
  // Output is suspended first, then capture is started. Each is triggered only when not already in
  // that state, through the same handlers as the commands.
  if (!FSuspended) acSuspendOutput->trigger();
  if (!FCaptureActive) acStartStop->trigger();
}

QString TFormMain::CapturedText() const {
  return FCapturedValue->text();
}
QString TFormMain::FilteredText() const {
  return FFilteredValue->text();
}
QString TFormMain::LinkSpeedText() const {
  return FLinkSpeedValue->text();
}
QString TFormMain::CpuUsageText() const {
  return FCpuValue->text();
}

}  // namespace tw::gui
