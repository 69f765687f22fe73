/*
 * Presents a TDecodeTree as a one-column Qt model and a tree view, and links that view to a hex
 * view. Model indexes carry raw TDecodeNode pointers, so every decode or clear goes through a
 * model reset that invalidates them. After each decode the view opens nodes remembered in
 * NodeStateStorage by caption and level, and it records the user's own openings and closings.
 * RefreshFrame also restores open rows, the current row and the scroll position by row path.
 * FApplying silences recording while the code expands nodes itself, and FFollowingHex keeps a
 * hex-driven selection from moving the hex selection back.
 */
#include "gui/widgets/decode_tree_view.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>
#include <functional>

#include "core/decoders/decoders.h"
#include "gui/base/icons.h"
#include "gui/base/node_state.h"
#include "gui/widgets/hex_view.h"

namespace tw::gui {

namespace {

const TDecodeNode* NodeOf(const QModelIndex& index) {
  // The internal pointer is the node itself, as set by index() and IndexOf.
  return static_cast<const TDecodeNode*>(index.internalPointer());
}

QString Caption(const TDecodeNode& node) {
  return QString::fromStdString(node.Caption());
}

}  // namespace

// ---- model

TDecodeTreeModel::TDecodeTreeModel(QObject* parent)
    : QAbstractItemModel(parent), FTree(std::make_unique<TDecodeTree>()) {}

TDecodeTreeModel::~TDecodeTreeModel() = default;

QModelIndex TDecodeTreeModel::index(int row, int column, const QModelIndex& parent) const {
  // Only column 0 exists. An invalid parent means the tree's top level.
  if (column != 0 || row < 0) return {};
  const std::vector<TDecodeNode*>& siblings =
      parent.isValid() ? NodeOf(parent)->Children() : FTree->TopLevel();
  if (static_cast<size_t>(row) >= siblings.size()) return {};
  return createIndex(row, 0, siblings[static_cast<size_t>(row)]);
}

QModelIndex TDecodeTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const TDecodeNode* parent = NodeOf(child)->Parent();
  if (!parent) return {};
  // The parent's row is its Index(), which must match its position among its siblings for index()
  // and parent() to agree.
  return createIndex(static_cast<int>(parent->Index()), 0, const_cast<TDecodeNode*>(parent));
}

int TDecodeTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(FTree->TopLevel().size());
  return static_cast<int>(NodeOf(parent)->Count());
}

int TDecodeTreeModel::columnCount(const QModelIndex&) const {
  return 1;
}

QVariant TDecodeTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const TDecodeNode* node = NodeOf(index);
  switch (role) {
    case Qt::DisplayRole:
      return Caption(*node);
    case Qt::ToolTipRole:
      if (!node->HasRange()) return {};
      // The end is inclusive, and a zero-length range ends at its own offset. Offset 14 with
      // length 6 reads "Bytes 14 to 19 (offset 0x000e, 6 bytes)". Offset 14 with length 0 reads
      // "Bytes 14 to 14".
      return QStringLiteral("Bytes %1 to %2 (offset 0x%3, %4 bytes)")
          .arg(node->RangeOffset())
          .arg(node->RangeOffset() + std::max<int>(node->RangeLength(), 1) - 1)
          .arg(node->RangeOffset(), 4, 16, QLatin1Char('0'))
          .arg(node->RangeLength());
    case Qt::DecorationRole:
      return DecodeTreeIcon(node->ImageIndex());
    default:
      return {};
  }
}

void TDecodeTreeModel::Decode(const uint8_t* bytes, uint16_t length) {
  // The reset brackets the rebuild, so attached views drop indexes that point at the old nodes
  // before DecodeFrame replaces them.
  beginResetModel();
  DecodeFrame(*FTree, bytes, length);
  endResetModel();
}

void TDecodeTreeModel::SetSingleNode(const QString& caption) {
  beginResetModel();
  FTree->Clear();
  FTree->Add(nullptr, caption.toStdString());
  endResetModel();
}

void TDecodeTreeModel::Clear() {
  beginResetModel();
  FTree->Clear();
  endResetModel();
}

