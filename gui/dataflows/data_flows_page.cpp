/*
 * Drives the data flows page: a table of TCP flows rebuilt from the capture list, above a text
 * view of the selected flow with a vertical toolbar. acDecodeNowExecute fills FDecoderList under a
 * progress window and records where each frame falls (FFramePlaces) and a fingerprint of the
 * capture (FBuiltStamp). ShowSessionOfFrame uses these to decide whether a rebuild is needed
 * before it selects a frame's flow and marks its chunk. Selecting a row renders the flow into
 * FRendering and sets FShownFlow, which points into FDecoderList; save, copy, find and browser
 * actions work on those. Host names arrive later from THostLookup and repaint only the rows they
 * change.
 */
#include "gui/dataflows/data_flows_page.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>

#include "core/flows/flow_list.h"
#include "core/flows/flow_reconstruct.h"
#include "core/shared/atomic_file.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"
#include "core/shared/settings.h"
#include "gui/base/actions.h"
#include "gui/base/font_setting.h"
#include "gui/base/host_lookup.h"
#include "gui/base/icons.h"
#include "gui/base/user_prompts.h"
#include "gui/dataflows/flow_document.h"
#include "gui/dataflows/flow_find.h"
#include "gui/dataflows/flow_list_model.h"
#include "gui/webview/web_browser.h"
#include "gui/widgets/elided_tip_delegate.h"
#include "gui/widgets/progress_window.h"

namespace tw::gui {

namespace {

// Title of the information and question boxes this page shows.
const QString kCaption = QStringLiteral("Tarnwick");

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// A fingerprint of the capture list's frames in their order: numbers, lengths, time stamps and
// where their bytes are held. Loading, cutting, pasting, moving, sorting, editing or capturing
// changes it.
uint64_t CaptureStamp() {
  TCaptureList& list = CaptureList();
  TListLock<TCaptureList> lock(list);
  // The count is mixed in first, and each frame is folded in order, so reordering frames changes
  // the result just as changing them does.
  uint64_t hash = 14695981039346656037ull ^ list.Count();
  auto mix = [&hash](uint64_t value) {
    hash ^= value;
    hash *= 1099511628211ull;
  };
  for (const TCaptureItem& item : list) {
    uint64_t time = 0;
    TDateTime stamp = item.TimeStamp();
    // The time stamp's bytes are taken as an integer, so equal stamps give equal values without
    // any conversion.
    std::memcpy(&time, &stamp, sizeof time);
    mix(item.N());
    mix(item.BytesLength());
    mix(time);
    // Including where a frame's bytes are held catches edits that keep its number, length and
    // time.
    mix(reinterpret_cast<uintptr_t>(item.BytesPointer()));
  }
  return hash;
}

// Put in place only when complete; a link or anything but a regular file at the name is refused
// (TAtomicFile).
void WriteFile(const QString& fileName, const char* data, qsizetype size) {
  // A TFileError becomes a TError naming the file and giving its reason; other exceptions pass
  // through unchanged.
  const std::string name = fileName.toStdString();
  try {
    TAtomicFile file(name);
    file.Write(data, static_cast<size_t>(size));
    file.Commit();
  } catch (const TFileError& e) {
    throw TError(Format("Cannot write %s (%s)", name.c_str(), e.Reason().c_str()));
  }
}

}  // namespace

// The hint is drawn over the empty table only while frames exist but no flows have been built, and
// not while a pass is running. FHintShown records whether this paint drew it.
void TFlowListView::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  FHintShown = !FHintSuppressed && model() && model()->rowCount() == 0 && CaptureListCount() > 0;
  if (!FHintShown) return;
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  const QString lines[2] = {QString::fromLatin1(kFlowHintLines[0]),
                            QString::fromLatin1(kFlowHintLines[1])};
  QFontMetrics metrics(font());
  // The box is as wide as the wider line and two lines high, centred in the viewport, with 10
  // pixels of padding and rounded corners of radius 5.
  int width = std::max(metrics.horizontalAdvance(lines[0]), metrics.horizontalAdvance(lines[1]));
  int lineHeight = metrics.height();
  QRect block(0, 0, width, 2 * lineHeight);
  block.moveCenter(viewport()->rect().center());
  QRectF frame = QRectF(block).adjusted(-10, -10, 10, 10);
  painter.setPen(palette().color(QPalette::Mid));
  painter.setBrush(palette().color(QPalette::AlternateBase));
  painter.drawRoundedRect(frame, 5, 5);
  painter.setPen(palette().color(QPalette::Text));
  // Each line is centred in its own strip of one line height.
  for (int i = 0; i < 2; ++i)
    painter.drawText(QRect(block.left(), block.top() + i * lineHeight, width, lineHeight),
                     Qt::AlignHCenter | Qt::AlignVCenter, lines[i]);
}

