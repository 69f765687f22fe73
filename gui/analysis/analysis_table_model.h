// The virtual table of an analysis window: the row count is set by the window's refresh and each
// row's texts are asked from the statistics engine when the view paints it, so a table of 65,536
// rows costs no more than the rows on screen.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>
#include <functional>
#include <vector>

namespace tw::gui {

class TAnalysisTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Fills `texts` with the row's texts (one per column); false when the row is gone.
  using TRowTexts = std::function<bool(int row, std::vector<QString>& texts)>;

  TAnalysisTableModel(QStringList columns, TRowTexts rowTexts, QObject* parent = nullptr);

  // Sets the row count and repaints every row (the rows' texts may all have changed).
  void SetRowCount(int count);
  // Columns right-aligned from this one on (numbers); -1: none.
  void SetNumbersFrom(int column) { FNumbersFrom = column; }
  // An icon before every row's first text.
  void SetRowIcon(const QIcon& icon) { FIcon = icon; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const std::vector<QString>& Texts(int row) const;

  QStringList FColumns;
  TRowTexts FRowTexts;
  int FRows = 0;
  int FNumbersFrom = -1;
  QIcon FIcon;
  // The last row asked for: a row's columns are painted one after another.
  mutable int FCachedRow = -1;
  mutable std::vector<QString> FCached;
};

}  // namespace tw::gui