QModelIndex TDecodeTreeModel::DeepestNodeAt(int offset) const {
  const TDecodeNode* best = nullptr;
  int bestLevel = -1;
  // Children lie inside their parents as a rule, but not always: every node is looked at.
  std::function<void(const std::vector<TDecodeNode*>&, int)> walk =
      [&](const std::vector<TDecodeNode*>& nodes, int level) {
        // A node wins only when it is strictly deeper than the best so far, so among equally deep
        // nodes the first in display order stays. Zero-length ranges never match. Offset 20 inside
        // a level-0 node covering 14..33 and a level-1 node covering 20..27 yields the level-1
        // node.
        for (const TDecodeNode* node : nodes) {
          int start = node->RangeOffset();
          if (node->HasRange() && node->RangeLength() > 0 && offset >= start &&
              offset < start + node->RangeLength() && level > bestLevel) {
            best = node;
            bestLevel = level;
          }
          // Children are walked even when their parent misses the offset, since a child may lie
          // outside its parent's range.
          walk(node->Children(), level + 1);
        }
      };
  walk(FTree->TopLevel(), 0);
  return IndexOf(best);
}

const TDecodeNode* TDecodeTreeModel::Node(const QModelIndex& index) const {
  return index.isValid() ? NodeOf(index) : nullptr;
}

QModelIndex TDecodeTreeModel::IndexOf(const TDecodeNode* node) const {
  if (!node) return {};
  return createIndex(static_cast<int>(node->Index()), 0, const_cast<TDecodeNode*>(node));
}

// ---- view

TDecodeTreeView::TDecodeTreeView(QWidget* parent)
    : QTreeView(parent), FModel(new TDecodeTreeModel(this)) {
  setModel(FModel);
  setHeaderHidden(true);
  setUniformRowHeights(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(16, 16));
  setAnimated(false);
  setAllColumnsShowFocus(true);
  // What the user opens and closes is remembered for the next frame.
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    // Expansions made by the code itself are not recorded, so restoring state does not overwrite
    // what the user chose.
    if (FApplying) return;
    const TDecodeNode* node = FModel->Node(index);
    NodeStateStorage().NodeStateSet(node->Caption(), node->Level(), true);
  });
  connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    if (FApplying) return;
    const TDecodeNode* node = FModel->Node(index);
    NodeStateStorage().NodeStateSet(node->Caption(), node->Level(), false);
  });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { emit NodeSelected(FModel->Node(current)); });
}

void TDecodeTreeView::ShowFrame(const uint8_t* bytes, uint16_t length) {
  FModel->Decode(bytes, length);
  NodeStateApply();
}

void TDecodeTreeView::RefreshFrame(const uint8_t* bytes, uint16_t length) {
  // State is captured as row paths before decoding, because the reset invalidates every index and
  // node pointer.
  const QList<int> current = PathOf(currentIndex());
  QList<QList<int>> open;
  CollectExpanded({}, open);
  const int scroll = verticalScrollBar()->value();
  FModel->Decode(bytes, length);
  NodeStateApply();
  // Reopening the previous rows is not recorded, so the stored open and closed states stay as the
  // user left them.
  FApplying = true;
  for (const QList<int>& path : open) {
    QModelIndex index = IndexAt(path);
    if (index.isValid()) setExpanded(index, true);
  }
  FApplying = false;
  QModelIndex index = IndexAt(current);
  if (index.isValid()) {
    // Marks the restored selection as hex-driven, so the linked hex view's selection and cursor
    // are not moved.
    FFollowingHex = true;
    setCurrentIndex(index);
    FFollowingHex = false;
  }
  // The scroll position is restored last, after the expansions have changed the content height.
  verticalScrollBar()->setValue(scroll);
}

QList<int> TDecodeTreeView::PathOf(const QModelIndex& index) {
  QList<int> path;
  // A node at row 2 under top-level row 1 yields [1, 2].
  for (QModelIndex i = index; i.isValid(); i = i.parent()) path.prepend(i.row());
  return path;
}

QModelIndex TDecodeTreeView::IndexAt(const QList<int>& path) const {
  QModelIndex index;
  for (int row : path) {
    index = FModel->index(row, 0, index);
    // A path that no longer fits the new tree yields an invalid index rather than a nearby node.
    if (!index.isValid()) return {};
  }
  return index;
}

void TDecodeTreeView::CollectExpanded(const QModelIndex& parent, QList<QList<int>>& paths) const {
  for (int r = 0; r < FModel->rowCount(parent); ++r) {
    QModelIndex index = FModel->index(r, 0, parent);
    // Children of a closed node are not visited, so open nodes under a closed parent are not
    // collected.
    if (!isExpanded(index)) continue;
    paths << PathOf(index);
    CollectExpanded(index, paths);
  }
}

void TDecodeTreeView::ShowSingleNode(const QString& caption) {
  FModel->SetSingleNode(caption);
}

void TDecodeTreeView::Clear() {
  FModel->Clear();
}