TDataFlowsPage::TDataFlowsPage(QWidget* parent, TReverseResolver resolver) : QWidget(parent) {
  setObjectName(QStringLiteral("tsDecoder"));
  // The model reads FDecoderList directly, so every change to the list must be followed by a reset
  // or change notice on the model.
  FModel = new TFlowListModel(FDecoderList, this);
  FLookup = new THostLookup(this, std::move(resolver));
  connect(FLookup, &THostLookup::Resolved, this, &TDataFlowsPage::HostResolved);

  lvDecoder = new TFlowListView(this);
  lvDecoder->setObjectName(QStringLiteral("lvDecoder"));
  lvDecoder->setModel(FModel);
  lvDecoder->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvDecoder->setSelectionMode(QAbstractItemView::SingleSelection);
  lvDecoder->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvDecoder->setShowGrid(false);
  lvDecoder->setWordWrap(false);
  // Host names cut short show whole as tooltips.
  lvDecoder->setItemDelegate(new TElidedTipDelegate(lvDecoder));
  lvDecoder->verticalHeader()->hide();
  // Rows are 6 pixels taller than the font.
  lvDecoder->verticalHeader()->setDefaultSectionSize(lvDecoder->fontMetrics().height() + 6);
  lvDecoder->horizontalHeader()->setHighlightSections(false);
  lvDecoder->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // One starting width per flow column; the last column stretches to fill the rest anyway.
  const int widths[kFlowColumnCount] = {60, 110, 170, 110, 170, 75, 75, 90};
  for (int c = 0; c < kFlowColumnCount; ++c) lvDecoder->setColumnWidth(c, widths[c]);
  lvDecoder->horizontalHeader()->setStretchLastSection(true);
  connect(lvDecoder->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { Guarded(this, [&] { lvDecoderColumnClick(column); }); });
  // Moving the current row renders that flow. UpdateActions also runs when the current index
  // becomes invalid, such as when the selection is cleared.
  connect(lvDecoder->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) Guarded(this, [&] { lvDecoderSelectItem(current.row()); });
            UpdateActions();
          });

  DecViewRTF = new QTextEdit(this);
  DecViewRTF->setObjectName(QStringLiteral("DecViewRTF"));
  DecViewRTF->setReadOnly(true);
  DecViewRTF->setLineWrapMode(QTextEdit::NoWrap);
  DecViewRTF->setUndoRedoEnabled(false);
  DecViewRTF->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont initial(QStringLiteral("Tahoma"));
  initial.setPixelSize(11);
  DecViewRTF->setFont(initial);

  // The actions must exist before the toolbar and menus below add them.
  CreateActions();

  tbrDataFlows = new QToolBar(this);
  tbrDataFlows->setObjectName(QStringLiteral("tbrDataFlows"));
  tbrDataFlows->setOrientation(Qt::Vertical);
  tbrDataFlows->setIconSize(QSize(20, 20));
  // A split button: a click saves rich text, and its menu also offers a raw-data save.
  tbSaveFlow = new QToolButton(tbrDataFlows);
  auto* saveMenu = new QMenu(tbSaveFlow);
  saveMenu->addAction(actDecViewSave);
  saveMenu->addAction(actDecViewSaveSelAs);
  tbSaveFlow->setMenu(saveMenu);
  tbSaveFlow->setDefaultAction(actDecViewSave);
  tbSaveFlow->setToolButtonStyle(Qt::ToolButtonIconOnly);
  tbSaveFlow->setPopupMode(QToolButton::MenuButtonPopup);
  tbrDataFlows->addWidget(tbSaveFlow);
  tbrDataFlows->addSeparator();
  tbrDataFlows->addAction(actDecViewDisplayMode);
  tbrDataFlows->addAction(actDecViewDisplayFormat);
  tbrDataFlows->addSeparator();
  tbrDataFlows->addAction(actDecViewFind);
  tbrDataFlows->addAction(actDecViewViewWb);

  auto* viewMenu = new QMenu(DecViewRTF);
  viewMenu->addAction(actDecViewSelAll);
  viewMenu->addAction(actFlowViewCopy);
  viewMenu->addSeparator();
  viewMenu->addAction(actDecViewViewWb);
  viewMenu->addAction(actDecViewSaveSelAs);
  DecViewRTF->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(DecViewRTF, &QWidget::customContextMenuRequested, this, [this, viewMenu](QPoint pos) {
    viewMenu->popup(DecViewRTF->viewport()->mapToGlobal(pos));
  });
  // The actions are added to the text view itself so that their widget-scope shortcuts fire while
  // it has focus.
  DecViewRTF->addAction(actDecViewSelAll);
  DecViewRTF->addAction(actFlowViewCopy);
  // Copy is enabled or disabled as the text selection comes and goes.
  connect(DecViewRTF, &QTextEdit::copyAvailable, this, [this] { UpdateActions(); });
  connect(DecViewRTF, &QTextEdit::selectionChanged, this, [this] { UpdateActions(); });

  auto* lower = new QWidget(this);
  auto* lowerLayout = new QHBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  lowerLayout->setSpacing(2);
  lowerLayout->addWidget(tbrDataFlows);
  lowerLayout->addWidget(DecViewRTF, 1);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(lvDecoder);
  splitter->addWidget(lower);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 3);
  splitter->setChildrenCollapsible(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(splitter);

  // Nothing is shown yet, so the save and browser actions start disabled.
  UpdateActions();
}

