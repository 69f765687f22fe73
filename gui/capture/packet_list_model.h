// The packet list as a model: one row per record of the capture list, in list order, each row's
// texts read from its record under the list's lock when the view paints it. The row count is
// set from outside (the main window's timer), not followed live, so the view never sees rows
// appear in the middle of a paint.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <array>

#include "core/shared/settings.h"

namespace tw::gui {

// The column after the list's fourteen: the process of the frame ("curl (1234)"), for live
// captures with processes and files that name them.
constexpr int colProcess = kPacketListColumnCount;
constexpr int kPacketModelColumnCount = kPacketListColumnCount + 1;

// The Process column's text of a frame's process: "name (PID)".
QString ProcessCellText(uint32_t pid, const std::string& name);

class TPacketListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TPacketListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Sets the number of rows shown; rows are added or removed at the end, nothing else moves.
  void SetRowCount(int count);
  // The records changed place or content (sort, cut, paste, move, marks, settings, processes
  // found): the cached texts are dropped and every row is painted again.
  void InvalidateRows();
  void InvalidateRow(int row);
  // The "Payload" text is worked out only while its column is shown.
  void SetPayloadShown(bool shown);
  bool PayloadShown() const { return FPayloadShown; }
  // The text of a cell as the list shows it (empty beyond the capture list's end).
  QString CellText(int row, int column) const;
  bool RowMarked(int row) const;

 private:
  struct TRow {
    std::array<QString, kPacketModelColumnCount> Texts;
    bool Marked = false;
    bool Exists = false;
  };
  const TRow& Row(int row) const;

  int FRowCount = 0;
  bool FPayloadShown = false;
  QIcon FMarkIcon;
  mutable QHash<int, TRow> FCache;
};

}  // namespace tw::gui
