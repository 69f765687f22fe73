// The NetStat window's table: one row per endpoint with the connection table's texts, the owner's
// icon in the first column.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <vector>

#include "core/tools/netstat.h"

namespace tw::gui {

class TNetStatModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void SetRows(std::vector<TNetStatRow> rows);
  const std::vector<TNetStatRow>& Rows() const { return FRows; }
  // Writes the endpoint texts of the rows again (names arrived); rows stay where they are.
  void RewriteTexts(const TNetStatNaming& naming, const TIPAddr* onlyRemote = nullptr);

  // The icon of an application: the icon theme's icon for its executable's name, a generic
  // program icon otherwise, and a computer for "System".
  QIcon ApplicationIcon(const TNetStatRow& row) const;

 private:
  std::vector<TNetStatRow> FRows;
  mutable QHash<QString, QIcon> FIcons;
};

}  // namespace tw::gui
