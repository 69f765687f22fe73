// The decoders' one way to read a protocol's bytes: a cursor over them that knows where they sit
// in the frame, the tree their fields go into and the node they go under. Every read is checked
// against the bytes present and fails with the decoder's own error text when they run out; the
// Field calls read a value and add its node, with its byte range, in one step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/decoders/decode_tree.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"
#include "core/shared/byte_reader.h"

namespace tw::dec {

class TCursor {
 public:
  // `size` bytes at `data`, which start at frame offset `offset`; `error` is what a read past
  // them fails with (a string that outlives the cursor: a literal).
  TCursor(TDecodeTree& tree, TDecodeNode* parent, const uint8_t* data, uint32_t size,
          uint32_t offset, const char* error)
      : FTree(tree), FParent(parent), FData(data), FSize(size), FOffset(offset), FError(error) {}
  // The bytes of a decoder's scope, with fields going under its parent.
  TCursor(const TDecodeScope& scope, const char* error)
      : TCursor(scope.Tree, scope.Parent, scope.Data, scope.Length, scope.Offset, error) {}

  TDecodeTree& Tree() const { return FTree; }
  TDecodeNode* Parent() const { return FParent; }
  uint32_t Size() const { return FSize; }
  // The frame offset of byte `pos`.
  uint32_t At(uint32_t pos) const { return FOffset + pos; }

  bool Has(uint32_t pos, uint32_t count) const { return pos <= FSize && count <= FSize - pos; }
  void Need(uint32_t pos, uint32_t count) const { Need(pos, count, FError); }
  void Need(uint32_t pos, uint32_t count, const char* error) const {
    if (!Has(pos, count)) FailWith(error);
  }

  uint8_t U8(uint32_t pos) const {
    Need(pos, 1);
    return FData[pos];
  }
  uint16_t BE16(uint32_t pos) const {
    Need(pos, 2);
    return LoadBE16(FData + pos);
  }
  uint32_t BE32(uint32_t pos) const {
    Need(pos, 4);
    return LoadBE32(FData + pos);
  }
  // `count` bytes from `pos`, all present.
  const uint8_t* Bytes(uint32_t pos, uint32_t count) const {
    Need(pos, count);
    return FData + pos;
  }
  std::string_view Chars(uint32_t pos, uint32_t count) const {
    return {reinterpret_cast<const char*>(Bytes(pos, count)), count};
  }

  // A node for the `size` bytes at `pos` (which must be present) under `parent`.
  template <class... Args>
  TDecodeNode* Node(TDecodeNode* parent, int icon, uint32_t pos, uint32_t size, const char* format,
                    const Args&... args) const {
    Need(pos, size);
    return dec::Node(FTree, parent, icon, FOffset + pos, size, format, args...);
  }
  // A node without a byte range under `parent`.
  template <class... Args>
  TDecodeNode* NodeNoRange(TDecodeNode* parent, int icon, const char* format,
                           const Args&... args) const {
    return dec::NodeNoRange(FTree, parent, icon, format, args...);
  }
  // A field node under the cursor's parent, or under `parent`.
  template <class... Args>
  TDecodeNode* Field(uint32_t pos, uint32_t size, const char* format, const Args&... args) const {
    return Node(FParent, niField, pos, size, format, args...);
  }
  template <class... Args>
  TDecodeNode* Field(TDecodeNode* parent, uint32_t pos, uint32_t size, const char* format,
                     const Args&... args) const {
    return Node(parent, niField, pos, size, format, args...);
  }
  // Reads a value and adds it as a field formatted with the value alone; returns the value.
  uint8_t Field8(uint32_t pos, const char* format) const {
    const uint8_t v = U8(pos);
    Field(pos, 1, format, v);
    return v;
  }
  uint16_t Field16(uint32_t pos, const char* format) const {
    const uint16_t v = BE16(pos);
    Field(pos, 2, format, v);
    return v;
  }
  uint32_t Field32(uint32_t pos, const char* format) const {
    const uint32_t v = BE32(pos);
    Field(pos, 4, format, v);
    return v;
  }

  // The same bytes with fields going under `parent`.
  TCursor Under(TDecodeNode* parent) const {
    TCursor c = *this;
    c.FParent = parent;
    return c;
  }
  // The `count` bytes at `pos` (all present), with the same parent and error text.
  TCursor Slice(uint32_t pos, uint32_t count) const {
    Need(pos, count);
    return TCursor(FTree, FParent, FData + pos, count, FOffset + pos, FError);
  }
  // The scope of what follows at `pos` (`pos` may be the end), for handing a payload on.
  TDecodeScope Scope(uint32_t pos, TDecodeNode* parent) const {
    Need(pos, 0);
    return TDecodeScope{FTree, parent, FData + pos, static_cast<uint16_t>(FSize - pos),
                        static_cast<uint16_t>(FOffset + pos)};
  }
  // The bytes from `pos` on (`pos` may be the end), with the same error text.
  TCursor From(uint32_t pos) const {
    Need(pos, 0);
    return TCursor(FTree, FParent, FData + pos, FSize - pos, FOffset + pos, FError);
  }

 private:
  TDecodeTree& FTree;
  TDecodeNode* FParent;
  const uint8_t* FData;
  uint32_t FSize;
  uint32_t FOffset;
  const char* FError;
};

// The option walk shared by the IPv4 and TCP headers: type-length-value options, where types 0
// (end of list) and 1 (no operation) are one byte long. Every step advances: an option whose
// length byte is below 2 or runs past the area fails with `LengthError`.
struct TOptionWalk {
  std::string (*Name)(uint8_t type);
  // Adds the nodes of an option's body (the cursor's bytes, going under the option's node);
  // returns false for a type without a body decoder (the walk then adds "Option data: %u bytes").
  bool (*Body)(const TCursor& body, uint8_t type);
  const char* LengthError;
};
// Walks the option bytes of `area`, adding the options under its parent.
void WalkOptions(const TCursor& area, const TOptionWalk& walk);

}  // namespace tw::dec
