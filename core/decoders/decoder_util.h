// Helpers shared by the decoder sources (not part of the decoders' interface).
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "core/decoders/decode_tree.h"
#include "core/shared/byte_reader.h"
#include "core/shared/errors.h"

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
// The same for a literal, out of line: the bounds checks of the cursor call it at every read.
[[noreturn, gnu::cold, gnu::noinline]] void FailWith(const char* message);

// One entry of a name table: a protocol value and its caption.
struct TName {
  uint16_t Value;
  const char* Text;
};
// A name table indexed by value, for values below N (null where a value has no name).
template <size_t N, size_t M>
constexpr std::array<const char*, N> IndexNames(const TName (&names)[M]) {
  std::array<const char*, N> index{};
  for (const TName& n : names)
    if (n.Value < N) index[n.Value] = n.Text;
  return index;
}

// An IPv4 address (four bytes as stored) widened to the 16-byte form of TIpContext: the four
// bytes, then twelve zero bytes.
inline void WidenIPv4(const uint8_t* address4, uint8_t (&out)[16]) {
  std::memcpy(out, address4, 4);
  std::memset(out + 4, 0, 12);
}

// "a.b.c.d" of four bytes.
std::string IPv4Text(const uint8_t* p);

// The checksum verdict text: "Correct" or "Incorrect, should be 0x%.4x".
std::string ChecksumVerdict(uint16_t stored, uint16_t computed);

}  // namespace tw::dec

namespace tw {
struct TDecodeScope;
}

namespace tw::dec {

// Hands a payload on by EtherType (IPv4, ARP, RARP, IPX, IPv6). Returns false for any other
// type, for which the caller shows a data node.
bool DecodeByEtherType(uint16_t type, const TDecodeScope& scope);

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
