/*
 * Backs the NetStat table view with a vector of rows that SetRows replaces wholesale and
 * RewriteTexts updates in place once names arrive. Cells are read from each row's own texts per
 * column; the first column also carries the owner's icon and a tooltip, and the user role carries
 * the process id. Icons are looked up once per application name and kept in a cache.
 */
#include "gui/tools/netstat_model.h"

#include "gui/tools/tool_icons.h"

namespace tw::gui {

int TNetStatModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TNetStatModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kNetStatColumnCount;
}

QVariant TNetStatModel::data(const QModelIndex& index, int role) const {
  // An invalid index or a row past the end gives an empty value.
  if (!index.isValid() || index.row() >= static_cast<int>(FRows.size())) return {};
  const TNetStatRow& row = FRows[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(row.Text(static_cast<TNetStatColumn>(index.column())));
    case Qt::DecorationRole:
      return index.column() == 0 ? QVariant(ApplicationIcon(row)) : QVariant();
    case Qt::ToolTipRole:
      // The tooltip prefers the executable's path and falls back to the application name when the
      // path is empty, e.g. "name (process 1234)".
      if (index.column() == 0)
        return QStringLiteral("%1 (process %2)")
            .arg(row.Path().empty() ? QString::fromStdString(row.Application)
                                    : QString::fromStdString(row.Path()))
            .arg(row.Pid());
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == static_cast<int>(TNetStatColumn::Pid))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case Qt::UserRole:
      // The process id as a number, so callers need not parse the displayed text.
      return row.Pid();
    default:
      return {};
  }
}

QVariant TNetStatModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kNetStatColumnCount)
    return {};
  return QString::fromLatin1(NetStatColumnCaption(static_cast<TNetStatColumn>(section)));
}

void TNetStatModel::SetRows(std::vector<TNetStatRow> rows) {
  // A full reset: views drop their selection and read every row again.
  beginResetModel();
  FRows = std::move(rows);
  endResetModel();
}

void TNetStatModel::RewriteTexts(const TNetStatNaming& naming, const TIPAddr* onlyRemote) {
  // With onlyRemote, only rows whose remote address equals it are rewritten. One dataChanged
  // covers the first to the last match and the columns from LocalAddress to RemoteAddress; matches
  // at rows 2 and 7 signal rows 2 to 7. Nothing matched means no signal.
  int first = -1, last = -1;
  for (size_t i = 0; i < FRows.size(); ++i) {
    if (onlyRemote && !(FRows[i].Socket.RemoteAddress == *onlyRemote)) continue;
    NetStatRowTexts(FRows[i], naming);
    if (first < 0) first = static_cast<int>(i);
    last = static_cast<int>(i);
  }
  if (first >= 0)
    emit dataChanged(index(first, static_cast<int>(TNetStatColumn::LocalAddress)),
                     index(last, static_cast<int>(TNetStatColumn::RemoteAddress)));
}

QIcon TNetStatModel::ApplicationIcon(const TNetStatRow& row) const {
  // Process id 0 gets the system icon, built once.
  if (row.Pid() == 0) {
    static const QIcon system = ToolIcon("system");
    return system;
  }
  const QString name = QString::fromStdString(row.Application);
  // The cache is keyed by application name and filled from this const method, hence mutable.
  auto it = FIcons.find(name);
  if (it != FIcons.end()) return *it;
  static const QIcon generic = ToolIcon("application");
  QIcon icon = QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : generic;
  FIcons.insert(name, icon);
  return icon;
}

}  // namespace tw::gui
