// Cells of a list that are too narrow for their text show it cut short with "..."; this
// delegate gives such a cell its whole text as its tooltip (a cell that fits keeps the model's
// own tooltip, if any).
#pragma once

#include <QStyledItemDelegate>

namespace tw::gui {

class TElidedTipDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // True when the cell's text does not fit its column (the view paints it elided).
  static bool TextElided(const QAbstractItemView* view, const QModelIndex& index);

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
};

// The width a column needs for `text` in `view`'s cells: the text, the item's margins and a
// little room.
int CellWidthFor(const QAbstractItemView* view, const QString& text);

}  // namespace tw::gui
