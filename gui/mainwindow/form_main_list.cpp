// The packet list: selection, marks, copy, cut, paste, moves, sorting, a new capture.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QTreeView>
#include <algorithm>

#include "core/decoders/packet_list_text.h"
#include "core/shared/capture_list.h"
#include "core/shared/date_time.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"
#include "core/shared/settings.h"
#include "gui/base/user_prompts.h"
#include "gui/capture/packet_list_model.h"
#include "gui/mainwindow/form_main.h"
#include "gui/widgets/decode_tree_view.h"
#include "gui/widgets/elided_tip_delegate.h"
#include "gui/widgets/hex_view.h"

namespace tw::gui {

int TFormMain::SelectedRow() const {
  QModelIndex current = lvMainView->selectionModel()->currentIndex();
  if (!current.isValid() || !lvMainView->selectionModel()->isRowSelected(current.row(), {}))
    return -1;
  return current.row();
}

bool TFormMain::SelectRow(int row) {
  if (row >= FListModel->rowCount()) RefreshCaptureView(true);
  if (row < 0 || row >= FListModel->rowCount()) return false;
  if (row != FShownRow && !MayDiscardPacketEdits()) return false;
  QModelIndex index = FListModel->index(row, 0);
  lvMainView->scrollTo(index, QAbstractItemView::EnsureVisible);
  lvMainView->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (lvMainView->isEnabled()) lvMainView->setFocus();
  // Selecting the row that is already current shows it again.
  if (FShownRow != row) ShowFrame(row);
  return true;
}

void TFormMain::ListSelectionChanged() {
  // A message about the frame that was selected goes with the selection.
  if (FMessageRow >= 0 && SelectedRow() != FMessageRow) ShowStatusMessage({});
  ShowFrame(SelectedRow() >= 0 ? SelectedRow() : lvMainView->currentIndex().row());
  UpdateActions();
}

void TFormMain::ShowFrame(int row) {
  FShownRow = -1;
  TCaptureList& list = CaptureList();
  {
    // The whole step runs under the lock: the bytes are read in place.
    TListLock<TCaptureList> lock(list);
    if (row >= 0 && static_cast<size_t>(row) < list.Count()) {
      const TCaptureItem& item = list[static_cast<size_t>(row)];
      FHexView->LoadFromBytes(item.BytesPointer(), item.BytesLength());
      FHexView->SetTag(row);
      tvDecodedPacketView->ShowFrame(item.BytesPointer(), item.BytesLength());
      FShownRow = row;
    }
  }
  if (FShownRow < 0) ClearDetailViews();
  UpdateTreeActions();
}

void TFormMain::ClearDetailViews() {
  FShownRow = -1;
  FHexView->Clear();
  FHexView->SetTag(-1);
  tvDecodedPacketView->Clear();
}

void TFormMain::ListChanged() {
  FListModel->InvalidateRows();
  int row = SelectedRow();
  if (row >= 0) ShowFrame(row);
  UpdateActions();
}

void TFormMain::BufferCleared() {
  FCaptured = 0;
  FFiltered = 0;
  if (FSuspended) return;
  FListModel->SetRowCount(0);
  FListModel->InvalidateRows();
  ClearDetailViews();
  RefreshCaptureView(true);
  UpdateActions();
}

void TFormMain::ShowListContextMenu(const QPoint& pos) {
  UpdateActions();
  FCopyColumnMenu->setEnabled(SelectedRow() >= 0);
  FListMenu->popup(lvMainView->viewport()->mapToGlobal(pos));
}

void TFormMain::actMarkPacketExecute() {
  // Acts on the list only while it has the keyboard focus (Insert elsewhere is not a mark).
  int row = SelectedRow();
  if (!lvMainView->hasFocus() || row < 0) return;
  {
    TCaptureList& list = CaptureList();
    TListLock<TCaptureList> lock(list);
    if (static_cast<size_t>(row) >= list.Count()) return;
    TCaptureItem& item = list[static_cast<size_t>(row)];
    item.SetMarked(!item.Marked());
  }
  FListModel->InvalidateRow(row);
}

void TFormMain::actMarkAllExecute() {
  {
    TCaptureList& list = CaptureList();
    TListLock<TCaptureList> lock(list);
    for (TCaptureItem& item : list) item.SetMarked(true);
  }
  FListModel->InvalidateRows();
}

void TFormMain::actUnmarkAllExecute() {
  {
    TCaptureList& list = CaptureList();
    TListLock<TCaptureList> lock(list);
    for (TCaptureItem& item : list) item.SetMarked(false);
  }
  FListModel->InvalidateRows();
}

// Puts the selected frame's bytes on the clipboard as hex and, for a cut, takes the frame out of
// the list. False when nothing was done: no frame selected, or the user keeps the unsaved edits
// of the frame to cut.
bool TFormMain::ClipSelectedFrame(bool cut) {
  const int row = SelectedRow();
  if (row < 0 || (cut && !MayDiscardPacketEdits())) return false;
  std::string hex;
  {
    TCaptureList& list = CaptureList();
    TListLock<TCaptureList> lock(list);
    if (static_cast<size_t>(row) >= list.Count()) return false;
    hex = BytesToHex(list[static_cast<size_t>(row)].Bytes());
    if (cut) list.Delete(static_cast<size_t>(row));
  }
  QApplication::clipboard()->setText(
      QString::fromLatin1(hex.data(), static_cast<qsizetype>(hex.size())));
  return true;
}

void TFormMain::acCopyExecute() {
  ClipSelectedFrame(false);
}

void TFormMain::acCutExecute() {
  if (!ClipSelectedFrame(true)) return;
  RefreshCaptureView(true);
  ListChanged();
}

void TFormMain::acPasteExecute() {
  QString text = QApplication::clipboard()->text().trimmed();
  TBytes bytes;
  if (!HexToBytes(text.toStdString(), bytes)) {
    Warning(this, tr("Cannot paste a too long string"));
    return;
  }
  if (bytes.size() > 65535) bytes.resize(65535);
  StorePacket(bytes.data(), static_cast<uint16_t>(bytes.size()), NowDateTime());
  // Appended at the end: the selected row keeps its frame (and any bytes edited in it).
  RefreshCaptureView(true);
  UpdateActions();
}

void TFormMain::acMoveUpExecute() {
  int row = SelectedRow();
  if (row <= 0 || !MayDiscardPacketEdits()) return;
  {
    TCaptureList& list = CaptureList();
    TListLock<TCaptureList> lock(list);
    if (static_cast<size_t>(row) >= list.Count()) return;
    std::swap(list[static_cast<size_t>(row)], list[static_cast<size_t>(row) - 1]);
  }
  FListModel->InvalidateRow(row - 1);
  FListModel->InvalidateRow(row);
  ClearSortIndicator();
  ShowFrame(row);
  UpdateActions();
}

void TFormMain::acMoveDownExecute() {
  int row = SelectedRow();
  if (row < 0 || !MayDiscardPacketEdits()) return;
  {
    TCaptureList& list = CaptureList();
    TListLock<TCaptureList> lock(list);
    if (static_cast<size_t>(row) + 1 >= list.Count()) return;
    std::swap(list[static_cast<size_t>(row)], list[static_cast<size_t>(row) + 1]);
  }
  FListModel->InvalidateRow(row);
  FListModel->InvalidateRow(row + 1);
  ClearSortIndicator();
  ShowFrame(row);
  UpdateActions();
}

void TFormMain::acNewCaptureExecute() {
  QString question = FCaptureActive ? tr("Do you want to stop and clear this capture session?")
                                    : tr("Are you sure you want to erase the current capture?");
  if (!Question(this, question, QStringLiteral("Tarnwick"))) return;
  if (FCaptureActive) acStartStopExecute();
  ClearCaptureBuffer();
  BufferCleared();
}

void TFormMain::lvMainViewColumnClick(int column) {
  // The payload (and the process) is no order anyone sorts by: its header ignores the click. The
  // header has moved its arrow on its own by now; it goes back to the order the list is in.
  if (CaptureListCount() == 0 || column == colPayload || column == colProcess ||
      !MayDiscardPacketEdits()) {
    ShowSortIndicator();
    return;
  }
  // One counter for every column: odd clicks sort ascending, even ones descending.
  ++FSortCounter;
  bool ascending = FSortCounter % 2 == 1;
  {
    TCaptureList& list = CaptureList();
    TListLock<TCaptureList> lock(list);
    SortCaptureList(list, column, ascending);
  }
  FSortColumn = column;
  FSortOrder = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
  ShowSortIndicator();
  ListChanged();
}

void TFormMain::FitTimeColumn() {
  // The widest of the header, a time stamp of now and the first listed one.
  QString sample =
      QString::fromStdString(FormatTimeStamp(NowDateTime(), Settings().TimestampFormat));
  int width = std::max(lvMainView->horizontalHeader()->sectionSizeHint(colTime),
                       CellWidthFor(lvMainView, sample));
  if (FListModel->rowCount() > 0)
    width = std::max(width, CellWidthFor(lvMainView, FListModel->CellText(0, colTime)));
  Settings().Columns[colTime].Width = width;
  if (!lvMainView->isColumnHidden(colTime)) lvMainView->setColumnWidth(colTime, width);
  FFittedTimestampFormat = Settings().TimestampFormat;
}

void TFormMain::ClearSortIndicator() {
  // The order is gone with the arrow: the next click starts again with ascending.
  FSortColumn = -1;
  FSortCounter = 0;
  ShowSortIndicator();
}

void TFormMain::ShowSortIndicator() {
  QHeaderView* header = lvMainView->horizontalHeader();
  header->setSortIndicatorShown(FSortColumn >= 0);
  if (FSortColumn >= 0) header->setSortIndicator(FSortColumn, FSortOrder);
}

}  // namespace tw::gui
