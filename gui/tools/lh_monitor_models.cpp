/*
 * Serves the loopback monitor's packet and flow lists to Qt views as table models that keep no
 * rows of their own. Each model stores only a row count (FRows) and reads the cell's item from the
 * shared list under TListLock on every data() call. Cell text comes from LBPacketCellText and
 * LBFlowCellText, and icons come from ProcessIcon. Column widths come from fixed tables, widened
 * to fit the caption and a sample text. The packet model grows through Sync as its list is
 * appended to and resets when the list got shorter; the flow model only resets.
 */
#include "gui/tools/lh_monitor_models.h"

#include <QFontMetrics>
#include <algorithm>
#include <climits>

#include "core/decoders/packet_list_text.h"
#include "core/shared/date_time.h"
#include "core/shared/settings.h"
#include "gui/tools/lh_monitor_widgets.h"

namespace tw::gui {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Indexed by the lpc column constants, so each of these tables must keep column order and hold
// exactly lpcCount entries.
const char* const kPacketCaptions[lpcCount] = {
    "No", "Process", "Time", "Protocol", "Local Address", "<=>", "Remote Address", "Length"};
// Base widths in pixels, which ColumnWidth may only widen.
const int kPacketWidths[lpcCount] = {60, 100, 80, 55, 90, 40, 120, 80};
// What a column must show whole besides its caption.
const char* const kPacketSamples[lpcCount] = {
    "000000", "", "00:00:00.000", "", "255.255.255.255 : 65535", "", "255.255.255.255 : 65535", ""};
const char* const kFlowCaptions[lfcCount] = {
    "No", "Process", "Protocol", "Local Address", "Remote Address", "Length"};
const int kFlowWidths[lfcCount] = {60, 100, 55, 90, 120, 80};
const char* const kFlowSamples[lfcCount] = {
    "000000", "", "", "255.255.255.255 : 65535", "255.255.255.255 : 65535", ""};

// The described width, widened to the caption and the sample text (and the icon of "No").
int ColumnWidth(const QFontMetrics& metrics, int width, const char* caption, const char* sample,
                bool icon) {
  // Takes the largest of three candidates. With width 90, a caption 80 px wide (80 + 20 = 100) and
  // a sample 150 px wide (150 + 14 = 164), the column gets 164. The margin of 36 instead of 14
  // leaves room for the process icon drawn in the "No" column.
  return std::max({width, metrics.horizontalAdvance(QString::fromLatin1(caption)) + 20,
                   metrics.horizontalAdvance(QString::fromLatin1(sample)) + (icon ? 36 : 14)});
}

}  // namespace

QString LoopbackAttributionHelp() {
  return QObject::tr(
      "Each packet belongs to the process that sent it: the socket whose local endpoint is the "
      "packet's source. Its direction is then \"=>\" (local to remote) and \"Local Address\" is "
      "the sender's. With the rights to load eBPF programs (root, or the capture helper once "
      "granted them), the kernel names that process as the packet is sent (\"Process "
      "attribution: kernel\"), also for programs that exit at once. Otherwise the socket table is "
      "read after the fact (\"Process attribution: socket table\"): when the sender had already "
      "closed its socket and only the receiving socket is known, the packet belongs to the "
      "receiver, with \"<=\" and the receiver's address as "
      "local; a packet whose socket closed before it could be looked up stays with the process "
      "last seen for its endpoints; with none, it shows \"System\" (a socket without a process) "
      "or \"0x00000000\". The Session View pairs the two sides of a connection: the client (the "
      "side that opened it) sends the client data.");
}

TLBPacketModel::TLBPacketModel(TLBSessionList& list, QObject* parent)
    : QAbstractTableModel(parent), FList(list) {}

int TLBPacketModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FRows;
}

int TLBPacketModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : lpcCount;
}

