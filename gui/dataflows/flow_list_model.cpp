/*
 * Serves the flow list to a table view: the row count is a cached value that only Reset updates,
 * cells come from each flow's column text and icon, and the other notices redraw rows without
 * changing the count. Icons come from the dataflows resource, registered on first use.
 */
#include "gui/dataflows/flow_list_model.h"

#include "core/flows/flow_list.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this plain static function.
static void InitDataFlowsResources() {
  Q_INIT_RESOURCE(dataflows);
}

namespace tw::gui {

namespace {

void EnsureResources() {
  // The function-local static runs the registration once, on the first call, even when calls come
  // from several threads.
  static const bool done = [] {
    InitDataFlowsResources();
    return true;
  }();
  (void)done;
}

}  // namespace

QIcon DataFlowsIcon(const char* name) {
  EnsureResources();
  return QIcon(QStringLiteral(":/dataflows/icons/%1.svg").arg(QLatin1String(name)));
}

QIcon FlowIcon(int index) {
  static const char* const kNames[kFlowIconCount] = {"flow_web", "flow_mail_in", "flow_mail_out",
                                                     "flow_files", "flow_other"};
  static std::array<QIcon, kFlowIconCount> icons = [] {
    std::array<QIcon, kFlowIconCount> all;
    for (int i = 0; i < kFlowIconCount; ++i) all[i] = DataFlowsIcon(kNames[i]);
    return all;
  }();
  // Indexes out of range fall back to the last icon, so -1 or 7 shows "flow_other".
  return index >= 0 && index < kFlowIconCount ? icons[index] : icons[kFlowIconCount - 1];
}

TFlowListModel::TFlowListModel(TDecoderList& flows, QObject* parent)
    : QAbstractTableModel(parent), FFlows(flows) {}

int TFlowListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FRows;
}

int TFlowListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kFlowColumnCount;
}

QVariant TFlowListModel::data(const QModelIndex& index, int role) const {
  // FRows, not the list's live count, bounds the rows; the second test also rejects rows the list
  // no longer holds when it shrank before Reset was called.
  if (!index.isValid() || index.row() >= FRows ||
      static_cast<size_t>(index.row()) >= FFlows.Count())
    return {};
  const TDecoderItem& flow = FFlows[index.row()];
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(FlowColumnText(flow, index.column()));
    case Qt::DecorationRole:
      if (index.column() == fcN) return FlowIcon(flow.ImgIdx());
      break;
    case Qt::TextAlignmentRole:
      if (index.column() == fcClientPort || index.column() == fcServerPort ||
          index.column() == fcSessionLen)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      break;
    default:
      break;
  }
  return {};
}

QVariant TFlowListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < kFlowColumnCount)
    return QString::fromLatin1(kFlowColumnCaptions[section]);
  return QAbstractTableModel::headerData(section, orientation, role);
}

void TFlowListModel::Reset() {
  beginResetModel();
  FRows = static_cast<int>(FFlows.Count());
  endResetModel();
}

void TFlowListModel::RowsChanged(const std::vector<size_t>& rows) {
  for (size_t row : rows)
    if (row < static_cast<size_t>(FRows))
      emit dataChanged(index(static_cast<int>(row), 0),
                       index(static_cast<int>(row), kFlowColumnCount - 1));
}

void TFlowListModel::Reordered() {
  // Reordering keeps the row count, so one dataChanged over all cells is enough; with no rows
  // there is nothing to emit.
  if (FRows > 0) emit dataChanged(index(0, 0), index(FRows - 1, kFlowColumnCount - 1));
}

}  // namespace tw::gui