TDataFlowsPage::~TDataFlowsPage() {
  // Pending lookups are dropped; the worker never holds the window up.
  FLookup->Cancel();
}

void TDataFlowsPage::CreateActions() {
  acDecodeNow = MakeAction(this, tr("Reconstruct TCP Sessions"), tr("Reconstruct TCP Sessions"),
                           ActionIcon("reconstruct"));
  acDecodeNow->setObjectName(QStringLiteral("acDecodeNow"));
  actDecViewSave =
      MakeAction(this, tr("Save as Rich Text"), tr("Save as rich text"), ActionIcon("save"));
  actDecViewSaveSelAs = MakeAction(this, tr("Save as Raw Data"), tr("Save as Raw Data"));
  actDecViewDisplayMode =
      MakeAction(this, tr("Display Both Client and Server Data"),
                 tr("Display Both Client and Server Data"), DataFlowsIcon("mode_both"));
  actDecViewDisplayFormat =
      MakeAction(this, tr("Text Format"), tr("Text Format"), DataFlowsIcon("format_text"));
  actDecViewFind = MakeAction(this, tr("Find"), tr("Find Text"), ActionIcon("find"));
  actDecViewViewWb =
      MakeAction(this, tr("View in Web Browser"), tr("View in Web Browser"), DataFlowsIcon("web"));
  actDecViewSelAll =
      MakeAction(this, tr("Select &All"), tr("Select All"), DataFlowsIcon("select_all"));
  actDecViewSelAll->setShortcut(QKeySequence::SelectAll);
  actDecViewSelAll->setShortcutContext(Qt::WidgetShortcut);
  actFlowViewCopy = MakeAction(this, tr("&Copy"), tr("Copy"), ActionIcon("copy"));
  actFlowViewCopy->setShortcut(QKeySequence::Copy);
  actFlowViewCopy->setShortcutContext(Qt::WidgetShortcut);

  // Binds each action to a member handler, run through Guarded like the table's own handlers.
  auto on = [this](QAction* action, void (TDataFlowsPage::*handler)()) {
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded(this, [this, handler] { (this->*handler)(); }); });
  };
  on(acDecodeNow, &TDataFlowsPage::acDecodeNowExecute);
  on(actDecViewSave, &TDataFlowsPage::actDecViewSaveExecute);
  on(actDecViewSaveSelAs, &TDataFlowsPage::actDecViewSaveSelAsExecute);
  on(actDecViewDisplayMode, &TDataFlowsPage::actDecViewDisplayModeExecute);
  on(actDecViewDisplayFormat, &TDataFlowsPage::actDecViewDisplayFormatExecute);
  on(actDecViewFind, &TDataFlowsPage::actDecViewFindExecute);
  on(actDecViewViewWb, &TDataFlowsPage::actDecViewViewWbExecute);
  connect(actDecViewSelAll, &QAction::triggered, this, [this] { DecViewRTF->selectAll(); });
  connect(actFlowViewCopy, &QAction::triggered, this, [this] { DecViewRTF->copy(); });
}

