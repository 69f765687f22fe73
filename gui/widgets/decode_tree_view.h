// A decode tree on screen: a model over the engine's TDecodeTree and a tree view that opens
// the nodes the user opened before (by caption name and depth), records what the user opens
// and closes, and copies nodes. Used for the selected frame and for the packet builder.
#pragma once

#include <QAbstractItemModel>
#include <QTreeView>
#include <memory>

#include "core/decoders/decode_tree.h"

namespace tw::gui {

class THexView;

class TDecodeTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit TDecodeTreeModel(QObject* parent = nullptr);
  ~TDecodeTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Rebuilds the tree for one frame (DecodeFrame).
  void Decode(const uint8_t* bytes, uint16_t length);
  // The deepest node whose byte range holds byte `offset` (the first such node in display order
  // among equally deep ones), or an invalid index.
  QModelIndex DeepestNodeAt(int offset) const;
  // A tree with the single top-level node `caption` (the builder's "No data").
  void SetSingleNode(const QString& caption);
  void Clear();
  const TDecodeTree& Tree() const { return *FTree; }
  const TDecodeNode* Node(const QModelIndex& index) const;
  QModelIndex IndexOf(const TDecodeNode* node) const;

 private:
  std::unique_ptr<TDecodeTree> FTree;
};

class TDecodeTreeView : public QTreeView {
  Q_OBJECT

 public:
  explicit TDecodeTreeView(QWidget* parent = nullptr);

  TDecodeTreeModel* TreeModel() const { return FModel; }
  // Shows a frame's tree and opens the remembered nodes.
  void ShowFrame(const uint8_t* bytes, uint16_t length);
  // The same frame with changed bytes (typed in its hex view): the tree is decoded again and
  // keeps its open nodes, its scroll position and the selected node where they still exist,
  // without moving the linked hex view's selection.
  void RefreshFrame(const uint8_t* bytes, uint16_t length);
  void ShowSingleNode(const QString& caption);
  void Clear();
  bool HasNodes() const { return FModel->rowCount() > 0; }
  // Opens the remembered nodes: every header or group node (icon 0) with children whose
  // (name, level) was last left open, parents before children.
  void NodeStateApply();
  // Opening and closing every node records each one, so the next frame opens the same way.
  void ExpandAllNodes();
  void CollapseAllNodes();
  const TDecodeNode* SelectedNode() const;
  // One line per node in display order: tabs for the level, then the caption.
  QString TreeText(const QString& lineEnd) const;
  void CopyNode() const;
  void CopyAll() const;
  // Ties the tree to `hex` both ways: selecting a node selects its byte range in `hex` (see
  // SelectRangeInHex); clicking a byte in `hex` selects the deepest node that holds it and
  // leaves the hex view's cursor where the user put it.
  void LinkHexView(THexView* hex);

 signals:
  void NodeSelected(const TDecodeNode* node);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ApplyBelow(const QModelIndex& parent);
  void SetAllExpanded(const QModelIndex& parent, bool expanded);
  // Rows from the top level down to `index`, and back.
  static QList<int> PathOf(const QModelIndex& index);
  QModelIndex IndexAt(const QList<int>& path) const;
  void CollectExpanded(const QModelIndex& parent, QList<QList<int>>& paths) const;

  bool FApplying = false;
  // Set while the tree's selection follows the hex view (a click, typing): the hex view's
  // selection is not moved in return.
  bool FFollowingHex = false;
  TDecodeTreeModel* FModel;
};

// A node's byte range in a hex view: no range clears the selection; a range that lies inside
// the data is selected; one that does not fit leaves the selection as it was.
void SelectRangeInHex(const TDecodeNode* node, THexView* hex);

}  // namespace tw::gui
