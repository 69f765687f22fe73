// The data-flow list (lvDecoder) as a Qt model over the flow list: one row per flow, the
// columns "N", "Client", "Client host", "Server", "Server host", "Client port", "Server port"
// and "Session len", the flow's icon on its first cell.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <array>
#include <vector>

#include "core/flows/decoder_item.h"

namespace tw::gui {

constexpr int kFlowIconCount = 5;
// Icon `index` of the data-flow icon list: web, mail retrieval, mail submission, file transfer,
// other.
QIcon FlowIcon(int index);
// A picture of the data-flow view's toolbar by name ("mode_both", "format_hex", "web"...).
QIcon DataFlowsIcon(const char* name);

class TFlowListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  TFlowListModel(TDecoderList& flows, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The row count follows the flow list (after a reconstruction, or when it was emptied).
  void Reset();
  // The flows at these positions changed (host names): their rows are redrawn.
  void RowsChanged(const std::vector<size_t>& rows);
  // The whole list was reordered in place.
  void Reordered();

 private:
  TDecoderList& FFlows;
  int FRows = 0;
};

}  // namespace tw::gui