// Raw save is offered only in text format; Copy follows the text view's selection rather than the
// shown flow.
void TDataFlowsPage::UpdateActions() {
  // What the view shows is what these act on.
  bool shown = FShownFlow != nullptr;
  actDecViewSave->setEnabled(shown);
  actDecViewSaveSelAs->setEnabled(shown && FDisplayFormat == ffText);
  actDecViewViewWb->setEnabled(shown);
  actFlowViewCopy->setEnabled(DecViewRTF->textCursor().hasSelection());
  tbSaveFlow->setEnabled(shown);
}

// Returns -1 when no row is selected, or when the selected row lies past the flow list's end.
int TDataFlowsPage::SelectedFlow() const {
  QModelIndexList rows = lvDecoder->selectionModel()->selectedRows();
  if (rows.isEmpty()) return -1;
  int row = rows.first().row();
  return row >= 0 && static_cast<size_t>(row) < FDecoderList.Count() ? row : -1;
}

// Forgets the shown flow and its rendering. It must run before FDecoderList is cleared, since
// FShownFlow points into that list.
void TDataFlowsPage::ClearView() {
  DecViewRTF->setExtraSelections({});
  FMarkedParagraph = -1;
  DecViewRTF->clear();
  FRendering = {};
  FShownFlow = nullptr;
}

// An empty capture only produces a message. The progress window lives in the inner block, so it is
// gone before the hint is allowed back and the actions are updated.
void TDataFlowsPage::acDecodeNowExecute() {
  size_t count = CaptureListCount();
  if (count == 0) {
    Information(this, tr("There is no data in the current capture"), kCaption);
    return;
  }
  TSettings& settings = Settings();
  {
    // The progress range is clamped to INT_MAX because the window takes an int.
    TProgressWindow progress(static_cast<int>(std::min<size_t>(count, INT_MAX)), window());
    lvDecoder->SetHintSuppressed(true);
    progress.SetLabelText(QString::fromLatin1(kFlowProgressLabel));
    try {
      // A new pass: the old flows, their view and any host lookup still running go.
      ClearView();
      FLookup->Cancel();
      lvDecoder->selectionModel()->clear();
      FDecoderList.Clear();
      // The model is reset right after the list is cleared, so the view never reads removed flows.
      FModel->Reset();
      TReconstructOptions options;
      options.AcceptBadIPcs = settings.AcceptBadIPcs;
      options.AcceptBadTCPcs = settings.AcceptBadTCPcs;
      options.Progress = [&progress](size_t index, size_t total) {
        progress.SetValue(static_cast<int>(std::min<size_t>(index, INT_MAX)));
        progress.SetLabelText(Q(FlowProgressText(index, total)));
      };
      options.FramePlaces = &FFramePlaces;
      // FBuilt stays false while the pass runs, so a pass that throws leaves FlowsCurrent false.
      FBuilt = false;
      // The stamp is taken before the pass starts. For example, 1000 frames at stamp time but 1003
      // after the pass give 1000 places against 1003 frames, so FBuilt is false and the next
      // ShowSessionOfFrame rebuilds.
      FBuiltStamp = CaptureStamp();
      ReconstructFlows(CaptureList(), FDecoderList, options);
      // Frames that arrived meanwhile waited for the pass: the stamp is only true without them.
      FBuilt = FFramePlaces.size() == CaptureListCount();
      // A second reset shows the filled list. Lookups start only for addresses that exist, and the
      // page is brought forward only when there is something to see.
      if (!FDecoderList.Empty()) {
        FModel->Reset();
        FLookup->Start(FDecoderList.DistinctAddresses());
        if (OnShowPage) OnShowPage();
      }
    } catch (const std::exception& e) {
      FModel->Reset();
      if (!FDecoderList.Empty() && OnShowPage) OnShowPage();
      Warning(this, QString::fromUtf8(e.what()));
    }
  }
  lvDecoder->SetHintSuppressed(false);
  UpdateActions();
}

