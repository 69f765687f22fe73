/*
 * Implements the decode tree's node pool and its helpers. NewNode hands out pooled nodes in order,
 * linking each into its parent's child list or the top level and fixing its index and depth. Clear
 * empties only the nodes used so far and rewinds the pool. The bit-string and text helpers only
 * read values or finished trees.
 */
#include "core/decoders/decode_tree.h"

#include <cstring>

#include "core/shared/errors.h"

namespace tw {

void TDecodeTree::Clear() {
  // Only the first FUsed nodes can hold content. Their strings and vectors are cleared, not freed,
  // so their capacity is reused.
  for (size_t i = 0; i < FUsed; ++i) {
    TDecodeNode& node = *FPool[i];
    node.FCaption.clear();
    node.FChildren.clear();
  }
  // A huge tree (a 64 KiB frame of tiny records) should not pin its memory forever.
  if (FPool.size() > 4096) FPool.resize(4096);
  FUsed = 0;
  FTopLevel.clear();
}

TDecodeNode* TDecodeTree::NewNode(TDecodeNode* parent) {
  // The pool grows by one node only when every pooled node is in use; otherwise a cleared node is
  // reused, and its fields are reset below.
  if (FUsed == FPool.size()) FPool.push_back(std::make_unique<TDecodeNode>());
  TDecodeNode* node = FPool[FUsed++].get();
  node->FParent = parent;
  node->FRange = 0;
  node->FImageIndex = niHeader;
  std::vector<TDecodeNode*>& siblings = parent ? parent->FChildren : FTopLevel;
  // The index is the sibling count before the push, so the first child gets 0.
  node->FIndex = static_cast<uint32_t>(siblings.size());
  node->FLevel = parent ? parent->FLevel + 1 : 0;
  siblings.push_back(node);
  return node;
}

TDecodeNode* TDecodeTree::Add(TDecodeNode* parent, std::string_view caption) {
  TDecodeNode* node = NewNode(parent);
  node->FCaption.assign(caption);
  return node;
}

void SetNodeParams(TDecodeNode* node, int icon, uint16_t offset, uint16_t length) {
  if (!node) throw TError("Cannot set node parameteres because node is null");
  node->SetImageIndex(icon);
  node->SetRange(PackNodeRange(offset, length));
}

namespace {
template <class T>
std::string Bits(T value) {
  constexpr int n = sizeof(T) * 8;
  std::string s(n, '0');
  for (int i = 0; i < n; ++i)
    if (value >> (n - 1 - i) & 1) s[i] = '1';
  return s;
}
}  // namespace

std::string BitString(uint8_t value) {
  return Bits(value);
}
std::string BitString(uint16_t value) {
  return Bits(value);
}
std::string BitString(uint32_t value) {
  return Bits(value);
}

std::string DecodeTreeText(const TDecodeTree& tree, std::string_view lineEnd) {
  std::string text;
  tree.ForEach([&](const TDecodeNode& node) {
    text.append(static_cast<size_t>(node.Level()), '\t');
    text += node.Caption();
    text += lineEnd;
  });
  return text;
}

}  // namespace tw
