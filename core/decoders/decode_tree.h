// The decode tree: an ordered tree of captioned lines, each naming a header, field, flag bit or
// block of data, with the byte range of the frame it describes and an icon index.
//
// A tree owns its nodes and reuses them from one decode to the next (Clear keeps the storage),
// so decoding the selected frame again and again allocates nothing once warmed up. Node
// pointers stay valid until the next Clear.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/decoders/caption_format.h"

namespace tw {

// Indices into the 12-icon image list of the decode tree views.
enum TNodeIcon : int {
  niHeader = 0,    // a header, or any node that groups children
  niChecksum = 1,  // a checksum field
  niData = 2,      // a block of data bytes: payload, padding, option data, truncated remainder
  niHardware = 3,  // a MAC address field
  niBits = 4,      // one bit or bit group of a flags field
  niField = 5,     // an ordinary field
  niError = 11,    // the error node that reports a decoding failure
};
constexpr int kNodeIconCount = 12;

// A byte range packed into 32 bits: offset in the low 16 bits, length in the high 16 bits.
// 0 means "no range".
constexpr uint32_t PackNodeRange(uint16_t offset, uint16_t length) {
  return uint32_t(offset) | uint32_t(length) << 16;
}
constexpr void UnpackNodeRange(uint32_t packed, uint16_t& offset, uint16_t& length) {
  offset = static_cast<uint16_t>(packed & 0xFFFF);
  length = static_cast<uint16_t>(packed >> 16);
}

class TDecodeTree;

class TDecodeNode {
 public:
  const std::string& Caption() const { return FCaption; }
  int ImageIndex() const { return FImageIndex; }
  // The packed byte range (PackNodeRange); 0 when the node has no range.
  uint32_t Range() const { return FRange; }
  bool HasRange() const { return FRange != 0; }
  uint16_t RangeOffset() const { return static_cast<uint16_t>(FRange & 0xFFFF); }
  uint16_t RangeLength() const { return static_cast<uint16_t>(FRange >> 16); }

  // Null for a top-level node.
  TDecodeNode* Parent() const { return FParent; }
  // Children in the order in which they were added.
  const std::vector<TDecodeNode*>& Children() const { return FChildren; }
  size_t Count() const { return FChildren.size(); }
  TDecodeNode* Child(size_t i) const { return FChildren[i]; }
  bool HasChildren() const { return !FChildren.empty(); }
  // Position among its siblings (top-level nodes: among the top-level nodes).
  size_t Index() const { return FIndex; }
  // Depth: 0 for top-level nodes.
  int Level() const { return FLevel; }

  void SetCaption(std::string_view caption) { FCaption.assign(caption); }
  void SetImageIndex(int icon) { FImageIndex = icon; }
  void SetRange(uint32_t packed) { FRange = packed; }

 private:
  friend class TDecodeTree;
  std::string FCaption;
  std::vector<TDecodeNode*> FChildren;
  TDecodeNode* FParent = nullptr;
  uint32_t FRange = 0;
  uint32_t FIndex = 0;
  int FLevel = 0;
  int FImageIndex = niHeader;
};

class TDecodeTree {
 public:
  TDecodeTree() = default;
  TDecodeTree(const TDecodeTree&) = delete;
  TDecodeTree& operator=(const TDecodeTree&) = delete;
  TDecodeTree(TDecodeTree&&) = default;
  TDecodeTree& operator=(TDecodeTree&&) = default;

  // Removes every node (the storage is kept for the next decode).
  void Clear();
  // Adds a node as the last child of `parent`, or as the last top-level node when `parent` is
  // null. The new node has icon 0 and no range.
  TDecodeNode* Add(TDecodeNode* parent, std::string_view caption);
  // The same with a caption built from a format (see caption_format.h).
  template <class... Args>
  TDecodeNode* AddF(TDecodeNode* parent, const char* format, const Args&... args) {
    TDecodeNode* node = NewNode(parent);
    const TFormatArg list[] = {TFormatArg(args)..., TFormatArg(0u)};
    AppendCaption(node->FCaption, format, list, sizeof...(Args));
    return node;
  }

  const std::vector<TDecodeNode*>& TopLevel() const { return FTopLevel; }
  bool Empty() const { return FTopLevel.empty(); }
  // Number of nodes in the tree.
  size_t NodeCount() const { return FUsed; }

  // Visits every node in display order (parents before children), without recursion.
  template <class Visit>
  void ForEach(Visit&& visit) const;

 private:
  TDecodeNode* NewNode(TDecodeNode* parent);
  std::vector<std::unique_ptr<TDecodeNode>> FPool;
  std::vector<TDecodeNode*> FTopLevel;
  size_t FUsed = 0;
};

template <class Visit>
void TDecodeTree::ForEach(Visit&& visit) const {
  std::vector<const TDecodeNode*> stack(FTopLevel.rbegin(), FTopLevel.rend());
  while (!stack.empty()) {
    const TDecodeNode* node = stack.back();
    stack.pop_back();
    visit(*node);
    for (auto it = node->Children().rbegin(); it != node->Children().rend(); ++it)
      stack.push_back(*it);
  }
}

// Sets a node's icon index and byte range. A null node is a programming error and raises
// "Cannot set node parameteres because node is null".
void SetNodeParams(TDecodeNode* node, int icon, uint16_t offset, uint16_t length);

// The binary digits of a value, most significant first: exactly 8, 16 or 32 characters.
std::string BitString(uint8_t value);
std::string BitString(uint16_t value);
std::string BitString(uint32_t value);

// The tree as text: one line per node in display order, each line made of as many tabs as the
// node's level followed by its caption, every line ended by `lineEnd`.
std::string DecodeTreeText(const TDecodeTree& tree, std::string_view lineEnd = "\r\n");

}  // namespace tw