void TDecodeTreeView::NodeStateApply() {
  FApplying = true;
  ApplyBelow({});
  FApplying = false;
}

void TDecodeTreeView::ApplyBelow(const QModelIndex& parent) {
  for (int r = 0; r < FModel->rowCount(parent); ++r) {
    QModelIndex index = FModel->index(r, 0, parent);
    const TDecodeNode* node = FModel->Node(index);
    // Only header nodes with children are opened from storage. Nothing is ever closed here, so
    // every other node stays as the reset left it.
    if (node->ImageIndex() == niHeader && node->HasChildren() &&
        NodeStateStorage().NodeStateGet(node->Caption(), node->Level()))
      setExpanded(index, true);
    ApplyBelow(index);
  }
}

void TDecodeTreeView::SetAllExpanded(const QModelIndex& parent, bool expanded) {
  for (int r = 0; r < FModel->rowCount(parent); ++r) {
    QModelIndex index = FModel->index(r, 0, parent);
    // Leaves are skipped because they cannot expand.
    if (FModel->rowCount(index) == 0) continue;
    // Each change emits its own signal and is recorded.
    setExpanded(index, expanded);
    SetAllExpanded(index, expanded);
  }
}

void TDecodeTreeView::ExpandAllNodes() {
  SetAllExpanded({}, true);
}

void TDecodeTreeView::CollapseAllNodes() {
  SetAllExpanded({}, false);
}

const TDecodeNode* TDecodeTreeView::SelectedNode() const {
  QModelIndex current = currentIndex();
  // A current index that is not selected counts as no selection, and a null node is returned.
  return current.isValid() && selectionModel()->isSelected(current) ? FModel->Node(current)
                                                                    : nullptr;
}

QString TDecodeTreeView::TreeText(const QString& lineEnd) const {
  return QString::fromStdString(DecodeTreeText(FModel->Tree(), lineEnd.toStdString()));
}

void TDecodeTreeView::CopyNode() const {
  if (const TDecodeNode* node = SelectedNode()) QApplication::clipboard()->setText(Caption(*node));
}

void TDecodeTreeView::CopyAll() const {
  QApplication::clipboard()->setText(TreeText("\n"));
}

void TDecodeTreeView::LinkHexView(THexView* hex) {
  connect(this, &TDecodeTreeView::NodeSelected, hex, [this, hex](const TDecodeNode* node) {
    // A selection made by the user clears the mark and selects the node's range, which moves the
    // hex cursor.
    if (!FFollowingHex) {
      hex->SetMark(0, 0);
      SelectRangeInHex(node, hex);
      return;
    }
    // Following the hex view: the node's bytes are marked, the cursor stays as it is.
    if (node && node->HasRange())
      hex->SetMark(node->RangeOffset(), node->RangeLength());
    else
      hex->SetMark(0, 0);
  });
  connect(hex, &THexView::BytePicked, this, [this, hex](int position) {
    QModelIndex index = FModel->DeepestNodeAt(position);
    // A byte that no node covers clears the mark and leaves the tree's selection unchanged.
    if (!index.isValid()) {
      hex->SetMark(0, 0);
      return;
    }
    // The node follows the click; the click's cursor stays where the user put it.
    FFollowingHex = true;
    setCurrentIndex(index);
    scrollTo(index);
    FFollowingHex = false;
  });
}

bool TDecodeTreeView::event(QEvent* event) {
  // Ctrl+C in the tree copies the node, not the frame of the packet list.
  if (event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    // Accepting the override makes Qt deliver Ctrl+C as a key press to keyPressEvent, instead of
    // firing a window-level Copy shortcut.
    event->accept();
    return true;
  }
  return QTreeView::event(event);
}

void TDecodeTreeView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopyNode();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void SelectRangeInHex(const TDecodeNode* node, THexView* hex) {
  if (!node || !node->HasRange()) {
    hex->ClearSelection();
    return;
  }
  int offset = node->RangeOffset();
  int length = node->RangeLength();
  int size = hex->DataSize();
  // A range reaching past the data leaves the hex view unchanged. With 64 bytes of data, offset 60
  // and length 8 ends at 68 and is ignored.
  if (offset >= size || offset + length > size) return;
  // A zero-length range at a valid offset only moves the cursor.
  if (length == 0) {
    hex->SetCursorPosition(offset);
    return;
  }
  // The selection end is inclusive, so offset 14 with length 6 selects bytes 14 to 19.
  hex->SetSelection(offset, offset + length - 1);
}

}  // namespace tw::gui