QVariant TLBPacketModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // The list stays locked for the whole read, because the model holds no copy of the item it
  // formats.
  TListLock<TLBSessionList> lock(FList);
  // A row the model still counts but the list no longer holds yields an empty cell instead of an
  // index past the end. This happens when the list shrank before Reset ran.
  if (index.row() >= static_cast<int>(FList.Count())) return {};
  const TLBSessionItem& item = FList[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      // The timestamp format is read on every call, so a changed setting shows at the next
      // repaint.
      return Q(LBPacketCellText(item, index.column(), Settings().TimestampFormat));
    case Qt::DecorationRole:
      // Only the "No" column carries the process icon.
      return index.column() == lpcNo ? QVariant(ProcessIcon(item.FProcessName)) : QVariant();
    case Qt::ToolTipRole:
      return index.column() == lpcProcess ? QVariant(QStringLiteral("%1 (process %2)")
                                                         .arg(Q(item.FProcessName))
                                                         .arg(item.FProcessID))
                                          : QVariant();
    case Qt::TextAlignmentRole:
      return index.column() == lpcDirection ? QVariant(Qt::AlignCenter) : QVariant();
    default:
      return {};
  }
}

QVariant TLBPacketModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= lpcCount) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kPacketCaptions[section]);
  if (role == Qt::ToolTipRole && section == lpcDirection) return LoopbackAttributionHelp();
  return {};
}

void TLBPacketModel::Sync() {
  int count;
  {
    // The lock covers only the count read. It is released before the insert notification, during
    // which views may call data(), which locks the list again.
    TListLock<TLBSessionList> lock(FList);
    // Qt row counts are int, so the size is clamped to INT_MAX before the conversion.
    count = static_cast<int>(std::min<size_t>(FList.Count(), INT_MAX));
  }
  if (count == FRows) return;
  // Inserting rows cannot describe a list that got shorter, so that case resets the whole model.
  if (count < FRows) return Reset();
  // Announces rows FRows through count - 1. Going from 10 rows to 13 announces rows 10, 11 and 12.
  beginInsertRows({}, FRows, count - 1);
  FRows = count;
  endInsertRows();
}

void TLBPacketModel::Reset() {
  beginResetModel();
  TListLock<TLBSessionList> lock(FList);
  FRows = static_cast<int>(std::min<size_t>(FList.Count(), INT_MAX));
  endResetModel();
}

TLBFlowModel::TLBFlowModel(TLBFlowList& list, QObject* parent)
    : QAbstractTableModel(parent), FList(list) {}

int TLBFlowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FRows;
}

int TLBFlowModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : lfcCount;
}

QVariant TLBFlowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  TListLock<TLBFlowList> lock(FList);
  // Same guard as in the packet model: a counted row missing from the list gives an empty cell.
  if (index.row() >= static_cast<int>(FList.Count())) return {};
  const TLBFlowItem& flow = FList[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole) return Q(LBFlowCellText(flow, index.column()));
  if (role == Qt::DecorationRole && index.column() == lfcNo) return ProcessIcon(flow.FProcessName);
  if (role == Qt::ToolTipRole && index.column() == lfcProcess)
    return QStringLiteral("%1 (process %2)").arg(Q(flow.FProcessName)).arg(flow.FProcessID);
  return {};
}

QVariant TLBFlowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= lfcCount)
    return {};
  return QString::fromLatin1(kFlowCaptions[section]);
}

// The flow model has no incremental path; its row count changes only here.
void TLBFlowModel::Reset() {
  beginResetModel();
  TListLock<TLBFlowList> lock(FList);
  FRows = static_cast<int>(std::min<size_t>(FList.Count(), INT_MAX));
  endResetModel();
}

int TLBPacketModel::DefaultColumnWidth(const QFontMetrics& metrics, int column) {
  // Time stamps as the settings write them (with the date, they are twice as long).
  const std::string now = FormatTimeStamp(NowDateTime(), Settings().TimestampFormat);
  const char* sample = column == lpcTime ? now.c_str() : kPacketSamples[column];
  return ColumnWidth(metrics, kPacketWidths[column], kPacketCaptions[column], sample,
                     column == lpcNo);
}

int TLBFlowModel::DefaultColumnWidth(const QFontMetrics& metrics, int column) {
  return ColumnWidth(metrics, kFlowWidths[column], kFlowCaptions[column], kFlowSamples[column],
                     column == lfcNo);
}

}  // namespace tw::gui