// The flows match the capture only if a pass finished, every frame has a place, and the
// fingerprint is unchanged.
bool TDataFlowsPage::FlowsCurrent() const {
  return FBuilt && FFramePlaces.size() == CaptureListCount() && CaptureStamp() == FBuiltStamp;
}

// Returns the number of the frame's flow, or 0 when nothing was shown. A stale list is rebuilt
// once; if it is still stale, the pass has already told the user why.
uint32_t TDataFlowsPage::ShowSessionOfFrame(int frame) {
  if (!FlowsCurrent()) {
    acDecodeNowExecute();
    if (!FlowsCurrent()) return 0;  // nothing to build from, or the pass failed: already said
  }
  TFramePlace place;
  // A frame out of range keeps a default place whose Flow is 0, which leads to the
  // not-a-TCP-session message.
  if (frame >= 0 && static_cast<size_t>(frame) < FFramePlaces.size())
    place = FFramePlaces[static_cast<size_t>(frame)];
  int row = -1;
  for (size_t i = 0; i < FDecoderList.Count() && place.Flow != 0; ++i)
    if (FDecoderList[i].N() == place.Flow) row = static_cast<int>(i);
  if (row < 0) {
    Information(this, tr("This frame is not part of a TCP session"), kCaption);
    return 0;
  }
  if (OnShowPage) OnShowPage();
  QModelIndex index = FModel->index(row, 0);
  lvDecoder->scrollTo(index);
  const auto command = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
  // If the row is already current, setCurrentIndex would emit no currentRowChanged signal, so the
  // flow is selected and rendered here directly. Otherwise the signal handler renders it.
  if (lvDecoder->selectionModel()->currentIndex() == index) {
    lvDecoder->selectionModel()->select(index, command);
    if (FShownFlow != &FDecoderList[row]) lvDecoderSelectItem(row);
  } else {
    lvDecoder->selectionModel()->setCurrentIndex(index, command);
  }
  // Shown unless the user declined a flow longer than a megabyte.
  if (FShownFlow == &FDecoderList[row]) MarkChunk(place.Chunk);
  return place.Flow;
}

// Marks the first data run whose chunk is at least the requested one, treating run index i as text
// block i. Example: data runs for chunks 1, 2 and 4 with chunk 3 asked for marks the run of chunk
// 4.
void TDataFlowsPage::MarkChunk(uint32_t chunk) {
  FMarkedParagraph = -1;
  const std::vector<TFlowRun>& runs = FRendering.Runs;
  for (size_t i = 0; i < runs.size() && FMarkedParagraph < 0; ++i)
    if (runs[i].Kind == TFlowRun::rkData && runs[i].Chunk >= chunk)
      FMarkedParagraph = static_cast<int>(i);
  // Past the last chunk (a closing segment), or hidden by the display mode: the last paragraph.
  if (FMarkedParagraph < 0 && !runs.empty()) FMarkedParagraph = static_cast<int>(runs.size()) - 1;
  QTextBlock block = DecViewRTF->document()->findBlockByNumber(FMarkedParagraph);
  // When no block has that number, FMarkedParagraph keeps the index but nothing is highlighted or
  // scrolled.
  if (!block.isValid()) return;
  QTextEdit::ExtraSelection mark;
  mark.cursor = QTextCursor(block);
  mark.cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  mark.format.setBackground(QColor(0xFF, 0xF3, 0xC4));
  mark.format.setProperty(QTextFormat::FullWidthSelection, true);
  DecViewRTF->setExtraSelections({mark});
  // The paragraph near the top of the view, the end of the one before it still in sight, the
  // cursor at its start (no selection: saving and copying work on the whole flow as before).
  DecViewRTF->setTextCursor(QTextCursor(block));
  QScrollBar* scroll = DecViewRTF->verticalScrollBar();
  int top =
      static_cast<int>(DecViewRTF->document()->documentLayout()->blockBoundingRect(block).top());
  // Two lines are subtracted from the top (except at the first paragraph), clamped to the scroll
  // range.
  if (FMarkedParagraph > 0) top -= 2 * DecViewRTF->fontMetrics().lineSpacing();
  scroll->setValue(std::clamp(top, 0, scroll->maximum()));
}

