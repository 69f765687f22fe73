// Helpers shared by the decoder sources (not part of the decoders' interface).
#pragma once

#include <string>

#include "decoders/decode_tree.h"
#include "shared/byte_reader.h"
#include "shared/errors.h"

namespace tw::dec {

// Adds a node with its icon and byte range in one step.
template <class... Args>
TDecodeNode* Node(TDecodeTree& tree, TDecodeNode* parent, int icon, uint32_t offset,
                  uint32_t length, const char* format, const Args&... args) {
  TDecodeNode* node = tree.AddF(parent, format, args...);
  SetNodeParams(node, icon, static_cast<uint16_t>(offset), static_cast<uint16_t>(length));
  return node;
}

// Adds a node without a range (packed value 0).
template <class... Args>
TDecodeNode* NodeNoRange(TDecodeTree& tree, TDecodeNode* parent, int icon, const char* format,
                         const Args&... args) {
  TDecodeNode* node = tree.AddF(parent, format, args...);
  SetNodeParams(node, icon, 0, 0);
  return node;
}

// Raises the decoding error that DecodeFrame shows as the red-cross node.
[[noreturn]] inline void Fail(const std::string& message) {
  throw TDecodeError(message);
}

// "a.b.c.d" of four bytes.
std::string IPv4Text(const uint8_t* p);

// The checksum verdict text: "Correct" or "Incorrect, should be 0x%.4x".
std::string ChecksumVerdict(uint16_t stored, uint16_t computed);

}  // namespace tw::dec

namespace tw::dec {

// Hands a payload on by EtherType (IPv4, ARP, RARP, IPX, IPv6). Returns false for any other
// type, for which the caller shows a data node.
bool DecodeByEtherType(TDecodeTree& tree, uint16_t type, const uint8_t* data, uint16_t length,
                       uint16_t offset);

}  // namespace tw::dec

namespace tw::dec {

// The option walk shared by the IPv4 and TCP headers: type-length-value options, where types 0
// (end of list) and 1 (no operation) are one byte long. Every step advances: an option whose
// length byte is below 2 or runs past the area fails with `lengthError`.
struct TOptionWalk {
  std::string (*Name)(uint8_t type);
  // Adds the nodes of an option's body (M bytes at frame offset B) under `option`; returns
  // false for a type without a body decoder (the walk then adds "Option data: %u bytes").
  bool (*Body)(TDecodeTree& tree, TDecodeNode* option, uint8_t type, const uint8_t* body,
               uint16_t m, uint16_t b);
  const char* LengthError;
};
// Walks the `count` option bytes at `options` (frame offset `base`) under `optionsNode`.
void WalkOptions(TDecodeTree& tree, TDecodeNode* optionsNode, const uint8_t* options,
                 uint16_t count, uint16_t base, const TOptionWalk& walk);

}  // namespace tw::dec

namespace tw::dec {

// The checksum verdict when the message's bytes were not all captured (a capture cut short
// by its snapshot length): the sum cannot be checked, which is not the same as wrong.
// `what` names the unit: "datagram", "segment", "message".
std::string CutShortVerdict(const char* what);

// Bounds the nesting of quoted datagrams (ICMP errors quoting ICMP errors, ...). The bytes
// bound it already, but a 64 KiB frame could still nest thousands of levels deep: too deep for
// a tree view and for the stack. Construct one per level of quoting.
class TNestingGuard {
 public:
  static constexpr int kMaxDepth = 32;
  TNestingGuard();
  ~TNestingGuard();
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;
};

}  // namespace tw::dec
