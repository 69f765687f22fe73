/*
 * Serves the packet list view's rows and columns from the capture list, turning each record into
 * cell texts only when the view asks for a row. Row reads a block of up to kRowBlock rows under
 * the list's lock and keeps their texts in FCache until a change clears it; data, CellText and
 * RowMarked all read through that cache. The row count changes only through SetRowCount, and
 * InvalidateRows, InvalidateRow and SetPayloadShown drop cached texts and tell the view to
 * repaint.
 */
#include "gui/capture/packet_list_model.h"

#include <QColor>
#include <QFont>
#include <vector>

#include "core/shared/capture_list.h"
#include "core/shared/settings.h"
#include "gui/base/icons.h"
#include "gui/capture/packet_list_texts.h"

namespace tw::gui {

namespace {

// Painted rows are kept as text until the list changes; a screenful is a few dozen rows.
constexpr int kCacheLimit = 4096;
// Rows are read in aligned groups of this size: a request for row 70 reads rows 64 to 95.
constexpr int kRowBlock = 32;

// These columns are right-aligned, both in the cells and in their headers.
bool IsNumericColumn(int column) {
  switch (column) {
    case colN:
    case colPortSource:
    case colPortDestination:
    case colSEQ:
    case colACK:
    case colSize:
      return true;
    default:
      return false;
  }
}

}  // namespace

QString ProcessCellText(uint32_t pid, const std::string& name) {
  return QStringLiteral("%1 (%2)").arg(QString::fromStdString(name)).arg(pid);
}

TPacketListModel::TPacketListModel(QObject* parent)
    : QAbstractTableModel(parent), FMarkIcon(ActionIcon("mark")) {}

// A flat table: an index with a valid parent has no children.
int TPacketListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FRowCount;
}

int TPacketListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kPacketModelColumnCount;
}

// The texts come back by reference into FCache and stay valid until the next call that can clear
// or fill the cache.
const TPacketListModel::TRow& TPacketListModel::Row(int row) const {
  auto it = FCache.find(row);
  if (it != FCache.end()) return *it;
  // A full cache is emptied rather than trimmed; the rows asked for next are read again.
  if (FCache.size() >= kCacheLimit) FCache.clear();
  // A screenful is painted at once: the rows around the one asked for are read in the same
  // locked step, so painting takes the lock a few times rather than once per row.
  const int first = row - row % kRowBlock;
  // With FRowCount 100, row 70 reads 64..95. With FRowCount 50, row 70 reads only 64..70, so the
  // row asked for is always part of the block.
  const int last = std::min(first + kRowBlock, std::max(FRowCount, row + 1));
  std::vector<std::pair<int, TRow>> block;
  block.reserve(static_cast<size_t>(last - first));
  // Settings are read before the lock is taken.
  const TListTextOptions options = TListTextOptions::FromSettings(Settings());
  {
    TCaptureList& list = CaptureList();
    TListLock<TCaptureList> lock(list);
    for (int r = first; r < last; ++r) {
      // Rows already cached are not read again. The requested row is never skipped, because it was
      // not found in the cache above.
      if (r != row && FCache.contains(r)) continue;
      TRow texts;
      // A row past the list's end, for example after records were removed before SetRowCount
      // caught up, is cached with empty texts and Exists false.
      if (r >= 0 && static_cast<size_t>(r) < list.Count()) {
        const TCaptureItem& item = list[static_cast<size_t>(r)];
        texts.Exists = true;
        texts.Marked = item.Marked();
        for (int c = 0; c < kPacketListColumnCount; ++c) {
          // While the column is hidden, the payload text stays empty in the cache; CellText works
          // it out separately.
          if (c == colPayload && !FPayloadShown) continue;
          texts.Texts[c] = ListCellText(item, c, options);
        }
        // The Process column is filled only when the list knows a process for the frame.
        if (const TFrameProcess* p = list.ProcessOf(item))
          texts.Texts[colProcess] = ProcessCellText(p->Pid, p->Name);
      }
      block.emplace_back(r, std::move(texts));
    }
  }
  // The cache is filled after the lock is released.
  for (auto& [r, texts] : block) FCache.insert(r, std::move(texts));
  return *FCache.find(row);
}

// Every role that depends on the row goes through Row, so one painted screenful reads the list
// only a few times.
QVariant TPacketListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return Row(index.row()).Texts[index.column()];
    case Qt::DecorationRole:
      if (index.column() == colN && Row(index.row()).Marked) return FMarkIcon;
      return {};
    case Qt::TextAlignmentRole:
      return IsNumericColumn(index.column()) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                             : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
      if (Row(index.row()).Marked) return QColor(0xFF, 0xF3, 0xC4);
      return {};
    case Qt::ForegroundRole:
      // Marked rows get a fixed text colour to go with their fixed background, whatever the
      // palette.
      if (Row(index.row()).Marked) return QColor(Qt::black);
      return {};
    default:
      return {};
  }
}

QVariant TPacketListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal headers within the model's columns have data; row headers and anything else
  // return an empty value.
  if (orientation != Qt::Horizontal || section < 0 || section >= kPacketModelColumnCount) return {};
  if (role == Qt::DisplayRole)
    return section == colProcess ? tr("Process")
                                 : QString::fromLatin1(kPacketListColumnCaptions[section]);
  if (role == Qt::TextAlignmentRole)
    return IsNumericColumn(section) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                    : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

// Negative counts are treated as zero. Growing keeps the cache, since the rows already shown are
// unchanged.
void TPacketListModel::SetRowCount(int count) {
  count = std::max(count, 0);
  if (count == FRowCount) return;
  if (count > FRowCount) {
    beginInsertRows({}, FRowCount, count - 1);
    FRowCount = count;
    endInsertRows();
  } else {
    beginRemoveRows({}, count, FRowCount - 1);
    FRowCount = count;
    // Shrinking drops the whole cache, including texts of rows past the new end.
    FCache.clear();
    endRemoveRows();
  }
}

void TPacketListModel::InvalidateRows() {
  FCache.clear();
  // An empty table emits nothing, because index(-1, …) would not be valid.
  if (FRowCount > 0)
    emit dataChanged(index(0, 0), index(FRowCount - 1, kPacketModelColumnCount - 1));
}

// The cached entry is removed even when the row is outside the current count; a repaint is
// signalled only for rows within it.
void TPacketListModel::InvalidateRow(int row) {
  FCache.remove(row);
  if (row >= 0 && row < FRowCount)
    emit dataChanged(index(row, 0), index(row, kPacketModelColumnCount - 1));
}

void TPacketListModel::SetPayloadShown(bool shown) {
  if (shown == FPayloadShown) return;
  FPayloadShown = shown;
  InvalidateRows();
}

QString TPacketListModel::CellText(int row, int column) const {
  if (column < 0 || column >= kPacketModelColumnCount) return {};
  if (column == colPayload && !FPayloadShown) {
    // Asked for explicitly (copy menu, report): worked out once, not cached.
    TCaptureList& list = CaptureList();
    TListLock<TCaptureList> lock(list);
    if (row < 0 || static_cast<size_t>(row) >= list.Count()) return {};
    return ListCellText(list[static_cast<size_t>(row)], column,
                        TListTextOptions::FromSettings(Settings()));
  }
  return Row(row).Texts[column];
}

bool TPacketListModel::RowMarked(int row) const {
  return Row(row).Marked;
}

}  // namespace tw::gui