void TDataFlowsPage::HostResolved(const TIPAddr& address, const QString& name) {
  // ApplyHostName reports which rows took the name, and only those rows are repainted.
  FModel->RowsChanged(FDecoderList.ApplyHostName(address, name.toStdString()));
}

// Sorting works on the list itself; Reordered tells the model afterwards.
void TDataFlowsPage::lvDecoderColumnClick(int column) {
  if (FDecoderList.Empty()) return;
  SortFlows(FDecoderList, column, FSortTag);
  FModel->Reordered();
  // The selection stays with the flow the view shows.
  int row = -1;
  for (size_t i = 0; i < FDecoderList.Count(); ++i)
    if (&FDecoderList[i] == FShownFlow) row = static_cast<int>(i);
  SelectRowQuietly(row);
}

// Selection signals are blocked so reselecting does not render the flow again or repeat the size
// question. Because of that, the view is told to repaint by hand.
void TDataFlowsPage::SelectRowQuietly(int row) {
  QItemSelectionModel* selection = lvDecoder->selectionModel();
  QSignalBlocker block(selection);
  if (row < 0) {
    selection->clear();
  } else {
    selection->setCurrentIndex(FModel->index(row, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    lvDecoder->scrollTo(FModel->index(row, 0));
  }
  lvDecoder->viewport()->update();
  UpdateActions();
}

// Out-of-range rows are ignored. If the user declines the size question, the previous flow stays
// in view.
void TDataFlowsPage::lvDecoderSelectItem(int row) {
  if (row < 0 || static_cast<size_t>(row) >= FDecoderList.Count()) return;
  const TDecoderItem& flow = FDecoderList[row];
  if (flow.DataList().empty()) {
    // Nothing to show: the view does not keep another flow's payload under this one's name.
    ClearView();
    UpdateActions();
    return;
  }
  if (FlowNeedsQuestion(flow.TotalLen()) &&
      !Question(this, Q(FlowSizeQuestion(flow.TotalLen())), kCaption))
    return;
  Render(flow);
}

// The style is read from settings on each render, so settings changes take effect at the next
// selection.
void TDataFlowsPage::Render(const TDecoderItem& flow) {
  FStyle = TFlowViewStyle::FromSettings(Settings());
  FRendering = RenderFlow(flow.DataList(), FDisplayMode, FDisplayFormat);
  FShownFlow = &flow;

  // Old marks are dropped, since their paragraph numbers belong to the previous text.
  DecViewRTF->setExtraSelections({});
  FMarkedParagraph = -1;
  ShowFlowRendering(DecViewRTF, FRendering, FStyle, FDisplayFormat);
  UpdateActions();
}

void TDataFlowsPage::actDecViewDisplayModeExecute() {
  struct TModeLook {
    const char* Text;
    const char* Icon;
  };
  static const TModeLook kLooks[3] = {{"Display client data only", "mode_client"},
                                      {"Display server data only", "mode_server"},
                                      {"Display both client and server data", "mode_both"}};
  // The mode cycles client, server, both and back; for example both (2) becomes (2 + 1) % 3 = 0,
  // client only. kLooks is indexed by mode, so its order must match those values.
  FDisplayMode = static_cast<TFlowDirection>((FDisplayMode + 1) % 3);
  const TModeLook& look = kLooks[FDisplayMode];
  actDecViewDisplayMode->setText(tr(look.Text));
  actDecViewDisplayMode->setToolTip(tr(look.Text));
  actDecViewDisplayMode->setStatusTip(tr(look.Text));
  actDecViewDisplayMode->setIcon(DataFlowsIcon(look.Icon));
  int row = SelectedFlow();
  // The selected flow is rendered again in the new mode, which can ask the size question again.
  if (row >= 0) lvDecoderSelectItem(row);
}

void TDataFlowsPage::actDecViewDisplayFormatExecute() {
  FDisplayFormat = FDisplayFormat == ffText ? ffHex : ffText;
  QString text = FDisplayFormat == ffHex ? tr("Hex Format") : tr("Text Format");
  actDecViewDisplayFormat->setText(text);
  actDecViewDisplayFormat->setToolTip(text);
  actDecViewDisplayFormat->setStatusTip(text);
  actDecViewDisplayFormat->setIcon(
      DataFlowsIcon(FDisplayFormat == ffHex ? "format_hex" : "format_text"));
  // Actions are updated before re-rendering, because raw save depends on the format even when no
  // row is selected.
  UpdateActions();
  int row = SelectedFlow();
  if (row >= 0) lvDecoderSelectItem(row);
}

void TDataFlowsPage::actDecViewSaveExecute() {
  if (!FShownFlow) return;
  TFileRequest request;
  request.Title = tr("Save as Rich Text");
  request.Filter = QStringLiteral("RTF|*.rtf");
  request.DefaultSuffix = QStringLiteral("rtf");
  request.ConfirmOverwrite = true;
  QString fileName = Prompts().SaveFileName(this, request);
  if (fileName.isEmpty()) return;
  // The rich text comes from the current rendering and style, so the file matches what the view
  // shows.
  std::string rtf = FlowRtf(FRendering, FStyle);
  WriteFile(fileName, rtf.data(), static_cast<qsizetype>(rtf.size()));
}

TFlowDataStream TDataFlowsPage::DecViewGetDataStream() const {
  if (!FShownFlow) return {};
  QTextCursor cursor = DecViewRTF->textCursor();
  // A selection in the view is a range of the flow it shows.
  if (cursor.hasSelection()) {
    // The selection's character offsets, together with the rendering, are turned back into the
    // flow's bytes.
    return tw::DecViewGetDataStream(FShownFlow->DataList(), &FRendering, cursor.selectionStart(),
                                    cursor.selectionEnd() - cursor.selectionStart());
  }
  return tw::DecViewGetDataStream(FShownFlow->DataList(), nullptr, 0, 0);
}

void TDataFlowsPage::actDecViewSaveSelAsExecute() {
  if (!FShownFlow) return;
  TFileRequest request;
  request.Title = tr("Save as Raw Data");
  request.Filter = QStringLiteral("All files|*");
  request.ConfirmOverwrite = true;
  QString fileName = Prompts().SaveFileName(this, request);
  if (fileName.isEmpty()) return;
  TFlowDataStream stream = DecViewGetDataStream();
  // A stream error is shown, but the bytes gathered so far are still written.
  if (!stream.Error.empty()) Warning(this, Q(stream.Error));
  WriteFile(fileName, reinterpret_cast<const char*>(stream.Bytes.data()),
            static_cast<qsizetype>(stream.Bytes.size()));
}

void TDataFlowsPage::actDecViewFindExecute() {
  // The find dialog is made once and kept; later calls only bring it forward.
  if (!FFindDialog) {
    FFindDialog = new TFlowFindDialog(this);
    FFindDialog->OnFindNext = [this](const QString& text, QTextDocument::FindFlags flags) {
      Guarded(this, [&] { FindNext(text, flags); });
    };
  }
  FFindDialog->show();
  FFindDialog->raise();
  FFindDialog->activateWindow();
}

bool TDataFlowsPage::FindNext(const QString& text, QTextDocument::FindFlags flags) {
  QTextCursor current = DecViewRTF->textCursor();
  // The search starts after the current selection, or at the document's start, and does not wrap
  // around to the beginning.
  int from = current.hasSelection() ? current.selectionEnd() : 0;
  QTextCursor found = DecViewRTF->document()->find(text, from, flags);
  if (found.isNull()) {
    Information(this, tr("Text not found"), kCaption);
    return false;
  }
  DecViewRTF->setFocus();
  DecViewRTF->setTextCursor(found);
  DecViewRTF->ensureCursorVisible();
  return true;
}

void TDataFlowsPage::actDecViewViewWbExecute() {
  if (!FShownFlow) return;
  ShowHttpExchanges(this, FShownFlow->DataList());
}

}  // namespace tw::gui
