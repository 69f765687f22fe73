/*
 * Decides whether an item view's cell shows its text elided and, if so, gives the full text as the
 * tooltip. TextElided rebuilds the style option the view paints with and compares the text's width
 * with the style's text rectangle less both margins. helpEvent uses that test to replace the
 * model's tooltip. CellWidthFor sizes a column with the same margin.
 */
#include "gui/widgets/elided_tip_delegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

namespace tw::gui {

namespace {

// The room the style leaves around an item's text, on each side.
int TextMargin(const QAbstractItemView* view) {
  // One pixel beyond the style's focus-frame margin, counted on each side of the text.
  return view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
}

}  // namespace

bool TElidedTipDelegate::TextElided(const QAbstractItemView* view, const QModelIndex& index) {
  if (!index.isValid()) return false;
  // Cells painted by a delegate that is not a QStyledItemDelegate are never reported as elided.
  auto* delegate = qobject_cast<const QStyledItemDelegate*>(view->itemDelegateForIndex(index));
  if (!delegate) return false;
  QStyleOptionViewItem option;
  option.initFrom(view->viewport());
  option.font = view->font();
  option.fontMetrics = view->fontMetrics();
  option.rect = view->visualRect(index);
  option.features |= QStyleOptionViewItem::HasDisplay;
  option.text = index.data(Qt::DisplayRole).toString();
  if (option.text.isEmpty() || option.rect.width() <= 0) return false;
  // An icon takes room from the text rectangle, so it counts only when the model gives one.
  // Without a valid view icon size, 16x16 is assumed.
  if (!index.data(Qt::DecorationRole).isNull()) {
    option.features |= QStyleOptionViewItem::HasDecoration;
    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
  }
  QRect textRect = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
  int room = textRect.width() - 2 * TextMargin(view);
  return option.fontMetrics.horizontalAdvance(option.text) > room;
}

bool TElidedTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event && view && event->type() == QEvent::ToolTip && TextElided(view, index)) {
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(),
                       view->visualRect(index));
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// With a 2 px focus margin, text 100 px wide needs 100 + 2 * 3 + 8 = 114 px.
int CellWidthFor(const QAbstractItemView* view, const QString& text) {
  return view->fontMetrics().horizontalAdvance(text) + 2 * TextMargin(view) + 8;
}

}  // namespace tw::gui
