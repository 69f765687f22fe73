/*
 * Serves a table view from a row count and a callback. rowCount and columnCount report the stored
 * sizes, headerData gives the column titles, and data asks the callback for one row's texts and
 * caches them. SetRowCount resets the model and drops that cache, so the next paint asks the
 * callback again.
 */
#include "gui/analysis/analysis_table_model.h"

namespace tw::gui {

TAnalysisTableModel::TAnalysisTableModel(QStringList columns, TRowTexts rowTexts, QObject* parent)
    : QAbstractTableModel(parent), FColumns(std::move(columns)), FRowTexts(std::move(rowTexts)) {}

void TAnalysisTableModel::SetRowCount(int count) {
  beginResetModel();
  FRows = count;
  // After a refresh the same row index may hold other texts, so the cache must not survive the
  // reset.
  FCachedRow = -1;
  endResetModel();
}

int TAnalysisTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FRows;
}

int TAnalysisTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

const std::vector<QString>& TAnalysisTableModel::Texts(int row) const {
  if (row != FCachedRow) {
    FCached.assign(FColumns.size(), QString());
    // A failed fill may have written some columns, so they are blanked again.
    if (!FRowTexts(row, FCached)) FCached.assign(FColumns.size(), QString());
    // The callback could change the vector's length; resizing keeps every column index in range.
    FCached.resize(FColumns.size());
    FCachedRow = row;
  }
  return FCached;
}

QVariant TAnalysisTableModel::data(const QModelIndex& index, int role) const {
  // Rows at or past FRows give nothing, even if the view still asks for them.
  if (!index.isValid() || index.row() >= FRows) return {};
  switch (role) {
    case Qt::DisplayRole:
      return Texts(index.row())[static_cast<size_t>(index.column())];
    case Qt::DecorationRole:
      if (index.column() == 0 && !FIcon.isNull()) return FIcon;
      return {};
    case Qt::TextAlignmentRole:
      // With FNumbersFrom 1, columns 1 and later are right-aligned; -1 aligns none.
      if (FNumbersFrom >= 0 && index.column() >= FNumbersFrom)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

QVariant TAnalysisTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < FColumns.size())
    return FColumns[section];
  return {};
}

}  // namespace tw::gui
